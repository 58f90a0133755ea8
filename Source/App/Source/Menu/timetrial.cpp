// The time-trial tables, the details panel, the status text and the transfer buttons.
#include "App/Source/Menu/timetrial.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <strings.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "Framework/Dictionary.h"
#include "Framework/FileList.h"
#include "Net/netcomm.h"
#include "NetCommon/lobby.h"
#include "NetCommon/online.h"

namespace tarn {

namespace {

// The position of each id in these tables is the number held in ghosts and table entries. Callers
// of Pick pass the table's length by hand as 4, 4 or 3, so a new id needs its count changed there
// too.
constexpr const char* kDifficultyIds[] = {"NOVICE", "SEMI-PRO", "PRO", "CUSTOM"};
constexpr const char* kWeatherIds[] = {"CHANGEABLE", "DRY", "RAIN", "HEAVY RAIN"};
constexpr const char* kLevelIds[] = {"OFF", "LOW", "HIGH"};
// Stands for a number outside its table. DifficultyName and GetValueText pass it to the
// dictionary, so the spelling is also the lookup key.
constexpr const char* kUnknownId = "UNKOWN";
// The id by which the details panel finds the download table. The refresh button finds its table
// by name instead.
constexpr int32_t kUniqueDownloadTable = 61;

// The files listed are the ghost laps of the folder itself (not of its subfolders), as
// each is opened through that folder.
FileList& SharedFileList()
{
    // Created on the first call and kept for the run. It holds one scan at a time, so a user must
    // clear it before filling it.
    static FileList list;
    return list;
}

bool ContainsDownloadMark(const char* name)
{
    // The search runs on a lower-case copy, so the case of the file name does not matter, and a
    // null name counts as an empty one.
    std::string lower = name ? name : "";
    // Taking each character as unsigned char matters: std::tolower is undefined for negative
    // values, which accented letters can have in a plain char.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The mark is an underscore right before the extension: "lap_.ta" matches and "lap.ta" does
    // not.
    return lower.find("_.ta") != std::string::npos;
}

std::string LapTimeText(float seconds)
{
    char text[32] = {};
    FormatLapTime(text, sizeof text, seconds);
    return text;
}

const char* Pick(const char* const* ids, int count, int32_t value)
{
    // Values read from files or from the server may lie outside the table, so both ends are tested
    // before indexing.
    return value >= 0 && value < count ? ids[value] : kUnknownId;
}

// The client's connection counts its connect time-out in menu frames' seconds.
void UpdateClient()
{
    // Without screens the client still runs, but with no time passing, so its time-out does not
    // advance.
    Options_Screens* screens = Options_Screens::Get();
    TimeTrialOnline::Instance().Update(screens ? screens->GetFrameDelta() : 0.0f);
}

Options_BaseGizmo* TimetrialFind(const char* name)
{
    // Null covers both missing screens and a name that is not found, so callers need one test
    // only.
    Options_Screens* screens = Options_Screens::Get();
    return screens ? screens->FindGizmo(name) : nullptr;
}

void SetTextOf(const char* name, const std::string& text)
{
    // A page without the named gizmo is accepted, and the text is then dropped.
    if (Options_BaseGizmo* gizmo = TimetrialFind(name))
        gizmo->SetCaption1Text(text.c_str());
}

} // namespace

// ---------------------------------------------------------------------------------------
// O_TimeTrialTable
// ---------------------------------------------------------------------------------------

O_TimeTrialTable::~O_TimeTrialTable() { ClearEntries(); }

std::string O_TimeTrialTable::TimeAttackFolder()
{
    const std::string& folder = GhostManager::GetGhostFolder();
    // The ghost manager's folder wins, and the user path is the fallback when that is empty.
    // Callers append the file name directly, so the folder has to end with its separator.
    return folder.empty() ? gConfig.GetUserPath(2) : folder;
}

const char* O_TimeTrialTable::DifficultyName(int32_t difficulty)
{
    return Dictionary::Translate(Pick(kDifficultyIds, 4, difficulty));
}

void O_TimeTrialTable::Init()
{
    Options_ScrollingSelect::Init();
    // Caption 3 of the menu file gives the table its role, compared without regard to case. An
    // unknown text leaves mode as it was.
    const char* text = caption3.GetText();
    if (strcasecmp(text, "TT_TABLE_UPLOAD") == 0)
        mode = kUpload;
    else if (strcasecmp(text, "TT_TABLE_DOWNLOAD") == 0)
        mode = kDownload;
    else if (strcasecmp(text, "TT_TABLE_LOCAL") == 0)
        mode = kLocal;
}

bool O_TimeTrialTable::OwnsEntry(const TimeTrialEntry* entry) const
{
    // Only addresses are compared and the given entry is never read, so the test is valid even for
    // a pointer whose entry is gone.
    return entry && std::any_of(entries.begin(), entries.end(), [&](const auto& own) { return own.get() == entry; });
}

void O_TimeTrialTable::ClearEntries()
{
    // The client's selection points into this list: it must not outlive the entries.
    if (TimeTrialOnline::Exists() && OwnsEntry(TimeTrialOnline::Instance().GetSelectedEntry()))
        TimeTrialOnline::Instance().SetSelectedEntry(nullptr);
    // This frees the entries, and pointers handed out by GetEntry are invalid from here on.
    entries.clear();
}

void O_TimeTrialTable::ClearAll()
{
    // The number of the selected row is used as the index into entries, so the two lists have to
    // be emptied together to stay in step.
    ClearRows();
    ClearEntries();
}

void O_TimeTrialTable::AddEntry(std::unique_ptr<TimeTrialEntry> entry)
{
    // The table takes over ownership. A null entry is dropped, so the other methods can rely on
    // each stored pointer being set.
    if (entry)
        entries.push_back(std::move(entry));
}

const TimeTrialEntry* O_TimeTrialTable::GetEntry(int index) const
{
    // An index outside the list gives null, which OnPressHook passes on to the client as no
    // selection.
    return index >= 0 && index < static_cast<int>(entries.size()) ? entries[static_cast<size_t>(index)].get()
                                                                   : nullptr;
}

void O_TimeTrialTable::RequestOnlineTable()
{
    // The old content goes before the request, so stale rows cannot be picked while the new table
    // is awaited, and the client lets go of an entry about to be freed. The request is then
    // carried on by the UpdateClient calls in Update.
    ClearAll();
    SetSelectMode(false);
    TimeTrialOnline::Instance().RequestTable();
}

void O_TimeTrialTable::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    if (mode == kDownload) {
        TimeTrialOnline& online = TimeTrialOnline::Instance();
        // The address is set before the request that needs it, and only without a connection, so
        // one that is already open is left alone.
        if (!online.IsConnected())
            online.SetServerAddress(NetComm::GetLobby().GetTimeTrialAddress());
        RequestOnlineTable();
    } else {
        FillFromFiles();
    }
}

void O_TimeTrialTable::Update()
{
    Options_ScrollingSelect::Update();
    // The upload and download tables drive the online client each frame. The local table works
    // from files only and leaves it alone.
    if (mode == kUpload) {
        UpdateClient();
    } else if (mode == kDownload) {
        const KeyboardDevice& keyboard = HWInput::GetKeyboard();
        // The key counts only in the frame that carries its event, so holding it down does not by
        // itself send a request per frame.
        if (keyboard.present && (keyboard.status[kRefreshKey] & kKeyEvent)) {
            if (Options_BaseGizmo* status = TimetrialFind("D_TIMEATTACKSTATUS"))
                status->OnPageEnter();
            RequestOnlineTable();
        }
        // The client runs after the key test, so a refresh asked for in this frame is handled in
        // the same frame.
        UpdateClient();
    }
}

int O_TimeTrialTable::OnPressHook()
{
    // The client gets a pointer into this table's entries, which is why ClearEntries withdraws it
    // before freeing them.
    TimeTrialOnline::Instance().SetSelectedEntry(GetEntry(GetSelectedIndex()));
    return 0;
}

void O_TimeTrialTable::FillFromFiles()
{
    ClearRows();
    FileList& files = SharedFileList();
    // The list is shared, so names from an earlier scan have to go before this one.
    files.Clear();
    const std::string folder = TimeAttackFolder();
    files.Scan("*.ta", false, folder.c_str(), true);
    files.Sort(FileList::kNameAscending);
    for (bool more = files.First(); more; more = files.Next()) {
        const char* name = files.GetFileName();
        // The upload table leaves out files that carry the download mark, while the local table
        // lists them too.
        if (!name || (mode == kUpload && ContainsDownloadMark(name)))
            continue;
        const std::string path = folder + name;
        // A file that fails the track check, or whose details cannot be read below, is skipped
        // without a message and the scan goes on.
        if (!ReplayManager::CheckGhostTrack(path.c_str()))
            continue;
        GhostInfo info;
        if (!ReplayManager::ReadGhostFileInfo(path.c_str(), info))
            continue;
        // Tabs separate the four columns: driver, vehicle class, difficulty and lap time. The
        // column layout of the menu has to keep this order.
        const std::string row = std::string(info.driver) + "\t" + info.vehicleClass + "\t" +
                                DifficultyName(info.difficulty) + "\t" + LapTimeText(info.lapTime);
        // The bare file name becomes the row's name. ShowGhostFile later adds it to the folder to
        // find the same file again.
        AddRow(row.c_str(), nullptr, nullptr, name);
    }
    files.Clear();
}

// ---------------------------------------------------------------------------------------
// O_TimeTrialInfo
// ---------------------------------------------------------------------------------------

O_TimeTrialInfo::O_TimeTrialInfo() : Options_Text(1, -1)
{
    // Labels and values share one index, so this order must match the constants such as
    // kManufacturer. It also sets the layout: the first three go in the left column, the others in
    // the right.
    static constexpr const char* kLabels[kValues] = {"MANUFACTURER",      "DAMAGE SENSITIVITY", "WEATHER",
                                                     "AUTOMATIC GEARBOX", "ANTI-LOCK BRAKES",   "TRACTION CONTROL"};
    for (int i = 0; i < kValues; ++i)
        labels[i] = kLabels[i];
}

O_TimeTrialInfo::~O_TimeTrialInfo() = default;

void O_TimeTrialInfo::ClearValues()
{
    for (std::string& value : values)
        value.clear();
}

void O_TimeTrialInfo::OnPageEnter()
{
    Options_Text::OnPageEnter();
    // Update leaves the values alone when nothing is selected, so without this the details of an
    // earlier visit would still show.
    ClearValues();
}

void O_TimeTrialInfo::ShowEntry(const TimeTrialEntry& entry)
{
    // The values hold dictionary ids, not finished texts. GetValueText translates them when they
    // are drawn, apart from the manufacturer and the damage figure.
    values[kManufacturer] = entry.manufacturer;
    char damage[16];
    // The doubled percent sign prints one, as in "75%". Even the largest 32-bit number takes 12
    // bytes with the sign and terminator, so 16 are enough.
    std::snprintf(damage, sizeof damage, "%u%%", static_cast<unsigned>(entry.damageSensitivity));
    values[kDamage] = damage;
    values[kWeather] = Pick(kWeatherIds, 4, entry.weather);
    values[kGearbox] = entry.automaticGearbox != 0 ? "ON" : "OFF";
    // The aids have three steps: 0 is OFF, 1 is LOW and 2 is HIGH.
    values[kAntilock] = Pick(kLevelIds, 3, entry.antilockBrakes);
    values[kTraction] = Pick(kLevelIds, 3, entry.tractionControl);
}

void O_TimeTrialInfo::ShowGhost(const GhostInfo& info)
{
    // The ghost's details are copied into a temporary entry so that files and online entries share
    // ShowEntry. Only the fields that method reads are filled in, so a new value there needs a
    // line here as well.
    TimeTrialEntry entry;
    entry.manufacturer = info.vehicleDescription;
    // Every shift mode other than 0 counts as automatic.
    entry.automaticGearbox = info.shiftMode != 0 ? 1 : 0;
    entry.antilockBrakes = info.antilockBrakes;
    entry.tractionControl = info.throttleControl;
    entry.weather = info.weather;
    entry.damageSensitivity = info.damageMultiplier;
    ShowEntry(entry);
}

void O_TimeTrialInfo::ShowGhostFile(const char* tableName)
{
    // The cast gives null both for a missing gizmo and for one of another type. Without a table or
    // a selected row the panel keeps its present values.
    auto* table = dynamic_cast<Options_ScrollingSelect*>(TimetrialFind(tableName));
    const Options_SelectBoxItem* row = table ? table->GetSelectedRow() : nullptr;
    if (!row)
        return;
    // The row's name is the file name that FillFromFiles stored, so both must use the same folder.
    const std::string path = O_TimeTrialTable::TimeAttackFolder() + row->GetRowName();
    GhostInfo info;
    if (ReplayManager::ReadGhostFileInfo(path.c_str(), info))
        ShowGhost(info);
}

void O_TimeTrialInfo::Update()
{
    Options_Text::Update();
    // Caption 3 says which table the panel follows. The selection is read again each frame, so the
    // panel needs no message when it moves, but for the two file tables this means reading the
    // ghost file each time.
    const char* which = caption3.GetText();
    if (strcasecmp(which, "DOWNLOAD") == 0) {
        Options_Screens* screens = Options_Screens::Get();
        auto* table = screens ? dynamic_cast<O_TimeTrialTable*>(screens->GetGizmoById(kUniqueDownloadTable)) : nullptr;
        // The download table keeps its details in memory, so no file is needed. A null table or an
        // index without an entry leaves the panel unchanged.
        if (const TimeTrialEntry* entry = table ? table->GetEntry(table->GetSelectedIndex()) : nullptr)
            ShowEntry(*entry);
    } else if (strcasecmp(which, "UPLOAD") == 0) {
        ShowGhostFile("TIMETRIAL_TABLE_UPLOAD");
    } else if (strcasecmp(which, "LOCAL") == 0) {
        ShowGhostFile("TIME_TRIAL_TABLE_LOCAL");
    }
}

std::string O_TimeTrialInfo::GetLabelText(int n) const
{
    if (n < 0 || n >= kValues)
        return {};
    std::string text = Dictionary::Translate(labels[n].c_str());
    // Capitals are made after translation, so they apply to the translated word.
    if (n == kManufacturer)
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::string O_TimeTrialInfo::GetValueText(int n) const
{
    if (n < 0 || n >= kValues || values[n].empty())
        return {};
    // The damage figure is already final text, such as "75%", and is not a dictionary key.
    if (n == kDamage)
        return values[n];
    // A manufacturer is a name, so it is put in capitals to match its label but not looked up.
    if (n == kManufacturer) {
        std::string text = values[n];
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
        return text;
    }
    return Dictionary::Translate(values[n].c_str());
}

void O_TimeTrialInfo::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight)
{
    if (!screens)
        return;
    // Frames 0 and 1 place the two columns. Frame 2 is no place but the distance from a label to
    // its value.
    const int32_t valueOffset = GetFrameX(2);
    float width = 0.0f, lineHeight = 0.0f;
    screens->SelectFont(GetFont1Name());
    // The height of one letter in the label font sets the line step for both fonts, so labels and
    // values stay level.
    Options_Screens::MeasureWith(screens->GetCurrentFont(), "A", &width, &lineHeight);
    // Each string is drawn through a temporary text gizmo that borrows this panel's screens, layer
    // and page. Empty strings return early and so do not widen the bounds.
    auto draw = [&](const char* font, const std::string& text, int32_t x, int32_t y) {
        if (text.empty())
            return;
        Options_Text shown(1, -1);
        shown.SetScreens(screens);
        shown.SetLayer(layer);
        shown.SetPage(page);
        shown.SetRect(y, y + static_cast<int32_t>(lineHeight), x, right);
        shown.SetCaption1Text(text.c_str());
        screens->SelectFont(font);
        // These start as the string's own rectangle and go to DrawLines by reference. What comes
        // back is merged into the caller's bounds, which can only grow here.
        int32_t t = y, b = y + static_cast<int32_t>(lineHeight), l = x, r = right;
        shown.DrawLines(t, b, l, r);
        boundTop = std::min(boundTop, t);
        boundBottom = std::max(boundBottom, b);
        boundLeft = std::min(boundLeft, l);
        boundRight = std::max(boundRight, r);
    };
    for (int column = 0; column < 2; ++column) {
        const int32_t x = left + GetFrameX(column);
        int32_t y = top + GetFrameY(column);
        for (int line = 0; line < 3; ++line) {
            const int n = column * 3 + line;
            draw(GetFont1Name(), GetLabelText(n), x, y);
            draw(GetFont2Name(), GetValueText(n), x + valueOffset, y);
            // The height is cut to whole pixels, as in the rectangle inside draw, so the lines
            // follow one another without a gap.
            y += static_cast<int32_t>(lineHeight);
        }
    }
}

// ---------------------------------------------------------------------------------------
// O_TimeTrialStatus
// ---------------------------------------------------------------------------------------

O_TimeTrialStatus::~O_TimeTrialStatus() = default;

void O_TimeTrialStatus::ShowState(int32_t state)
{
    // The id may be null or empty, and the line then ends after the colon.
    const char* id = TimeTrialOnline::GetStateText(state);
    // Each translation is copied before the next one: a lookup may reuse its buffer.
    statusText = Dictionary::Translate("STATUS");
    statusText += Dictionary::Translate(": ");
    if (id && id[0])
        statusText += Dictionary::Translate(id);
    // Only the two transfer states set transferText, so it keeps naming the last transfer after
    // the state has moved on.
    if (state == TimeTrialOnline::kStateUploading || state == TimeTrialOnline::kStateDownloading)
        transferText = id;
    SetCaption1Text(statusText.c_str());
}

void O_TimeTrialStatus::Init()
{
    Options_Text::Init();
    // The text is written at once because Update does nothing while the client's state equals
    // shownState.
    shownState = TimeTrialOnline::kStateIdle;
    ShowState(shownState);
}

void O_TimeTrialStatus::Update()
{
    Options_Text::Update();
    const int32_t state = TimeTrialOnline::Instance().GetState();
    // Only a change of state goes on from here. Otherwise the popup below would be opened again in
    // each frame of a transfer.
    if (state == shownState)
        return;
    ShowState(state);
    shownState = state;
    if (state == TimeTrialOnline::kStateUploading || state == TimeTrialOnline::kStateDownloading)
        GoToPage("POPUP_TA_LOADING");
}

// ---------------------------------------------------------------------------------------
// The buttons
// ---------------------------------------------------------------------------------------

void O_TimeTrialCancel::OnPageEnter()
{
    Options_MultiLineButton::OnPageEnter();
    TimeTrialOnline& online = TimeTrialOnline::Instance();
    // The kind of transfer is taken from the client at page entry, and every state but downloading
    // is treated as an upload. The state must therefore be set before the popup opens.
    const bool download = online.GetState() == TimeTrialOnline::kStateDownloading;
    char text[256];
    std::snprintf(text, sizeof text, "%s (0%%)", Dictionary::Translate(download ? "DOWNLOADING" : "UPLOADING"));
    SetTextOf("TALOADING_LOADING_TEXT", text);
    // OnUpdateHook needs this after the transfer, when the client's state no longer tells which
    // kind it was.
    transferKind = download ? TimeTrialOnline::kStateDownloading : TimeTrialOnline::kStateUploading;
    if (download) {
        SetTextOf("TAUPLOAD_HIGHSCORE_TEXT", Dictionary::Translate("AUTO LOADING THE TIME ATTACK WHEN FINISHED"));
    } else {
        // The buffer can be reused because SetTextOf received the first text as a string copy.
        // Position 3 in a table of 50 reads "3/50" after the label.
        std::snprintf(text, sizeof text, "%s: %d/%d", Dictionary::Translate("LAP TIME HIGHSCORE POSITION"),
                      online.GetTopPosition(), online.GetTableSize());
        SetTextOf("TAUPLOAD_HIGHSCORE_TEXT", text);
    }
    // OnUpdateHook disables the button at the end of a transfer, so it has to be enabled again for
    // the next one.
    SetDisabled(false);
}

int O_TimeTrialCancel::OnUpdateHook()
{
    // The client runs first, so the state and percentage read below are those of this frame. It
    // also runs on a page without the OK button, where the rest is skipped.
    UpdateClient();
    TimeTrialOnline& online = TimeTrialOnline::Instance();
    Options_BaseGizmo* ok = TimetrialFind("TALOADING_OK_BUTTON");
    if (!ok)
        return 0;
    const int32_t state = online.GetState();
    if (state == TimeTrialOnline::kStateUploading || state == TimeTrialOnline::kStateDownloading) {
        const bool upload = state == TimeTrialOnline::kStateUploading;
        char text[256];
        std::snprintf(text, sizeof text, "%s (%d%%)", Dictionary::Translate(upload ? "UPLOADING" : "DOWNLOADING"),
                      upload ? online.GetUploadPercent() : online.GetDownloadPercent());
        SetTextOf("TALOADING_LOADING_TEXT", text);
        // OK stays locked while data is moving, which leaves cancelling as the button to press.
        ok->SetDisabled(true);
        return 0;
    }
    // Here the client is in neither transfer state, and the remembered transferKind picks the
    // text. This part runs in each later frame too, with the same result.
    if (Options_BaseGizmo* loading = TimetrialFind("TALOADING_LOADING_TEXT")) {
        if (transferKind == TimeTrialOnline::kStateDownloading)
            loading->SetCaption1("DOWNLOAD COMPLETE");
        else if (transferKind == TimeTrialOnline::kStateUploading)
            loading->SetCaption1("UPLOAD COMPLETE");
    }
    // The two buttons change places: OK can now be pressed and cancel no longer can.
    ok->SetDisabled(false);
    SetDisabled(true);
    return 0;
}

int O_TimeTrialCancel::OnReleaseHook()
{
    // This only asks for the cancel. The texts and buttons change when OnUpdateHook sees the
    // client leave its transfer state.
    TimeTrialOnline::Instance().RequestCancel();
    return 0;
}

int O_TimeTrialRefresh::OnReleaseHook()
{
    auto* table = dynamic_cast<O_TimeTrialTable*>(TimetrialFind("TIMETRIAL_TABLE_DOWNLOAD"));
    if (!table)
        return 0;
    // These are the steps of RequestOnlineTable in the same order. Clearing comes first so that
    // the client drops its selected entry before the new table is asked for.
    table->ClearAll();
    table->SetSelectMode(false);
    TimeTrialOnline::Instance().RequestTable();
    return 0;
}

int O_TimeTrialUnload::OnUpdateHook()
{
    // There is something to unload if an attempt exists or if either of the two ghost slots holds
    // a ghost, from a file or otherwise. It is tested on each update, so the button follows
    // changes made elsewhere.
    const bool loaded = GhostManager::HasAttempt() || GhostManager::IsGhostActive(0) ||
                        GhostManager::IsFileGhostActive(0) || GhostManager::IsGhostActive(1) ||
                        GhostManager::IsFileGhostActive(1);
    SetDisabled(!loaded);
    return 0;
}

int O_TimeTrialUnload::OnReleaseHook()
{
    // Both slots are handled, as the test in OnUpdateHook covers both. The attempts are restarted
    // first and the ghosts hidden last, so hidden is the state they are left in.
    GhostManager::RestartAttempt(0);
    GhostManager::RestartAttempt(1);
    GhostManager::SetGhostVisible(0, false);
    GhostManager::SetGhostVisible(1, false);
    return 0;
}

} // namespace tarn
