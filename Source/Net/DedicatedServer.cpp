/*
 * Holds the state of a dedicated race server: its settings, ban list, track list, event log,
 * shutdown countdown and the answers of its admin console. LoadConfiguration reads the settings
 * file and then the bans, and hands the ports and the console's access data on. Requests to change
 * session or event are queued by PostCommand and carried out later by ProcessCommands, while
 * StepShutdown counts a requested shutdown down. listMutex_ guards the tracks, the track cursor
 * and the bans; it is not recursive, so a method that takes it must not be called while it is
 * held.
 */
#include "Net/DedicatedServer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <strings.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/FileReplace.h"
#include "Framework/Thread.h"
#include "Framework/Trace.h"
#include "Net/NetAdminServer.h"
#include "Net/NetPlayerInfo.h"
#include "Net/PipeServer.h"
#include "Net/VirIvevuv.h"
#include "Net/netcomm.h"
#include "Platform/Files/SmallFile.h"

namespace tarn {

namespace {

// Shared by ReadIni, which cuts longer lines, and WriteIni, which shortens values to fit. The two
// must keep using the same limit.
constexpr size_t kMaxSettingLine = 511;
// LoadBanList sizes its name buffer from this and repeats the number in its sscanf width, so both
// change together.
constexpr size_t kMaxBanLine = 1023;
constexpr int kSlotCount = 104;
constexpr int kKickReasonNone = 0;
// Seconds before a shutdown from which StepShutdown begins to announce the time left.
constexpr float kAnnounceFrom = 5.0f;

// The aid numbers of the "Allow" keys.
struct AidKey {
    const char* key;
    int aid;
};
// The aid number is used unchecked as an index into aidAllowed, so it must stay within that array.
// Reading and writing both walk this table, so a new aid needs just one entry here.
constexpr AidKey kAidKeys[] = {
    {"AllowSteerHelp", 7},  {"AllowBrakeHelp", 8},      {"AllowABS", 1},
    {"AllowTraction", 0},   {"AllowStability", 2},      {"AllowInvulnerable", 5},
    {"AllowSpinRecover", 9}, {"AllowAutoShift", 3},     {"AllowAutoClutch", 4},
    {"AllowDriftControl", 11},
};

// "key=value" with the key compared without regard to case and no blanks around "=";
// the value is what follows "=".
bool ValueOf(const std::string& line, const char* key, std::string& value)
{
    // Comparing the position of "=" with the key's length demands an exact match: "MaxPlayers=5"
    // has it at 10 and matches, while "MaxPlayers =5" has it at 11 and does not. It also keeps a
    // key from matching a longer one that starts alike.
    const size_t equals = line.find('=');
    if (equals == std::string::npos || equals != std::strlen(key) || strncasecmp(line.c_str(), key, equals) != 0)
        return false;
    value = line.substr(equals + 1);
    return true;
}

// "%d" or "(%d)".
bool DedicatedServerReadInt(const std::string& value, int32_t& out)
{
    // Only the opening bracket is skipped; strtol stops by itself at the closing one. "(3)" gives
    // 3 and "12abc" gives 12, while text without a leading number returns false and leaves out as
    // it was.
    const char* text = value.c_str();
    if (*text == '(')
        ++text;
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    if (end == text)
        return false;
    out = static_cast<int32_t>(number);
    return true;
}

// The characters between the first pair of quotes, or, without quotes, the whole value.
// An empty quoted text reads as no value.
bool ReadText(const std::string& value, std::string& out)
{
    // Text outside the quotes is dropped: "My race" followed by more reads as My race. A quote
    // that is never closed returns false, which is how a line cut short is noticed, and out keeps
    // its earlier value.
    const size_t open = value.find('"');
    if (open == std::string::npos) {
        if (value.empty())
            return false;
        out = value;
        return true;
    }
    const size_t close = value.find('"', open + 1);
    if (close == std::string::npos || close == open + 1)
        return false;
    out = value.substr(open + 1, close - open - 1);
    return true;
}

// Settings and ban files are text: a NUL or another control character means the file was
// damaged or is something else.
bool IsText(const std::string& text)
{
    return std::none_of(text.begin(), text.end(), [](char c) {
        // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be
        // negative and count as control characters.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 && c != '\n' && c != '\r' && c != '\t';
    });
}

// Reads a file of the server by the small-file rules; false when it is missing (*error
// empty) or refused (*error says why).
bool ReadServerFile(const std::string& path, size_t maxBytes, std::string& text, std::string& error)
{
    // Cleared first because callers tell a missing file from a refused one only by whether error
    // is empty.
    error.clear();
    std::string why;
    switch (plat::ReadSmallFile(path, maxBytes, &text, &why)) {
    case plat::SmallFileRead::kRead:
        if (IsText(text))
            return true;
        error = path + " is not a text file";
        return false;
    case plat::SmallFileRead::kMissing:
        return false;
    case plat::SmallFileRead::kRefused:
        error = why;
        return false;
    }
    return false;
}

// Text that does not start with a number gives 0, so callers for whom 0 is meaningful must test
// for a missing argument themselves.
int LeadingNumber(const std::string& text) { return std::atoi(text.c_str()); }

// The attribute lets the compiler check the arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // Results longer than 1023 bytes are cut. A setting line of at most 511 bytes and its line
    // break fits with room to spare.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// bytes must hold a whole record of NetPlayerInfo::kSize bytes; it is copied into a record object,
// which then decodes the name.
std::string DriverNameOf(const uint8_t* bytes)
{
    NetPlayerInfo record;
    std::memcpy(record.Bytes(), bytes, NetPlayerInfo::kSize);
    return record.GetDriverName();
}

void DedicatedServerReply(const std::string& text) { NetAdminServer::Instance().Broadcast(text.c_str()); }

} // namespace

DedicatedServer& DedicatedServer::Instance()
{
    static DedicatedServer instance;
    return instance;
}

// Both are stopped here, before the members they could still be using are destroyed.
DedicatedServer::~DedicatedServer()
{
    StopWindowThread();
    StopResultsReporter();
}

std::string DedicatedServer::SettingsPath() const { return gConfig.GetUserPath(0) + kSettingsFileName; }
std::string DedicatedServer::BanPath() const { return gConfig.GetUserPath(0) + kBanFileName; }

// ---- The settings file ----

bool DedicatedServer::LoadConfiguration()
{
    TRACE(2, "Entered DedicatedServer::LoadConfiguration()");
    std::string error;
    // A missing file returns false with error empty, and the server starts with defaults. A
    // refused, non-text or blank file also returns false but fills error, which stops the start
    // below.
    const bool settingsRead = ReadIni(SettingsPath(), &error);
    if (settingsRead && !adminPasswordRead_)
        error = SettingsPath() + " has no readable AdminPassword line (cut short?)";
    // Read only when the settings gave no error, because LoadBanList overwrites error with its own
    // outcome. Its result is ignored: a missing ban list is no reason to stop, and a refused one
    // shows in error.
    if (error.empty())
        LoadBanList(BanPath(), &error);
    if (!error.empty()) {
        TRACE(1, "The dedicated server does not start: %s", error.c_str());
        std::fprintf(stderr, "VORANTE: the dedicated server does not start: %s\n", error.c_str());
        return false;
    }
    if (!settingsRead)
        TRACE(2, "No %s: the dedicated server starts with its default settings", kSettingsFileName);
    const Settings& s = settings_;
    // Both ends must be valid ports and the first strictly below the second; otherwise the whole
    // pair is ignored and the default words are used. The check is also what makes the casts to 16
    // bits below lossless.
    const bool inRange = s.portRangeBegin >= 1 && s.portRangeBegin <= 65535 && s.portRangeEnd >= 1 &&
                         s.portRangeEnd <= 65535 && s.portRangeBegin < s.portRangeEnd;
    if (inRange) {
        // For a range of 34000 to 34010 the words become 34000, 34010, 34010 and 34026.
        portWords_[0] = s.portRangeBegin;
        portWords_[1] = s.portRangeEnd;
        portWords_[2] = s.portRangeEnd;
        portWords_[3] = s.portRangeEnd + 16;
        NetComm::SetTransportPorts(static_cast<uint16_t>(portWords_[0]), static_cast<uint16_t>(portWords_[1]));
    } else {
        std::copy(std::begin(kDefaultPortWords), std::end(kDefaultPortWords), portWords_);
    }
    NetAdminServer& admin = NetAdminServer::Instance();
    // The password and the address are handed over before Configure, which passes on whether the
    // console is active and on which ports.
    admin.SetPassword(s.adminPassword);
    admin.SetBindAddress(s.adminAddress);
    const NetCommandLine& line = NetComm::GetCommandLine();
    admin.Configure(line.adminActive, line.adminFirstPort, line.adminLastPort, static_cast<float>(line.adminTimeout));
    // Without a user interface LogEvent returns at once and keeps no text.
    userInterface_ = !line.noGui;
    autoStart_ = line.autoStart;
    return true;
}

bool DedicatedServer::ReadIni() { return ReadIni(SettingsPath()); }

// Reads the file line by line and hands each line to AddTrack or ReadSettingLine by section.
// Fields whose key does not appear keep the value they had, since nothing is reset here but the
// track list and the password mark.
bool DedicatedServer::ReadIni(const std::string& path, std::string* error)
{
    // Cleared before reading, so that the mark speaks only for this file; LoadConfiguration
    // refuses to start when a file was read and no password line set it.
    adminPasswordRead_ = false;
    {
        // The lock is held only for the clearing. AddTrack takes it again for each entry, so
        // holding it through the loop would deadlock. The list is emptied even when the file then
        // turns out to be missing.
        std::lock_guard<std::mutex> lock(listMutex_);
        tracks_.clear();
        trackCursor_ = kNoEntry;
    }
    std::string text;
    std::string why;
    if (!ReadServerFile(path, kMaxSettingsFileBytes, text, why)) {
        if (error)
            *error = why;
        return false;
    }
    bool trackSection = false;
    // Set by any line that is left after comments are removed, section headers included. A file of
    // nothing but comments and blank lines is reported as an error, not taken as defaults.
    bool anyLine = false;
    std::string line;
    // Lines longer than the limit keep their start; the rest is dropped, never read as a
    // line of its own.
    for (size_t start = 0; start < text.size();) {
        // The last line may lack its line break; start then moves past the end of the text and the
        // loop stops.
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        line.assign(text, start, std::min(end - start, kMaxSettingLine));
        start = end + 1;
        // When the mark is not found, find gives npos and substr keeps the whole line, so no test
        // is needed. "MaxPlayers=20 // note" with a trailing carriage return becomes
        // "MaxPlayers=20 " with its blank, which the number reader ignores.
        line = line.substr(0, line.find('\r'));
        line = line.substr(0, line.find("//"));
        if (line.empty())
            continue;
        anyLine = true;
        // Headers match at the start of the line and with exact case. Lines before the first
        // header count as settings, because trackSection starts false.
        if (line.rfind("[TRACKS]", 0) == 0) {
            trackSection = true;
        } else if (line.rfind("[SETTINGS]", 0) == 0) {
            trackSection = false;
        } else if (trackSection) {
            // In the track section the whole line is the race id, and the order of the lines is
            // the order of the list.
            AddTrack(line);
        } else {
            ReadSettingLine(line);
        }
    }
    if (!anyLine) {
        if (error)
            *error = path + " holds no settings";
        return false;
    }
    return true;
}

// Tries the keys in turn and stops at the first that matches and holds a readable value. A
// matching key with an unreadable value changes nothing: it falls through the remaining tests,
// none of which match. Unknown keys are dropped without a message.
void DedicatedServer::ReadSettingLine(const std::string& line)
{
    Settings& s = settings_;
    SessionSettings& session = sessionSettings_;
    std::string value;
    // The helpers return true only when the value was stored. That lets the long conditions below
    // chain them with || and stop at the line's own key.
    const auto integer = [&](const char* key, int32_t& field) {
        return ValueOf(line, key, value) && DedicatedServerReadInt(value, field);
    };
    const auto flag = [&](const char* key, bool& field) {
        int32_t number = 0;
        if (!integer(key, number))
            return false;
        field = number != 0;
        return true;
    };
    const auto text = [&](const char* key, std::string& field) {
        return ValueOf(line, key, value) && ReadText(value, field);
    };
    int32_t number = 0;

    if (integer("DSFM", s.dsfm) || text("GameDatabase", session.gameDatabase) ||
        integer("PortRangeBegin", s.portRangeBegin) || integer("PortRangeEnd", s.portRangeEnd) ||
        integer("ConnectionType", s.connectionType) || integer("UploadSpeed", s.uploadSpeed) ||
        integer("MaxPlayers", s.maxPlayers) || integer("MaxAiPlayers", s.maxAiPlayers) ||
        integer("AiStrength", s.aiStrength) || text("RaceName", s.raceName) || text("Password", s.password) ||
        integer("FlagRules", s.flagRules) || integer("FuelUsage", s.fuelUsage) || integer("TireUsage", s.tireUsage) ||
        integer("MechFailures", s.mechFailures) || integer("Weather", s.weather))
        return;
    // Tested by key alone, so the line counts as handled even when the number cannot be read; the
    // old amount then stays.
    if (ValueOf(line, "RainAmount", value)) {
        char* end = nullptr;
        const float rain = std::strtof(value.c_str(), &end);
        if (end != value.c_str())
            s.rainAmount = rain;
        return;
    }
    for (const AidKey& aid : kAidKeys)
        if (flag(aid.key, session.aidAllowed[aid.aid]))
            return;
    if (flag("AllowDupVehicles", s.allowDupVehicles) || flag("ForceCockpit", s.forceCockpit))
        return;
    // This line and SuperPole's are consumed whether or not the game has the feature, but take
    // effect only with it. Otherwise the session keeps its current value.
    if (ValueOf(line, "ForcePitstop", value)) {
        if (gGame.IsFeatureEnabled("FORCEDPITSTOP") && DedicatedServerReadInt(value, number))
            session.forcedPitStop = number != 0;
        return;
    }
    if (ValueOf(line, "SuperPole", value)) {
        if (gGame.IsFeatureEnabled("SUPERPOLE") && DedicatedServerReadInt(value, number))
            session.superPole = number != 0;
        return;
    }
    if (integer("DamageMultiplier", s.damageMultiplier) || integer("StartHour", s.startHour) ||
        flag("LobbyBroadcast", s.lobbyBroadcast) || flag("FtpReporting", s.ftpReporting) ||
        text("FtpPeriod", s.ftpPeriod) || flag("LiveUpdates", s.liveUpdates) ||
        text("LiveUpdatePeriod", s.liveUpdatePeriod) || flag("SessionPractice1", s.sessionPractice1) ||
        flag("SessionPractice2", s.sessionPractice2) || flag("SessionQualify1", s.sessionQualify1) ||
        flag("SessionQualify2", s.sessionQualify2) || flag("SessionWarmup", s.sessionWarmup) ||
        flag("SessionRace", s.sessionRace) || flag("SessionSecondRace", s.sessionSecondRace) ||
        integer("SessionPractice1Mins", s.sessionPractice1Mins) ||
        integer("SessionPractice2Mins", s.sessionPractice2Mins) ||
        integer("SessionQualify1Mins", s.sessionQualify1Mins) || integer("SessionWarmupMins", s.sessionWarmupMins) ||
        integer("SessionRaceMins", s.sessionRaceMins) || integer("SessionResultsMins", s.sessionResultsMins))
        return;
    // Qualifying 2's length always starts from its default.
    if (ValueOf(line, "SessionQualify2Mins", value))
        return;
    if (integer("SessionRaceLaps", number)) {
        // A race needs at least one lap: 0 or a negative number becomes 3, while 1 and above are
        // taken as given.
        session.sessionRaceLaps = number < 1 ? 3 : number;
        return;
    }
    if (integer("SkipFormation", s.skipFormation) || flag("PreventFalseStart", s.preventFalseStart) ||
        integer("DifficultyMode", s.difficultyMode) || flag("ArcadeMode", s.arcadeMode))
        return;
    if (ValueOf(line, "KestroSetting", value)) {
        // The value is not looked at: whatever the line says, the variant becomes 0, and WriteIni
        // writes 0 for this key too.
        session.arcadeVariant = 0;
        return;
    }
    if (flag("EnableCollisions", s.enableCollisions) || flag("ClosedQualification", s.closedQualification) ||
        flag("OneLapQualify", s.oneLapQualify))
        return;
    if (integer("CompetitionMode", number)) {
        // Only 0, 1 and 2 are kept; a value such as 5 falls back to 0.
        s.competitionMode = number >= 0 && number <= 2 ? number : 0;
        return;
    }
    if (integer("CompetitionId", s.competitionId) || integer("ServerId", s.serverId) ||
        text("ResultsReportingIp", s.resultsReportingIp) || integer("ResultsReportingPort", s.resultsReportingPort) ||
        text("CompetitionPassword", s.competitionPassword) || text("Filter", s.filter) ||
        text("AdminAddress", s.adminAddress))
        return;
    // An empty quoted password is a value too: the default stays, and the console keeps
    // to loopback with it.
    if (ValueOf(line, "AdminPassword", value)) {
        // ReadText refuses an empty quoted text, so a pair of quotes is looked for separately to
        // let it count as read. A value with an opening quote only fails both tests, and
        // LoadConfiguration then treats the file as cut short.
        const size_t open = value.find('"');
        adminPasswordRead_ = ReadText(value, s.adminPassword) ||
                             (open != std::string::npos && value.find('"', open + 1) != std::string::npos);
        return;
    }
}

bool DedicatedServer::WriteIni() { return WriteIni(SettingsPath()); }

// The file holds the session's passwords, so it is its owner's alone, and it is replaced
// whole so that a failed write never leaves half a file.
bool DedicatedServer::WriteIni(const std::string& path)
{
    const Settings& s = settings_;
    const SessionSettings& session = sessionSettings_;
    std::string out = "//\n// Dedicated Server configuration file\n//\n\n[SETTINGS]\n";
    const auto integer = [&](const char* key, int32_t value) { out += Format("%s=%d\n", key, value); };
    // Every line stays within what the reader takes, so that what is written reads back
    // as written.
    const auto fit = [](const char* key, const std::string& value, size_t quotes) {
        // The room is the line limit less the key, the "=" and the quotes. For Password that is
        // 511 - 8 - 1 - 2 = 500 bytes, and a longer value is cut to that length so that the
        // closing quote survives the reader's limit.
        const size_t room = kMaxSettingLine - std::strlen(key) - 1 - quotes;
        return value.size() > room ? value.substr(0, room) : value;
    };
    const auto quoted = [&](const char* key, const std::string& value) {
        out += Format("%s=\"%s\"\n", key, fit(key, value, 2).c_str());
    };
    const auto plain = [&](const char* key, const std::string& value) {
        out += Format("%s=%s\n", key, fit(key, value, 0).c_str());
    };
    integer("DSFM", s.dsfm);
    quoted("GameDatabase", session.gameDatabase);
    integer("PortRangeBegin", s.portRangeBegin);
    integer("PortRangeEnd", s.portRangeEnd);
    integer("ConnectionType", s.connectionType);
    integer("UploadSpeed", s.uploadSpeed);
    integer("MaxPlayers", s.maxPlayers);
    integer("MaxAiPlayers", s.maxAiPlayers);
    integer("AiStrength", s.aiStrength);
    quoted("RaceName", s.raceName);
    quoted("Password", s.password);
    integer("FlagRules", s.flagRules);
    integer("FuelUsage", s.fuelUsage);
    integer("TireUsage", s.tireUsage);
    integer("MechFailures", s.mechFailures);
    integer("Weather", s.weather);
    out += Format("RainAmount=%f\n", static_cast<double>(s.rainAmount));
    // Written from the same table that the reader walks, each aid as 1 or 0.
    for (const AidKey& aid : kAidKeys)
        integer(aid.key, session.aidAllowed[aid.aid] ? 1 : 0);
    integer("AllowDupVehicles", s.allowDupVehicles);
    integer("ForceCockpit", s.forceCockpit);
    integer("ForcePitstop", session.forcedPitStop);
    integer("SuperPole", session.superPole);
    integer("DamageMultiplier", s.damageMultiplier);
    integer("StartHour", s.startHour);
    integer("LobbyBroadcast", s.lobbyBroadcast);
    integer("FtpReporting", s.ftpReporting);
    quoted("FtpPeriod", s.ftpPeriod);
    integer("LiveUpdates", s.liveUpdates);
    quoted("LiveUpdatePeriod", s.liveUpdatePeriod);
    integer("SessionPractice1", s.sessionPractice1);
    integer("SessionPractice2", s.sessionPractice2);
    integer("SessionQualify1", s.sessionQualify1);
    integer("SessionQualify2", s.sessionQualify2);
    integer("SessionWarmup", s.sessionWarmup);
    integer("SessionRace", s.sessionRace);
    integer("SessionSecondRace", s.sessionSecondRace);
    integer("SessionPractice1Mins", s.sessionPractice1Mins);
    integer("SessionPractice2Mins", s.sessionPractice2Mins);
    integer("SessionQualify1Mins", s.sessionQualify1Mins);
    integer("SessionQualify2Mins", s.sessionQualify2Mins);
    integer("SessionWarmupMins", s.sessionWarmupMins);
    integer("SessionRaceMins", s.sessionRaceMins);
    integer("SessionRaceLaps", session.sessionRaceLaps);
    integer("SkipFormation", s.skipFormation);
    integer("PreventFalseStart", s.preventFalseStart);
    integer("DifficultyMode", s.difficultyMode);
    integer("ArcadeMode", s.arcadeMode);
    integer("KestroSetting", 0);
    integer("EnableCollisions", s.enableCollisions);
    integer("ClosedQualification", s.closedQualification);
    integer("OneLapQualify", s.oneLapQualify);
    integer("CompetitionMode", s.competitionMode);
    integer("CompetitionId", s.competitionId);
    integer("ServerId", s.serverId);
    plain("ResultsReportingIp", s.resultsReportingIp);
    integer("ResultsReportingPort", s.resultsReportingPort);
    plain("CompetitionPassword", s.competitionPassword);
    plain("Filter", s.filter);
    quoted("AdminPassword", s.adminPassword);
    quoted("AdminAddress", s.adminAddress);
    out += "\n[TRACKS]\n";
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        for (const Track& track : tracks_)
            out += track.name + "\n";
        // The next event load begins again with the first entry.
        trackCursor_ = kNoEntry;
    }
    std::string error;
    int renamed = 0;
    // The text goes to a neighbouring file with .tmp appended, which then takes the place of the
    // old one. On failure the reason is traced and false returned.
    if (!ReplaceFileAtomically(path, path + ".tmp", out, true, &error, &renamed)) {
        TRACE(1, "Could not write %s: %s", kSettingsFileName, error.c_str());
        return false;
    }
    return true;
}

// ---- Ban list ----

bool DedicatedServer::LoadBanList() { return LoadBanList(BanPath()); }

// Three outcomes: a file that was read replaces the bans and gives true, a missing file empties
// them and gives false, and a refused file leaves them untouched, gives false and sets error.
bool DedicatedServer::LoadBanList(const std::string& path, std::string* error)
{
    std::string text;
    std::string why;
    const bool read = ReadServerFile(path, kMaxBanFileBytes, text, why);
    if (error)
        *error = why;
    // A list that cannot be read keeps the bans in force (the ban page reloads it while the
    // server runs); a missing one has been taken away by the operator.
    if (!why.empty()) {
        TRACE(1, "The ban list is kept as it was: %s", why.c_str());
        return false;
    }
    // Taken only after the file has been read, so that IsBanned does not wait for the disk. The
    // old bans are dropped and the new ones filled in under one lock, so no other thread sees the
    // list half loaded.
    std::lock_guard<std::mutex> lock(listMutex_);
    bans_.clear();
    if (!read)
        return false;
    std::string line;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        line.assign(text, start, std::min(end - start, kMaxBanLine));
        start = end + 1;
        unsigned id = 0;
        char name[kMaxBanLine + 1];
        // Both parts must be there. The digit test turns away lines such as "-5", which %u would
        // accept and wrap to a large number. When an id appears twice, emplace keeps the first
        // entry.
        if (std::sscanf(line.c_str(), "%u\t%1023s", &id, name) == 2 && std::isdigit(static_cast<unsigned char>(line[0])))
            bans_.emplace(id, name);
    }
    return true;
}

bool DedicatedServer::SaveBanList() { return SaveBanList(BanPath()); }

bool DedicatedServer::SaveBanList(const std::string& path)
{
    std::string out;
    {
        // The text is put together under the lock, and the slower file replacement runs after it
        // has been released.
        std::lock_guard<std::mutex> lock(listMutex_);
        for (const auto& [id, name] : bans_)
            out += Format("%u\t%s\n", id, name.c_str());
    }
    std::string error;
    int renamed = 0;
    return ReplaceFileAtomically(path, path + ".tmp", out, false, &error, &renamed);
}

bool DedicatedServer::IsBanned(uint32_t accountId) const
{
    std::lock_guard<std::mutex> lock(listMutex_);
    return bans_.count(accountId) != 0;
}

// Changes only the list in memory; SaveBanList writes it out. An account that is already banned
// keeps the name it was first entered with.
void DedicatedServer::Ban(uint32_t accountId, const std::string& name)
{
    std::lock_guard<std::mutex> lock(listMutex_);
    bans_.emplace(accountId, name);
}

void DedicatedServer::Unban(uint32_t accountId)
{
    std::lock_guard<std::mutex> lock(listMutex_);
    bans_.erase(accountId);
}

// Returns a copy, so the caller can walk it without the lock and without seeing later changes.
std::map<uint32_t, std::string> DedicatedServer::GetBans() const
{
    std::lock_guard<std::mutex> lock(listMutex_);
    return bans_;
}

// The ban goes to the account that authentication verified for the node, never to the
// one the player's own record claims, so that no player can have another banned.
bool DedicatedServer::KickPlayer(int32_t playerId, bool ban)
{
    // Players are held by index, so the records are searched for the one whose node id is
    // playerId. False means that no record had it and nobody was kicked.
    for (int index = 0; index < NetComm::GetPlayerCount(); ++index) {
        uint8_t bytes[NetPlayerInfo::kSize] = {};
        int32_t node = 0;
        if (!NetComm::GetPlayerRecord(index, bytes, node) || node != playerId)
            continue;
        if (ban) {
            const uint32_t account = NetComm::GetAccountOfNode(node);
            // Account 0 means that no verified account is known for the node. The kick goes ahead
            // all the same; only the ban is left out.
            if (account != 0)
                Ban(account, DriverNameOf(bytes));
            else
                TRACE(1, "Player %d has no verified account: kicked without a ban", node);
        }
        NetComm::KickNode(node, kKickReasonNone);
        return true;
    }
    return false;
}

// The same kick and ban rules as KickPlayer, with the player found by slot instead of node id. An
// unused slot gives false.
bool DedicatedServer::KickPlayerInSlot(int slot, bool ban)
{
    uint8_t bytes[NetPlayerInfo::kSize] = {};
    int32_t node = 0;
    if (!NetComm::GetSlotPlayerInfo(slot, bytes, node))
        return false;
    if (ban) {
        const uint32_t account = NetComm::GetAccountOfNode(node);
        if (account != 0)
            Ban(account, DriverNameOf(bytes));
        else
            TRACE(1, "Player %d has no verified account: kicked without a ban", node);
    }
    NetComm::KickNode(node, kKickReasonNone);
    return true;
}

// ---- Event log ----

void DedicatedServer::LogEvent(const char* format, ...)
{
    if (!userInterface_)
        return;
    char message[1016];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    logText_ += Format("%02d:%02d:%02d - %s\r\n", local.tm_hour, local.tm_min, local.tm_sec, message);
    ++logLines_;
    // The text holds at most kMaxLogLines entries: once one more is added, everything up to and
    // including the first line break is erased. Should no break be found, the whole text goes.
    if (logLines_ > kMaxLogLines) {
        const size_t end = logText_.find("\r\n");
        logText_.erase(0, end == std::string::npos ? logText_.size() : end + 2);
        --logLines_;
    }
}

// ---- Track list ----

void DedicatedServer::SetTracks(std::vector<Track> tracks)
{
    // An id outside the range only draws a trace; the track is kept in the list.
    for (const Track& track : tracks)
        if (track.igaId < 0 || track.igaId > Track::kHighestId)
            TRACE(1, "Track \"%s\" has no IGAID within 0..4095: not checked", track.name.c_str());
    std::lock_guard<std::mutex> lock(listMutex_);
    tracks_ = std::move(tracks);
    // A list set this way starts at its first entry, whereas one read by ReadIni starts without a
    // current entry.
    trackCursor_ = tracks_.empty() ? kNoEntry : 0;
}

std::vector<DedicatedServer::Track> DedicatedServer::GetTracks() const
{
    std::lock_guard<std::mutex> lock(listMutex_);
    return tracks_;
}

void DedicatedServer::AddTrack(const std::string& raceId)
{
    std::lock_guard<std::mutex> lock(listMutex_);
    // The id of -1 lies outside the valid range and marks a track that is known by its race id
    // alone.
    tracks_.push_back(Track{-1, raceId});
}

bool DedicatedServer::RemoveTrack(int index)
{
    std::lock_guard<std::mutex> lock(listMutex_);
    if (index < 0 || index >= static_cast<int>(tracks_.size()))
        return false;
    tracks_.erase(tracks_.begin() + index);
    // Keeps the cursor on the same track. With the cursor at 3, removing entry 1 moves it to 2.
    // Removing the cursor's own entry leaves the index alone, so it now names the following track,
    // or none if the removed one was last.
    if (trackCursor_ == index)
        trackCursor_ = index < static_cast<int>(tracks_.size()) ? index : kNoEntry;
    else if (trackCursor_ > index)
        --trackCursor_;
    return true;
}

int DedicatedServer::GetTrackCursor() const
{
    std::lock_guard<std::mutex> lock(listMutex_);
    return trackCursor_;
}

// The value is stored unchecked, so callers pass a valid index or kNoEntry.
void DedicatedServer::SetTrackCursor(int cursor)
{
    std::lock_guard<std::mutex> lock(listMutex_);
    trackCursor_ = cursor;
}

// ---- The loop's commands, chat and shutdown ----

void DedicatedServer::PostCommand(int32_t code)
{
    // Only queues the code; nothing happens until ProcessCommands takes it out.
    commandQueue_.With([code](CommandQueue& queue) { queue.commands.push_back(code); });
}

std::vector<int32_t> DedicatedServer::GetQueuedCommands() const
{
    return commandQueue_.With([](const CommandQueue& queue) { return queue.commands; });
}

void DedicatedServer::ProcessCommands()
{
    // The whole batch is moved out in one step and worked through afterwards. A command posted
    // meanwhile lands in the emptied queue and waits for the next call.
    const std::vector<int32_t> codes = commandQueue_.With([](CommandQueue& queue) { return std::move(queue.commands); });
    for (const int32_t code : codes) {
        switch (code) {
        case kCommandNextSession:
            // The commands only set state_, so within one batch the last wins: a next-session
            // followed by a next-event leaves kStateLoadNext.
            state_ = kStateNextSession;
            SetButtonEnabled(kButtonNextSession, false);
            break;
        case kCommandNextEvent:
            state_ = kStateLoadNext;
            SetButtonEnabled(kButtonNextEvent, false);
            break;
        case kCommandProfilerReset:
            profilerReset_ = true;
            break;
        case kCommandProfilerLog:
            profilerLog_ = true;
            break;
        case kCommandStartClients:
            SendStartClients();
            break;
        case kCommandStart:
            // Starting is possible only from idle. When the server is already running, the same
            // command applies the current settings instead.
            if (state_ == kStateIdle)
                state_ = kStateStart;
            else
                ApplySettings();
            break;
        default:
            break;
        }
    }
    if (!codes.empty())
        UpdateButtons(true);
    // Taking the text and leaving an empty one is a single step, so the same chat is not sent
    // twice.
    const std::string chat = pendingChat_.With([](std::string& pending) { return std::exchange(pending, std::string()); });
    if (!chat.empty())
        SendChat(chat, -1);
}

void DedicatedServer::SayAsServer(const std::string& text)
{
    // The text waits here until ProcessCommands sends it to the clients, while the server's own
    // chat view shows it at once.
    pendingChat_.Set(text + " ");
    AddChatLine("> " + text);
}

std::string DedicatedServer::GetPendingChat() const
{
    return pendingChat_.Get();
}

void DedicatedServer::SendChat(const std::string& text, int32_t node)
{
    constexpr int kChatFamily = 4;
    constexpr int kChatType = 6;
    constexpr int kClassGuaranteed = 3;
    constexpr size_t kMaxChat = 155;
    // Longer texts are cut to 155 bytes, which limits the payload to 160: four for the sender's
    // node id, the text and its terminating zero. "hello" needs 4 + 5 + 1 = 10.
    const std::string cut = text.substr(0, kMaxChat);
    NetMessage message;
    const int length = 4 + static_cast<int>(cut.size()) + 1;
    if (!message.Init(kChatFamily, kChatType, length, NetMessage::kNoSlot, 0.0f, kClassGuaranteed))
        return;
    uint8_t* payload = message.Payload();
    const uint32_t own = static_cast<uint32_t>(NetComm::GetLocalNodeId());
    std::memcpy(payload, &own, 4);
    std::memcpy(payload + 4, cut.c_str(), cut.size() + 1);
    NetComm::SendMessage(message, 0, node, -1);
}

void DedicatedServer::SendStartClients() { SendChat("/startclients", -1); }

// Calling it again restarts the countdown with the new delay. The last announcement is forgotten
// too, so that the new countdown is announced from its beginning.
void DedicatedServer::SetShutdown(float seconds)
{
    commandQueue_.With([seconds](CommandQueue& queue) {
        queue.shutdownDelay = seconds;
        queue.shutdownPending = true;
        queue.lastAnnounced = kNeverAnnounced;
    });
}

bool DedicatedServer::IsShutdownPending() const
{
    return commandQueue_.With([](const CommandQueue& queue) { return queue.shutdownPending; });
}

int DedicatedServer::GetWindowState() const { return windowState_.Get(); }

void DedicatedServer::SetWindowState(int state) { windowState_.Set(state); }

void DedicatedServer::StepShutdown(float seconds)
{
    float announce = -1.0f;
    bool closing = false;
    // The countdown is worked out inside With, and only its results leave through the two locals.
    // The chat line and the window state are dealt with after With has returned.
    commandQueue_.With([&](CommandQueue& queue) {
        if (!queue.shutdownPending)
            return;
        queue.shutdownDelay -= seconds;
        const float delay = queue.shutdownDelay;
        // Announces at most once per full second. After an announcement at 4.9 seconds, shown as
        // 5.0, the next comes when 3.9 or less is left and shows 4.0. Nothing is announced once
        // the delay has run out.
        if (delay <= kAnnounceFrom && queue.lastAnnounced - delay >= 1.0f && delay > 0.0f) {
            queue.lastAnnounced = delay;
            announce = std::ceil(delay);
        }
        if (delay <= 0.0f) {
            // Clearing the mark makes the countdown end just once; later steps return at the first
            // test.
            queue.shutdownPending = false;
            closing = true;
        }
    });
    if (announce > 0.0f)
        SayAsServer(Format("Time to shutdown: %.1f\r\n", static_cast<double>(announce)));
    if (closing)
        SetWindowState(3);
}

// Returns the next enabled position after currentType, going round past 8 to 0, or 9 when none is
// enabled. currentType must be -1 or more, as a lower value would give a negative index.
int DedicatedServer::FindNextSessionPosition(int currentType, bool hillClimb) const
{
    const Settings& s = settings_;
    const bool enabled[9] = {false,
                             s.sessionPractice1,
                             s.sessionPractice2,
                             s.sessionQualify1,
                             s.sessionQualify2,
                             s.sessionWarmup,
                             s.sessionRace,
                             s.sessionSecondRace,
                             s.sessionRace || s.sessionSecondRace};
    for (int step = 0; step < 9; ++step) {
        // With currentType 3 and only the race enabled, 4 and 5 are off and 6 is returned. From 8,
        // position 0 is tried first, which is never enabled, and then 1. The ninth step comes back
        // to currentType itself, so a lone enabled session can follow itself.
        const int position = (currentType + 1 + step) % 9;
        // A hill climb has no second practice, second qualifying or warm-up, even when the
        // settings enable them.
        if (hillClimb && (position == 2 || position == 4 || position == 5))
            continue;
        if (enabled[position])
            return position;
    }
    return 9;
}

// Types 1 to 4 map directly. Type 5 is decided by the upload speed: below 51 gives 1, 51 to 152
// gives 2, 153 to 9999 gives 3 and anything higher 4. Every other type gives 1.
int DedicatedServer::ConnectionTypeFor(int connectionType, int uploadSpeed)
{
    switch (connectionType) {
    case 1:
    case 2:
        return 2;
    case 3:
        return 3;
    case 4:
        return 4;
    case 5:
        if (uploadSpeed < 51)
            return 1;
        // The limit is halfway between 102 and 205 in whole numbers: 307 / 2 = 153.
        if (uploadSpeed < (102 + 205) / 2)
            return 2;
        if (uploadSpeed < 10000)
            return 3;
        return 4;
    default:
        return 1;
    }
}

// ---- Admin console ----

void DedicatedServer::RegisterAdminCommands()
{
    // The names must match the words that AnswerAdminCommand tests. A command listed only here
    // would be accepted but fall through its chain without a reply.
    static constexpr const char* kCommands[][2] = {
        {"shutdown", "Shuts down the server. Usage: shutdown seconds"},
        {"send", "Sends a chat message from server to clients. Usage: send msg"},
        {"nextevent", "Advance to next event."},
        {"nextsession", "Advance to next session."},
        {"tracklist", "List all tracks."},
        {"trackadd", "Add a track to the list. Usage: trackadd name"},
        {"tracklistall", "List all available tracks."},
        {"trackremove", "Remove a track from the list. Usage: trackremove index"},
        {"trackchange", "Change track to another in list. Usage: trackchange index"},
        {"status", "Status information."},
        {"playerlist", "List all players."},
        {"playerkick", "Kick a player. Usage: playerkick ID"},
        {"maxai", "Max number of AI players. Usage: maxai [num]"},
    };
    for (const auto& command : kCommands)
        NetAdminServer::Instance().AddCommand(command[0], command[1], &DedicatedServer::ExecuteAdminCommand, this);
}

// The console calls back through a plain function pointer, so the server comes along as the
// context given at registration. Without one the shared instance answers.
void DedicatedServer::ExecuteAdminCommand(NetAdminCommand& entry)
{
    DedicatedServer* server = static_cast<DedicatedServer*>(entry.context);
    (server ? *server : Instance()).AnswerAdminCommand(entry);
}

std::string DedicatedServer::FormatTrackList() const
{
    const TrackInfo* current = RaceSetup::GetCurrentTrack();
    std::string out;
    std::lock_guard<std::mutex> lock(listMutex_);
    for (size_t i = 0; i < tracks_.size(); ++i) {
        out += Format("%d\t%s", static_cast<int>(i), tracks_[i].name.c_str());
        // Marked by comparing race ids without regard to case, not by the cursor, which may
        // already point to another entry. If the track is listed twice, both lines carry the mark.
        if (current && strcasecmp(current->raceId, tracks_[i].name.c_str()) == 0)
            out += "\t<--- Current";
        out += "\r\n";
    }
    return out;
}

void DedicatedServer::AnswerAdminCommand(NetAdminCommand& entry)
{
    const std::string& name = entry.name;
    const std::string& argument = entry.argument;
    const bool hasArgument = !argument.empty();
    // Worked out once for all commands. A missing argument also gives 0, which is a valid index
    // and a valid delay, so the commands where that matters test hasArgument as well.
    const int number = LeadingNumber(argument);
    const auto is = [&](const char* word) { return strcasecmp(name.c_str(), word) == 0; };

    if (is("shutdown")) {
        if (!hasArgument)
            return;
        SetShutdown(static_cast<float>(number));
        const std::string reply = Format("Shutting down in %.2f seconds.\r\n", static_cast<double>(number));
        DedicatedServerReply(reply);
        SayAsServer(reply);
    } else if (is("send")) {
        SayAsServer(argument);
    } else if (is("nextevent")) {
        PostCommand(kCommandNextEvent);
        DedicatedServerReply("Advancing to next event.\r\n");
    } else if (is("nextsession")) {
        PostCommand(kCommandNextSession);
        DedicatedServerReply("Advancing to next session.\r\n");
    } else if (is("tracklist")) {
        const std::string list = FormatTrackList();
        if (!list.empty())
            DedicatedServerReply(list);
    } else if (is("tracklistall")) {
        std::string out;
        for (int i = 0; i < RaceSetup::GetTrackCount(); ++i)
            out += Format("%d. %s\r\n", i, RaceSetup::GetTrackRaceId(i));
        DedicatedServerReply(out);
    } else if (is("trackadd")) {
        // The list gets the race id of the track that was found, not the text typed, so that later
        // comparisons with the current track match.
        const TrackInfo* track = hasArgument ? RaceSetup::FindTrackByFileName(argument.c_str()) : nullptr;
        if (!track) {
            DedicatedServerReply("Track not found\r\n");
            return;
        }
        {
            std::lock_guard<std::mutex> lock(listMutex_);
            tracks_.push_back(Track{-1, track->raceId});
            // The current event was the last one: the new track comes next.
            if (trackCursor_ == 0 || trackCursor_ == kNoEntry)
                trackCursor_ = static_cast<int>(tracks_.size()) - 1;
        }
        DedicatedServerReply("Track added\r\n");
    } else if (is("trackremove")) {
        std::string reply = "Invalid index\r\n";
        bool advance = false;
        if (hasArgument) {
            std::lock_guard<std::mutex> lock(listMutex_);
            const int count = static_cast<int>(tracks_.size());
            if (count < 2) {
                reply = "Can't remove last track\r\n";
            } else if (number >= 0 && number < count) {
                const TrackInfo* current = RaceSetup::GetCurrentTrack();
                // Decided before the erase, while the entry's name can still be read. Removing the
                // track being driven also moves the server on to the next event.
                advance = current && strcasecmp(current->raceId, tracks_[number].name.c_str()) == 0;
                tracks_.erase(tracks_.begin() + number);
                // count is still the size before the erase. Of three tracks with the cursor on the
                // last, removing entry 2 fails 2 < 2 and sends the cursor to 0; a list that is
                // never empty always has a next track.
                if (trackCursor_ == number)
                    trackCursor_ = number < count - 1 ? number : 0;
                else if (trackCursor_ > number)
                    --trackCursor_;
                reply = "Removed track\r\n";
            }
        }
        DedicatedServerReply(reply);
        if (advance) {
            PostCommand(kCommandNextEvent);
            DedicatedServerReply("Advancing to next event.\r\n");
        }
    } else if (is("trackchange")) {
        // Filled only when the index is valid, so an empty name doubles as the mark of a bad index
        // once the lock has been released.
        std::string changedTo;
        if (hasArgument) {
            std::lock_guard<std::mutex> lock(listMutex_);
            if (number >= 0 && number < static_cast<int>(tracks_.size())) {
                trackCursor_ = number;
                changedTo = tracks_[number].name;
            }
        }
        if (changedTo.empty()) {
            DedicatedServerReply("Invalid index\r\n");
            return;
        }
        DedicatedServerReply("Changed track to " + changedTo + "\r\n");
        PostCommand(kCommandNextEvent);
        DedicatedServerReply("Advancing to next event.\r\n");
    } else if (is("status")) {
        DedicatedServerReply(StatusText());
    } else if (is("playerlist")) {
        std::string out = "Players:\r\nID\tName\r\n";
        // Starts at 1 to leave out the server's own record, which StatusText likewise subtracts
        // from its count.
        for (int index = 1; index < NetComm::GetPlayerCount(); ++index) {
            uint8_t bytes[NetPlayerInfo::kSize] = {};
            int32_t node = 0;
            if (NetComm::GetPlayerRecord(index, bytes, node))
                out += Format("%d\t%s\r\n", node, DriverNameOf(bytes).c_str());
        }
        DedicatedServerReply(out);
    } else if (is("playerkick")) {
        std::string reply = "Invalid ID\r\n";
        // Node ids given here must be positive, which also turns away text without a number, read
        // as 0. The name is fetched before the kick, while the node is still there to be asked.
        if (number > 0) {
            const std::string playerName = NetComm::GetNodeName(number);
            if (KickPlayer(number, false))
                reply = Format("Kicked player %d. %s\r\n", number, playerName.c_str());
        }
        DedicatedServerReply(reply);
    } else if (is("maxai")) {
        if (!hasArgument) {
            DedicatedServerReply(Format("Max AI is %d.\r\n", settings_.maxAiPlayers));
            return;
        }
        const int wanted = std::max(number, 0);
        // The setting keeps the number asked for, while the player file gets no more than the
        // player limit. With 20 players allowed, "maxai 30" stores 30 in the settings and sets 20
        // opponents. The reply tells what the player file then holds.
        settings_.maxAiPlayers = wanted;
        auto opponents = gPlayerFile.Mode(pf::Opponents, kModeMultiplayer);
        opponents.Set(std::min(wanted, settings_.maxPlayers));
        DedicatedServerReply(Format("Max AI set to %d.\r\n", static_cast<int>(opponents.Get())));
    }
}

std::string DedicatedServer::StatusText() const
{
    std::string out = "- Status -\r\n";
    // A negative count stands for no track being loaded, and the report ends there.
    if (NetComm::GetPlayerCount() < 0)
        return out + "No track loaded\r\n";
    const TrackInfo* current = RaceSetup::GetCurrentTrack();
    out += "Current Track: " + std::string(current ? current->raceId : "") + "\r\n";
    // The server's own record is not a player; before it is registered the list is empty
    // and there are still no players, not minus one.
    const int players = std::max(NetComm::GetPlayerCount() - 1, 0);
    out += Format("Players: %d / %d (AI: %d / %d)\r\n", players, settings_.maxPlayers, NetComm::CountNodesOfKind(VirIvevuv::kNodeLocalExtra),
                  settings_.maxAiPlayers);
    return out;
}

// Answers a short text request with a zero-terminated text. The length returned, also stored in
// *answerLength when given, counts the terminator: an unknown request gives an empty text and 1,
// and a missing answer buffer gives 0.
int DedicatedServer::ExecuteStatusCommand(const char* request, int requestLength, char* answer, int answerSize,
                                          int* answerLength, void* context)
{
    DedicatedServer& server = context ? *static_cast<DedicatedServer*>(context) : Instance();
    // The request is read only within the length given.
    const std::string text = request && requestLength > 0
                                 ? std::string(request, strnlen(request, static_cast<size_t>(requestLength)))
                                 : std::string();
    std::string reply;
    if (text.find("shutdown") != std::string::npos) {
        // For "shutdown 30" the first blank is at 8 and the argument starts at 9. Without an
        // argument nothing is scheduled and the reply stays empty.
        const size_t firstBlank = text.find(' ');
        const size_t second = firstBlank == std::string::npos ? std::string::npos : text.find_first_not_of(' ', firstBlank);
        if (second != std::string::npos) {
            const int seconds = LeadingNumber(text.substr(second));
            server.SetShutdown(static_cast<float>(seconds));
            reply = Format("Admin: Shutting down in %.2f seconds.\r\n", static_cast<double>(seconds));
        }
    } else if (text.find("status") != std::string::npos) {
        reply = Format("Responding, Uptime: %.2f seconds. | Players: %d", static_cast<double>(server.GetUptime()),
                       NetComm::GetPlayerCount());
    }
    int length = 0;
    if (answer && answerSize > 0) {
        // One byte is kept for the terminator: a reply of 20 bytes in a buffer of 8 keeps 7 and
        // reports 8.
        const size_t kept = std::min(reply.size(), static_cast<size_t>(answerSize - 1));
        std::memcpy(answer, reply.data(), kept);
        answer[kept] = '\0';
        length = static_cast<int>(kept) + 1;
    }
    if (answerLength)
        *answerLength = length;
    return length;
}

// Puts the object back to its starting state without replacing it, since the instance lives as
// long as the program. A member added to the class needs its line here, or its value carries over.
void DedicatedServer::Reset()
{
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        tracks_.clear();
        trackCursor_ = kNoEntry;
        bans_.clear();
    }
    currentIndex_ = 0;
    currentEvent_.clear();
    liveResultsInterval_ = 0.0f;
    sessionSettings_ = SessionSettings{};
    settings_ = Settings{};
    std::copy(std::begin(kDefaultPortWords), std::end(kDefaultPortWords), portWords_);
    logText_.clear();
    logLines_ = 0;
    userInterface_ = true;
    autoStart_ = false;
    state_ = kStateIdle;
    uptime_ = 0.0f;
    serverMode_ = false;
    profilerReset_ = false;
    profilerLog_ = false;
    frameCounter_ = 0;
    sessionSeconds_ = 0.0f;
    sessionOverTimer_ = 0.0f;
    lastHumans_ = 0;
    serverName_.clear();
    udpPort_ = 0;
    connectionType_ = 1;
    exitStatus_ = 0;
    runGame_ = true;
    // The window thread and the results reporter are stopped before the pages, the server's cars
    // and the pipe are cleared.
    StopWindowThread();
    StopResultsReporter();
    lobbyConnected_ = false;
    vote_.Reset();
    {
        // Taken only after listMutex_ has been released, so the two locks are never held together
        // here.
        std::lock_guard<std::mutex> lock(pagesMutex_);
        currentPage_ = kPageNone;
        statusCaption_.clear();
        statusTexts_ = StatusTexts{};
        chatLines_.clear();
        chatView_ = -1;
        controls_.clear();
        dialogEnabled_.clear();
        dialogVisible_.clear();
        lastMessageBox_.clear();
        carTree_.clear();
        clientRows_.clear();
        startClientsDelay_ = 0.0f;
        startClientsWatch_ = 0.0f;
        sinceStatusRefresh_ = 0.0f;
        sinceButtonRefresh_ = 0.0f;
        lastStatusState_ = -1;
    }
    serverCars_.reset();
    pipe_.reset();
    ClearStopRequest();
    commandQueue_.Set(CommandQueue{});
    pendingChat_.Set(std::string());
    SetWindowState(0);
}

} // namespace tarn
