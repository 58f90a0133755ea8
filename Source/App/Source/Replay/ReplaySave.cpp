// Where a recording lives and how it ends: the temporary event file it is recorded into,
// and the ".Vcr" files cut from it (the whole session, its best lap, an instant replay).
//
// A saved file is either complete or not there. It is written under a temporary name
// ("rep<n>.part") in the folder it belongs to and moved to its own name only once the
// header and every frame were written and the file closed without error. The move never
// replaces a name in use, so two saves never take one name and no file is written over;
// and nothing stands under the replay's name before it is whole, so a program killed
// while saving leaves only the temporary file, which the next start removes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/ReplayFile.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "Framework/Dictionary.h"
#include "Framework/FileReplace.h"
#include "Framework/SmartFile.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

using KovUtility::SmartFile;

constexpr const char* kMemoryEventFile = "?|";
constexpr const char* kTempFolder = "ReplayTempFiles/";
constexpr const char* kExtension = ".Vcr";
// A file being saved; one that is still there at start was left by a program stopped
// while it saved.
constexpr const char* kPartialExtension = ".part";
constexpr size_t kMaxNamePart = 127;
// Names drawn for one file before giving up: only a folder full of leftovers, or one that
// cannot be written, runs through them all.
constexpr int kMaxNameTries = 10000;
constexpr int kReplayUserPath = 1;
constexpr int kTimeAttackUserPath = 2;
constexpr int kSaveUserPath = 0;
constexpr uint32_t kSavingColour = 0xffa2d700;
constexpr int kSavingMessageType = 3;
constexpr float kSavingMessageTime = 5.0f;
// A recording this long or shorter is not worth a file.
constexpr float kMinSavedLength = 5.0f;

// A new file in the folder, claimed by exclusive creation under a name drawn as unique.
// Empty when no name could be claimed.
std::string ClaimUniqueName(const std::string& folder, const char* prefix, const char* extension, bool ownerOnly)
{
    for (int tries = 0; tries < kMaxNameTries; ++tries) {
        const std::string name = MakeUniqueFileName(folder.c_str(), prefix, extension);
        if (CreateFileExclusively(name, ownerOnly))
            return name;
    }
    return "";
}

// The text up to its last '.', as the name rules cut a save name.
std::string ReplaySaveWithoutExtension(const std::string& name)
{
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return name;
    return name.substr(0, dot);
}

bool TracesAllowed() { return gGame.GetState() != kStateRunning; }

bool IsEventResultName(const std::string& name) { return FindTextNoCase(name.c_str(), "EventResult") != nullptr; }

std::string TranslatedPart(const char* id) { return FileNamePart(Dictionary::Translate(id), kMaxNamePart); }

} // namespace

// ---- The event file ----

bool Replay::OpenTempFile()
{
    if (!tempFile_)
        tempFile_ = std::make_unique<SmartFile>();
    if (kind_ != kReplayKindSession) {
        tempFileName_ = kMemoryEventFile;
        if (tempFile_->OpenWrite(kMemoryEventFile, SmartFile::kMemory))
            return true;
        tempFileName_.clear();
        return false;
    }
    const std::string folder = gConfig.GetUserPath(kSaveUserPath) + kTempFolder;
    CreateDirectoryPath(folder);
    tempFileName_ = ClaimUniqueName(folder, "rep", ".vcr", true);
    if (!tempFileName_.empty() && tempFile_->OpenWrite(tempFileName_.c_str(), SmartFile::kPlain))
        return true;
    if (!tempFileName_.empty())
        RemoveFile(tempFileName_);
    tempFileName_.clear();
    return false;
}

bool Replay::FlushTempFile()
{
    if (!IsTempFileOpen() || tempFile_->IsReading())
        return IsTempFileOpen();
    if (!tempFile_->Close())
        return false;
    const int kind = kind_ == kReplayKindSession ? SmartFile::kPlain : SmartFile::kMemory;
    return tempFile_->OpenAppend(tempFileName_.c_str(), kind);
}

void Replay::DeleteTempFile()
{
    if (tempFile_ && tempFile_->IsOpen())
        tempFile_->Close();
    if (tempFileName_.empty())
        return;
    if (kind_ == kReplayKindSession)
        RemoveFile(tempFileName_);
    else
        KovUtility::DeleteMemoryFile(tempFileName_.c_str());
    tempFileName_.clear();
}

// ---- Starting and ending ----

bool Replay::Open(const char* path, bool forRecording)
{
    End(gPlayerFile[pf::RecordReplays].Get() != 0, nullptr);
    markers_.clear();
    if (!forRecording)
        return OpenForPlayback(path);
    saveName_ = path ? path : "";
    trackName_ = GetFileNamePart(gPlayerFile[pf::TrackFile].Get());
    aiFileName_ = GetFileNamePart(gPlayerFile[pf::AIDatabaseFile].Get());

    DeleteTempFile();
    recorderState_ = OpenTempFile() ? 1 : 0;

    length_ = 0.0f;
    frameCount_ = eventCount_ = 0;
    recordingSuspended_ = false;
    const Slot* player = gDynMan.GetPlayerSlot();
    playerSlot_ = player ? player->GetId() : 0;
    sessionType_ = gGame.GetSessionType();
    startTimeOfDay_ = Steward::GetTimeOfDaySeconds();
    gameMode_ = gPlayerFile.GetGameMode();
    weather_ = static_cast<int32_t>(gPlayerFile.OfCurrentMode(pf::Weather).Get());
    return IsTempFileOpen();
}

void Replay::End(bool save, const char* newSaveName)
{
    if (IsTempFileOpen()) {
        if (newSaveName)
            saveName_ = newSaveName;
        if (recorderState_ == 1) {
            if (save) {
                ThinSlots(0, 1);
                Finish();
                bool qualifies = endTime_ - startTime_ > kMinSavedLength && CountRecords() > 0;
                const int mode = gPlayerFile.GetGameMode();
                const int state = gGame.GetState();
                if (mode == kModeQuickRace || mode == kModeRaceWeekend || mode == kModeChampionship ||
                    mode == kModeMultiplayer || mode == kModeArcade) {
                    if (IsEventResultName(saveName_))
                        qualifies = false;
                    if (gGame.GetSessionType() == kSessionEventResults && state != kStateRestartPending)
                        qualifies = false;
                } else if (state == kStateRestartPending) {
                    qualifies = false;
                }
                if (qualifies) {
                    if (kind_ != kReplayKindGhost)
                        MessageCenter::Post(Dictionary::Translate("Saving Replay"), kSavingMessageType, kSavingColour,
                                            kSavingMessageTime);
                    SaveWindow(saveName_, startTime_, endTime_, true, "Failed to create replay file: ");
                }
            }
            DeleteTempFile();
        } else {
            // Markers edited while the file played go back into it.
            if (recorderState_ == 2 && markersChanged_)
                WriteBackMarkers();
            tempFile_->Close();
        }
    }
    recorderState_ = 0;
    cursorValid_ = false;
    looseObjects_.clear();
    seekFrames_ = 0;
    // What the ring still held belonged to the recording.
    EmptyRing();
    ClearIndex();
    ClearRecords();
    CamMan::RestoreOnboardView();
    startTime_ = endTime_ = 0.0f;
    raceLine_.clear();
    raceLine_.shrink_to_fit();
}

bool Replay::Restart()
{
    if (!IsTempFileOpen())
        return false;
    const std::string name = saveName_;
    End(false, nullptr);
    return Open(name.c_str(), true);
}

// ---- The files cut from a recording ----

bool Replay::SaveHotLap()
{
    const Slot* player = gDynMan.GetPlayerSlot();
    if (!player || !IsTempFileOpen() || recorderState_ != 1)
        return false;
    const RaceStatus& status = player->GetRaceStatus();
    const float lapTime = status.bestLap;
    const float lapStart = status.bestLapStartTime;
    if (!(lapTime > 0.0f) || lapStart < 0.0f || IsEventResultName(saveName_))
        return false;
    const std::string name = ReplaySaveWithoutExtension(saveName_) + " " + TranslatedPart("HOT LAP") + kExtension;
    return SaveWindow(name, lapStart, lapStart + lapTime, false, "Failed to create hotlap replay file: ");
}

void Replay::SetInstantReplayWindow(float start, float length)
{
    instantReplayStart_ = start;
    instantReplayLength_ = length;
}

void Replay::SaveInstantReplay()
{
    if (!(instantReplayLength_ > 0.0f) || !IsTempFileOpen())
        return;
    const int second = static_cast<int>(instantReplayStart_ + 0.5f);
    const std::string name = ReplaySaveWithoutExtension(saveName_) + " " + TranslatedPart("INSTANT REPLAY") + " @ " +
                             std::to_string(second) + "s" + kExtension;
    SaveWindow(name, instantReplayStart_, instantReplayStart_ + instantReplayLength_, false,
               "Failed to create instant replay file: ");
}

bool Replay::SaveWindow(const std::string& name, float start, float end, bool wholeFile, const char* failure)
{
    const bool traces = TracesAllowed();
    // A time trial's attempt lives in memory ("?|" names): written in place, no disk.
    if (name.rfind(kMemoryEventFile, 0) == 0 && name.size() > std::strlen(kMemoryEventFile))
        return SaveToMemory(name, start, end);
    const std::string folder = gConfig.GetUserPath(kind_ == kReplayKindGhost ? kTimeAttackUserPath : kReplayUserPath);
    if (!IsInsideFolder(name, folder)) {
        if (traces)
            TRACE(1, "%s\"%s\" (outside the folder \"%s\")", failure, name.c_str(), folder.c_str());
        return false;
    }

    // A cut file is never written over: one whose name is taken is not cut at all.
    if (!wholeFile && std::filesystem::symlink_status(name).type() != std::filesystem::file_type::not_found)
        return false;

    // A cut file's frames may still wait in the ring.
    if (!wholeFile)
        Finish();
    bool ok = FlushTempFile();
    const std::string partial = ok ? ClaimUniqueName(folder, "rep", kPartialExtension, false) : std::string();
    SmartFile out;
    ok = ok && !partial.empty() && out.OpenWrite(partial.c_str(), storageLevel_);
    ok = ok && WriteHeader(out, start, end);
    if (ok) {
        SmartFile source;
        ok = source.OpenRead(tempFileName_.c_str());
        if (ok && wholeFile) {
            uint8_t piece[ReplayFormat::kCopyPiece];
            int got = 0;
            while (ok && (got = source.Read(piece, sizeof piece)) > 0)
                ok = out.Write(piece, got) == got;
            ok = ok && !source.HasReadError();
        } else if (ok) {
            bool complete = false;
            CopyFrames(source, out, start, end, &complete);
            ok = complete;
        }
        source.Close();
    }
    ok = out.IsOpen() && out.Close() && ok;

    // Into place under the name; a whole session takes the first free "_N" beside a name
    // in use.
    std::string target = name;
    bool taken = false;
    bool moved = ok && RenameFileToFreeName(partial, target, &taken);
    if (ok && !moved && taken && wholeFile) {
        const std::string stem = ReplaySaveWithoutExtension(name);
        for (int n = 1; n < kMaxNameTries && !moved && taken; ++n) {
            target = stem + "_" + std::to_string(n) + kExtension;
            moved = RenameFileToFreeName(partial, target, &taken);
        }
    }
    if (!moved) {
        if (!partial.empty())
            RemoveFile(partial);
        if (traces)
            TRACE(1, "%s\"%s\"", failure, target.c_str());
        return false;
    }
    if (wholeFile)
        saveName_ = target;
    if (traces && wholeFile)
        TRACE(1, "Successfully created replay file: \"%s\"", target.c_str());
    return true;
}

bool Replay::SaveToMemory(const std::string& name, float start, float end)
{
    // The event file is complete: it is read back whole (an in-memory file has one user
    // at a time).
    if (!IsTempFileOpen() || !tempFile_->Close())
        return false;
    // A reader holding the file (a ghost playing it) keeps it as it is.
    SmartFile out;
    if (!out.OpenWrite(name.c_str(), SmartFile::kMemory))
        return false;
    bool ok = WriteHeader(out, start, end);
    SmartFile source;
    ok = ok && source.OpenRead(tempFileName_.c_str());
    if (ok) {
        uint8_t piece[ReplayFormat::kCopyPiece];
        int got = 0;
        while (ok && (got = source.Read(piece, sizeof piece)) > 0)
            ok = out.Write(piece, got) == got;
        ok = ok && !source.HasReadError();
        source.Close();
    }
    ok = out.Close() && ok;
    if (!ok)
        KovUtility::DeleteMemoryFile(name.c_str());
    return ok;
}

// ---- Leftovers of a stopped program ----

namespace {

// Removes the regular files of the folder whose names end in suffix (and begin with
// prefix); the number removed.
int RemoveFilesNamed(const std::string& folder, std::string_view prefix, std::string_view suffix)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    int removed = 0;
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
            continue;
        std::error_code statError;
        if (!std::filesystem::is_regular_file(it->symlink_status(statError)) || statError)
            continue;
        if (RemoveFile(it->path().string())) {
            TRACE(2, "Removed \"%s\", left by a program stopped while it recorded or saved",
                  it->path().string().c_str());
            ++removed;
        }
    }
    return removed;
}

} // namespace

int ReplayManager::RemoveLeftoverFiles()
{
    int removed = RemoveFilesNamed(gConfig.GetUserPath(kReplayUserPath), "", kPartialExtension);
    removed += RemoveFilesNamed(gConfig.GetUserPath(kTimeAttackUserPath), "", kPartialExtension);
    removed += RemoveFilesNamed(gConfig.GetUserPath(kSaveUserPath) + kTempFolder, "rep", ".vcr");
    return removed;
}

// ---- The automatic name ----

std::string ReplayManager::MakeReplayFileName()
{
    std::string name = gConfig.GetUserPath(kReplayUserPath);
    if (NetComm::IsDedicatedSession())
        name += "Dedi_";

    char track[kMaxNamePart + 1] = {};
    if (RaceSetup::GetTrackName(track, static_cast<int>(sizeof track)) != 0 || !track[0])
        StrCopyN(track, "VCR", kMaxNamePart);
    std::string text = Dictionary::Translate(track);
    text.resize(std::min(text.size(), kMaxNamePart));
    const size_t comma = text.find(',');
    if (comma != std::string::npos && comma > 0)
        text.resize(comma);
    name += FileNamePart(text.c_str(), kMaxNamePart);

    if (gPlayerFile[pf::ReplaysDated].Get()) {
        const std::tm t = Steward::GetLocalTime();
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "_%02d%02d%02d_%02d%02d_", t.tm_year % 100, t.tm_mon + 1, t.tm_mday,
                      t.tm_hour, t.tm_min);
        name += stamp;
        name += FileNamePart(GetSessionName(gGame.GetSessionType(), false, false), kMaxNamePart);
    }
    return name + kExtension;
}

} // namespace tarn
