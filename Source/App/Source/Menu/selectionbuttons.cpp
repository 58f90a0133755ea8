/*
 * Backs the menu controls with which the player picks a track, a duel, a make, a car, a team or a
 * country, and the pictures and fact lists that go with the choice. A chosen car travels as a file
 * path in gPlayerFile, while RaceSetup holds the current track and vehicle indices. The choosing
 * controls carry what they stand for as text in caption 3, or caption 1 for countries, and their
 * update hooks compare it with the stored choice, so no button has to unselect another. Pictures
 * and facts likewise remember what they last showed and reload when the stored choice differs.
 */
#include "App/Source/Menu/selectionbuttons.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <strings.h>

#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/racegrid.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/customskin.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "Framework/StringUtil.h"

namespace tarn {

namespace {

// Compares without regard to case and takes a null pointer as empty text, so null and "" are equal
// and a missing field cannot crash the comparison.
bool SelectionbuttonsSameText(const char* a, const char* b) { return strcasecmp(a ? a : "", b ? b : "") == 0; }

// Looks the car up by the path in the player file, not by RaceSetup's current index, so the two
// can differ for a moment. Callers test for null.
VehicleInfo* PlayerVehicle() { return RaceSetup::GetVehicle(gPlayerFile[pf::VehicleFile].Get()); }

// Non-owning list of the duel buttons in existence; their constructor and destructor maintain it.
// As a function-local static it is created at the first call, whatever the order in which buttons
// come to life.
std::vector<Options_SelectDuelButton*>& DuelButtons()
{
    static std::vector<Options_SelectDuelButton*> buttons;
    return buttons;
}

// Declared apart from its definition so that the format attribute can be attached, which lets the
// compiler check arguments against the format string.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...)
{
    // Longer results are cut to 511 characters plus the terminator.
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

std::string SelectionbuttonsTr(const char* id) { return Dictionary::Translate(id); }

} // namespace

// Collects the whole walk before returning. NextVehicle is not told which vehicle came before, so
// the position is kept outside this loop, and callers work on a finished list instead of acting in
// the middle of a walk.
std::vector<VehicleInfo*> CarSelectionVehicles()
{
    std::vector<VehicleInfo*> vehicles;
    const CarSelection& selection = CarClassManager::GetCarSelectionFilter();
    for (VehicleInfo* vehicle = CarClassManager::FirstVehicle(selection); vehicle;
         vehicle = CarClassManager::NextVehicle(selection))
        vehicles.push_back(vehicle);
    return vehicles;
}

// Copies the car and its first driver into the player file. RaceSetup's current vehicle index is
// left alone.
void ChoosePlayerVehicle(const VehicleInfo& vehicle)
{
    gPlayerFile[pf::VehicleFile].Set(vehicle.filePath.c_str());
    gPlayerFile[pf::ProfileVehicleFile].Set(vehicle.filePath.c_str());
    gPlayerFile[pf::DriverName].Set(vehicle.driver[0]);
    const int mode = gPlayerFile.GetGameMode();
    // The reserved file keeps the car chosen outside the championship and the driving school.
    // Writing it in those modes would lose that choice, which Options_OpponentSelect::OnPageEnter
    // copies back into VehicleFile outside the championship.
    if (mode != kModeChampionship && mode != kModeDrivingSchool)
        gPlayerFile[pf::ReservedVehicleFile].Set(vehicle.filePath.c_str());
}

// Whole minutes are split off and the rest is padded to six characters: 83.456 gives 1 minute and
// 23.456, shown as "01:23.456", and 5.2 becomes "00:05.200". Infinite, NaN and negative times show
// as "00:00.000".
std::string FormatLapTime(float seconds)
{
    if (!std::isfinite(seconds) || seconds < 0.0f)
        seconds = 0.0f;
    const int minutes = static_cast<int>(seconds / 60.0f);
    return Printf("%02d:%06.3f", minutes, seconds - 60.0f * static_cast<float>(minutes));
}

// ---- Track and duel buttons ----

void Options_SelectTrackButton::Resolve()
{
    // Turns the track file name in caption 3 into an index. An unknown file gives -1, which
    // disables the button and makes SelectTrack and the update hook do nothing.
    ownTrack = RaceSetup::FindTrackIndexByFileName(caption3.GetText());
    SetDisabled(ownTrack == -1);
}

int Options_SelectTrackButton::GetCurrentTrackIndex() const { return RaceSetup::GetCurrentTrackIndex(); }

// The order matters: the index is set first, then the current track is stored in the player file,
// and only then is TrackDescription read back from that file for the selection by race id.
void Options_SelectTrackButton::SelectTrack()
{
    if (ownTrack == -1)
        return;
    RaceSetup::SetCurrentTrackIndex(ownTrack);
    RaceSetup::StoreTrackInPlayerFile(&gPlayerFile);
    RaceSetup::SelectTrackByRaceId(gPlayerFile[pf::TrackDescription].Get());
}

int Options_SelectTrackButton::OnReleaseHook()
{
    if (!IsDisabled())
        SelectTrack();
    return 0;
}

int Options_SelectTrackButton::OnUpdateHook()
{
    // An unresolved button is skipped, since its -1 could otherwise equal a current index of -1
    // and light it up.
    if (ownTrack != -1)
        SetSelected(GetCurrentTrackIndex() == ownTrack);
    return 0;
}

// Adds the button to the shared list that OnPageEnter searches. The destructor must take it out
// again, or the list would keep a dangling pointer.
Options_SelectDuelButton::Options_SelectDuelButton() { DuelButtons().push_back(this); }

Options_SelectDuelButton::~Options_SelectDuelButton() { std::erase(DuelButtons(), this); }

const std::vector<Options_SelectDuelButton*>& Options_SelectDuelButton::GetLiveButtons() { return DuelButtons(); }

// Fills in the player's duel result and the record time, then resolves the track. If no live
// button stood for the current track on entry, this one selects its own, so that the page does not
// open without a choice.
void Options_SelectDuelButton::OnPageEnter()
{
    // Worked out before Resolve runs, so it judges this button too by the track index it held
    // until now.
    const int current = RaceSetup::GetCurrentTrackIndex();
    const bool currentHasButton =
        std::any_of(DuelButtons().begin(), DuelButtons().end(),
                    [&](const Options_SelectDuelButton* b) { return b->GetOwnTrackIndex() == current; });
    // Duel records are keyed by the track file name without its extension: "abc.xyz" is looked up
    // as "abc". A name without a dot is used whole.
    std::string key = caption3.GetText();
    if (const size_t dot = key.find_last_of('.'); dot != std::string::npos)
        key.resize(dot);
    if (const DriverDuelRecord* progress = gPlayerFile.career.stats.FindDriverDuelRecord(key.c_str())) {
        static const char* const kStatus[] = {"DUEL NOT YET WON", "DUEL WON IN NOVICE!", "DUEL WON IN SEMI-PRO!",
                                              "DUEL WON IN CUSTOM!!", "DUEL WON IN SIMULATION!"};
        // The difficulty indexes kStatus, 0 to 4. A value outside that range leaves the status
        // text as it was instead of reading past the table.
        if (progress->difficulty >= 0 && progress->difficulty < 5)
            status.SetKey(kStatus[progress->difficulty]);
        bestLap = FormatLapTime(progress->bestLap);
    } else {
        status.SetKey("DUEL NOT YET WON");
        bestLap = "--:--.---";
    }
    // A track without a record of its own shows the same blank time as a lap not driven.
    const DriverDuelTrackRecord* record = GhostManager::FindDriverDuelRecord(key.c_str());
    recordLap = record ? FormatLapTime(record->time) : "--:--.---";
    Resolve();
    // OnReleaseHook ignores a disabled button, so one whose track is unknown selects nothing here.
    if (!currentHasButton)
        OnReleaseHook();
}

// Draws nine texts, each at the frame with the same number. The fonts belong to the screens and
// are shared, so changes to colour and scale must be undone before returning.
void Options_SelectDuelButton::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                           int32_t& boundRight)
{
    // The bounds are set before the early return, so the caller gets valid values even when
    // nothing is drawn.
    boundTop = top;
    boundBottom = bottom;
    boundLeft = left;
    boundRight = right;
    if (!caption1.GetText()[0] || !screens)
        return;
    MenuFont* fonts[4] = {screens->FindFont(GetFont1Name()), screens->FindFont(GetFont2Name()),
                          screens->FindFont(GetFont3Name()), screens->FindFont(GetFont4Name())};
    // Keeps the fonts' colours for the restore at the end. On a disabled button the top byte, the
    // opacity, is cut to a third, so 0xFF becomes 0x55, while the other three bytes stay.
    uint32_t colours[4] = {};
    for (int i = 0; i < 4; ++i)
        if (fonts[i]) {
            colours[i] = fonts[i]->colour;
            if (disabled)
                fonts[i]->SetColour((colours[i] & 0x00FFFFFFu) | (((colours[i] >> 24) / 3) << 24));
        }
    // The position in this list is also the frame number and the index into fontOf. A text added
    // or moved here needs the same change in fontOf, in the loop's limit and in the test for entry
    // 7.
    const std::string texts[] = {SelectionbuttonsTr("TRACK"), SelectionbuttonsTr("RECORD HOLDER"), SelectionbuttonsTr("RECORD LAP TIME"), caption1.GetText(),
                                 caption2.GetText(), recordLap, bestLap, status.GetText(), SelectionbuttonsTr("YOUR BEST LAP")};
    const int fontOf[] = {0, 0, 0, 1, 1, 1, 1, 2, 3};
    for (int n = 0; n < 9; ++n) {
        MenuFont* font = fonts[fontOf[n]];
        if (!font)
            continue;
        const float scaleX = font->scaleX, scaleY = font->scaleY;
        const uint32_t colour = font->colour;
        // Entry 7, the duel status, is drawn at 80 percent size with its own colour: black while
        // its text equals the not-won wording, white otherwise. That colour replaces the dimmed
        // one, so the dimming is applied again for a disabled button.
        if (n == 7) {
            font->scaleX *= 0.8f;
            font->scaleY *= 0.8f;
            font->SetColour(std::strcmp(status.GetText(), "DUEL NOT YET WON") == 0 ? 0xFF000000u : 0xFFFFFFFFu);
            if (disabled)
                font->SetColour((font->colour & 0x00FFFFFFu) | (((font->colour >> 24) / 3) << 24));
        }
        screens->SelectFont(font->name.CStr());
        const float y = static_cast<float>(GetFrameY(n));
        screens->DrawTextInBox(texts[n].c_str(), y, y, static_cast<float>(GetFrameX(n)));
        // Entry 8 and the next gizmos must not inherit the small scale or the status colour.
        if (n == 7) {
            font->scaleX = scaleX;
            font->scaleY = scaleY;
            font->SetColour(colour);
        }
    }
    for (int i = 0; i < 4; ++i)
        if (fonts[i])
            fonts[i]->SetColour(colours[i]);
}

// ---- Make, country, car, team and go-by-make buttons ----

void Options_SelectMakeButton::OnPageEnter()
{
    // The words are stored as singular and plural pairs, items 0 and 1 for models and 2 and 3 for
    // drivers. The count test keeps a second visit to the page from adding them again.
    if (GetTextItemCount() < 4)
        AddTextItems({"CAR MODEL", "CAR MODELS", "DRIVER", "DRIVERS"});
    // Sets count distinct names, so a model driven by several drivers counts once. Three
    // selectable cars of two models with one driver give the counts 2 and 1, and so text items 1
    // and 2.
    std::set<std::string> models, drivers;
    for (const VehicleInfo* vehicle : CarSelectionVehicles())
        if (SelectionbuttonsSameText(vehicle->make, caption3.GetText()) && vehicle->playerSelectable) {
            models.insert(vehicle->model);
            drivers.insert(vehicle->driver[0]);
        }
    const int m = static_cast<int>(models.size()), d = static_cast<int>(drivers.size());
    SetCaption2Text(Printf("%i %s, %i %s", m, GetTextItem(m == 1 ? 0 : 1), d, GetTextItem(d == 1 ? 2 : 3)).c_str());
    // Brings the highlight up to date at once instead of leaving it to the next update.
    OnUpdateHook();
}

int Options_SelectMakeButton::OnUpdateHook()
{
    const VehicleInfo* player = PlayerVehicle();
    SetSelected(player && SelectionbuttonsSameText(player->make, caption3.GetText()) && player->playerSelectable);
    return 0;
}

// A player who already has a car of this make keeps it, so clicking the lit button does not swap
// it for the make's first car. Otherwise the first selectable car of the make is taken.
int Options_SelectMakeButton::OnReleaseHook()
{
    const VehicleInfo* player = PlayerVehicle();
    if (player && SelectionbuttonsSameText(player->make, caption3.GetText()))
        return 0;
    for (const VehicleInfo* vehicle : CarSelectionVehicles())
        if (SelectionbuttonsSameText(vehicle->make, caption3.GetText()) && vehicle->playerSelectable) {
            ChoosePlayerVehicle(*vehicle);
            RaceSetup::SetCurrentVehicleIndex(CarClassManager::GetGameFilterList().GetCurrent());
            break;
        }
    return 0;
}

// String item 0 holds the name of the gizmo that collects the chosen country. Returns null without
// that item or without screens, and both hooks accept that.
Options_BaseGizmo* Options_SelectCountryButton::FindConfirmButton() const
{
    const char* name = GetStringItem(0);
    return name && screens ? screens->FindGizmo(name) : nullptr;
}

// The click only passes the country on to the confirm button's caption 3; the profile's
// nationality is not written here.
int Options_SelectCountryButton::OnReleaseHook()
{
    if (Options_BaseGizmo* confirm = FindConfirmButton())
        confirm->SetCaption3(caption1.GetText());
    return 0;
}

// Lights the button whose country is the pending one. That is the confirm button's caption 3, or
// the profile's nationality while that caption is empty; without a confirm button nothing is lit.
int Options_SelectCountryButton::OnUpdateHook()
{
    Options_BaseGizmo* confirm = FindConfirmButton();
    const bool unset = confirm && !confirm->GetCaption3().GetText()[0];
    const std::string reference = !confirm ? std::string()
                                  : unset  ? std::string(gPlayerFile[pf::Nationality].Get())
                                           : std::string(confirm->GetCaption3().GetText());
    const bool chosen = !reference.empty() && SelectionbuttonsSameText(reference.c_str(), caption1.GetText());
    SetSelected(chosen);
    // The button matching the profile hands that country to the confirm button, so from then on
    // the caption decides. The confirm button's own hook is run at once so that it reacts to the
    // new caption without waiting for its next update.
    if (chosen && unset) {
        confirm->SetCaption3(reference.c_str());
        if (auto* button = dynamic_cast<Options_ClickButton*>(confirm))
            button->OnUpdateHook();
    }
    return 0;
}

int Options_SelectCarButton::OnUpdateHook()
{
    const VehicleInfo* player = PlayerVehicle();
    SetSelected(player && SelectionbuttonsSameText(player->model, caption3.GetText()));
    return 0;
}

int Options_SelectCarButton::OnReleaseHook()
{
    const VehicleInfo* player = PlayerVehicle();
    if (player && SelectionbuttonsSameText(player->model, caption3.GetText()))
        return 0;
    VehicleFilterList& list = CarClassManager::GetGameFilterList();
    for (int n = 0; n < list.GetCount(); ++n) {
        // The list position n is not a vehicle index. GetIndexAt translates it into the index that
        // GetVehicleAt and SetCurrentVehicleIndex take.
        const int index = list.GetIndexAt(n);
        const VehicleInfo* vehicle = RaceSetup::GetVehicleAt(index);
        if (vehicle && vehicle->playerSelectable && std::strcmp(vehicle->model, caption3.GetText()) == 0) {
            ChoosePlayerVehicle(*vehicle);
            RaceSetup::SetCurrentVehicleIndex(index);
            break;
        }
    }
    return 0;
}

// Caption 3 may name the driver alone or the driver followed directly by the model: "Smith" fits
// any selectable car of that driver, "SmithGT" only the one whose model is "GT". The longer form
// tells apart a driver's several cars.
bool Options_SelectTeamButton::Matches(const VehicleInfo& vehicle) const
{
    const std::string both = std::string(vehicle.driver[0]) + vehicle.model;
    return vehicle.playerSelectable &&
           (SelectionbuttonsSameText(caption3.GetText(), vehicle.driver[0]) || SelectionbuttonsSameText(caption3.GetText(), both.c_str()));
}

// With no matching selectable car in the current car selection the button would have nothing to
// choose, so it is disabled.
void Options_SelectTeamButton::OnPageEnter()
{
    const std::vector<VehicleInfo*> vehicles = CarSelectionVehicles();
    SetDisabled(std::none_of(vehicles.begin(), vehicles.end(), [&](const VehicleInfo* v) { return Matches(*v); }));
}

// Uses the same two forms of caption 3 as Matches but does not ask whether the car is selectable,
// since the player already has it.
int Options_SelectTeamButton::OnUpdateHook()
{
    const VehicleInfo* player = PlayerVehicle();
    const std::string both = player ? std::string(player->driver[0]) + player->model : std::string();
    SetSelected(player && (SelectionbuttonsSameText(caption3.GetText(), both.c_str()) || SelectionbuttonsSameText(caption3.GetText(), player->driver[0])));
    return 0;
}

int Options_SelectTeamButton::OnReleaseHook()
{
    // The first match in selection order wins when a driver alone is named and has several cars.
    for (const VehicleInfo* vehicle : CarSelectionVehicles())
        if (Matches(*vehicle)) {
            ChoosePlayerVehicle(*vehicle);
            break;
        }
    return 0;
}

// The page name is built from caption 3 and the player's model, so one button leads to a different
// page for each model. Without a player car caption 3 alone is the target.
int Options_GotoByMakeButton::OnReleaseHook()
{
    const VehicleInfo* player = PlayerVehicle();
    const std::string target = std::string(caption3.GetText()) + (player ? player->model : "");
    return GoToPage(target.c_str());
}

// ---- Opponent list ----

std::string Options_OpponentSelect::BuildFilterText()
{
    // Starts from the filter now in the list. In the championship "Game Filter" replaces it and
    // "Selection Filter" is added after a space, so "A" and "B" give "A B"; a missing key leaves
    // its step out.
    std::string filter = CarClassManager::GetGameFilterList().GetText();
    if (gPlayerFile.GetGameMode() == kModeChampionship) {
        if (const char* game = gGameDatabase.GetValue("Game Filter"))
            filter = game;
        if (const char* selection = gGameDatabase.GetValue("Selection Filter"))
            filter = filter + " " + selection;
    }
    // Leaves room for the terminator in a buffer of kFilterSize characters.
    if (filter.size() > kFilterSize - 1)
        filter.resize(kFilterSize - 1);
    return filter;
}

// Applies the filter to the shared game list, so this page also decides what the car buttons find
// there afterwards, then lists one row per distinct car.
void Options_OpponentSelect::OnPageEnter()
{
    SetDisabled(false);
    ClearRows();
    // Taken as a copy before Apply, because the text may come from the very list that Apply
    // changes.
    const std::string filter = BuildFilterText();
    // Outside the championship the player goes back to the car kept aside by ChoosePlayerVehicle.
    if (gPlayerFile.GetGameMode() != kModeChampionship)
        gPlayerFile[pf::VehicleFile].Set(gPlayerFile[pf::ReservedVehicleFile].Get());
    VehicleFilterList& list = CarClassManager::GetGameFilterList();
    list.Apply(filter.c_str());
    ClearRows();
    for (int n = 0; n < list.GetCount(); ++n) {
        const VehicleInfo* vehicle = RaceSetup::GetVehicleAt(list.GetIndexAt(n));
        if (!vehicle)
            continue;
        // Description, number and model together identify a row, so cars equal in all three appear
        // once. The player sees only the translated description.
        const std::string text = Printf("%s %s %s", vehicle->description, vehicle->number, vehicle->model);
        int found = -1;
        if (FindRow(text.c_str(), &found))
            continue;
        const std::string shown = SelectionbuttonsTr(vehicle->description);
        AddRow(text.c_str(), nullptr, GetFont1Name(), shown.c_str());
    }
    SortRows(2, -1);
    // Read after sorting, because sorting moves the rows and an earlier index could mean another
    // one.
    keptSelection = GetSelectedIndex();
}

// ---- Make display ----

Options_MakeDisplay::Options_MakeDisplay() = default;

// The buttons are owned here but also hang in the child list. They are unlinked before deletion so
// that the list holds no dead pointers.
Options_MakeDisplay::~Options_MakeDisplay()
{
    for (Options_SelectCarButton* button : modelButtons)
        delete RemoveChild(button);
    modelButtons.clear();
}

// Replaces the model buttons with those of the player's current make. Refresh calls it when the
// make changes.
void Options_MakeDisplay::Rebuild()
{
    for (Options_SelectCarButton* button : modelButtons) {
        if (screens) {
            // The screens may still refer to a button, so these references go before the button is
            // deleted.
            screens->DropGizmoReferences(button, nullptr);
            screens->ForgetGizmo(button);
        }
        delete RemoveChild(button);
    }
    modelButtons.clear();
    // The player file decides here and the current index follows it, even when the lookup fails
    // with a negative index. In that case the make is empty and no buttons are made.
    const int index = RaceSetup::FindVehicleIndex(gPlayerFile[pf::VehicleFile].Get());
    RaceSetup::SetCurrentVehicleIndex(index);
    const VehicleInfo* current = index >= 0 ? RaceSetup::GetVehicleAt(index) : nullptr;
    currentMake = current ? current->make : "";
    if (currentMake.empty())
        return;
    // Walks all the vehicles and not a filtered list, so a model appears even if the current
    // filter leaves it out.
    for (int i = 0; i < RaceSetup::GetVehicleCount(); ++i)
        if (const VehicleInfo* vehicle = RaceSetup::GetVehicleAt(i); vehicle && SelectionbuttonsSameText(vehicle->make, currentMake.c_str()))
            AddModelButton(*vehicle);
    // Caption 2 names the attribute set that gives the buttons their look. Without it they get no
    // frame images or geometry, but are still placed.
    Options_GizmoBaseAttributes* set = screens ? screens->GetAttributeSets().Find(caption2.GetText()) : nullptr;
    for (size_t i = 0; i < modelButtons.size(); ++i) {
        Options_SelectCarButton* button = modelButtons[i];
        button->SetAttributeSet(set);
        if (set) {
            button->PreloadFrameImages();
            button->ApplyAttributeGeometry(true, false);
        }
        // The height is valid only after the geometry has been applied. Buttons are stacked with a
        // gap of 5: at height 20 the step is 25, so the third one sits at top + 50. A height below
        // 1 counts as zero and gives a step of 5.
        const int height = button->GetBottom() - button->GetTop();
        const int step = height < 1 ? 5 : height + 5;
        button->MoveTo(left, top + static_cast<int32_t>(i) * step);
    }
}

// Several cars can share a model, so a model that already has a button is skipped. Caption 1 is
// the text shown, and caption 3 is what Options_SelectCarButton compares.
void Options_MakeDisplay::AddModelButton(const VehicleInfo& vehicle)
{
    for (const Options_SelectCarButton* button : modelButtons)
        if (SelectionbuttonsSameText(button->GetCaption3().GetText(), vehicle.model))
            return;
    auto* button = new Options_SelectCarButton();
    button->SetCaption1(vehicle.model);
    button->SetCaption3(vehicle.model);
    AddChild(button, false);
    modelButtons.push_back(button);
}

// Rebuilds first, so that the hover pass below runs over the new buttons and not the deleted ones.
void Options_MakeDisplay::Refresh()
{
    const VehicleInfo* current = RaceSetup::GetCurrentVehicle();
    if (current && !SelectionbuttonsSameText(current->make, currentMake.c_str()))
        Rebuild();
    // Without screens the cursor stays at -1, -1.
    int x = -1, y = -1;
    if (screens)
        screens->GetCursorPosition(&x, &y);
    for (Options_BaseGizmo* child = firstChild; child; child = child->GetNextSibling()) {
        if (child->Contains(x, y))
            child->OnMouseEnter();
        else
            child->OnMouseLeave();
    }
}

void Options_MakeDisplay::Update()
{
    // The model buttons are children: the page's per-frame walk updates them after us, so
    // that a release they hold back runs once.
    Refresh();
}

// Leaves the bounds as the caller set them; only the children are drawn.
void Options_MakeDisplay::DrawContent(int32_t&, int32_t&, int32_t&, int32_t&)
{
    for (Options_BaseGizmo* child = firstChild; child; child = child->GetNextSibling())
        child->Draw();
}

// Only the first child under the cursor gets the press, and its result is returned.
int Options_MakeDisplay::OnPress()
{
    int x = -1, y = -1;
    if (screens)
        screens->GetCursorPosition(&x, &y);
    for (Options_BaseGizmo* child = firstChild; child; child = child->GetNextSibling())
        if (child->Contains(x, y))
            return child->OnPress();
    return 0;
}

// Unlike the press, the release goes to every child wherever the cursor is, so a button pressed
// earlier hears of it even after the cursor has moved off.
int Options_MakeDisplay::OnRelease()
{
    for (Options_BaseGizmo* child = firstChild; child; child = child->GetNextSibling())
        child->OnRelease();
    return 0;
}

int Options_MakeDisplay::OnDrag()
{
    for (Options_BaseGizmo* child = firstChild; child; child = child->GetNextSibling())
        child->OnDrag();
    return 0;
}

void Options_MakeDisplay::Init()
{
    for (Options_BaseGizmo* child = firstChild; child; child = child->GetNextSibling())
        child->Init();
}

int Options_MakeDisplay::OnMouseLeave()
{
    for (Options_BaseGizmo* child = firstChild; child; child = child->GetNextSibling())
        child->OnMouseLeave();
    return 0;
}

// ---- Make, model and driver pictures ----

void Options_PictureMakeDisplay::Init()
{
    // Shows the frame named after the car's make, adding it on first use. Frames stay in the
    // attribute set, so a make seen before is found by name and not added twice.
    const VehicleInfo* vehicle = PlayerVehicle();
    if (!vehicle || !attributes)
        return;
    std::string name = vehicle->make;
    const bool logo = SelectionbuttonsSameText(caption3.GetText(), "LOGO");
    const char* prefix = logo ? "MenuArt_CarInfo_" : "MenuArt_CarLogo_";
    // Two cars are recognised by their graphics file and get a picture of their own in place of
    // the make's.
    if (!logo) {
        if (FindTextNoCase(vehicle->graphicsFile.c_str(), "KESTREL_K52.cas"))
            name = "Kestrel64";
        else if (FindTextNoCase(vehicle->graphicsFile.c_str(), "VELA_CORSA_61.cas"))
            name = "VelaCorsa64";
    }
    int n = 0;
    for (GizmoFrame* frame = attributes->frames; frame; frame = frame->next, ++n)
        if (SelectionbuttonsSameText(frame->name.CStr(), name.c_str())) {
            shownFrame = n;
            return;
        }
    // The new frame borrows the rectangle of frame 0, so the attribute set needs at least one
    // frame to begin with.
    const GizmoFrame* first = attributes->GetFrame(0);
    if (!first)
        return;
    // File names carry no spaces but the frame keeps the name as it is, because the search above
    // compares that: "Vela Corsa" is loaded from a file ending in "VelaCorsa.tga".
    std::string joined = name;
    std::erase(joined, ' ');
    const std::string image = std::string(prefix) + joined + ".tga";
    if (AddRuntimeFrame(name.c_str(), image.c_str(), first->left, first->right, first->top, first->bottom))
        shownFrame = attributes->GetFrameCount() - 1;
}

int Options_PictureMakeDisplay::UpdateImage()
{
    const VehicleInfo* vehicle = PlayerVehicle();
    if (!vehicle)
        return 0;
    // A frame named differently from the make, as for the two special cars, sends every call
    // through Init again. That is harmless, since Init finds the frame by name.
    const GizmoFrame* frame = GetImageFrame();
    if (!frame || !SelectionbuttonsSameText(frame->name.CStr(), vehicle->make))
        Init();
    return 0;
}

// Models in the table get the spelling their file uses: "Kestrel 640i K12" becomes
// "MenuArt_CarInfo_Kestrel640iK12.tga". Others go into the name unchanged, spaces included, so a
// new model with spaces needs a row here or a file named with them.
std::string Options_PictureModelDisplay::ImageName(const char* model)
{
    static const char* const kTable[][2] = {
        {"Vela Corsa 412 Gts", "VelaCorsa412Gts"},     {"Vela Corsa 412", "VelaCorsa412"},
        {"Vela Corsa 61", "VelaCorsa61"},              {"Kestrel 640i K12", "Kestrel640iK12"},
        {"Kestrel 640si K18", "Kestrel640siK18"},      {"Kestrel T7 K52", "KestrelT7K52"},
        {"Hoshiro Meridian Aero R", "HoshiroMeridianAeroR"}, {"Dorrance Vellmar", "DorranceVellmar"},
        {"Lemaret 318", "Lemaret318"},                 {"SOLA Lince", "SOLALince"},
        {"SOLA Corvanda Copa", "SOLACorvandaCopa"},    {"KESTREL PIXIE SPRINT", "KESTRELPIXIESPRINT"},
    };
    for (const auto& row : kTable)
        if (SelectionbuttonsSameText(model, row[0]))
            return std::string("MenuArt_CarInfo_") + row[1] + ".tga";
    return std::string("MenuArt_CarInfo_") + (model ? model : "") + ".tga";
}

void Options_PictureModelDisplay::OnPageEnter()
{
    const VehicleInfo* vehicle = PlayerVehicle();
    if (!vehicle || !attributes)
        return;
    // Frame 0 is the right one to show because OnPageLeave removes the frames, leaving the set
    // empty for the next visit.
    if (AddRuntimeFrame("Model", ImageName(vehicle->model).c_str(), 0, 467, 0, 315))
        shownFrame = 0;
}

// A shownFrame other than 0 means OnPageEnter loaded nothing, so there is nothing to release.
void Options_PictureModelDisplay::OnPageLeave()
{
    if (shownFrame != 0 || !attributes)
        return;
    // The surface is unloaded first, because its name is reached through the frame that
    // RemoveFrames discards.
    if (const GizmoFrame* frame = attributes->GetFrame(0); frame && frame->surface && screens)
        screens->UnloadSurface(frame->surface->name.CStr());
    attributes->RemoveFrames();
    shownFrame = -1;
}

// Puts "_render.tga" in place of the extension and keeps the separator the path used:
// "cars/a/b.veh" gives "cars/a/b_render.tga". A path without a folder gives an empty name.
std::string Options_PictureDriverDisplay::RenderImageName(const std::string& vehicleFile)
{
    // The vehicle list keeps the content's paths, whose folders are cut by "/" here.
    const size_t slash = vehicleFile.find_last_of("\\/");
    if (slash == std::string::npos)
        return {};
    const std::string folder = vehicleFile.substr(0, slash);
    std::string file = vehicleFile.substr(slash + 1);
    const size_t dot = file.find_last_of('.');
    if (dot == std::string::npos)
        return file;
    file.resize(dot);
    return folder + vehicleFile[slash] + file + "_render.tga";
}

// Releases the picture before its frame, as the surface name is read from the frame. With no frame
// present it does nothing, so it can be called repeatedly.
void Options_PictureDriverDisplay::DropFrames()
{
    if (!attributes || !attributes->GetFrame(0))
        return;
    if (const GizmoFrame* frame = attributes->GetFrame(0); frame->surface && screens)
        screens->UnloadSurface(frame->surface->name.CStr());
    attributes->RemoveFrames();
}

int Options_PictureDriverDisplay::UpdateImage()
{
    const char* file = gPlayerFile[pf::VehicleFile].Get();
    const VehicleInfo* vehicle = RaceSetup::GetVehicle(file);
    if (!vehicle)
        return 0;
    // Driver and model together form the key, so the image is loaded again only when one of them
    // changes and not on every update.
    const std::string key = std::string(vehicle->driver[0]) + vehicle->model;
    if (SelectionbuttonsSameText(key.c_str(), pictureKey.c_str()))
        return 0;
    // Stored before the custom skin is looked up, so a failed lookup is not repeated on each
    // update; the previous picture stays until the key changes.
    pictureKey = key;
    std::string image, label;
    // This text in the path marks a car with a custom skin. Its picture comes from the skin's
    // record, or from a stock image if the record names none.
    if (FindTextNoCase(file, "CUSVEH_FILE")) {
        const CustomSkin* record = CustomSkinManager::FindRecordByVehicleFile(file);
        if (!record)
            return 0;
        image = record->menuImage.empty() ? std::string("UIData/Menu/Textures/MenuArt_DriverSelect_custom.tga")
                                          : record->menuImageFolder + record->menuImage;
        label = "CUSTOMDRIVER";
    } else {
        image = RenderImageName(vehicle->filePath);
        label = vehicle->driver[0];
    }
    // The old frame goes first, so the set holds just the picture being shown.
    DropFrames();
    if (attributes)
        AddRuntimeFrame(label.c_str(), image.c_str(), left, right, top, bottom);
    return 0;
}

void Options_PictureDriverDisplay::OnPageLeave()
{
    DropFrames();
    // Without this the next visit would find the key unchanged and leave the picture empty.
    pictureKey.clear();
}

// ---- Car and driver facts ----

// The facts follow the player's choice of car or driver on the page itself: the page
// shows them beside the buttons that choose, and facts of another car would mislead.
void Options_CarStatsText::Update()
{
    // Compares pointers. With no current vehicle both sides are null, so the list is not rebuilt
    // every frame.
    if (RaceSetup::GetCurrentVehicle() != shown_)
        OnPageEnter();
}

void Options_CarStatsText::OnPageEnter()
{
    ClearRows();
    const VehicleInfo* vehicle = RaceSetup::GetCurrentVehicle();
    // Remembered before the null test, so that having no vehicle also counts as shown and Update
    // does not come back here.
    shown_ = vehicle;
    if (!vehicle)
        return;
    const bool imperial = gPlayerFile[pf::MeasurementUnits].GetNumber() == 1;
    char labelFont[256] = {};
    std::snprintf(labelFont, sizeof(labelFont), "%s", GetFont2Name() ? GetFont2Name() : "");
    const std::string na = SelectionbuttonsTr("N/A");

    // The volume is held in cubic centimetres, and 16.39 of them make a cubic inch: 4917 cc is
    // shown as 300 CID.
    const float volume = imperial ? vehicle->engineVolume / 16.39f : vehicle->engineVolume;
    std::string engine = na;
    // The rounded volume is a whole number, so the test asks for at least 1. An engine without
    // volume or valves shows as not available.
    if (std::round(volume) >= 0.01f && vehicle->valves != 0)
        engine = Printf("%.0f%s %s %i %s ", volume, imperial ? "CID" : "cc", SelectionbuttonsTr(vehicle->engine).c_str(),
                        vehicle->valves, SelectionbuttonsTr("valves").c_str());
    const std::string power = vehicle->horsepower < 1 ? na
                                                       : Printf("%i%s@%i%s", vehicle->horsepower, SelectionbuttonsTr("bhp").c_str(),
                                                                vehicle->horsepowerRpm, SelectionbuttonsTr("rpm").c_str());
    // Converted from newton metres and cut, not rounded: 400 Nm is 295.02 and shows as 295 ft-lb.
    // Whether there is a torque to show is judged by the unconverted value.
    const int torque = imperial ? static_cast<int>(vehicle->torque / 1.3558179482519999) : vehicle->torque;
    const std::string torqueText =
        vehicle->torque < 1 ? na
                            : Printf("%i%s@%i%s", torque, SelectionbuttonsTr(imperial ? "ft-lb" : "Nm").c_str(), vehicle->torqueRpm,
                                     SelectionbuttonsTr("rpm").c_str());
    // Held in kilograms and cut to whole pounds: 1000 kg gives 2204.6, shown as 2204.
    const int weight = imperial ? static_cast<int>(vehicle->weight * 2.2046226) : vehicle->weight;
    const std::string rows[][2] = {
        {"engine type", engine},
        {"horsepower", power},
        {"max torque", torqueText},
        {"weight", Printf("%i%s", weight, SelectionbuttonsTr(imperial ? "lb" : "kg").c_str())},
        {"transmission", Printf("%s", SelectionbuttonsTr(vehicle->transmission).c_str())},
        {"drivetrain", SelectionbuttonsTr(vehicle->rearWheelDrive ? "rear wheel drive" : "front wheel drive")},
    };
    // Each fact takes two rows, a translated label in the second font and the value below it.
    for (const auto& row : rows) {
        AddRow(SelectionbuttonsTr(row[0].c_str()).c_str(), nullptr, labelFont);
        AddRow(row[1].c_str());
    }
}

void Options_DriverStatsText::Update()
{
    if (RaceSetup::GetCurrentVehicle() != shown_)
        OnPageEnter();
}

void Options_DriverStatsText::OnPageEnter()
{
    ClearRows();
    const VehicleInfo* vehicle = RaceSetup::GetCurrentVehicle();
    // As in the car facts, set before the early returns, so that a driver without a section does
    // not cause a rebuild on each update.
    shown_ = vehicle;
    if (!vehicle)
        return;
    // The driver's facts sit in the game database under a section named after the driver. Without
    // it the list stays empty.
    const ConfigNode* section = gGameDatabase.Find(vehicle->driver[0]);
    if (!section)
        return;
    char labelFont[256] = {};
    std::snprintf(labelFont, sizeof(labelFont), "%s", GetFont2Name() ? GetFont2Name() : "");
    AddRow(SelectionbuttonsTr("driver name").c_str(), nullptr, labelFont);
    AddRow(SelectionbuttonsTr(vehicle->driver[0]).c_str());
    // Pairs of label and database key. A driver lacking a key loses both the label and the value
    // row, so no label stands alone.
    static const char* const kRows[][2] = {
        {"nationality", "Nationality"}, {"born", "DateOfBirth"},           {"starts", "Starts"},
        {"pole positions", "Poles"},    {"wins", "Wins"},                 {"drivers championships", "DriversChampionships"},
    };
    for (const auto& row : kRows) {
        const ConfigNode* child = section->FindChild(row[1]);
        if (!child)
            continue;
        AddRow(SelectionbuttonsTr(row[0]).c_str(), nullptr, labelFont);
        // Only the nationality is a word to translate; the rest are shown as stored. The
        // translated temporary lives until the end of the full expression, so its pointer is valid
        // during AddRow.
        AddRow(row[1] == std::string("Nationality") ? SelectionbuttonsTr(child->GetValue()).c_str() : child->GetValue());
    }
    const ConfigNode* highlights = section->FindChild("CareerHighlights");
    if (!highlights)
        return;
    AddRow(SelectionbuttonsTr("career highlights").c_str(), nullptr, labelFont);
    // The highlight is the child's name, not its value.
    for (const ConfigNode* h = highlights->GetChild(0); h; h = h->GetNext()) {
        const std::string text = h->GetName();
        const size_t in = text.find(" IN");
        if (in == std::string::npos) {
            AddRow(text.c_str());
            continue;
        }
        // Only the part up to and including the first " IN" is translated, so one dictionary entry
        // serves several years: "CHAMPION IN 1964" is split into "CHAMPION IN" and " 1964". Text
        // without " IN" is added untranslated.
        const std::string head = text.substr(0, in + 3);
        AddRow((SelectionbuttonsTr(head.c_str()) + text.substr(in + 3)).c_str());
    }
}

} // namespace tarn
