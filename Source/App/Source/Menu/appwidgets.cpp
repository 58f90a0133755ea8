// The factory's championship lists and game spin boxes.
#include "App/Source/Menu/appwidgets.h"
#include "App/Source/VehicleData/carclass.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Menu/fieldselect.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/ContentScan.h"

namespace tarn {

Options_SelBoxChampionship::Options_SelBoxChampionship(int32_t kind) : listKind(kind) {}

// The base class enters first, then the rows are rebuilt, so a mode or progress changed on another
// page shows on return.
void Options_SelBoxChampionship::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    Refill();
}

void Options_SelBoxChampionship::Refill()
{
    const bool championship = gPlayerFile.GetGameMode() == kModeChampionship;
    std::string folder = gConfig.seasonDir;
    std::string appended;
    if (championship) {
        appended = listKind == kOfficialList ? gConfig.championshipOfficialDir : gConfig.championshipCustomDir;
        // The two settings are joined without a separator, so the season folder must already end
        // with one.
        folder += appended;
    }
    // The content folder is scanned afresh each time, in name order.
    std::vector<std::string> files = FindContentFiles(folder, ".GDB", false);
    std::sort(files.begin(), files.end());
    ClearRows();
    paths.clear();
    const PlayerProgress& progress = gPlayerFile.progress;
    for (const std::string& file : files) {
        const size_t slash = file.find_last_of("\\/");
        const std::string fileName = file.substr(slash == std::string::npos ? 0 : slash + 1);
        if (!championship && strncasecmp(fileName.c_str(), "24H", 3) != 0)
            continue;
        ConfigTree tree;
        tree.LoadFile(ContentFilePath(file).c_str(), nullptr);
        // The row name is relative to the season folder: subfolder plus file name in championship
        // mode, the bare file name otherwise. The lock test and OnRowSelected get this same
        // string.
        const std::string path = (championship ? appended : std::string()) + fileName;
        const char* gameName = tree.GetValue("Game Name");
        const bool locked = progress.IsChampionshipLocked(progress.GetGoldCount(),
                                                          progress.GetGoldCount() + progress.GetPassCount(), path.c_str());
        // A locked championship keeps its row; here only the font tells it apart. A file without
        // "Game Name" is listed by its file name.
        AddRow(gameName ? gameName : fileName.c_str(), nullptr, locked ? GetFont3Name() : GetFont1Name(), path.c_str());
        // Pushed in step with AddRow, so the order of the paths matches the order of the rows
        // added.
        paths.push_back(path);
    }
    const char* loaded = gGameDatabase.GetValue("Game Name");
    // Rows are numbered from 1 in SelectRow, while a negative GetSelectedIndex means that nothing
    // is selected.
    if (!loaded || SelectRowByName(loaded, true) < 0 || GetSelectedIndex() < 0)
        SelectRow(1, true);
    selectedIndex = GetSelectedIndex();
}

void Options_SelBoxChampionship::OnRowSelected(const char*, const char*, const char*, const char* name)
{
    // A row without a name, or the database the player file already holds, changes nothing, so the
    // car and track are not set again.
    if (!name || std::strcmp(name, gPlayerFile[pf::GDB].Get()) == 0)
        return;
    currentEntry = name;
    // Other events only record the entry; the car and track steps below are for endurance events.
    if (!gPlayerFile[pf::EnduranceEvent].Get())
        return;
    // The filter's car becomes the player's, and the field of the event is every car the
    // filter lets through.
    Options_FieldSelectScrollBox::ReapplyCurrentVehicle();
    // The event's track: the first race of its scene order.
    if (const ConfigNode* order = gGameDatabase.Find("QRLS_2031_SceneOrder")) {
        // The child's node name is the race id. An event with a missing or empty scene order keeps
        // the track it had.
        if (const ConfigNode* first = order->GetChild(0)) {
            RaceSetup::SelectTrackByRaceId(first->GetName());
            RaceSetup::StoreTrackInPlayerFile(nullptr);
        }
    }
}

void Options_SpinboxGDB::OnPageEnter()
{
    Options_SpinBox::OnPageEnter();
    choices.clear();
    // Stays 0 when no listed file is the player's GDB, so the first choice is then shown.
    current = 0;
    const char* prefix = gPlayerFile[pf::EnduranceEvent].Get() ? "24H" : "SIM";
    // The data folder is scanned afresh each time, in the file layer's listing order
    // (names without regard to case).
    std::vector<std::string> files = FindContentFiles(gConfig.seasonDir, ".GDB", false);
    std::sort(files.begin(), files.end(),
              [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    for (const std::string& file : files) {
        const size_t slash = file.find_last_of("\\/");
        const std::string fileName = file.substr(slash == std::string::npos ? 0 : slash + 1);
        if (strncasecmp(fileName.c_str(), prefix, 3) != 0)
            continue;
        ConfigTree tree;
        tree.LoadFile(ContentFilePath(file).c_str(), nullptr);
        const char* gameName = tree.GetValue("Game Name");
        choices.push_back(Choice{gameName && *gameName ? gameName : fileName, fileName});
        // The match was just appended, so its index is the size less one: the third accepted file
        // gives 2.
        if (strcasecmp(fileName.c_str(), gPlayerFile[pf::GDB].Get()) == 0)
            current = static_cast<int32_t>(choices.size()) - 1;
    }
    // An empty list gives -1, and SyncFromData then shows an empty text because 0 is not below the
    // size 0.
    highest = static_cast<int32_t>(choices.size()) - 1;
    SyncFromData();
}

void Options_SpinboxGDB::SyncFromData()
{
    SetText(current >= 0 && current < static_cast<int32_t>(choices.size()) ? choices[current].display.c_str() : "");
}

bool Options_SpinboxMPClass::IsPastLastClass() const
{
    // With four names the values 0 to 3 are classes and 4 is the value past them. An unbound box
    // answers false.
    return bound && *bound == static_cast<int32_t>(classNames.size());
}

const char* Options_SpinboxMPClass::GetClassName(int index) const
{
    return index >= 0 && index < GetClassCount() ? classNames[size_t(index)].c_str() : nullptr;
}

const char* Options_SpinboxMPClass::GetCurrentClassName() const { return bound ? GetClassName(*bound) : nullptr; }

void Options_SpinboxMPClass::LoadClassNames()
{
    classNames.clear();
    ClearTextItems();
    // The stored name keeps its underscores for lookups while the choice drops them, so "A_B" is
    // shown as "AB". Both lists grow together, which keeps a value valid as an index into either.
    auto take = [this](const CarClassNode& node) {
        std::string shown = node.GetName();
        shown.erase(std::remove(shown.begin(), shown.end(), '_'), shown.end());
        classNames.push_back(node.GetName());
        AddTextItem(shown.c_str(), 0, false);
    };
    // The manager keeps the position of the root walk, as NextRootClass takes no argument; do not
    // start another root walk inside this loop.
    for (CarClassNode* root = CarClassManager::FirstRootClass(true); root; root = CarClassManager::NextRootClass()) {
        if (root->CountChildren() == 0)
            take(*root);
        for (CarClassNode* node = root->NextInTree(); node; node = node->NextInTree())
            take(*node);
    }
}

int Options_SpinboxMPClass::AddClassName(const char* name)
{
    // Unlike LoadClassNames this shows the name unchanged, underscores included. A null name
    // becomes an empty one, so names and choices stay in step. The new value is the returned count
    // less one.
    classNames.emplace_back(name ? name : "");
    AddTextItem(name ? name : "", 0, false);
    return GetClassCount();
}

} // namespace tarn
