/*
 * Runs the exchange of time trial laps with a server: fetching the table, checking whether a lap
 * would place, uploading it and downloading others. The Request methods only raise a flag and
 * start a connection if there is none; Update serves the flags once the link is up and sends an
 * upload piece by piece. Answers come back through the On methods, which fill the list, write
 * files, show popups and set state_, the value that GetStateText puts into words. A good answer to
 * the position check raises the upload request itself, so the two steps form one chain.
 */
#include "NetCommon/online.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Menu/O_BaseGz.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/scrollingselect.h"
#include "App/Source/Menu/timetrial.h"
#include "App/Source/Menu/timetrialfilter.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/Dictionary.h"
#include "Framework/Trace.h"
#include "NetCommon/ClientConnection.h"

namespace tarn {

namespace {
// Created by the first Instance() call and null until then. The test there takes no lock, so calls
// must come from one thread.
TimeTrialOnline* gTimeTrialOnline = nullptr;

// Index given to GetUserPath for the folder that uploads are read from and downloads are written
// to.
constexpr int kTimeAttackFolder = 2;

// Gives null when there are no screens, no gizmo of that name, or one that is not a scrolling
// list. Callers must handle null, as answers can arrive after the page has gone.
Options_ScrollingSelect* FindList(const char* name)
{
    Options_Screens* screens = Options_Screens::Get();
    return screens ? dynamic_cast<Options_ScrollingSelect*>(screens->FindGizmo(name)) : nullptr;
}

std::string LapTimeText(float seconds)
{
    char text[32] = {};
    FormatLapTime(text, sizeof text, seconds);
    return text;
}

} // namespace

// --- Time trial online -----------------------------------------------------------------

TimeTrialOnline::TimeTrialOnline()
    : client_(std::make_unique<TimeTrialProtocolClient>()),
      connection_(std::make_unique<ClientConnection>(client_.get(), 0, kMaxPacketSize))
{
    client_->SetCallbacks(this);
}

TimeTrialOnline::~TimeTrialOnline()
{
    // Callbacks are cut first, so nothing that happens while closing can call into this
    // half-destroyed object.
    client_->SetCallbacks(nullptr);
    // The client first, then the connection, as the connection may still speak of it.
    connection_->Close();
    // The connection was given a raw pointer to the client, so the client has to outlive it.
    connection_.reset();
    client_.reset();
}

TimeTrialOnline& TimeTrialOnline::Instance()
{
    if (!gTimeTrialOnline)
        gTimeTrialOnline = new TimeTrialOnline();
    return *gTimeTrialOnline;
}

bool TimeTrialOnline::Exists() { return gTimeTrialOnline != nullptr; }

// Pending requests and an unfinished upload go with the object; a later Instance() starts afresh.
void TimeTrialOnline::DestroyInstance()
{
    TRACE(2, "Entered TimeTrialOnline::DestroyInstance()");
    delete gTimeTrialOnline;
    gTimeTrialOnline = nullptr;
}

const char* TimeTrialOnline::GetStateText(int32_t state)
{
    switch (state) {
    case kStateCouldNotConnect: return "COULD NOT CONNECT TO SERVER";
    case kStateConnecting: return "TRYING TO ESTABLISH A CONNECTION";
    case kStateConnected: return "CONNECTED TO SERVER";
    case kStateIdle: return "IDLE";
    case kStateDownloadingList: return "DOWNLOADING TIME ATTACK LIST";
    case kStateCheckingTopPosition: return "CHECKING TIME TRIAL FOR TOP POSITION";
    case kStateUploading: return "UPLOADING TIME ATTACK";
    case kStateDownloading: return "DOWNLOADING TIME ATTACK";
    default: return "";
    }
}

void TimeTrialOnline::SetServerAddress(const std::string& address)
{
    // With a link already up, the new address is just stored and takes effect at the next connect.
    serverAddress_ = address;
    if (!IsConnected())
        StartConnecting();
}

bool TimeTrialOnline::IsConnected() const { return connection_->IsConnected(); }

void TimeTrialOnline::StartConnecting()
{
    connection_->Connect(serverAddress_);
    // Any value above zero starts the clock, because Update adds time only to a timer that is
    // already running; 0 means stopped.
    connectTimer_ = 0.01f;
    connecting_ = 1;
}

void TimeTrialOnline::RequestTable()
{
    // Forgets the earlier link, so that Update reports this attempt as connecting or failed and
    // not as idle. The flag below stays up until it is served, even through a failed attempt, and
    // asking twice before then sends one request.
    wasConnected_ = 0;
    tableRequested_ = 1;
    if (!IsConnected())
        StartConnecting();
}

void TimeTrialOnline::RequestTopPositionCheck()
{
    wasConnected_ = 0;
    checkRequested_ = 1;
    if (!IsConnected())
        StartConnecting();
}

void TimeTrialOnline::RequestDownload()
{
    wasConnected_ = 0;
    downloadRequested_ = 1;
    if (!IsConnected())
        StartConnecting();
}

void TimeTrialOnline::RequestUpload()
{
    wasConnected_ = 0;
    uploadRequested_ = 1;
    if (!IsConnected())
        StartConnecting();
}

void TimeTrialOnline::RequestCancel()
{
    wasConnected_ = 0;
    cancelRequested_ = 1;
    if (!IsConnected())
        StartConnecting();
}

// Called each frame. It steps the connection, works out the state, serves waiting requests and
// then sends at most one chunk of an upload.
void TimeTrialOnline::Update(float dt)
{
    connection_->Update(dt);
    if (connectTimer_ > 0.0f)
        connectTimer_ += dt;
    if (IsConnected()) {
        if (state_ == kStateConnecting)
            state_ = kStateIdle;
        connectTimer_ = 0.0f;
        wasConnected_ = 1;
        connecting_ = 0;
        if (tableRequested_) {
            tableRequested_ = 0;
            ServeTable();
            state_ = kStateDownloadingList;
        }
        if (checkRequested_) {
            checkRequested_ = 0;
            ServeTopPositionCheck();
            state_ = kStateCheckingTopPosition;
        }
        // No state is set here, unlike for the table, because ServeDownload may end in a popup and
        // go back to idle.
        if (downloadRequested_) {
            downloadRequested_ = 0;
            ServeDownload();
        }
        if (uploadRequested_) {
            uploadRequested_ = 0;
            ServeUpload();
        }
        // Served last, so a cancel raised in the same frame as an upload still drops the data that
        // the upload has just loaded.
        if (cancelRequested_) {
            cancelRequested_ = 0;
            ServeCancel();
            state_ = kStateIdle;
        }
    } else if (connecting_) {
        if (wasConnected_) {
            state_ = kStateIdle;
        } else if (connectTimer_ > kConnectLimitSeconds) {
            // Clearing wasConnected_ and connecting_ together makes the following frames take the
            // last branch, which keeps the failure on display until something connects again.
            wasConnected_ = 0;
            connectTimer_ = 0.0f;
            connecting_ = 0;
            state_ = kStateCouldNotConnect;
        } else {
            state_ = kStateConnecting;
        }
    } else {
        state_ = wasConnected_ ? kStateIdle : kStateCouldNotConnect;
    }

    if (!hasUploadData_)
        return;
    if (!IsConnected()) {
        state_ = kStateConnecting;
        StartConnecting();
        return;
    }
    // One chunk is in flight at a time: SendNextChunk clears the flag and nothing more goes out
    // until it is set again. Position -1 means nothing sent yet; with chunks of 1000 bytes the
    // position then runs 0, 1000, 2000.
    if (chunkAcknowledged_) {
        uploadPosition_ = uploadPosition_ == -1 ? 0 : uploadPosition_ + static_cast<int32_t>(TimeTrialProtocolClient::kChunkBytes);
        state_ = kStateUploading;
        SendNextChunk();
    }
}

void TimeTrialOnline::SendNextChunk()
{
    const auto chunk = static_cast<int32_t>(TimeTrialProtocolClient::kChunkBytes);
    // Equality counts as last, so no empty chunk trails: with chunks of 1000, an upload of 2000
    // ends with the one at 1000, and one of 2500 ends with 500 bytes from 2000.
    const bool last = uploadPosition_ + chunk >= uploadSize_;
    const int32_t count = last ? uploadSize_ - uploadPosition_ : chunk;
    client_->SendRequest4(uploadData_.data() + uploadPosition_, static_cast<uint32_t>(count));
    chunkAcknowledged_ = 0;
    // Must come before the reset below, which sets uploadSize_ to -1. It measures the start of the
    // chunk, so 2500 bytes in chunks of 1000 show 0, 40 and 80. The 64-bit product keeps files
    // above about 21 MB from overflowing.
    uploadPercent_ = static_cast<uint8_t>(static_cast<int64_t>(uploadPosition_) * 100 / uploadSize_);
    if (last) {
        uploadData_.clear();
        hasUploadData_ = false;
        uploadSize_ = -1;
        uploadPosition_ = -1;
    }
}

// The table, the position check and the upload all take the track from here, so they agree as long
// as the stored race stays the same.
std::string TimeTrialOnline::CurrentTrack()
{
    char track[256] = {};
    RaceSetup::GetSeasonRaceString(track, sizeof track, "TrackNameShort", RaceSetup::GetStoredRaceId());
    return track;
}

void TimeTrialOnline::ServeTable()
{
    TimeTrialEntry filter;
    // Each further bit tells the server that one filter is in use; a field whose bit is clear
    // holds just its default.
    uint8_t presence = 0x01;
    Options_Screens* screens = Options_Screens::Get();
    Options_BaseGizmo* classWidget = screens ? screens->FindGizmo("TIMEATTACK_FILTER_CLASS") : nullptr;
    if (classWidget && classWidget->GetTextItemCount() > 0) {
        const char* text = classWidget->GetTextItem(0);
        // An entry with "---" stands for no choice of class, so its bit stays clear.
        if (text && !std::strstr(text, "---")) {
            filter.carClass = text;
            presence |= 0x02;
        }
    }
    // The order must match the filter numbers of O_TimeTrialFilterSpinbox. The null slot is the
    // gearbox, which is stored below as 0 or 1.
    int32_t* const fields[] = {&filter.difficulty,      nullptr,         &filter.antilockBrakes,
                               &filter.tractionControl, &filter.weather, &filter.damageSensitivity};
    for (int i = 0; i < O_TimeTrialFilterSpinbox::kFilterCount; ++i) {
        const int32_t value = O_TimeTrialFilterSpinbox::GetFilterValue(i);
        if (value == -1)
            continue;
        // Filter 0, the difficulty, sets 0x04 and filter 5, the damage, sets 0x80, which fills the
        // byte; a seventh filter would need a wider mask.
        presence |= static_cast<uint8_t>(0x04u << i);
        if (fields[i])
            *fields[i] = value;
        else
            filter.automaticGearbox = value != 0 ? 1 : 0;
    }
    client_->RequestTable(presence, CurrentTrack(), filter);
}

std::string TimeTrialOnline::SelectedUploadFile() const
{
    Options_ScrollingSelect* list = FindList("TIMETRIAL_TABLE_UPLOAD");
    const char* name = list ? list->GetSelectedText() : nullptr;
    return name ? name : "";
}

// Sends the lap's key facts without its data. The answer reaches OnTopPositionAnswer, and the
// upload that may follow reads the list's selection again, so the same row must still be selected
// then.
void TimeTrialOnline::ServeTopPositionCheck()
{
    const std::string file = SelectedUploadFile();
    if (file.empty())
        return;
    GhostInfo info;
    const std::string path = gConfig.GetUserPath(kTimeAttackFolder) + file;
    if (!ReplayManager::ReadGhostFileInfo(path.c_str(), info))
        return;
    client_->BeginUpload(info.driver, CurrentTrack(), info.vehicleClass, static_cast<uint32_t>(info.difficulty),
                         info.lapTime);
}

// ServeDownload tests this path and OnDownloadComplete writes to it, so the same entry must give
// the same name both times.
std::string TimeTrialOnline::LocalLapFileName(const TimeTrialEntry& entry)
{
    // The name comes from the server: only plain characters may reach the file system.
    std::string driver;
    // Works byte by byte, so "A/B" becomes "A_B" and a letter of two UTF-8 bytes becomes two
    // underscores.
    for (unsigned char c : entry.driverName) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                           c == '-' || c == '_' || c == '(' || c == ')';
        driver += plain ? static_cast<char>(c) : '_';
    }
    if (driver.empty())
        driver = "_";
    std::string time = LapTimeText(entry.lapTime);
    // Colons and dots are replaced as well: a time shown as 1:23.456 ends up as 1_23_456.
    for (char& c : time)
        if (c == ':' || c == '.')
            c = '_';
    return gConfig.GetUserPath(kTimeAttackFolder) + driver + " - " + time + "_.ta";
}

// Falls back on the entry chosen earlier when the list is absent or has no selected row. The
// result points into the table's or tableEntries_' storage and is valid until those are cleared.
const TimeTrialEntry* TimeTrialOnline::SelectedDownloadEntry() const
{
    Options_ScrollingSelect* list = FindList("TIMETRIAL_TABLE_DOWNLOAD");
    if (!list)
        return selectedEntry_;
    if (auto* table = dynamic_cast<O_TimeTrialTable*>(list))
        return table->GetSelectedRow() ? table->GetEntry(table->GetSelectedIndex()) : selectedEntry_;
    Options_SelectBoxItem* row = list->GetSelectedRow();
    // Rows and tableEntries_ grow together in OnTable, so the index of the matching row is also
    // the index of its entry.
    for (int i = 0; row && i < list->GetRowCount() && i < static_cast<int>(tableEntries_.size()); ++i)
        if (list->GetRow(i) == row)
            return tableEntries_[static_cast<size_t>(i)].get();
    return selectedEntry_;
}

void TimeTrialOnline::ServeDownload()
{
    // Kept in the member because OnDownloadComplete receives only bytes and needs the entry again
    // to name the file.
    selectedEntry_ = SelectedDownloadEntry();
    if (!selectedEntry_) {
        ShowPopup("POPUP_TA_FAILED");
        state_ = kStateIdle;
        return;
    }
    const std::string path = LocalLapFileName(*selectedEntry_);
    // A lap that is already on disk is never fetched again, which also protects the local file
    // from being overwritten.
    if (std::ifstream(path, std::ios::binary)) {
        ShowPopup("POPUP_TA_FILE_EXISTS");
        state_ = kStateIdle;
        return;
    }
    state_ = kStateDownloading;
    client_->RequestDownload(static_cast<uint32_t>(selectedEntry_->entryId));
}

void TimeTrialOnline::ServeUpload()
{
    const std::string file = SelectedUploadFile();
    if (file.empty())
        return;
    const std::string path = gConfig.GetUserPath(kTimeAttackFolder) + file;
    GhostInfo info;
    if (!ReplayManager::ReadGhostFileInfo(path.c_str(), info))
        return;
    TimeTrialEntry entry;
    entry.driverName = info.driver;
    entry.carClass = info.vehicleClass;
    entry.manufacturer = info.team;
    entry.difficulty = info.difficulty;
    entry.automaticGearbox = info.shiftMode != 0 ? 1 : 0;
    entry.antilockBrakes = info.antilockBrakes;
    entry.tractionControl = info.throttleControl;
    entry.weather = info.weather;
    entry.damageSensitivity = info.damageMultiplier;
    entry.lapTime = info.lapTime;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty file would make SendNextChunk divide by zero, and a larger one would not fit the
    // signed 32-bit size and position.
    if (bytes.empty() || bytes.size() > 0x7FFFFFFFu)
        return;
    uploadData_ = std::move(bytes);
    hasUploadData_ = true;
    uploadSize_ = static_cast<int32_t>(uploadData_.size());
    // Position -1 with the flag at 1 lets the end of this same Update send the first chunk, after
    // the lap's details below have gone out.
    uploadPosition_ = -1;
    chunkAcknowledged_ = 1;
    state_ = kStateUploading;
    client_->SendUploadInfo(entry, CurrentTrack(), static_cast<uint32_t>(uploadSize_));
    uploadPercent_ = 0;
}

void TimeTrialOnline::ServeCancel()
{
    if (!IsConnected())
        StartConnecting();
    client_->SendRequest5();
    state_ = kStateIdle;
    // Dropping the data stops the sending, as Update looks at hasUploadData_ before each chunk.
    uploadData_.clear();
    hasUploadData_ = false;
    uploadSize_ = -1;
    uploadPosition_ = -1;
}

void TimeTrialOnline::ShowPopup(const char* page)
{
    lastPopup_ = page;
    if (Options_Screens* screens = Options_Screens::Get())
        screens->GoToPage(page, false);
}

// Takes over the entries and leaves the vector empty. With no list on screen they are discarded,
// but the state still returns to idle.
void TimeTrialOnline::OnTable(std::vector<std::unique_ptr<TimeTrialEntry>>& entries, bool clear)
{
    Options_ScrollingSelect* list = FindList("TIMETRIAL_TABLE_DOWNLOAD");
    // The time-trial table owns the entries of its rows; any other list leaves them here.
    auto* table = dynamic_cast<O_TimeTrialTable*>(list);
    if (list) {
        if (clear) {
            list->ClearRows();
            if (table)
                table->ClearEntries();
            tableEntries_.clear();
            // The chosen entry may be one of those just freed, so the pointer must not survive
            // them.
            selectedEntry_ = nullptr;
        }
        for (auto& entry : entries) {
            char position[16];
            // Numbering follows the rows already present, so a further batch added to 20 rows
            // starts at 21.
            std::snprintf(position, sizeof position, "%u", static_cast<unsigned>(list->GetRowCount() + 1));
            const std::string row = std::string(position) + "\t" + entry->driverName + "\t" + entry->carClass + "\t" +
                                    O_TimeTrialTable::DifficultyName(entry->difficulty) + "\t" +
                                    LapTimeText(entry->lapTime);
            // The row's text is complete before the entry is moved away below; after the move the
            // pointer is empty.
            list->AddRow(row.c_str());
            if (table)
                table->AddEntry(std::move(entry));
            else
                tableEntries_.push_back(std::move(entry));
        }
        // Rows can be chosen once the table is complete.
        if (table)
            table->SetSelectMode(true);
    }
    entries.clear();
    state_ = kStateIdle;
}

void TimeTrialOnline::OnDownloadComplete(uint32_t size, const uint8_t* bytes)
{
    if (!selectedEntry_) {
        ShowPopup("POPUP_TA_FAILED");
        return;
    }
    const std::string path = LocalLapFileName(*selectedEntry_);
    FILE* file = std::fopen(path.c_str(), "wb+");
    if (!file) {
        ShowPopup("POPUP_TA_FAILED");
        return;
    }
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    // Buffered bytes may reach the disk only on closing, so a full disk can show up here even
    // after fwrite succeeded.
    const bool closed = std::fclose(file) == 0;
    if (written && closed && ReplayManager::CheckGhostTrack(path.c_str())) {
        GhostManager::LoadGhostFile(path.c_str());
        state_ = kStateIdle;
        return;
    }
    ShowPopup("POPUP_TA_INVALIDFILE");
    // A file left behind would make the next try at this lap stop at the file-exists popup.
    std::remove(path.c_str());
    ShowPopup("POPUP_TA_FAILED");
}

void TimeTrialOnline::OnDownloadFailed()
{
    ShowPopup("POPUP_TA_FAILED");
    state_ = kStateIdle;
}

// Kind 1 means the lap places: a is its position and b the table size, and the upload is requested
// at once. Any other kind refuses it, with a equal to 1 for a lap the server already has.
void TimeTrialOnline::OnTopPositionAnswer(int kind, uint32_t a, uint32_t b)
{
    if (kind == 1) {
        topPosition_ = static_cast<uint8_t>(a);
        tableSize_ = static_cast<uint8_t>(b);
        RequestUpload();
        return;
    }
    ShowPopup(a == 1 ? "POPUP_TA_DUPLICATEUPLOAD" : "POPUP_TA_NO_TOPX");
    state_ = kStateIdle;
}

void TimeTrialOnline::OnNotFound()
{
    // Open popups are dropped first, so the new one does not pile up on a progress popup.
    if (Options_Screens* screens = Options_Screens::Get())
        screens->DropPopupLayers();
    ShowPopup("POPUP_TA_NOTFOUND");
    state_ = kStateIdle;
}

void TimeTrialOnline::OnDownloadProgress(float fraction)
{
    // Expects a fraction from 0 to 1 and cuts off decimals: 0.5 gives 50 and 0.999 gives 99, so
    // 100 appears only at the very end.
    downloadPercent_ = static_cast<uint8_t>(fraction * 100.0f);
}

} // namespace tarn
