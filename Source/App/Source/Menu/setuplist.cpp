// The garage page's setup list, its notes box and its two filter lists.
#include "App/Source/Menu/setuplist.h"

#include <strings.h>

#include <cstring>
#include <set>

#include "App/Source/Frame/field_services.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/VehicleData/setupfolders.h"
#include "Framework/Dictionary.h"
#include "Framework/StringUtil.h"

namespace tarn {

// Fills the garage's setup list from the setup folders on disk, narrowed by a car model and a
// track name that the list itself stores. Page entry takes both filters from the player's profile
// and the current track; afterwards the two filter lists push changes in through the setters,
// which rebuild the rows. A row's name is the path of its setup file, and the notes box finds the
// list by its id and reads the file behind the selected row. Row 0 is the default setup, which has
// no path. A press on the list refreshes the notes first and then raises the flag defined here.
uint8_t gGarageSelectionChanged = 0;

namespace {

// A null b counts as empty text, so handing a setter null while its filter is already empty
// changes nothing.
bool SameIgnoringCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b ? b : "") == 0; }

std::string ModelOf(const VehicleInfo* vehicle) { return vehicle ? vehicle->model : ""; }

// The car on the player's slot.
std::string SlotCarModel()
{
    const Slot* slot = FieldServices::GetPlayerSlot();
    return slot ? ModelOf(RaceSetup::GetVehicleAt(FieldServices::GetVehicleIndex(*slot))) : std::string();
}

// The car the player profile names.
std::string ProfileCarModel()
{
    return ModelOf(RaceSetup::GetVehicleAt(RaceSetup::FindVehicleIndex(gPlayerFile[pf::VehicleFile].Get())));
}

} // namespace

// ---- Options_GarageFileList ----

std::string Options_GarageFileList::FolderShortName(const char* folder)
{
    char shortName[256] = {};
    if (RaceSetup::GetSeasonRaceString(shortName, sizeof shortName, "TrackNameShort", folder) != 0)
        return Dictionary::Translate("OTHER");
    return shortName;
}

void Options_GarageFileList::AddSetupRow(const std::string& text, const std::string& path)
{
    // The arrays below hold one index into this table for each of the five columns: mark, setup
    // name, track, author, car. The mark column always uses the favourite font; the others are
    // normal for the loaded setup and grey for the rest. The default row has an empty path, so it
    // shows as loaded when the garage's current path is empty.
    static const char* const kFonts[] = {kFavouriteFont, kNormalFont, kGreyFont};
    const bool loaded = strcasecmp(path.c_str(), Garage::Instance().GetCurrentSetupPath()) == 0;
    const int8_t loadedFonts[] = {0, 1, 1, 1, 1};
    const int8_t otherFonts[] = {0, 2, 2, 2, 2};
    InsertRow(text.c_str(), nullptr, path.empty() ? nullptr : path.c_str(), kFonts, 3,
              loaded ? loadedFonts : otherFonts, 5, nullptr, false);
}

void Options_GarageFileList::AddRootRows(bool shipped)
{
    SetupFolderList& folders = SetupFolderList::Instance();
    folders.SelectRoot(shipped);
    std::string folder;
    std::string shortName;
    // The search stops at the first folder that matches, so a root contributes the files of one
    // folder at most. With an empty track filter that is the first folder of the root.
    for (int i = 0; i < folders.GetFolderCount(); ++i) {
        const std::string candidate = FolderShortName(folders.GetFolderName(i));
        if (trackFilter.empty() || SameIgnoringCase(trackFilter, candidate.c_str())) {
            folder = folders.GetFolderName(i);
            shortName = candidate;
            break;
        }
    }
    if (folder.empty())
        return;
    folders.OpenSubfolder(folder.c_str());
    std::string root = folders.GetCurrentPath();
    if (!root.empty() && root.back() != '\\' && root.back() != '/')
        root += '\\';
    const char* favourite = Garage::Instance().GetAutoLoadSetupPath();
    for (int i = 0; i < folders.GetFileCount(); ++i) {
        // The stem is what the row shows, and the path gets the extension back: a shipped file Wet
        // in folder Oval becomes UserData\Carsetups\Oval\Wet.svm. CanEditSelection relies on that
        // prefix to recognise shipped rows.
        const std::string name = FileStem(folders.GetFileName(i));
        // The shipped rows keep the name the garage buttons know them by.
        const std::string path =
            (shipped ? std::string("UserData\\Carsetups\\") : root) + folder + "\\" + name + ".svm";
        // The first column collects the marks: an exclamation mark for a shipped setup, then a
        // space for the one loaded automatically. Both can stand together, and both are drawn in
        // the favourite font.
        std::string text = shipped ? "!" : "";
        if (*favourite && strcasecmp(path.c_str(), favourite) == 0)
            text += ' ';
        text += "\t" + name + "\t" + shortName;
        std::string createdBy;
        std::string car;
        // If the header can't be read, the row ends after the track column instead of showing
        // empty author and car cells.
        if (ReadSetupHeader(path.c_str(), &createdBy, &car, nullptr))
            text += "\t" + createdBy + "\t" + car;
        if (carFilter.empty() || SameIgnoringCase(carFilter, car.c_str()))
            AddSetupRow(text, path);
    }
}

void Options_GarageFileList::Rebuild()
{
    // The selection is kept by position, not by file, so after a filter change it can rest on a
    // different setup. GetSelectedIndex counts from 0 with a negative value for none, while
    // SelectRow counts from 1, hence the + 1 below.
    const int wasSelected = GetSelectedIndex();
    ClearRows();
    // Counts the default row added next; CanEditSelection treats every index below it as not
    // editable.
    fixedRows = 1;
    const std::string defaultText =
        std::string("!\t") + Dictionary::Translate("DEFAULT SETUP") + "\t-\t-\t" + SlotCarModel();
    AddSetupRow(defaultText, "");
    AddRootRows(true);
    AddRootRows(false);
    if (wasSelected >= 0)
        SelectRow(wasSelected + 1, true);
    LayoutRows();
}

void Options_GarageFileList::SetCarFilter(const char* text)
{
    // Leaving early matters because a rebuild opens the header of every setup file in the chosen
    // folders.
    if (SameIgnoringCase(carFilter, text))
        return;
    carFilter = text ? text : "";
    Rebuild();
}

void Options_GarageFileList::SetTrackFilter(const char* text)
{
    if (SameIgnoringCase(trackFilter, text))
        return;
    trackFilter = text ? text : "";
    Rebuild();
}

bool Options_GarageFileList::CanEditSelection() const
{
    // Two tests are needed: the prefix rules out shipped rows, and the index rules out the default
    // row at 0 as well as no selection. The prefix comparison heeds case.
    const char* name = GetSelectedName();
    if (name && std::strncmp(name, kShippedPrefix, std::strlen(kShippedPrefix)) == 0)
        return false;
    return GetSelectedIndex() >= fixedRows;
}

void Options_GarageFileList::OnPageEnter()
{
    // The filters are written directly rather than through the setters, so that the list is
    // rebuilt once, and also when neither filter has changed.
    carFilter = ProfileCarModel();
    trackFilter.clear();
    if (const TrackInfo* track = RaceSetup::GetCurrentTrack()) {
        char shortName[256] = {};
        if (RaceSetup::GetSeasonRaceString(shortName, sizeof shortName, "TrackNameShort", track->raceId) == 0)
            trackFilter = shortName;
    }
    Rebuild();
}

int Options_GarageFileList::OnPressHook()
{
    if (GetSelectedIndex() < 0)
        return 0;
    if (screens) {
        if (auto* notes = dynamic_cast<Options_GarageNotesDisplay*>(screens->GetGizmoById(
                Options_GarageNotesDisplay::kUniqueId)))
            notes->RefreshNotes();
    }
    gGarageSelectionChanged = 1;
    return 0;
}

// ---- Options_GarageNotesDisplay ----

void Options_GarageNotesDisplay::RefreshNotes()
{
    ClearRows();
    auto* list = screens ? dynamic_cast<Options_GarageFileList*>(screens->GetGizmoById(Options_GarageFileList::kUniqueId))
                         : nullptr;
    // Index 0 is the default row and a negative index means no selection; neither has a file to
    // read, so both show the default text.
    if (!list || list->GetSelectedIndex() < 1) {
        AddWrappedText(Dictionary::Translate("DEFAULT SETUP"), nullptr);
        return;
    }
    std::string notes;
    ReadSetupHeader(list->GetSelectedName(), nullptr, nullptr, &notes);
    if (!notes.empty())
        AddWrappedText(notes.c_str(), nullptr);
}

// ---- Options_GarageCarFilter ----

void Options_GarageCarFilter::OnPageEnter()
{
    ClearRows();
    if (showAll)
        AddRow(Dictionary::Translate("SHOW ALL"));
    // The set drops a model that occurs in several classes, so each name gets one row.
    std::set<std::string> models;
    for (CarClassNode* root = CarClassManager::FirstRootClass(true); root; root = CarClassManager::NextRootClass()) {
        for (CarClassNode* node = root; node; node = node->NextInTree())
            for (VehicleModel* model = node->FirstModel(); model; model = node->NextModel())
                models.insert(model->GetName());
    }
    for (const std::string& model : models)
        AddRow(model.c_str());
    const std::string current = ProfileCarModel();
    for (int i = 0; i < GetRowCount(); ++i) {
        // A profile car whose model isn't among the rows leaves the list without a new selection.
        if (SameIgnoringCase(current, GetRowText(i))) {
            SelectRow(i + 1, true);
            break;
        }
    }
}

void Options_GarageCarFilter::OnRowSelected(const char* text, const char*, const char*, const char*)
{
    auto* list = screens ? dynamic_cast<Options_GarageFileList*>(screens->GetGizmoById(Options_GarageFileList::kUniqueId))
                         : nullptr;
    if (!list)
        return;
    // The first row is recognised by its position because its text is translated. It passes an
    // empty filter, which lets every car through in AddRootRows.
    list->SetCarFilter(showAll && GetSelectedIndex() == 0 ? "" : text);
}

// ---- Options_GarageTrackFilter ----

void Options_GarageTrackFilter::OnPageEnter()
{
    ClearRows();
    // This has to come before the current index is read, so that the preselected row is the track
    // named in the profile.
    RaceSetup::SelectTrackByFileName(gPlayerFile[pf::TrackFile].Get());
    std::string current;
    const int currentIndex = RaceSetup::GetCurrentTrackIndex();
    for (int i = 0; i < RaceSetup::GetTrackCount(); ++i) {
        const char* raceId = RaceSetup::GetTrackRaceId(i);
        char shortName[64] = {};
        RaceSetup::GetSeasonRaceString(shortName, sizeof shortName, "TrackNameShort", raceId);
        AddRow(shortName, nullptr, nullptr, raceId);
        if (i == currentIndex)
            current = shortName;
    }
    // Sorting moves the rows, so the track index no longer gives the row position and the current
    // track is looked up again by its short name. Among equal names the first one is selected.
    SortRows(2, -1);
    for (int i = 0; currentIndex >= 0 && i < GetRowCount(); ++i) {
        if (SameIgnoringCase(current, GetRowText(i))) {
            SelectRow(i + 1, true);
            break;
        }
    }
}

void Options_GarageTrackFilter::OnRowSelected(const char* text, const char*, const char*, const char*)
{
    auto* list = screens ? dynamic_cast<Options_GarageFileList*>(screens->GetGizmoById(Options_GarageFileList::kUniqueId))
                         : nullptr;
    // The short name is passed on, not the race key in the row name, because AddRootRows compares
    // the filter with the folders' short names.
    if (list)
        list->SetTrackFilter(text);
}

} // namespace tarn
