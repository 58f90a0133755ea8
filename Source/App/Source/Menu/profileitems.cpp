// The profile items, their scan and the two gizmos that show them.
#include "App/Source/Menu/profileitems.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Sound/beep.h"
#include "App/Source/Sound/sound.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "Framework/FileList.h"

namespace tarn {

namespace {
// Finds the profile files under the user path and offers them as list rows, spin box steps or
// icons. ProfileItems does the scan and the sort, and an item's position then links what is shown
// to the file that is loaded. Choosing ends in gPlayerFile.Load, which replaces the settings in
// use, so StepValue and OnIconSelected save the outgoing profile first. A scan forgets the
// selection; the list and the spin box find it again by the current player's name.
constexpr const char* kProfilePattern = "*.PLR";
constexpr int kFirstUserPath = 0;
constexpr int kItemPadding = 12;
constexpr size_t kMaxShownName = 511;

bool IsButtonDown(int32_t kind)
{
    return kind == kMousePress || kind == kMouseDoublePress || kind == kMouseHeld || kind == kMouseRightPress ||
           kind == kMouseRightHeld || kind == kMouseMiddlePress;
}
} // namespace

// ---- Items ----

Options_ProfileData::Options_ProfileData() : Options_MenuItemText(nullptr, 0, 0, 0) {}

void Options_ProfileData::SetProfile(const char* file, const char* itemFont)
{
    path = file ? file : "";
    std::string name = file ? file : "";
    // From "Max\Max.PLR" the extension and then the folder are cut, leaving "Max", with "MAX" as
    // the sort key. The dot is searched in the whole path, so this order relies on the file having
    // an extension, as the scan pattern ensures.
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.erase(dot);
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    char shown[kMaxShownName + 1] = {};
    UnescapeFileName(name.c_str(), shown, sizeof shown);
    SetItemText(shown, itemFont);
    height += kItemPadding;
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
    itemText = key.c_str();
}

void ProfileItems::MergeSort(std::vector<std::unique_ptr<Options_ProfileData>>& list)
{
    if (list.size() < 2)
        return;
    const size_t half = list.size() / 2;
    std::vector<std::unique_ptr<Options_ProfileData>> first, second;
    for (size_t i = 0; i < list.size(); ++i)
        (i < half ? first : second).push_back(std::move(list[i]));
    MergeSort(first);
    MergeSort(second);
    list.clear();
    size_t a = 0, b = 0;
    while (a < first.size() || b < second.size()) {
        // Once the first half is used up, the loop condition guarantees that the second still
        // holds items. On equal keys <= takes the second half's item, so such items end up in the
        // reverse of their incoming order.
        const bool takeSecond = a == first.size() ||
                                (b < second.size() && std::strcmp(second[b]->GetSortKey(), first[a]->GetSortKey()) <= 0);
        list.push_back(std::move(takeSecond ? second[b++] : first[a++]));
    }
}

void ProfileItems::Scan(const char* font)
{
    items.clear();
    // Old indices mean nothing after a scan, so the selection is dropped until the current player
    // has been looked up again.
    current = -1;
    FileList files;
    files.Scan(kProfilePattern, true, gConfig.GetUserPath(kFirstUserPath).c_str(), true);
    files.Sort(FileList::kNameAscending);
    for (bool more = files.First(); more; more = files.Next()) {
        auto item = std::make_unique<Options_ProfileData>();
        item->SetProfile(files.GetPath(), font);
        items.push_back(std::move(item));
    }
    MergeSort(items);
}

int ProfileItems::FindCurrentPlayer() const
{
    const std::string player = gPlayerFile.GetProfileName();
    int found = -1;
    for (size_t i = 0; i < items.size(); ++i) {
        // Compares the shown text, case included. The loop runs on after a match, so the last of
        // several equal names wins; -1 means the current player is not among the items.
        if (player == items[i]->GetShownText())
            found = static_cast<int>(i);
    }
    return found;
}

namespace {
// The font the gizmo's items are drawn in: its FONT1, else the screens' current one.
const char* ItemFont(const Options_BaseGizmo& gizmo)
{
    const char* font = gizmo.GetFont1Name();
    if (font && *font)
        return font;
    Options_Screens* screens = gizmo.GetScreens();
    return screens ? screens->GetCurrentFontName() : nullptr;
}
} // namespace

// ---- The profile list ----

void Options_ProfileList::Init()
{
    Options_ScrollingSelect::Init();
    // The scan comes first because it supplies the items that both the selection and the rows are
    // taken from.
    profiles.Scan(ItemFont(*this));
    SelectCurrentProfile();
    FillRows();
}

void Options_ProfileList::SelectCurrentProfile()
{
    const int found = profiles.FindCurrentPlayer();
    if (found >= 0)
        profiles.current = found;
}

void Options_ProfileList::FillRows()
{
    ClearRows();
    for (const auto& item : profiles.items)
        InsertRow(item->GetShownText(), nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, false);
}

bool Options_ProfileList::IsNameFree(const char* name) const
{
    if (!name || !name[0])
        return false;
    for (int i = 0; i < GetRowCount(); ++i) {
        char shown[512] = {};
        UnescapeFileName(GetRowText(i) ? GetRowText(i) : "", shown, sizeof shown);
        if (strcasecmp(shown, name) != 0)
            continue;
        // Player1 counts as free while it is still due for removal, because
        // Options_AddProfileButton deletes that folder before creating the new profile. Otherwise
        // a match that ignores case means taken: "max" is refused beside "Max".
        return gPlayerFile.createdRemoveFirstProfile && strcasecmp(shown, "Player1") == 0;
    }
    return true;
}

void Options_ProfileList::SelectProfile(bool saveFirst)
{
    const char* selected = GetSelectedText();
    if (!selected || !selected[0])
        return;
    const std::string name = selected;
    if (saveFirst)
        gPlayerFile.Save();
    // The tag is built from the current profile's GDB field, so the old database must be removed
    // before Load replaces that field. The line after Load then reads the new profile's value.
    gGameDatabase.RemoveByTag((gConfig.seasonDir + gPlayerFile[pf::GDB].Get()).c_str());
    gPlayerFile.Load(name.c_str());
    gGameDatabase.LoadFile((gConfig.seasonDir + gPlayerFile[pf::GDB].Get()).c_str(), nullptr);
}

// ---- The profile spin box ----

Options_PlayerProfileSelect::Options_PlayerProfileSelect(int32_t typeIndex) : Options_ScrollBoxSpinBox(typeIndex) {}

void Options_PlayerProfileSelect::Init()
{
    profiles.Scan(ItemFont(*this));
    SelectCurrentProfile();
}

void Options_PlayerProfileSelect::SelectCurrentProfile()
{
    const int found = profiles.FindCurrentPlayer();
    if (found < 0)
        return;
    profiles.current = found;
    selectedIndex = found;
    SetText(gPlayerFile.GetProfileName().substr(0, kMaxName).c_str());
}

void Options_PlayerProfileSelect::ShowPlayerName() { SetText(gPlayerFile.GetProfileName().substr(0, kMaxName).c_str()); }

void Options_PlayerProfileSelect::StepValue(int direction)
{
    const int count = static_cast<int>(profiles.items.size());
    if (count > 0) {
        const int before = selectedIndex;
        // A direction other than 1 steps back, and the ends wrap: with 5 profiles, index 4 goes
        // forward to 0 and index 0 goes back to 4.
        int index = selectedIndex + (direction == 1 ? 1 : -1);
        if (index < 0)
            index = count - 1;
        else if (index >= count)
            index = 0;
        selectedIndex = index;
        profiles.current = index;
        if (index != before && screens)
            screens->ResetSceneDisplays();
    }
    // Saving comes before loading, since Load replaces the outgoing profile's data. With no
    // profiles found, nothing is loaded.
    gPlayerFile.Save();
    if (selectedIndex >= 0 && selectedIndex < count)
        gPlayerFile.Load(profiles.items[static_cast<size_t>(selectedIndex)]->GetProfilePath());
    ShowPlayerName();
    // The volumes are part of the profile, so the sound system must be given the values just
    // loaded.
    Sound::SetMusicVolume(gPlayerFile[pf::MusicVolume].Get());
    if (beepSoundSystem::beepObject* system = Sound::GetSystem())
        system->SetMasterVolume(gPlayerFile[pf::MasterVolume].Get());
}

void Options_PlayerProfileSelect::Refresh()
{
    if (!IsOpen())
        SyncFromData();
    const int count = static_cast<int>(profiles.items.size());
    // An index outside the items calls for a fresh scan. A valid index that differs from the
    // current player's is corrected below, which catches a profile changed elsewhere, for example
    // by the profile list.
    if (selectedIndex < 0 || selectedIndex >= count) {
        Init();
        return;
    }
    if (profiles.FindCurrentPlayer() != selectedIndex)
        SelectCurrentProfile();
}

Options_BaseGizmo* Options_PlayerProfileSelect::FindCompanion() const
{
    const char* name = GetStringItem(0);
    return name && *name && screens ? screens->FindGizmo(name) : nullptr;
}

void Options_PlayerProfileSelect::Close(int32_t state)
{
    visualState = state;
    if (Options_BaseGizmo* companion = FindCompanion()) {
        companion->SetState(0);
        companion->SetVisible(false);
    }
}

void Options_PlayerProfileSelect::OnPageEnter()
{
    // The box is closed first because OnMouseLeave leaves an open one as it is. ShowPlayerName at
    // the end covers a player the scan did not find, for whom Init sets no text.
    Close(0);
    OnMouseLeave();
    Init();
    Close(0);
    ShowPlayerName();
}

void Options_PlayerProfileSelect::OnPageLeave() { gPlayerFile.Save(); }

int Options_PlayerProfileSelect::OnPress()
{
    int x = 0, y = 0;
    if (screens)
        screens->GetCursorPosition(&x, &y);
    Options_BaseGizmo* companion = FindCompanion();
    // A press in the inner area toggles the companion; without a companion the box acts as a plain
    // spin box. The test for open below sees the new state, so a press that opens the box does not
    // reach the base class.
    if (companion && x >= GetInnerLeft() && x <= GetInnerRight() && y >= GetInnerTop() && y <= GetInnerBottom()) {
        if (IsOpen()) {
            Close(kOverDecrease);
        } else {
            visualState = kOpen;
            companion->SetVisible(true);
        }
    }
    if (!IsOpen())
        return Options_ScrollBoxSpinBox::OnPress();
    return 0;
}

int Options_PlayerProfileSelect::OnRelease() { return IsOpen() ? 0 : Options_ScrollBoxSpinBox::OnRelease(); }

int Options_PlayerProfileSelect::OnMouseEnter() { return IsOpen() ? 0 : Options_ScrollBoxSpinBox::OnMouseEnter(); }

int Options_PlayerProfileSelect::OnMouseLeave()
{
    if (!IsOpen())
        visualState = 0;
    return 0;
}

void Options_PlayerProfileSelect::Update()
{
    if (IsOpen() && screens) {
        int x = 0, y = 0;
        screens->GetCursorPosition(&x, &y);
        Options_BaseGizmo* companion = FindCompanion();
        const bool overBox = Contains(x, y);
        const bool overCompanion = companion && companion->Contains(x, y);
        // A press closes the box when it lands outside both gizmos. Without the companion in this
        // test, pressing on it would hide it.
        if (!overBox && !overCompanion && IsButtonDown(screens->GetMouseEventKind())) {
            Close(0);
            valueFont = 0;
        }
    }
    Refresh();
}

// ---- The profile icon spin box ----

std::string Options_ProfileSelectIconSpinbox::ProfileNameOf(const std::string& path)
{
    // The folder is cut before the extension, so a dot in a folder name does not matter:
    // "a.b\Max.PLR" gives "Max".
    const size_t slash = path.find_last_of("\\/");
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = file.rfind('.');
    if (dot != std::string::npos)
        file.resize(dot);
    return file;
}

void Options_ProfileSelectIconSpinbox::Init()
{
    ClearIcons();
    paths.clear();
    iconNames.clear();
    ProfileItems found;
    found.Scan(GetFont1Name());
    // paths, iconNames and the icons are filled in step, one entry for each profile, because
    // GetCurrent serves as an index into paths. An icon that cannot be loaded from the profile's
    // own folder is replaced by kDefaultIcon.
    for (const auto& item : found.items) {
        const std::string path = item->GetProfilePath();
        const size_t slash = path.find_last_of("\\/");
        const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        std::string icon = folder + Dictionary::Translate(kIcon);
        MenuSurface* surface = screens ? screens->LoadSurface(icon.c_str(), false, true, true) : nullptr;
        if (!surface) {
            icon = kDefaultIcon;
            surface = screens ? screens->LoadSurface(icon.c_str(), false, true, true) : nullptr;
        }
        paths.push_back(path);
        iconNames.push_back(icon);
        AddIcon(surface);
    }
    // This loads the profile under the current icon, so Init changes gPlayerFile and does not
    // merely fill the box.
    ApplyProfile();
}

std::string Options_ProfileSelectIconSpinbox::CurrentName() const
{
    const int index = GetCurrent();
    return index >= 0 && index < static_cast<int>(paths.size()) ? ProfileNameOf(paths[static_cast<size_t>(index)])
                                                                 : std::string();
}

void Options_ProfileSelectIconSpinbox::ApplyProfile()
{
    const std::string next = CurrentName();
    if (next.empty())
        return;
    name = next.substr(0, kMaxName);
    SetCaption1Text(name.c_str());
    const std::string oldDatabase = gPlayerFile[pf::GDB].Get();
    gPlayerFile.Load(paths[static_cast<size_t>(GetCurrent())].c_str());
    const std::string newDatabase = gPlayerFile[pf::GDB].Get();
    // The database is swapped only when its name differs. If the new one fails to load, the old
    // name goes back into the player file and the old database is loaded again, so that the two
    // agree.
    if (newDatabase != oldDatabase) {
        const std::string oldPath = gConfig.seasonDir + oldDatabase;
        const std::string newPath = gConfig.seasonDir + newDatabase;
        gGameDatabase.RemoveByTag(oldPath.c_str());
        if (!gGameDatabase.LoadFile(newPath.c_str(), nullptr)) {
            gPlayerFile[pf::GDB].Set(oldDatabase.c_str());
            gGameDatabase.LoadFile(oldPath.c_str(), nullptr);
        }
    }
    if (Options_BaseGizmo* career = screens ? screens->GetGizmoById(kCareerStatsId) : nullptr)
        career->Init();
}

int Options_ProfileSelectIconSpinbox::OnUpdateHook()
{
    const std::string current = CurrentName();
    // name holds at most kMaxName characters, so the current name is cut the same way; a longer
    // one would otherwise differ on every update and load the profile again.
    if (!current.empty() && current.substr(0, kMaxName) != name)
        ApplyProfile();
    return 0;
}

void Options_ProfileSelectIconSpinbox::OnIconSelected(int, int)
{
    if (paths.empty())
        return;
    // The save must precede ApplyProfile, whose Load replaces the outgoing profile's data.
    gPlayerFile.Save();
    ApplyProfile();
}

} // namespace tarn
