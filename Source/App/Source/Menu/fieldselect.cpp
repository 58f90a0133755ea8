// The special-class check list and its check items.
#include "App/Source/Menu/fieldselect.h"

#include <algorithm>

#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"

namespace tarn {

namespace {
// The frames of the list's attribute set that the items use.
constexpr int kItemFrame = 5;
constexpr int kUncheckedFrame = 6;
constexpr int kCheckedFrame = 7;
// Only this frame's left edge is used, as the limit a press must reach before it toggles an item.
constexpr int kHitFrame = 4;
// Game modes whose reserved car stays: the championship and the driving school.
constexpr int kKeepsReservedCar[] = {4, 9};

// Null when the box, its attribute set or the frame is missing, so callers need only the one
// check.
MenuSurface* FrameImage(const Options_BaseGizmo* box, int n)
{
    const Options_GizmoBaseAttributes* set = box ? box->GetAttributeSet() : nullptr;
    const GizmoFrame* frame = set ? set->GetFrame(n) : nullptr;
    return frame ? frame->surface : nullptr;
}
} // namespace

Options_FieldData::Options_FieldData(bool isChecked, const char* text)
    : Options_MenuItemSurface(nullptr), checked(isChecked ? 1 : 0), label(text ? text : "")
{
}

// A null image clears the picture but leaves the width and height of the last one.
void Options_FieldData::SetImage(MenuSurface* image)
{
    surface = image;
    if (surface) {
        width = surface->width;
        height = surface->height;
    }
}

// The picture is chosen again at each draw from the owner's set, so a changed check shows without
// a rebuild. If the set lacks that picture, the item keeps the image it had.
void Options_FieldData::DrawAt(int atX, int atY)
{
    if (MenuSurface* image = FrameImage(owner, checked ? kCheckedFrame : kUncheckedFrame))
        SetImage(image);
    Options_MenuItemSurface::DrawAt(atX, atY);
    if (!label.CStr()[0] || !owner || !owner->GetAttributeSet())
        return;
    Options_Screens* screens = owner->GetScreens();
    if (!screens || (!owner->GetLayer() && !owner->GetPage()))
        return;
    const char* font = owner->GetFont1Name();
    float w = 0.0f, h = 0.0f;
    if (!screens->MeasureText(font && font[0] ? font : nullptr, label.CStr(), &w, &h) || w <= 0.0f || h <= 0.0f)
        return;
    if (font && font[0])
        screens->SelectFont(font);
    // The label goes to the left of the check picture with a gap of 10: for an item at x 300 and a
    // text 80 wide, the last argument is 210.
    const float top = static_cast<float>(atY + 8);
    screens->DrawTextInBox(label.CStr(), top, top + h, static_cast<float>(atX) - w - 10.0f);
}

void Options_FieldSelectScrollBox::Init() { Options_SBGizmoScrollBox::Init(); }

void Options_FieldSelectScrollBox::OnPageEnter()
{
    RebuildItems();
    hovered = 0;
    scroll = 0;
}

// Item i stands for special class i, and ToggleHovered relies on this when it uses one index for
// both. The database is noted first, so that CheckDataChanged does not rebuild again for the same
// one.
void Options_FieldSelectScrollBox::RebuildItems()
{
    seenDatabase = gPlayerFile[pf::GDB].Get();
    ClearItems();
    MenuSurface* image = FrameImage(this, kItemFrame);
    // Tested apart from the image: a frame without a surface still gives items, but without the
    // frame the list stays empty.
    const bool hasItemFrame = GetAttributeSet() && GetAttributeSet()->GetFrame(kItemFrame);
    const int count = RaceSetup::CountSpecialClasses();
    for (int i = 0; i < count && hasItemFrame; ++i) {
        auto* item = new Options_FieldData(RaceSetup::IsGameFilterBitSet(i), RaceSetup::GetSpecialClassName(i));
        item->SetImage(image);
        AddItem(item);
    }
    SyncFromData();
}

// The filter bit changes first, then the filter text built from the bits is applied to the vehicle
// list, and only then is the current vehicle read back from that list.
void Options_FieldSelectScrollBox::ToggleHovered()
{
    auto* item = dynamic_cast<Options_FieldData*>(GetItem(hovered));
    if (!item)
        return;
    const bool on = !RaceSetup::IsGameFilterBitSet(hovered);
    RaceSetup::SetGameFilterBit(hovered, on);
    item->SetChecked(RaceSetup::IsGameFilterBitSet(hovered));
    char text[kFilterTextLength + 1];
    RaceSetup::BuildGameFilterText(text, kFilterTextLength);
    CarClassManager::GetGameFilterList().Apply(text);
    SyncFromData();
    ReapplyCurrentVehicle();
}

int Options_FieldSelectScrollBox::OnPressHook()
{
    int x = -1, y = -1;
    if (screens)
        screens->GetCursorPosition(&x, &y);
    const GizmoFrame* hit = GetAttributeSet() ? GetAttributeSet()->GetFrame(kHitFrame) : nullptr;
    // With the box at 100 and the frame's left at 20, a press at 119 does nothing and one at 120
    // toggles. Without the frame, the position is not tested.
    if (hit && x < left + hit->left)
        return 0;
    ToggleHovered();
    return 0;
}

int Options_FieldSelectScrollBox::OnRightPress()
{
    const int result = OnPress();
    if (hovered >= 0 && hovered < RaceSetup::CountSpecialClasses()) {
        RaceSetup::SelectOnlySpecialClass(hovered);
        char text[kFilterTextLength + 1];
        RaceSetup::BuildGameFilterText(text, kFilterTextLength);
        CarClassManager::GetGameFilterList().Apply(text);
        // Selecting a single class can change the checks of other items too, so the whole list is
        // made again; hovered and scroll are not reset here.
        RebuildItems();
        ReapplyCurrentVehicle();
    }
    return result;
}

void Options_FieldSelectScrollBox::Update()
{
    Options_SBGizmoScrollBox::Update();
    CheckDataChanged();
}

// Polled from Update; a new database can bring other classes, so the old position is dropped.
void Options_FieldSelectScrollBox::CheckDataChanged()
{
    if (seenDatabase == gPlayerFile[pf::GDB].Get())
        return;
    RebuildItems();
    hovered = 0;
    scroll = 0;
}

// Copies the filtered list's current vehicle into the profile, so it must follow Apply. When the
// index gives no vehicle, the profile keeps its old values.
void Options_FieldSelectScrollBox::ReapplyCurrentVehicle()
{
    const int index = CarClassManager::GetGameFilterList().GetCurrent();
    const VehicleInfo* vehicle = RaceSetup::GetVehicleAt(index);
    if (!vehicle)
        return;
    RaceSetup::SetCurrentVehicleIndex(index);
    gPlayerFile[pf::VehicleFile].Set(vehicle->filePath.c_str());
    gPlayerFile[pf::DriverName].Set(vehicle->driver[0]);
    const int mode = gPlayerFile[pf::SettingsType].Get();
    if (std::find(std::begin(kKeepsReservedCar), std::end(kKeepsReservedCar), mode) == std::end(kKeepsReservedCar))
        gPlayerFile[pf::ReservedVehicleFile].Set(vehicle->filePath.c_str());
    if (gPlayerFile[pf::EnduranceEvent].Get())
        gPlayerFile.OfCurrentMode(pf::Opponents).Set(gPlayerFile.CountAIVehicles());
}

} // namespace tarn
