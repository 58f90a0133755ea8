/*
 * Runs the championship menus: choosing a template, naming a new championship, resuming or
 * deleting a saved one, reading its rules, and building a custom season from tracks and handicap
 * weights. Most of it meets in gPlayerFile, whose career holds the loaded season and whose
 * LastSeasonFile names the file in play. A clicked template hands its file name to the saved list,
 * which lists that template's files and supplies the name for a new one. Buttons arrive as named
 * events that look their gizmos up by name and do nothing when a needed one is absent. The event
 * handlers work only after the RegisterEvents functions have run.
 */
#include "App/Source/Menu/championship.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <system_error>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/gizmomaster.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/textinput.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/season.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/Dictionary.h"
#include "Framework/FileList.h"
#include "Framework/LineParser.h"
#include "Framework/SmartFile.h"
#include "Framework/Trace.h"

namespace tarn {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEnterNameText = "ENTER NEW CHAMPIONSHIP NAME";
// Put in front of the file name of a finished championship; IsCompletedPath and ListFiles
// recognise the state by it alone.
constexpr const char* kCompletedMark = "_F";
constexpr const char* kExtension = ".bch";
// Must stay the length of kExtension: it is used to cut the extension off file names.
constexpr size_t kExtensionLength = 4;
// The unique pre-race driver and constructor standings lists.
constexpr int32_t kDriverStandingsId = 45;
// Both ids are looked up when a running championship is resumed, to fill the lists before their
// page opens.
constexpr int32_t kMakeStandingsId = 48;

std::string UpperCased(std::string text)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char holds for letters beyond ASCII.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string BlanksForUnderscores(std::string text)
{
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
}

// The file-name part of a path (after its last separator of either kind).
const char* ChampionshipFileNamePart(const char* path)
{
    const char* name = path;
    // Returns a pointer into the caller's text, so it lives only as long as that text. A path
    // without a separator is returned whole.
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\')
            name = c + 1;
    return name;
}

// Returns null while there are no screens as well as for an unknown name, so callers need just one
// test.
Options_BaseGizmo* ChampionshipFind(const char* name, Options_Page* page = nullptr)
{
    Options_Screens* screens = Options_Screens::Get();
    return screens ? screens->FindGizmo(name, page) : nullptr;
}

O_ChampionshipLoadList* FindLoadList()
{
    // A menu file may give the name to a gizmo of another kind.
    return dynamic_cast<O_ChampionshipLoadList*>(ChampionshipFind("CHAMPIONSHIP_LOADLIST"));
}

void ChampionshipGoTo(const char* page)
{
    if (Options_Screens* screens = Options_Screens::Get())
        screens->GoToPage(page, false);
}

// The season's car classes become the working car selection and the class manager's.
void SelectSeasonCars(const Season& season)
{
    // The working selection is a reference and is changed in place. It is copied to the class
    // manager's selection at the end, once the classes and the custom-skin choice are both set; an
    // earlier copy would miss some of them.
    CarSelection& working = CarClassManager::GetCurrentFilter();
    working.Clear();
    // A season that names no classes admits all of them.
    if (!season.carClass.empty())
        working.AddEntriesFromList(season.carClass.c_str(), true);
    else
        CarClassManager::FillWithAllClasses(working);
    working.SetIncludeCustom(season.allowCustomSkins);
    CarClassManager::GetCarSelectionFilter().Assign(working);
}

// Creates a championship from the chosen template and the typed name. Template "Alpha" and name
// "Cup" give "Alpha Cup.bch" in the saved folder. All name checks come before the player file is
// touched, so a refused name leaves the championship in play as it was.
int OnNewChampionship(NamedEvent*, int, void*)
{
    auto* input = dynamic_cast<Options_TextInputBox*>(ChampionshipFind("CHAMPIONSHIP_NEW_INPUT"));
    O_ChampionshipLoadList* list = FindLoadList();
    Options_BaseGizmo* info = ChampionshipFind("CHAMPIONSHIP_NEW_INFOTEXT");
    if (!input || !list)
        return 0;
    // The typed name becomes part of a path: it must stay one file name in the folder.
    char typed[kPathBufferSize];
    // Copied into a buffer of its own because the clean-up edits the text in place; a longer name
    // is cut to fit.
    std::snprintf(typed, sizeof typed, "%s", input->GetText() ? input->GetText() : "");
    SanitizeFileName(typed);
    // Tested after the clean-up, which may leave nothing of the name.
    if (!typed[0])
        return 0;
    const std::string& templateName = list->GetTemplateName();
    const std::string path = O_ChampionshipLoadList::SavedFolder() + templateName + " " + typed + kExtension;
    if (path.size() >= kPathBufferSize)
        return 0;
    // Opening for reading serves as the existence test, so an earlier championship is not taken
    // over by a new one of the same name.
    if (std::FILE* existing = std::fopen(path.c_str(), "rb")) {
        std::fclose(existing);
        if (info)
            info->SetCaption1Text("NAME ALREADY EXISTS");
        return 0;
    }

    // Starts out as an official championship with weights and both races switched on; the flag
    // turns custom further down if the template brings no tracks.
    gPlayerFile[pf::CustomChampionship].Set(false);
    gPlayerFile.Mode(pf::WeightPenalty, kModeChampionship).Set(true);
    gPlayerFile.Mode(pf::RunRace, kModeChampionship).Set(true);
    gPlayerFile.Mode(pf::RunSecondRace, kModeChampionship).Set(true);

    // A template that cannot be read must not leave the season of before in its place.
    gPlayerFile.career.DropSeason();
    // Loads the template by its own file name, not by the new path, which so far is only a name.
    if (!gPlayerFile.career.LoadOfficialChampionship((templateName + kExtension).c_str()))
        return 0;
    Season* season = gPlayerFile.career.GetSeason();
    if (!season)
        return 0;
    season->ApplyRaceLength();
    SelectSeasonCars(*season);
    // The championship in play before this one, which resuming can bring back while the
    // new one has not started.
    gPlayerFile.career.startedSeasonFile = gPlayerFile[pf::LastSeasonFile].Get();
    // Must follow the line that keeps the previous file, since it overwrites the value read there.
    gPlayerFile[pf::LastSeasonFile].Set(path.c_str());
    if (season->name.empty())
        season->name = "CUSTOM";
    // A template with tracks is a finished calendar and goes straight to its rules. One without is
    // the custom championship: its track list is emptied, and the player picks the events first.
    if (!season->tracks.empty()) {
        season->BuildSceneOrder();
        ChampionshipGoTo("CHAMPIONSHIP_PAGE_RULES");
    } else {
        gPlayerFile[pf::CustomChampionship].Set(true);
        season->secondName.clear();
        gPlayerFile[pf::CHAMPUseDistance].Set(0);
        if (auto* tracks = dynamic_cast<Options_Scroll_CustomTrack*>(ChampionshipFind("SCROLL_CUSTOMTRACK")))
            tracks->Reset();
        ChampionshipGoTo("CUSTOMCHAMPIONSHIP_PAGE_RULES");
    }
    // Puts the prompt back in place of an earlier "name exists" message.
    if (info)
        info->SetCaption1Text(kEnterNameText);
    return 0;
}

int OnCancelNewChampionship(NamedEvent*, int, void*)
{
    // The prompt is restored here too, so that a message about a taken name does not greet the
    // player the next time.
    if (Options_BaseGizmo* info = ChampionshipFind("CHAMPIONSHIP_NEW_INFOTEXT"))
        info->SetCaption1Text(kEnterNameText);
    if (Options_Screens* screens = Options_Screens::Get())
        screens->DropPopupLayers();
    return 0;
}

int OnDeleteChampionship(NamedEvent*, int, void*)
{
    O_ChampionshipLoadList* list = FindLoadList();
    if (!list || !list->GetSelectedText())
        return 0;
    // Copied because the text belongs to the row, which is removed below while the path is
    // compared before that.
    const std::string path = list->GetSelectedName() ? list->GetSelectedName() : "";
    DeleteFileForced(path.c_str());
    std::error_code error;
    // The result is judged by whether the file is still there, not by what the deletion reported.
    if (!path.empty() && fs::exists(fs::path(path), error)) {
        // The row stays while its file does: the championship is still there to play.
        TRACE(1, "Could not delete the championship file %s", path.c_str());
        return 0;
    }
    // Deleting the championship in play also unloads its season and clears the remembered file, so
    // that nothing points at a file that is gone. The comparison ignores case.
    if (strcasecmp(path.c_str(), gPlayerFile[pf::LastSeasonFile].Get()) == 0) {
        gPlayerFile.career.DropSeason();
        gPlayerFile[pf::LastSeasonFile].Set("");
    }
    list->RemoveSelectedRow();
    return 0;
}

// Resumes the selected championship. Loading goes through LastSeasonFile, so the path is set there
// first. A running season continues to its standings page; one that is over is only marked
// completed, in its file name and in its row, and the file remembered before is put back.
int OnPlayChampionship(NamedEvent*, int, void*)
{
    O_ChampionshipLoadList* list = FindLoadList();
    Options_SelectBoxItem* row = list ? list->GetSelectedRow() : nullptr;
    if (!row)
        return 0;
    const std::string previous = gPlayerFile[pf::LastSeasonFile].Get();
    std::string path = row->GetRowName();
    gPlayerFile[pf::LastSeasonFile].Set(path.c_str());
    if (!gPlayerFile.LoadLastSeason() || !gPlayerFile.career.GetSeason())
        return 0;
    if (gPlayerFile.career.GetSeason()->status == Season::kStatusRunning) {
        // The event is prepared and both standings lists are filled before the page opens.
        Options::PrepareChampionshipEvent();
        if (Options_Screens* screens = Options_Screens::Get()) {
            if (auto* drivers = dynamic_cast<Options_SelBoxChampStandings*>(screens->GetGizmoById(kDriverStandingsId)))
                drivers->Fill(1);
            if (auto* makes = dynamic_cast<Options_SelBoxChampStandings*>(screens->GetGizmoById(kMakeStandingsId)))
                makes->Fill(0);
        }
        ChampionshipGoTo("DRIVERSTANDING_CHAMP");
        return 0;
    }

    // The championship is over: its file is marked completed.
    if (!O_ChampionshipLoadList::IsCompletedPath(path.c_str())) {
        const size_t separator = path.find_last_of("/\\");
        if (separator != std::string::npos) {
            // The mark goes in front of the file name, not of the path: "Saves/Alpha Cup.bch"
            // becomes "Saves/_FAlpha Cup.bch".
            const std::string completed = path.substr(0, separator + 1) + kCompletedMark + path.substr(separator + 1);
            std::error_code error;
            // Write permission is added before the rename. Both calls use the same error code, and
            // the rename sets it anew, so only the rename decides the outcome.
            fs::permissions(fs::path(path), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add,
                            error);
            fs::rename(fs::path(path), fs::path(completed), error);
            if (error) {
                TRACE(1, "Could not mark the championship file %s completed", path.c_str());
            } else {
                path = completed;
                // The row must carry the new path, since playing and deleting take the file from
                // the row's name.
                row->SetRowName(path.c_str());
            }
        }
    }
    const char* text = row->GetCaption1().GetText();
    if (!FindTextNoCase(text, "COMPLETED")) {
        const std::string marked = std::string(text) + "\t" + Dictionary::Translate("COMPLETED");
        row->SetCaption1Text(marked.c_str());
    }
    // A finished championship was loaded only to learn its state, so it does not become the one in
    // play.
    gPlayerFile[pf::LastSeasonFile].Set(previous.c_str());
    return 0;
}

} // namespace

// ---- Official championships ----

void Options_SelectChampionshipListItem::Init()
{
    O_ListAdvancedItem::Init();
    SetVisible(true);
}

// A click shows the template's display name in the page caption and passes its file name, kept in
// caption 3, to the saved list. That name later selects the files listed and the template loaded,
// so it must stay exactly as on disk.
int Options_SelectChampionshipListItem::OnReleaseHook()
{
    if (Options_BaseGizmo* caption = ChampionshipFind("CHAMPIONSHIP_PAGE_LOADLIST_CAPTION"))
        caption->SetCaption1Text(displayName.c_str());
    if (O_ChampionshipLoadList* list = FindLoadList())
        list->SetTemplateName(GetCaption3().GetText());
    return 0;
}

void O_ChampionshipLoader::OnPageEnter()
{
    Options_BaseGizmo::OnPageEnter();
    // The template list is filled once per loader; coming back to the page must not add every row
    // again.
    if (loaded)
        return;
    FileList files;
    files.Scan("*.bch", true, ToSystemPath(kOfficialFolder).c_str(), true);
    std::string customPath;
    for (bool more = files.First(); more; more = files.Next()) {
        // The custom template is recognised by the start of its file name and held back until the
        // others are in.
        if (std::strncmp(files.GetFileName(), kCustomPrefix, std::strlen(kCustomPrefix)) == 0) {
            customPath = files.GetPath();
            continue;
        }
        // It fails only if the list or the base item is missing, which would be the same for every
        // further file.
        if (!AddChampionship(files.GetPath()))
            break;
    }
    // The custom championship always comes last.
    if (!customPath.empty())
        AddChampionship(customPath.c_str());
    loaded = 1;
}

bool O_ChampionshipLoader::AddChampionship(const char* path)
{
    auto* list = screens ? dynamic_cast<O_ListAdvanced*>(screens->FindGizmo("CHAMPIONSHIP_MAIN_LIST", GetPage()))
                         : nullptr;
    Options_BaseGizmo* base = ChampionshipFind("CHAMPIONSHIP_MAIN_LIST_BASEITEM");
    if (!list || !base)
        return false;
    auto* item = new Options_SelectChampionshipListItem();
    // The base item from the menu file supplies the look; the captions set below replace its
    // texts.
    item->CopyFrom(*base);
    std::string templateName = ChampionshipFileNamePart(path);
    // Cuts ".bch": "Spring_Cup.bch" gives "Spring_Cup". Caption 3 keeps the underscore because the
    // name leads back to the file, while caption 1 shows "Spring Cup".
    if (templateName.size() >= kExtensionLength)
        templateName.resize(templateName.size() - kExtensionLength);
    item->SetCaption3(templateName.c_str());
    const std::string blankSeparated = BlanksForUnderscores(templateName);
    const std::string fileName = ReadChampionshipName(path);
    // The name written in the file is preferred for the page caption; a file that cannot be read
    // or names none falls back to its file name with blanks.
    item->SetDisplayName(fileName.empty() ? blankSeparated : fileName);
    item->SetCaption1Text(blankSeparated.c_str());
    list->AddItem(item, false);
    return true;
}

// Looks for the quoted NAME value near the top of the file without loading a season. The search
// ends at the first blank or tokenless line, so a NAME further down is not found. Returns an empty
// string when there is none.
std::string O_ChampionshipLoader::ReadChampionshipName(const char* path)
{
    KovUtility::SmartFile file;
    if (!file.OpenRead(path, true))
        return {};
    std::string name;
    char line[256];
    LineParser parser;
    while (file.ReadLine(line, sizeof line)) {
        parser.SetLine(line);
        const int kind = parser.ClassifyLine();
        if (kind == LineParser::kLineBlank || kind == LineParser::kLineNoToken)
            break;
        // Lines of other kinds are passed over and do not end the search.
        if (kind != LineParser::kLineContent)
            continue;
        char value[256];
        if (parser.ReadQuoted("NAME", value, sizeof value)) {
            name = value;
            break;
        }
    }
    file.Close();
    return name;
}

// ---- Saved championships ----

std::string O_ChampionshipLoadList::SavedFolder()
{
    return gPlayerFile.GetUserFolder() + ToSystemPath(gConfig.championshipOfficialDir);
}

bool O_ChampionshipLoadList::IsCompletedPath(const char* path)
{
    // Only the file name counts: a profile or template name may hold the same letters.
    return path && strncasecmp(ChampionshipFileNamePart(path), kCompletedMark, std::strlen(kCompletedMark)) == 0;
}

void O_ChampionshipLoadList::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    // Built again on each entry, because championships may have been created, deleted or renamed
    // since and another template may have been chosen.
    ClearRows();
    // Unfinished championships come first and completed ones below, each group newest first.
    ListFiles(false);
    ListFiles(true);
}

void O_ChampionshipLoadList::ListFiles(bool completed)
{
    // A completed file has the mark directly before the template name, so "_FAlpha" finds the
    // finished championships and "Alpha" the others.
    const std::string prefix = (completed ? std::string(kCompletedMark) : std::string()) + templateName;
    FileList files;
    files.Scan((prefix + "*" + kExtension).c_str(), true, SavedFolder().c_str(), true);
    if (files.GetCount() == 0)
        return;
    files.Sort(FileList::kNewestFirst);
    for (bool more = files.First(); more; more = files.Next()) {
        // The typed name: what stands between the template name's blank and ".bch".
        const std::string name = files.GetFileName();
        const size_t skip = prefix.size() + 1;
        std::string text;
        // With prefix "Alpha", "Alpha Cup.bch" has 13 characters: 6 are skipped and 4 cut off,
        // leaving "Cup". A name too short to hold anything in between gives an empty text instead
        // of an underflowing length.
        if (name.size() > skip + kExtensionLength)
            text = name.substr(skip, name.size() - skip - kExtensionLength);
        if (completed)
            text += std::string("\t") + Dictionary::Translate("COMPLETED");
        // The full path is stored as the row's name; the events read it from there, never from the
        // upper-cased text.
        InsertRow(UpperCased(text).c_str(), nullptr, files.GetPath(), nullptr, 0, nullptr, 0, nullptr, false);
    }
}

void O_ChampionshipLoadList::Update()
{
    // The buttons are looked up on the first update that has screens, and only once.
    if (!lookedUp && screens) {
        deleteButton = screens->FindGizmo("CHAMPIONSHIP_LOADLIST_DELETE", GetPage());
        playButton = screens->FindGizmo("CHAMPIONSHIP_LOADLIST_PLAY", GetPage());
        lookedUp = true;
    }
    // The delete button is the condition for all of this: without it the play button is not
    // updated either.
    if (!deleteButton)
        return;
    if (GetSelectedText()) {
        deleteButton->SetDisabled(false);
        // A completed championship can still be deleted but not played.
        if (playButton)
            playButton->SetDisabled(IsCompletedPath(GetSelectedName()));
    } else {
        deleteButton->SetDisabled(true);
        if (playButton)
            playButton->SetDisabled(true);
    }
}

void O_ChampionshipLoadList::RegisterEvents()
{
    NamedEventRegistry* events = NamedEventRegistry::Instance();
    events->Register("CHAMPIONSHIP_NEW", &OnNewChampionship, nullptr, false);
    events->Register("CHAMPIONSHIP_CANCELNEW", &OnCancelNewChampionship, nullptr, false);
    events->Register("CHAMPIONSHIP_DELETE", &OnDeleteChampionship, nullptr, false);
    events->Register("CHAMPIONSHIP_PLAY", &OnPlayChampionship, nullptr, false);
}

// ---- Rules ----

bool O_ChampionshipRules::FormatMatches(const char* format, const char* conversions)
{
    if (!format)
        return false;
    const char* expected = conversions;
    for (const char* c = format; *c; ++c) {
        if (*c != '%')
            continue;
        ++c;
        // "%%" prints a percent sign and uses no argument.
        if (*c == '%')
            continue;
        while (*c && std::strchr("-+ #0", *c))
            ++c;
        while (std::isdigit(static_cast<unsigned char>(*c)))
            ++c;
        if (*c == '.') {
            ++c;
            while (std::isdigit(static_cast<unsigned char>(*c)))
                ++c;
        }
        const bool integer = *c == 'd' || *c == 'i';
        // A lone "%" at the end also fails here, before the loop could step past the terminator.
        if (!*expected || !(*c == 's' ? *expected == 's' : integer && *expected == 'd'))
            return false;
        ++expected;
    }
    // Arguments left over mean that the text lacks a conversion.
    return *expected == '\0';
}

void O_ChampionshipRules::AddHeading(const char* id)
{
    // Without an attribute set there is no second font; the row is then inserted with a font count
    // of 0.
    const char* font = GetAttributeSet() ? GetFont2Name() : nullptr;
    const char* fonts[1] = {font};
    const int8_t cellFonts[1] = {0};
    InsertRow(Dictionary::Translate(id), nullptr, nullptr, fonts, font ? 1 : 0, cellFonts, 1, nullptr, false);
}

void O_ChampionshipRules::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    const Season* season = gPlayerFile.career.GetSeason();
    // With no season loaded the rows are left as they were.
    if (!season)
        return;
    ClearRows();
    const char* font = GetFont1Name();

    AddHeading("OVERVIEW");
    const char* overview = Dictionary::Translate("NEWCHAMP_RULES1");
    std::string text = overview;
    const int trackCount = static_cast<int>(season->tracks.size());
    if (FormatMatches(overview, "sd")) {
        // The first call only measures. The buffer gets one character more for the terminator,
        // which the resize afterwards drops, so a name of any length fits.
        const int length = std::snprintf(nullptr, 0, overview, season->name.c_str(), trackCount);
        text.assign(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
        std::snprintf(text.data(), text.size(), overview, season->name.c_str(), trackCount);
        text.resize(text.size() - 1);
    } else {
        TRACE(1, "The rules overview text is not a format of a name and a track count: shown as it reads");
    }
    // Upper-cased only after formatting, since "%S" and "%D" would be different conversions.
    AddWrappedText(UpperCased(text).c_str(), font);
    AddRow("");

    AddHeading("SCORING");
    const char* scoring = Dictionary::Translate("NEWCHAMP_RULES22");
    text = scoring;
    const int* p = season->points;
    // The eight conversions stand for the first eight entries of the points table.
    if (FormatMatches(scoring, "dddddddd")) {
        const int length = std::snprintf(nullptr, 0, scoring, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
        text.assign(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
        std::snprintf(text.data(), text.size(), scoring, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
        text.resize(text.size() - 1);
    } else {
        TRACE(1, "The rules scoring text is not a format of eight points values: shown as it reads");
    }
    AddWrappedText(UpperCased(text).c_str(), font);
    AddRow("");

    AddHeading("HANDICAP WEIGHT");
    AddWrappedText(Dictionary::Translate("RULES3_NEW"), font);
    AddRow("");

    AddHeading("FINAL RESULTS");
    AddWrappedText(Dictionary::Translate("RULES4_NEW"), font);
}

// ---- Custom track list ----

namespace {

constexpr const char* kContinueEvent = "CUSTOMCHAMP_CONTINUE_EVENT";
constexpr const char* kControlEvent = "CUSTOMCHAMP_SCROLLCONTROL_EVENT";

Options_Scroll_CustomTrack* TrackListOf(void* object) { return static_cast<Options_Scroll_CustomTrack*>(object); }

int OnTrackListControl(NamedEvent* event, int, void* object)
{
    Options_Scroll_CustomTrack* list = TrackListOf(object);
    int action = 0;
    // The event's first argument picks the action. A null list means that the list which
    // registered the event has been destroyed.
    if (!list || !event->FindIntArg(nullptr, 0, &action))
        return 0;
    switch (action) {
    case 0:
        list->RemoveRowByText(list->GetSelectedText());
        break;
    case 1:
        list->Reset();
        break;
    case 2:
        list->AddAllTracks();
        break;
    case 3:
        list->MoveUp();
        break;
    case 4:
        list->MoveDown();
        break;
    default:
        break;
    }
    return 0;
}

int OnTrackListContinue(NamedEvent*, int, void* object)
{
    Options_Scroll_CustomTrack* list = TrackListOf(object);
    if (!list)
        return 0;
    // The only refusal is an empty list, and the player is told by a page of its own.
    if (!list->CopyToSeason()) {
        list->GoToPage("CHAMPIONSHIP_NO_TRACKS_SELECTED");
        return 0;
    }
    if (Options_Screens* screens = Options_Screens::Get())
        screens->GoToPage("PAGE_SELECT_CLASS", true);
    return 0;
}

} // namespace

Options_Scroll_CustomTrack::Options_Scroll_CustomTrack(int capacity) : capacity(capacity)
{
    SetMaxRows(capacity);
    // The newest list is the one the events act on: the menus are built again between
    // sessions, and an event must never reach a list that is gone.
    NamedEventRegistry* events = NamedEventRegistry::Instance();
    events->Register(kContinueEvent, &OnTrackListContinue, this, true);
    events->Register(kControlEvent, &OnTrackListControl, this, true);
}

Options_Scroll_CustomTrack::~Options_Scroll_CustomTrack()
{
    NamedEventRegistry* events = NamedEventRegistry::Instance();
    // The events are cleared only if they still point at this list. When a newer list has
    // registered itself before this one goes, its registration must survive.
    for (const char* name : {kContinueEvent, kControlEvent})
        if (NamedEvent* event = events->FindRegistered(name); event && event->object == this)
            event->object = nullptr;
}

void Options_Scroll_CustomTrack::Reset()
{
    ClearRows();
    // The counter goes with the rows; it supplies the number of the next track and the test
    // against the capacity.
    trackCount = 0;
}

void Options_Scroll_CustomTrack::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    // A choice left over from another page would otherwise be added as a track on the first
    // update.
    if (RaceSetup::GetTrackChosen())
        RaceSetup::ClearTrackChosen();
}

// Polls for a track picked elsewhere in the menus and appends it. The choice is cleared before any
// test, so one that cannot be added, for instance because the list is full, is dropped and not
// tried again each frame.
void Options_Scroll_CustomTrack::Update()
{
    if (!RaceSetup::GetTrackChosen())
        return;
    RaceSetup::ClearTrackChosen();
    if (trackCount >= capacity)
        return;
    const TrackInfo* track = RaceSetup::GetCurrentTrack();
    if (!track)
        return;
    const std::string shortName = ShortName(track->raceId);
    // A short name of fewer than two characters counts as missing, here and wherever rows are
    // named.
    if (shortName.size() < 2)
        return;
    AppendTrack(trackCount + 1, shortName, track->raceId);
    // SelectRow counts from 1 here, so trackCount names the row just added. MoveUp and MoveDown
    // rely on the same counting.
    SelectRow(trackCount, true);
}

std::string Options_Scroll_CustomTrack::ShortName(const char* raceId)
{
    char text[256] = {};
    // A result other than 0 means that the text was not found; callers then see an empty name.
    if (RaceSetup::GetSeasonRaceString(text, sizeof text, "TrackNameShort", raceId) != 0)
        return {};
    return UpperCased(text);
}

void Options_Scroll_CustomTrack::AppendTrack(int number, const std::string& shortName, const char* raceId)
{
    const std::string text = std::to_string(number) + ": " + shortName;
    AddRow(text.c_str());
    // The race id travels in caption 3. Renumber and CopyToSeason work from it, so the visible
    // text can be rebuilt at will.
    if (Options_SelectBoxItem* row = GetRow(GetRowCount() - 1))
        row->SetCaption3(raceId);
    ++trackCount;
}

void Options_Scroll_CustomTrack::AddAllTracks()
{
    Reset();
    // Stops at the list's capacity even if more tracks exist.
    for (int i = 0; i < RaceSetup::GetTrackCount() && trackCount < capacity; ++i) {
        const char* raceId = RaceSetup::GetTrackRaceId(i);
        const std::string shortName = ShortName(raceId);
        if (shortName.size() >= 2)
            AppendTrack(i + 1, shortName, raceId);
    }
    SelectRow(trackCount, true);
}

void Options_Scroll_CustomTrack::Renumber(int index)
{
    Options_SelectBoxItem* row = GetRow(index);
    if (!row)
        return;
    // The name is fetched again by race id rather than cut out of the old caption, so the old
    // number need not be parsed. A row whose name cannot be found keeps its text.
    const std::string shortName = ShortName(row->GetCaption3().GetText());
    if (shortName.size() < 2)
        return;
    row->SetCaption1Text((std::to_string(index + 1) + ": " + shortName).c_str());
}

int Options_Scroll_CustomTrack::RemoveRowByText(const char*)
{
    // Taken before the removal, which may change the selection.
    const int index = GetSelectedIndex();
    const int result = RemoveSelectedRow();
    if (index < 0)
        return result;
    --trackCount;
    // Only rows from the gap on carry a wrong number. Removing the second of four tracks relabels
    // the old third and fourth as 2 and 3.
    for (int i = index; i < GetRowCount(); ++i)
        Renumber(i);
    return result;
}

void Options_Scroll_CustomTrack::SwapRows(int first, int second)
{
    Options_SelectBoxItem* a = GetRow(first);
    Options_SelectBoxItem* b = GetRow(second);
    if (!a || !b)
        return;
    // Copies, not pointers: setting the first row's captions would overwrite the texts still
    // needed for the second.
    const std::string textA = a->GetCaption1().GetText(), raceA = a->GetCaption3().GetText();
    const std::string nameA = a->GetRowName();
    a->SetCaption1Text(b->GetCaption1().GetText());
    a->SetCaption3(b->GetCaption3().GetText());
    a->SetRowName(b->GetRowName());
    b->SetCaption1Text(textA.c_str());
    b->SetCaption3(raceA.c_str());
    b->SetRowName(nameA.c_str());
    // The swapped captions brought their old numbers along, so both rows are numbered again by
    // position.
    Renumber(first);
    Renumber(second);
}

void Options_Scroll_CustomTrack::MoveUp()
{
    const int a = GetSelectedIndex();
    if (a <= 0)
        return;
    SwapRows(a - 1, a);
    // The track now sits at index a - 1, which is a when counted from 1, so the selection follows
    // it and repeated presses carry it further up.
    SelectRow(a, true);
}

void Options_Scroll_CustomTrack::MoveDown()
{
    const int a = GetSelectedIndex();
    if (a < 0 || a + 1 >= GetRowCount())
        return;
    SwapRows(a, a + 1);
    // The track moved to index a + 1, which is a + 2 counted from 1. With the first of three rows
    // selected, a is 0 and the second row is selected next.
    SelectRow(a + 2, true);
}

// Writes the rows, in their order, into the loaded season as its events. False means only that no
// track was chosen; without a season there is nothing to write, and the caller may go on.
bool Options_Scroll_CustomTrack::CopyToSeason()
{
    if (GetRowCount() == 0)
        return false;
    Season* season = gPlayerFile.career.GetSeason();
    if (!season)
        return true;
    // Going back and continuing again must not run every event twice.
    season->tracks.clear();
    for (int i = 0; i < GetRowCount(); ++i) {
        const char* raceId = GetRow(i)->GetCaption3().GetText();
        char shortName[256] = {};
        RaceSetup::GetSeasonRaceString(shortName, sizeof shortName, "TrackNameShort", raceId);
        SeasonTrack track;
        track.trackName = shortName;
        track.raceId = raceId;
        season->tracks.push_back(track);
    }
    // Follows the loop because the scene order has to reflect the new tracks.
    season->BuildSceneOrder();
    return true;
}

// ---- Official or custom season ----

namespace {

constexpr const char* kOfficialSceneOrder = "QRLS_2031_SceneOrder";
constexpr const char* kCustomSceneOrder = "SceneOrderCustom";
constexpr const char* kOfficialClass = "QRLS_2032";

} // namespace

// Puts the player file back to the official championship: the season is dropped, weights and both
// races are on for the current mode, and the official class becomes the only one selected, without
// custom skins.
void SwitchToOfficialSeason()
{
    gPlayerFile[pf::CHAMPUseDistance].Set(1);
    gPlayerFile.career.DropSeason();
    gPlayerFile[pf::CustomChampionship].Set(false);
    gPlayerFile.OfCurrentMode(pf::WeightPenalty).Set(true);
    gPlayerFile.OfCurrentMode(pf::RunRace).Set(true);
    gPlayerFile.OfCurrentMode(pf::RunSecondRace).Set(true);
    gPlayerFile.sceneOrderName = kOfficialSceneOrder;
    CarSelection& working = CarClassManager::GetCurrentFilter();
    working.Clear();
    working.AddEntry(kOfficialClass, true);
    working.SetIncludeCustom(false);
    // Copied last, so that the manager's selection receives the finished working one.
    CarClassManager::GetCarSelectionFilter().Assign(working);
}

namespace {

int OnNewSeason(NamedEvent*, int, void*)
{
    SwitchToOfficialSeason();
    return 0;
}

int OnCustomSeason(NamedEvent*, int, void*)
{
    gPlayerFile[pf::CHAMPUseDistance].Set(0);
    // The season goes before the custom flag and scene order are set, so nothing of the former one
    // remains beside them.
    gPlayerFile.career.DropSeason();
    gPlayerFile[pf::CustomChampionship].Set(true);
    gPlayerFile.sceneOrderName = kCustomSceneOrder;
    CarClassManager::GetCurrentFilter().SetIncludeCustom(true);
    if (auto* tracks = dynamic_cast<Options_Scroll_CustomTrack*>(ChampionshipFind("SCROLL_CUSTOMTRACK")))
        tracks->Reset();
    ChampionshipGoTo("CUSTOMCHAMPIONSHIP_PAGE_RULES");
    return 0;
}

int OnBackFromCustomSeason(NamedEvent*, int, void*)
{
    // Leaving the page undoes the custom flag only if no season is loaded; a loaded one keeps its
    // setting.
    if (!gPlayerFile.career.GetSeason())
        gPlayerFile[pf::CustomChampionship].Set(false);
    return 0;
}

} // namespace

void Options_Scroll_CustomTrack::RegisterEvents()
{
    NamedEventRegistry* events = NamedEventRegistry::Instance();
    events->Register("CHAMP_ONNEWSEASON_EVENT", &OnNewSeason, nullptr, false);
    events->Register("CUSTOMCHAMP_OnCustomSeason_Event", &OnCustomSeason, nullptr, false);
    events->Register("CUSTOMCHAMP_OnBack_Event", &OnBackFromCustomSeason, nullptr, false);
}

// ---- Handicap weights ----

namespace {

// The place of an index's value in the season's table: one of the two is set.
struct WeightField {
    // A pointer into the table, valid only as long as the table. Both members null mean that the
    // index stands for no weight.
    int* whole = nullptr;
    float* fraction = nullptr;
};

// The one mapping from a box's index to its value, shared by reading and storing so that the two
// cannot disagree. The index of the first place leads to entry 0 of the places.
WeightField ChampionshipFieldOf(WeightPenaltyTable& table, int index)
{
    using Box = O_SpinBoxWeightPenalty;
    if (index == Box::kMaximum)
        return {&table.maximum, nullptr};
    if (index >= Box::kFirstPlace && index <= Box::kLastPlace)
        return {&table.places[index - Box::kFirstPlace], nullptr};
    if (index == Box::kDefault)
        return {&table.defaultValue, nullptr};
    if (index == Box::kKgPerPoint)
        return {nullptr, &table.kgPerPoint};
    if (index == Box::kMaxPointPenalty)
        return {&table.maxPointPenalty, nullptr};
    if (index == Box::kInitial)
        return {&table.initial, nullptr};
    return {};
}

} // namespace

// Leaves value untouched and returns false for an index without a field.
bool O_SpinBoxWeightPenalty::ReadWeight(const WeightPenaltyTable& table, int index, float& value)
{
    // The lookup only reads through the table here.
    const WeightField field = ChampionshipFieldOf(const_cast<WeightPenaltyTable&>(table), index);
    if (field.whole)
        value = static_cast<float>(*field.whole);
    else if (field.fraction)
        value = *field.fraction;
    else
        return false;
    return true;
}

bool O_SpinBoxWeightPenalty::StoreWeight(WeightPenaltyTable& table, int index, float value)
{
    const WeightField field = ChampionshipFieldOf(table, index);
    if (field.whole)
        *field.whole = static_cast<int>(value);
    else if (field.fraction)
        *field.fraction = value;
    else
        return false;
    return true;
}

void O_SpinBoxWeightPenalty::Init()
{
    Options_SpinBox::Init();
    // The menu file gives the box its index as a number in caption 3; all reading, storing and
    // capping depends on it.
    index = static_cast<int32_t>(std::strtol(GetCaption3().GetText(), nullptr, 10));
    const std::string position = Dictionary::Translate("POSITION");
    if (index >= kFirstPlace && index <= kLastPlace)
        SetCaption1Text((position + " " + std::to_string(index)).c_str());
    else if (index == kDefault)
        SetCaption1Text((position + " >= " + std::to_string(index)).c_str());
}

void O_SpinBoxWeightPenalty::OnPageEnter()
{
    Options_SpinBox::OnPageEnter();
    // Only a custom championship may have its weights edited; otherwise the box just shows them.
    SetDisabled(!gPlayerFile[pf::CustomChampionship].Get());
    SyncFromData();
}

// Brings the box in line with the season: reads its value, lowers it to its cap, and shows it in
// the player's unit.
void O_SpinBoxWeightPenalty::SyncFromData()
{
    Season* season = gPlayerFile.career.GetSeason();
    float value = 0.0f;
    if (!season || !ReadWeight(season->weights, index, value))
        return;
    WeightPenaltyTable& table = season->weights;
    // The values that cap others: a place never weighs more than the maximum, and the
    // points never add more than their own maximum.
    int cap = -1;
    if ((index >= kFirstPlace && index <= kDefault) || index == kInitial)
        cap = kMaximum;
    else if (index == kKgPerPoint)
        cap = kMaxPointPenalty;
    float limit = 0.0f;
    // The lowered value is written back, so the season never keeps more than the box shows. With a
    // maximum of 50, a place at 60 becomes 50 in both. Boxes without a cap skip this.
    if (cap >= 0 && ReadWeight(table, cap, limit) && value > limit) {
        value = limit;
        StoreWeight(table, index, value);
    }
    shownValue = value;

    const bool imperial = static_cast<int32_t>(gPlayerFile[pf::MeasurementUnits].Get()) == 1;
    char number[32];
    // Only the text is converted to pounds; shownValue and the season stay in kilograms.
    std::snprintf(number, sizeof number, "%.1f", imperial ? shownValue * kPoundsPerKg : shownValue);
    SetText((std::string(number) + Dictionary::Translate(imperial ? "lbs" : "kg")).c_str());
}

void O_SpinBoxWeightPenalty::StepValue(int direction)
{
    // One step is a kilogram whatever the unit shown; half a kilogram per point.
    const float step = index == kKgPerPoint ? 0.5f : 1.0f;
    // These values cannot go below zero. The places and the default may be negative, down to
    // -kLimitKg.
    const bool fromZero = index == kMaximum || index == kKgPerPoint || index == kMaxPointPenalty || index == kInitial;
    shownValue = std::min(shownValue + (direction == 1 ? step : -step), kLimitKg);
    shownValue = std::max(shownValue, fromZero ? 0.0f : -kLimitKg);
    Season* season = gPlayerFile.career.GetSeason();
    // Stored before the sync, which reads the season again and would otherwise undo the step.
    if (!season || !StoreWeight(season->weights, index, shownValue))
        return;
    if (index == kMaximum || index == kMaxPointPenalty) {
        // The values capped by this one follow it down. A parent of another kind (the
        // name of a menu file) syncs only this box.
        if (auto* master = dynamic_cast<O_Gizmomaster*>(GetParent())) {
            // This box is one of the master's children, so its own text is refreshed in the same
            // pass and no separate sync is needed.
            master->SyncChildren();
            return;
        }
    }
    SyncFromData();
}

void O_ResetWeightPenaltiesButton::OnPageEnter()
{
    Options_MultiLineButton::OnPageEnter();
    SetDisabled(!gPlayerFile[pf::CustomChampionship].Get());
}

int O_ResetWeightPenaltiesButton::OnReleaseHook()
{
    Season* season = gPlayerFile.career.GetSeason();
    auto* master = dynamic_cast<O_Gizmomaster*>(ChampionshipFind("WEIGHTPENALTIES_GIZMOMASTER"));
    // Both are required before anything changes, so the weights are never reset while the boxes
    // still show the old ones.
    if (!season || !master)
        return 0;
    season->ResetWeightPenalties();
    // The boxes keep a copy of their value, so they must read the season again after the reset.
    master->SyncChildren();
    return 0;
}

int O_GotoWeightPenaltiesButton::OnUpdateHook()
{
    const bool weighed = gPlayerFile.OfCurrentMode(pf::WeightPenalty).Get();
    // The two are equal only when the button's state is out of step with the setting, so
    // SetDisabled runs on a change and not on every frame.
    if (weighed == IsDisabled())
        SetDisabled(!weighed);
    return Options_MultiLineButton::OnUpdateHook();
}

} // namespace tarn
