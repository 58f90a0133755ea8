// The widget classes as the factory's table and the menu files' generic types make them:
// each name its class with its argument and type index, and a menu file's tab bar with
// nested tab blocks inside its custom data.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/appwidgets.h"
#include "App/Source/Menu/checkslider.h"
#include "App/Source/Menu/gizmotypes.h"
#include "App/Source/Menu/scenedisplay.h"
#include "App/Source/Menu/scrollbox.h"
#include "App/Source/Menu/tabnavbar.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/Vfs.h"
#include "support/ProgramState.h"

namespace {
using namespace tarn;

// Makes menu widgets along two paths and checks the classes that result. The first test asks an
// AppOptions for gizmos by table name and owns the results itself; the second writes a menu file,
// has an AppOptions read it and looks the gizmos up by the names given in the file. In both,
// dynamic_cast shows whether the right class was made, while type tags, limits and bound values
// show whether the right arguments reached it.
class WidgetFactoryTest : public testing_support::ProgramTest {};

// A null gizmo gives false too, since dynamic_cast of a null pointer is null, so a name that makes
// nothing fails the same check as one that makes the wrong class. A class derived from T passes.
template <typename T>
bool Is(const std::unique_ptr<Options_BaseGizmo>& gizmo)
{
    return dynamic_cast<T*>(gizmo.get()) != nullptr;
}

TEST_F(WidgetFactoryTest, TableNamesMakeTheirWidgetWithItsArgumentAndIndex)
{
    // Declared before the gizmos so that it outlives them: locals are destroyed in reverse order.
    AppOptions screens;
    std::unique_ptr<Options_BaseGizmo> list(screens.CreateGizmo("APP_SCROLLSELECT"));
    EXPECT_TRUE(Is<Options_ScrollingSelect>(list));
    EXPECT_EQ(list->GetTypeTag(), 823);
    std::unique_ptr<Options_BaseGizmo> stretch(screens.CreateGizmo("APP_PICTURE_STRETCH"));
    EXPECT_TRUE(Is<Options_Picture_Stretch>(stretch));
    EXPECT_EQ(stretch->GetTypeTag(), 781);
    std::unique_ptr<Options_BaseGizmo> gdb(screens.CreateGizmo("App_Spinbox_GDB"));
    EXPECT_TRUE(Is<Options_SpinboxGDB>(gdb));
    std::unique_ptr<Options_BaseGizmo> classes(screens.CreateGizmo("APP_SpinBox_MP_Class"));
    auto* mpClass = dynamic_cast<Options_SpinboxMPClass*>(classes.get());
    ASSERT_NE(mpClass, nullptr);
    // AddClassName returns the count so far, while GetClassName counts from zero, so index 1 is
    // the second name added.
    EXPECT_EQ(mpClass->AddClassName("GT"), 1);
    EXPECT_EQ(mpClass->AddClassName("Proto"), 2);
    EXPECT_STREQ(mpClass->GetClassName(1), "Proto");

    std::unique_ptr<Options_BaseGizmo> scale(screens.CreateGizmo("APP_SpinBox_VirtualMirros_Scale"));
    std::unique_ptr<Options_BaseGizmo> height(screens.CreateGizmo("APP_SpinBox_VirtualMirros_VPos"));
    auto* scaleBox = dynamic_cast<O_VMSpinBox*>(scale.get());
    auto* heightBox = dynamic_cast<O_VMSpinBox*>(height.get());
    ASSERT_NE(scaleBox, nullptr);
    ASSERT_NE(heightBox, nullptr);
    // Addresses are compared, not values: each box has to work on the player file's own entry.
    // Both names give the same class, and the bound entry is what tells the two boxes apart.
    EXPECT_EQ(scaleBox->GetBoundValue(), gPlayerFile[pf::VirtualMirrorsScale].ValueAddress());
    EXPECT_EQ(heightBox->GetBoundValue(), gPlayerFile[pf::VirtualMirrorsVpos].ValueAddress());
    EXPECT_EQ(heightBox->GetMaximum(), gPlayerFile[pf::VirtualMirrorsVpos].GetMax());
    EXPECT_EQ(heightBox->GetTypeTag(), 573);

    // Two of the names share list kind 73, so the kind cannot tell them apart; the type tag is
    // therefore checked against the one looked up by name.
    struct Unique {
        const char* name;
        int32_t kind;
    } uniques[] = {{"APP_Unique_Selbox_ChampionshipOfficial", 72},
                   {"APP_Unique_Selbox_ChampionshipCustom", 73},
                   {"APP_Unique_Selbox_24HourEventSelect", 73}};
    for (const Unique& u : uniques) {
        auto* championship = dynamic_cast<Options_SelBoxChampionship*>(screens.CreateGizmo(u.name));
        ASSERT_NE(championship, nullptr) << u.name;
        EXPECT_EQ(championship->GetListKind(), u.kind);
        EXPECT_TRUE(championship->GetRowScrolling());
        EXPECT_EQ(championship->GetTypeTag(), FindGizmoType(u.name));
        // ForgetGizmo takes the pointer, so it has to come while the object still exists; the
        // delete is left to the caller.
        screens.ForgetGizmo(championship);
        delete championship;
    }
}

TEST_F(WidgetFactoryTest, GenericTypesOfMenuFilesMakeTheirWidgets)
{
    std::string menu = "LAYER=NORMAL\n{\nPAGE=MAIN\n{\nNAME=MAIN\n";
    // The position in this table becomes the gizmo's name: entry 0 is G0 and entry 10,
    // Generic_DropDownMenu, is G10. A type added in the middle shifts the names looked up below.
    const char* types[] = {"Generic_SelectBox",     "Generic_ScrollBox",   "Generic_DropDown",
                           "Generic_Text_InputBox", "Generic_DropDownMenuSpinBox", "Generic_CheckBox",
                           "Generic_Slider",        "Generic_Static_Picture",      "Generic_3DObjectGizmo",
                           "Generic_Tab_NavBar",    "Generic_DropDownMenu"};
    for (size_t i = 0; i < std::size(types); ++i)
        menu += std::string("GIZMO=") + types[i] + "\n{\nNAME=G" + std::to_string(i) + "\n}\n";
    // A tab bar's tabs nest inside its custom data, with the gizmo's own lines after it.
    menu += "GIZMO=Generic_Tab_NavBar\n{\nNAME=TABS\nCUSTOMDATA\n{\nTabWidth=90\nTab=\"Root\"\n{\n"
            "Tab=\"A\"\n{\nPage=\"MAIN\"\n}\nTab=\"B\"\n{\n}\n}\n}\nCAPTION2=\"after\"\n}\n";
    menu += "GIZMO=Generic_Text_InputBox\n{\nNAME=TEXT\nCUSTOMDATA\n{\nmaxlength=200\n}\n}\n";
    menu += "}\n}\n";
    WriteContentFile("UIData/widgets.mnu", menu);
    VfsReset();
    SetPlatformFileSystemActive(1);
    auto screens = std::make_unique<AppOptions>();
    screens->ReadMenu("UIData\\widgets.mnu");
    auto find = [&](const char* name) { return screens->FindGizmo(name); };
    EXPECT_NE(dynamic_cast<Options_ScrollingSelect*>(find("G0")), nullptr);
    EXPECT_NE(dynamic_cast<Options_ScrollBox*>(find("G1")), nullptr);
    EXPECT_NE(dynamic_cast<Options_DropDown*>(find("G2")), nullptr);
    auto* input = dynamic_cast<Options_TextInputBox*>(find("G3"));
    ASSERT_NE(input, nullptr);
    // Without a maxlength line the limit is the whole buffer; the TEXT gizmo, whose custom data
    // says 200, gets 200.
    EXPECT_EQ(input->GetMaxLength(), Options_TextInputBox::kBufferSize);
    EXPECT_STREQ(input->GetText(), "");
    EXPECT_NE(dynamic_cast<Options_DropDownSpinBox*>(find("G4")), nullptr);
    EXPECT_NE(dynamic_cast<Options_CheckBox*>(find("G5")), nullptr);
    EXPECT_NE(dynamic_cast<Options_SliderBar*>(find("G6")), nullptr);
    EXPECT_NE(dynamic_cast<Options_Picture*>(find("G7")), nullptr);
    EXPECT_NE(dynamic_cast<Options_SceneDisplay*>(find("G8")), nullptr);
    EXPECT_NE(dynamic_cast<Options_TabNavBar*>(find("G9")), nullptr);
    // This type makes no gizmo, yet reading goes on past its block: TABS and TEXT come later in
    // the file and are found.
    EXPECT_EQ(find("G10"), nullptr);

    auto* tabs = dynamic_cast<Options_TabNavBar*>(find("TABS"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_NE(tabs->GetRoot(), nullptr);
    // The outer tab is the root and the two inside it are its children, so A and B are counted and
    // Root is not.
    ASSERT_EQ(tabs->GetRoot()->children.size(), 2u);
    EXPECT_EQ(tabs->GetRoot()->children[0]->page, "MAIN");
    EXPECT_EQ(tabs->GetTabWidth(), 90);
    // The caption follows the nested closing braces, so it arrives only when each brace ends its
    // own block; a reader that ended the gizmo at the first one would lose it.
    EXPECT_STREQ(tabs->GetCaption2().GetText(), "after");
    auto* text = dynamic_cast<Options_TextInputBox*>(find("TEXT"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetMaxLength(), 200);
    // Gizmos read from a menu file stay with the AppOptions, so the test deletes none of them
    // itself.
    screens->DestroyAll();
}

} // namespace
