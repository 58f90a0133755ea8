// The session's results files: plain key=value text in bracketed sections, meant for
// tools outside the game. A header is written when the session (re)starts, one section
// per driver when the driver leaves or the session ends, and "[END]" at the end. A server
// node also keeps a live file that it rewrites whole at the dedicated server's interval.
//
// Every name and value in these files can come from outside: car files, the game
// database, track content and the network. File-name parts keep only a safe alphabet,
// and a value can never start a line, and so never a section, of its own.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward_local.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Framework/SmartFile.h"
#include "Framework/SmartString.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"
#include "Net/DedicatedServer.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

constexpr const char* kResultsFolder = "Results/";
constexpr const char* kOfflineRaceFile = "raceresults.txt";
constexpr const char* kProgramName = "VORANTE";
// The user path under which the results folder lies (the log folder).
constexpr int kLogUserPath = 4;
constexpr size_t kMaxNamePart = 64;
// The driving aids of the "Aids=" line, in the order the line lists them.
constexpr int kHeaderAids[] = {5, 8, 2, 7, 9, 4, 3, 1, 0};

struct ResultsState {
    KovUtility::SmartString finalPath;
    KovUtility::SmartString livePath;
    KovUtility::SmartString liveSession;
    // Whole seconds of the session clock; 0 = never written.
    int32_t lastLiveWrite = 0;
    Steward::LocalTimeSource localTime = nullptr;
};

ResultsState gResults;


// A value after "=": cut at its first line break, other control bytes as blanks.
std::string Value(const char* text)
{
    std::string value;
    for (const char* p = text ? text : ""; *p && *p != '\r' && *p != '\n'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        value += c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c);
    }
    return value;
}

std::string ResultsFolder() { return gConfig.GetUserPath(kLogUserPath) + kResultsFolder; }

// The folder joined with a file name, or "" when the result would not be a file of
// that folder itself.
std::string PathInFolder(const std::string& folder, const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return "";
    return folder + name;
}

// Opens the stored file for appending; a file that cannot be opened is skipped, with a
// trace line, so that a file never written is not taken for one that was.
bool OpenStored(KovUtility::SmartFile& file, const KovUtility::SmartString& path, bool create)
{
    const char* name = path.CStr();
    if (!*name)
        return false;
    errno = 0;
    if (create ? file.OpenWrite(name) : file.OpenAppend(name))
        return true;
    TRACE(1, "Could not write the results file \"%s\": %s", name, errno ? std::strerror(errno) : "not opened");
    return false;
}

bool SlotHasSession(const Slot& slot, bool live, bool race)
{
    if (!slot.IsActive())
        return false;
    return live || race || slot.GetRaceStatus().bestLap > 0.0f;
}

void WriteHeader(KovUtility::SmartFile& file)
{
    const std::tm t = Steward::GetLocalTime();
    char aids[2 * std::size(kHeaderAids)] = {};
    for (size_t i = 0; i < std::size(kHeaderAids); ++i) {
        aids[2 * i] = gPlayerFile.GetDrivingAid(kHeaderAids[i]) != 0 ? '1' : '0';
        aids[2 * i + 1] = i + 1 < std::size(kHeaderAids) ? ',' : '\0';
    }
    file.Printf("[Header]\n");
    file.Printf("Game=%s\n", kProgramName);
    file.Printf("Version=%s\n", Value(gGame.GetVersion().c_str()).c_str());
    file.Printf("TimeString=%d/%02d/%02d %02d:%02d:%02d\n", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
    file.Printf("Aids=%s\n", aids);
    file.Printf("\n");
    file.Printf("[Race]\n");
    file.Printf("RaceMode=%d\n", gPlayerFile.GetGameMode());
    file.Printf("Scene=%s\n", Value(RaceSetup::GetStoredSceneFile()).c_str());
    file.Printf("AIDB=%s\n", Value(RaceSetup::GetStoredAIFile()).c_str());
    file.Printf("Race Length=%.3f\n", static_cast<double>(gPlayerFile.OfCurrentMode(pf::RaceLength).Get()));
    file.Printf("Track Length=%.4f\n", static_cast<double>(AIDatabase::GetLapLength()));
    file.Printf("\n");
}

void WriteSection(KovUtility::SmartFile& file, const Slot& slot, bool timedLaps)
{
    const RaceStatus& status = slot.GetRaceStatus();
    const int id = slot.GetId();
    file.Printf("[Slot%03d]\n", id);
    file.Printf("Driver=%s\n", Value(slot.GetDriver(slot.GetCurrentDriver()).name).c_str());
    if (NetComm::UsesPlatformIdentities()) {
        NetComm::SlotPlayerInfo player;
        if (NetComm::GetSlotPlayerInfo(id, player)) {
            file.Printf("SteamUser=%s\n", Value(player.userName.c_str()).c_str());
            file.Printf("SteamId=%llu\n", static_cast<unsigned long long>(player.userId));
        } else {
            file.Printf("SteamUser=Unknown\n");
            file.Printf("SteamId=Unknown\n");
        }
    }
    file.Printf("Vehicle=%s\n", Value(slot.GetDescription()).c_str());
    file.Printf("Team=%s\n", Value(slot.GetTeam()).c_str());
    if (!NetComm::IsNetworked() || (!NetComm::IsDedicatedSession() && !NetComm::IsServerNode()))
        file.Printf("Penalty=%.f\n", static_cast<double>(slot.GetVehicle().GetHandicapWeight()));
    if (status.qualifyingTime > 0.0f)
        file.Printf("QualTime=%s\n", FormatMinutesAndSeconds(static_cast<double>(status.qualifyingTime)).c_str());
    file.Printf("Laps=%d\n", status.laps);
    if (timedLaps)
        for (int lap = 0; lap < status.laps; ++lap) {
            const float time = status.GetLapTime(lap);
            if (time > 0.0f)
                file.Printf("Lap=(%d, %.3f, %s)\n", lap, static_cast<double>(status.GetLapStartTime(lap)),
                            FormatMinutesAndSeconds(static_cast<double>(time)).c_str());
        }
    file.Printf("LapDistanceTravelled=%f\n", static_cast<double>(status.lapDistance));
    if (status.bestLap > 0.0f)
        file.Printf("BestLap=%s\n", FormatMinutesAndSeconds(static_cast<double>(status.bestLap)).c_str());
    if (status.finishStatus == RaceStatus::kFinished) {
        file.Printf("RaceTime=%s\n", FormatHoursMinutesAndSeconds(static_cast<double>(status.raceTime)).c_str());
    } else if (status.finishStatus == RaceStatus::kDisqualified) {
        file.Printf("RaceTime=DQ\n");
    } else {
        file.Printf("RaceTime=DNF\n");
        file.Printf("Reason=%d\n", status.retirementReason);
    }
    if (status.totalFines > 0.0f)
        file.Printf("Total Fines=%.1f\n", static_cast<double>(status.totalFines));
    file.Printf("\n");
}

} // namespace

std::tm Steward::GetLocalTime()
{
    if (gResults.localTime)
        return gResults.localTime();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

void Steward::SetLocalTimeSource(LocalTimeSource source) { gResults.localTime = source; }

void Steward::ResetResults() { gResults = ResultsState{}; }

bool Steward::GetResultsFileName(std::string& path, bool create, bool live)
{
    KovUtility::SmartString& stored = live ? gResults.livePath : gResults.finalPath;
    if (!create) {
        path = stored.CStr();
        return !path.empty();
    }

    const bool serverNode = NetComm::IsServerNode();
    const bool extraStats = gPlayerFile[pf::ExtraStats].Get();
    const int32_t session = gGame.GetSessionType();
    const std::string s = FileNamePart(GetSessionName(session, false, false), kMaxNamePart);
    if (live && gResults.liveSession.CStr() == s && *gResults.livePath.CStr()) {
        path = gResults.livePath.CStr();
        return true;
    }

    std::string name;
    if (serverNode || extraStats) {
        const std::tm t = GetLocalTime();
        char stamp[96];
        std::snprintf(stamp, sizeof stamp, "%d_%02d_%02d_%02d_%02d_%02d_", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                      t.tm_hour, t.tm_min, t.tm_sec);
        name = (serverNode ? FileNamePart(NetComm::GetGameName(), kMaxNamePart) + "_" : std::string()) + stamp + (live ? "Live_" : "") +
               s + ".txt";
    } else if (!live && IsRaceSession(session)) {
        name = kOfflineRaceFile;
    } else {
        // Without a file of its own, the session must not append to the last one.
        if (!live)
            gResults.finalPath.Clear();
        return false;
    }

    const std::string folder = ResultsFolder();
    CreateDirectoryPath(folder);
    const std::string full = PathInFolder(folder, name);
    if (full.empty()) {
        TRACE(1, "Results file name \"%s\" leaves the results folder; no file written", name.c_str());
        if (!live)
            gResults.finalPath.Clear();
        return false;
    }
    if (live) {
        gResults.livePath.Assign(full.c_str());
        gResults.liveSession.Assign(s.c_str());
    } else {
        gResults.finalPath.Assign(full.c_str());
        if (name != kOfflineRaceFile) {
            gResults.livePath.Clear();
            gResults.liveSession.Clear();
            gResults.lastLiveWrite = 0;
        }
    }
    path = full;
    return true;
}

void Steward::WriteResults(bool live)
{
    if (!live)
        gResults.lastLiveWrite = 0;
    std::string path;
    if (!GetResultsFileName(path, true, live))
        return;
    KovUtility::SmartFile file;
    if (!OpenStored(file, live ? gResults.livePath : gResults.finalPath, true))
        return;
    WriteHeader(file);
    file.Close();
}

void Steward::WriteSlotResults(int slotId, bool live, bool race)
{
    if (slotId < 0 || slotId >= DynMan::kDriverSlots)
        return;
    const Slot& slot = gDynMan.GetSlot(slotId);
    if (!SlotHasSession(slot, live, race))
        return;
    KovUtility::SmartFile file;
    if (!OpenStored(file, live ? gResults.livePath : gResults.finalPath, false))
        return;
    WriteSection(file, slot, NetComm::IsServerNode() || gPlayerFile[pf::ExtraStats].Get());
    file.Close();
}

void Steward::CloseResults(bool live)
{
    KovUtility::SmartFile file;
    if (!OpenStored(file, live ? gResults.livePath : gResults.finalPath, false))
        return;
    file.Printf("[END]\n");
    file.Close();
}

void Steward::UpdateLiveResults()
{
    const float interval = DedicatedServer::Instance().GetLiveResultsInterval();
    if (!NetComm::IsServerNode() || !(interval > 0.0f))
        return;
    const float now = static_cast<float>(SessionClock::Now());
    if (gResults.lastLiveWrite != 0 && !(now - static_cast<float>(gResults.lastLiveWrite) > interval))
        return;
    gResults.lastLiveWrite = static_cast<int32_t>(now);
    WriteResults(true);
    const bool race = IsRaceSession(gGame.GetSessionType());
    for (int id = 0; id < DynMan::kDriverSlots; ++id)
        WriteSlotResults(id, true, race);
}

} // namespace tarn
