// The gizmo factory of the game's screens: a type name of a menu file becomes a gizmo of
// the class the type table gives it, with the table's constructor argument. Classes are
// made here once they exist; a name whose class is not made here yet gives null, and the
// reader then skips its block as it skips an unknown type.
#include <cstring>

#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/O_MultiLineButton.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/appwidgets.h"
#include "App/Source/Menu/checkslider.h"
#include "App/Source/Menu/gizmotypes.h"
#include "App/Source/Menu/loadinggizmo.h"
#include "App/Source/Menu/scrollingselect.h"
#include "App/Source/Menu/textinput.h"
#include "App/Source/Menu/textlist.h"

namespace tarn {

namespace {
using GizmoMaker = Options_BaseGizmo* (*)(const int32_t* arguments, int count);

struct ClassMaker {
    const char* className;
    GizmoMaker make;
};

// The classes the factory makes, by the class names of the type table.
const ClassMaker kMakers[] = {
    {"Options_ClickButton",
     [](const int32_t* arguments, int count) -> Options_BaseGizmo* {
         return new Options_ClickButton(count > 0 && arguments[0] != 0);
     }},
    {"Options_MultiLineButton",
     [](const int32_t*, int) -> Options_BaseGizmo* { return new Options_MultiLineButton(true); }},
    {"Options_LoadingGizmo",
     [](const int32_t*, int) -> Options_BaseGizmo* { return new Options_LoadingGizmo(1, -1); }},
    {"Options_TextList", [](const int32_t*, int) -> Options_BaseGizmo* { return new Options_TextList(); }},
    {"Options_TextListMenuNavigation",
     [](const int32_t*, int) -> Options_BaseGizmo* { return new Options_TextListMenuNavigation(); }},
    {"Options_ScrollingSelect", [](const int32_t*, int) -> Options_BaseGizmo* { return new Options_ScrollingSelect(); }},
    {"Options_SelBoxChampionship",
     [](const int32_t* arguments, int count) -> Options_BaseGizmo* {
         return new Options_SelBoxChampionship(count > 0 ? arguments[0] : 72);
     }},
    {"O_VMSpinBox",
     [](const int32_t* arguments, int count) -> Options_BaseGizmo* {
         return new O_VMSpinBox(count > 0 ? arguments[0] : 0);
     }},
    {"Options_SpinboxGDB", [](const int32_t*, int) -> Options_BaseGizmo* { return new Options_SpinboxGDB(); }},
    {"Options_SpinboxMPClass", [](const int32_t*, int) -> Options_BaseGizmo* { return new Options_SpinboxMPClass(); }},
    {"Options_Picture_Stretch", [](const int32_t*, int) -> Options_BaseGizmo* { return new Options_Picture_Stretch(); }},
};

// A new gizmo of the entry's class with the entry's argument, carrying its type index;
// null for a class not made here.
Options_BaseGizmo* MakeGizmo(const GizmoTypeInfo& info)
{
    if (!info.className)
        return nullptr;
    for (const ClassMaker& maker : kMakers) {
        if (std::strcmp(maker.className, info.className) != 0)
            continue;
        int32_t arguments[3] = {};
        const int count = ReadGizmoTypeArguments(info, arguments, 3);
        Options_BaseGizmo* gizmo = maker.make(arguments, count);
        gizmo->SetTypeTag(info.index);
        return gizmo;
    }
    return nullptr;
}
} // namespace

Options_BaseGizmo* AppOptions::CreateGizmo(const char* typeName)
{
    const int32_t index = FindGizmoType(typeName);
    if (index < 0)
        return nullptr;
    const GizmoTypeInfo& info = GetGizmoTypeTable()[index];
    if (info.unique)
        return CreateUniqueGizmo(index);
    return MakeGizmo(info);
}

Options_BaseGizmo* AppOptions::CreateUniqueGizmo(int32_t index)
{
    if (index < kFirstUniqueIndex || index > kLastUniqueIndex)
        return nullptr;
    const GizmoTypeInfo& info = GetGizmoTypeTable()[index];
    Options_BaseGizmo*& entry = uniqueGizmos_[index - kFirstUniqueIndex];
    if (!info.unique || entry)
        return nullptr;
    entry = MakeGizmo(info);
    return entry;
}

} // namespace tarn
