#include "App/Source/Profile/plrfile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/field_services.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/BlowFishFile.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "Framework/FileReplace.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"
#include "Platform/Content/Identity.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/System/Process.h"
#include "Platform/System/System.h"

namespace tarn {

PlayerFile gPlayerFile;
bool PlayerFile::generateTelemetry = false;

namespace {

namespace fs = std::filesystem;

constexpr const char* kModePrefixes[kGameModeCount] = {"CURNT ", "PRACT ", "QUICK ", "FRACE ", "CHAMP ", "MULTI ",
                                                       "RPLAY ", "TIMET ", "DDUEL ", "DSCHL ", "ARCAD "};

constexpr const char* kBanner = "//*****************************************************************\n"
                                "//*                                                               *\n"
                                "//*  ZENTRA Player File                                             *\n"
                                "//*                                                               *\n"
                                "//*  Do not edit!                                                 *\n"
                                "//*                                                               *\n"
                                "//*****************************************************************\n";

// Longest profile name: its player file "N.PLR" must still be a valid file name.
constexpr size_t kMaxProfileNameLength = 250;
// The secrets file is never larger than one field value.
constexpr size_t kMaxSecretsFileSize = kPFLineBufferSize;
// Limit of the session's vehicle count when the race names none.
constexpr int kDefaultMaxVehicles = 104;

// Turns a profile name into a folder name: refuses what could name another place (a
// separator, a "..", a drive prefix, an empty or over-long name), then replaces what a
// file name must not hold. Empty text when refused.
std::string ProfileFolderName(const char* name)
{
    if (!name)
        return {};
    const size_t length = std::strlen(name);
    if (length == 0 || length > kMaxProfileNameLength)
        return {};
    if (std::strpbrk(name, "/\\") || std::strstr(name, ".."))
        return {};
    if (length >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        return {};
    for (size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(name[i]) < 0x20)
            return {};
    }
    std::vector<char> buffer(name, name + length + 1);
    SanitizeFileName(buffer.data());
    std::string folder(buffer.data());
    if (folder.find_first_not_of(' ') == std::string::npos)
        return {};
    return folder;
}

// The path with its extension replaced: cut at the last '.' of the file name, or the
// whole path when the file name has none, then the extension.
std::string ReplaceExtension(const std::string& path, const char* extension)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const bool hasDot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasDot ? path.substr(0, dot) : path) + extension;
}

void CopyText(const std::string& text, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return;
    const size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// The device preset the input system's attached controllers call for: 2 when the first
// controller slot is in use, else the keyboard (1).
int DevicePresetForAttachedControllers()
{
    const InputDevice* first = HWInput::GetInputDevice(0);
    return first && (first->sourceFlags & 1u) ? 2 : 1;
}

bool PlrfileIsServerNode() { return NetComm::IsServerNode(); }

// The game state, except while the session runs, is worth a line in the trace.
bool TraceSaves() { return gGame.GetState() != kStateRunning; }

} // namespace

// ---- Construction ----

PlayerFile::PlayerFile() { DeclareFields(); }

PlayerFile::~PlayerFile() { fieldList_.Clear(); }

void PlayerFile::Reset()
{
    DeclareFields();
    for (PFController& binding : fields_.controllers) {
        if (binding.GetName()[0] == '\0')
            binding = PFController();
    }
    activeAids = ActiveDrivingAids();
    controlSet = nullptr;
    sceneOrderName = "QRLS_2031_SceneOrder";
    createdOpenAddProfile = 0;
    createdRemoveFirstProfile = 0;
    noPlayer = 0;
    slotTable = nullptr;
    sessionVehicleCount = 0;
    lanFirstPort = kDefaultLanFirstPort;
    lanEndPort = kDefaultLanEndPort;
    gameDatabaseReload = 0;
    progress.Reset();
    generateTelemetry = false;
    path_.clear();
    settingsDatabasePath_.clear();
    profileRead_ = false;
    backupBeforeSave_ = false;
    userDefaultsSet_ = false;
    career.Reset();
    careerFolder_.clear();
}

const char* PlayerFile::GetModePrefixText(int mode)
{
    return mode >= 0 && mode < kGameModeCount ? kModePrefixes[mode] : nullptr;
}

int PlayerFile::GetGameMode() const
{
    const int mode = (*this)[pf::SettingsType].GetNumber();
    return mode >= 0 && mode < kGameModeCount ? mode : 0;
}

PFData<float>& PlayerFile::Axis(int controller, int axis, AxisSetting which)
{
    if (controller < 0 || controller >= kAxisControllers || axis < 0 || axis >= kAxesPerController || which < 0 ||
        which >= kAxisSettingCount) {
        controller = axis = 0;
        which = kAxisDeadZone;
    }
    const int index = (controller * kAxesPerController + axis) * kAxisSettingCount + which;
    return fields_.floats[pf::AxisSettings.slot + index];
}

PFData<int32_t>& PlayerFile::CustomSetting(int index)
{
    return fields_.longs[pf::CustomSetting.slot + (index >= 0 && index < kCustomSettingCount ? index : 0)];
}

PFString& PlayerFile::QuickChat(int index)
{
    return fields_.strings[pf::QuickChat1.slot + (index >= 0 && index < kQuickChatCount ? index : 0)];
}

PFController& PlayerFile::Binding(int controlIndex)
{
    return fields_.controllers[controlIndex >= 0 && controlIndex < kControlCount ? controlIndex : 0];
}

void PlayerFile::SetUserFolderDefaults()
{
    if (userDefaultsSet_)
        return;
    userDefaultsSet_ = true;
    PFString& telemetry = (*this)[pf::DataAcquisitionFile];
    if (telemetry.IsEmpty())
        telemetry.Set((gConfig.GetUserPath(0) + "vehicledata.spt").c_str());
    // An installed data viewer's own log folder is the export folder's default; a
    // profile that names a folder keeps it.
    std::string loggedData;
    if (plat::ReadRegistryValue(gConfig.GetUserDir() + kRegistryFileName, "SOFTWARE\\MoTeC\\Directories",
                                "Logged Data Files", loggedData) &&
        !loggedData.empty())
        (*this)[pf::MoTeCLogFolder].Set(loggedData.c_str());
}

// ---- Life cycle ----

void PlayerFile::Enter()
{
    TRACE(2, "Entered PlayerFile::Enter()");
    slotTable = &FieldServices::GetSlot(0);
    ChooseProfile();
}

int PlayerFile::Setup()
{
    TRACE(2, "Entered PlayerFile::Setup()");
    if (Save() != 0 && profileRead_) {
        // The file on disk is the older profile; reading it would throw away what the
        // player changed since. Keep the values in memory and rebuild from them.
        PrepareSession();
        return 0;
    }
    return Read() != 0 ? 1 : 0;
}

void PlayerFile::Restart() { TRACE(2, "Entered PlayerFile::Restart()"); }

void PlayerFile::Post()
{
    TRACE(2, "Entered PlayerFile::Post()");
    Save();
}

void PlayerFile::ParseSwitches(const char* commandLine)
{
    if (!commandLine)
        return;
    if (FindTextNoCase(commandLine, "noPlayer"))
        noPlayer = 1;
    if (FindTextNoCase(commandLine, "+gentelem"))
        generateTelemetry = true;
}

// ---- Profiles ----

int PlayerFile::ChooseProfile()
{
    SetUserFolderDefaults();
    const std::string userFolder = gConfig.GetUserPath(0);
    struct Candidate {
        fs::file_time_type written;
        std::string path;
    };
    std::vector<Candidate> candidates;
    std::error_code ec;
    fs::recursive_directory_iterator it(fs::path(userFolder), fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const std::string extension = entry.path().extension().string();
        std::error_code fileEc;
        if (strcasecmp(extension.c_str(), ".PLR") != 0 || !entry.is_regular_file(fileEc))
            continue;
        const fs::file_time_type written = entry.last_write_time(fileEc);
        if (!fileEc)
            candidates.push_back({written, entry.path().string()});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.written > b.written; });
    if (!candidates.empty())
        return Load(candidates.front().path.c_str());

    if (Create(kFirstProfileName) != 0)
        return -1;
    // The new profile is the only one there is; load it as any other.
    const std::string created = path_;
    const int result = Load(created.c_str());
    createdOpenAddProfile = 1;
    createdRemoveFirstProfile = 1;
    return result;
}

int PlayerFile::Load(const char* pathOrName)
{
    if (!pathOrName)
        return -1;
    SetUserFolderDefaults();
    const std::string userFolder = gConfig.GetUserPath(0);
    const std::string given = ToSystemPath(pathOrName);
    std::string newPath;
    if (strncasecmp(given.c_str(), userFolder.c_str(), userFolder.size()) == 0 && IsInsideFolder(given, userFolder)) {
        newPath = given;
    } else {
        const std::string folder = ProfileFolderName(pathOrName);
        if (folder.empty()) {
            TRACE(1, "Refused profile name for loading");
            return -1;
        }
        newPath = userFolder + folder + "/" + folder + ".PLR";
    }
    path_ = newPath;
    profileRead_ = false;
    backupBeforeSave_ = false;
    if (Read() != 0)
        return -1;
    // The identity provider names the player by the loaded profile.
    plat::content::SetIdentityUserName(GetProfileName());
    return 0;
}

int PlayerFile::ReadPlayerFileOnly()
{
    if (path_.empty())
        return -1;
    KovUtility::BlowFishFile file;
    if (!file.OpenRead(path_.c_str(), true)) {
        TRACE(1, "Cannot open the player file %s", path_.c_str());
        return -1;
    }
    // A path with escapes names the file by its decoded name; a decoded name that would
    // leave the user folder is not taken.
    std::vector<char> unescaped(path_.size() + 1);
    if (UnescapeFileName(path_.c_str(), unescaped.data(), unescaped.size()) &&
        std::strcmp(unescaped.data(), path_.c_str()) != 0 &&
        IsInsideFolder(unescaped.data(), gConfig.GetUserPath(0)) && !std::strstr(unescaped.data(), ".."))
        path_ = unescaped.data();

    ResetControlBindings(DevicePresetForAttachedControllers(), 0);
    // The password belongs to one profile: it never carries over from the one before.
    (*this)[pf::OnlinePassword].Set("");
    const int missing = fieldList_.ReadFile(&file);
    file.Close();
    LoadSecrets();
    profileRead_ = true;
    // A cut or older file leaves fields at the values they had; the player's file is the
    // only record of what was there, so it is kept before the first save replaces it.
    backupBeforeSave_ = missing > 0;
    if (missing > 0)
        TRACE(1, "The player file %s is missing %d of its %d fields, which keep their current values; it is kept as %s "
                 "before it is saved over",
              path_.c_str(), missing, CountValueLines(), BackupPath().c_str());
    return 0;
}

int PlayerFile::Read()
{
    if (ReadPlayerFileOnly() != 0)
        return -1;
    // An installed viewer named by the registry takes the place of the profile's path.
    RefreshViewerPath();
    // The music follows the profile's volume; a server node plays none.
    if (!PlrfileIsServerNode())
        Sound::SetMusicVolume((*this)[pf::MusicVolume].Get());
    // A profile never starts from another profile's career: one without "Career.blt" or
    // a season would otherwise take them over and write them into its own files.
    if (careerFolder_ != GetUserFolder()) {
        career.Reset();
        careerFolder_ = GetUserFolder();
    }
    PrepareSession();
    return 0;
}

void PlayerFile::PrepareSession()
{
    SelectControlSet();

    if ((*this)[pf::GearSelectButtonHold].Get() && (*this)[pf::OptionsNumControls].Get() < 39)
        (*this)[pf::OptionsNumControls].Set(39);

    SelectTrackByFileName();
    sessionVehicleCount = ComputeSessionVehicleCount();
    FieldServices::RebuildVehicleList();

    MergeSettingsDatabase();
    const std::string progressPath = GetProgressPath();
    if (!progressPath.empty())
        progress.Load(progressPath.c_str());
    else
        progress.Reset();
    SelectGameMode((*this)[pf::SettingsType].GetNumber());

    if (!PlrfileIsServerNode())
        CarClassManager::LoadUserFilters();

    const bool superPole = gGame.IsFeatureEnabled("SUPERPOLE");
    const bool forcedPitStop = gGame.IsFeatureEnabled("FORCEDPITSTOP");
    for (int mode = 0; mode < kGameModeCount; ++mode) {
        if (mode == kModeMultiplayer)
            continue;
        if (!superPole)
            Mode(pf::SuperPole, mode).Set(false);
        if (!forcedPitStop)
            Mode(pf::ForcePitStop, mode).Set(false);
    }

    career.ReadCareerFile(GetUserFolder());
    LoadLastSeason();
}

void PlayerFile::SelectTrackByFileName()
{
    const char* trackFile = (*this)[pf::TrackFile].Get();
    const int count = RaceSetup::GetTrackCount();
    const std::string wanted = ToSystemPath(trackFile);
    for (int i = 0; i < count; ++i) {
        const std::string candidate = ToSystemPath(RaceSetup::GetTrackPath(i));
        // The field holds the scene file as the game data names it; the list may hold it
        // with a folder in front.
        if (candidate.size() >= wanted.size() && !wanted.empty() &&
            strcasecmp(candidate.c_str() + candidate.size() - wanted.size(), wanted.c_str()) == 0) {
            RaceSetup::SetCurrentTrackIndex(i);
            return;
        }
    }
}

int PlayerFile::ComputeSessionVehicleCount() const
{
    if (GetGameMode() == kModeMultiplayer)
        return 0;
    int count = Mode(pf::Opponents, GetGameMode()).Get();
    // The player drives a car unless watching, serving or kept out by "noPlayer".
    if (noPlayer == 0 && !PlrfileIsServerNode())
        ++count;
    int limit = kDefaultMaxVehicles;
    char text[32];
    if (RaceSetup::GetSeasonRaceString(text, sizeof(text), "Max Vehicles", nullptr) == 0)
        limit = std::atoi(text);
    if (limit < 1)
        limit = 1;
    return std::clamp(count, 1, limit);
}

bool PlayerFile::MergeSettingsDatabase()
{
    if (!settingsDatabasePath_.empty())
        gGameDatabase.RemoveByTag(settingsDatabasePath_.c_str());
    const std::string path = gConfig.seasonDir + "Settings.DDB";
    settingsDatabasePath_ = path;
    return gGameDatabase.LoadFile(path.c_str(), nullptr);
}

bool PlayerFile::WriteChampionshipSeason()
{
    career.DropSeason();
    const char* name = (*this)[pf::ChampGDB].Get();
    if (!name[0] || !career.LoadOfficialChampionship(name) || !career.GetSeason())
        return false;
    career.GetSeason()->BuildSceneOrder();
    career.GetSeason()->ApplySettings();
    return true;
}

bool PlayerFile::LoadLastSeason()
{
    career.DropSeason();
    std::string path;
    const char* value = (*this)[pf::LastSeasonFile].Get();
    if (!value[0] || !ResolveSeasonFilePath(value, GetUserFolder(), path))
        return false;
    if (!career.LoadSeasonFile(path))
        return false;
    career.GetSeason()->BuildSceneOrder();
    career.GetSeason()->ApplySettings();
    return true;
}

int PlayerFile::SaveCareer(bool force)
{
    if (!force && (GetGameMode() == kModeArcade || (GetGameMode() == kModeMultiplayer && NetComm::GetArcadeFlag())))
        return 0;
    const std::string folder = GetUserFolder();
    // Without a profile there is no folder to write into (the career would land in the
    // working folder).
    if (path_.empty()) {
        TRACE(1, "No profile is loaded: the career was not saved");
        return -1;
    }
    int result = 0;
    const char* value = (*this)[pf::LastSeasonFile].Get();
    if (career.GetSeason() && value[0]) {
        std::string path;
        if (!ResolveSeasonFilePath(value, folder, path) || !career.WriteSeasonFile(path, folder)) {
            TRACE(1, "The season file %s was not saved", value);
            result = -1;
        }
    }
    if (!career.WriteCareerFile(folder + Career::kCareerFileName)) {
        TRACE(1, "The career file of %s was not saved", folder.c_str());
        result = -1;
    }
    return result;
}

void PlayerFile::UpdateSeasonAfterSession(bool raceCounted, const SlotResults& results)
{
    const int session = gGame.GetSessionType();
    const bool scoredSession = session == kSessionQualify || session == kSessionQualify2 ||
                               IsRaceSession(session);
    if (GetGameMode() == kModeChampionship && scoredSession && raceCounted)
        career.UpdateStandings(results);
}

void PlayerFile::RememberBeforeMultiplayer()
{
    (*this)[pf::PreviousGameDatabase] = (*this)[pf::GDB];
    (*this)[pf::PreviousVehicleFile] = (*this)[pf::VehicleFile];
}

void PlayerFile::RestoreAfterMultiplayer()
{
    if ((*this)[pf::PreviousGameDatabase].Get()[0])
        (*this)[pf::PreviousGameDatabase].Set("");
    if ((*this)[pf::PreviousVehicleFile].Get()[0]) {
        (*this)[pf::VehicleFile] = (*this)[pf::PreviousVehicleFile];
        (*this)[pf::PreviousVehicleFile].Set("");
    }
}

std::string PlayerFile::GetProgressPath() const
{
    const std::string folder = GetUserFolder();
    if (path_.empty() || folder.size() >= kMaxProgressFolderLength)
        return {};
    return folder + PlayerProgress::kFileName;
}

int PlayerFile::Create(const char* name)
{
    if (!name)
        return -1;
    const std::string folderName = ProfileFolderName(name);
    if (folderName.empty()) {
        TRACE(1, "Refused profile name for a new profile");
        return -1;
    }
    SetUserFolderDefaults();
    const std::string userFolder = gConfig.GetUserPath(0);
    const std::string folder = userFolder + folderName + "/";
    if (!IsInsideFolder(folder, userFolder)) {
        TRACE(1, "Refused profile folder %s outside the user folder", folder.c_str());
        return -1;
    }
    CreateDirectoryPath(folder);
    std::error_code ec;
    if (!fs::is_directory(fs::path(folder), ec)) {
        TRACE(1, "Cannot create the profile folder %s", folder.c_str());
        return -1;
    }
    path_ = folder + folderName + ".PLR";
    // A new profile has nothing on disk to protect, no online login and no career yet.
    profileRead_ = true;
    backupBeforeSave_ = false;
    career.Reset();
    careerFolder_ = GetUserFolder();
    (*this)[pf::OnlinePassword].Set("");

    ResetControlBindings(DevicePresetForAttachedControllers(), 0);

    // The new profile starts on what is selected now.
    const int trackIndex = RaceSetup::GetCurrentTrackIndex();
    if (RaceSetup::GetTrackCount() > 0 && trackIndex >= 0 && trackIndex < RaceSetup::GetTrackCount())
        RaceSetup::StoreTrackInPlayerFile(this);
    if (RaceSetup::GetVehicleCount() > 0) {
        if (const VehicleInfo* vehicle = RaceSetup::GetCurrentVehicle()) {
            (*this)[pf::VehicleFile].Set(vehicle->filePath.c_str());
            (*this)[pf::DriverName].Set(vehicle->driver[0]);
        }
    }

    CopyDataFile("GAMEDATA/carfilter_presets.caf", (folder + "carfilter.caf").c_str());
    CopyFileFromVfs((userFolder + "quickChatText.txt").c_str(), (folder + "quickChatText.txt").c_str(), false);

    ApplyBasicPresets(true);

    for (int i = 0; i < kQuickChatCount; ++i) {
        PFString& chat = QuickChat(i);
        chat.Set(Dictionary::Translate(chat.Get()));
    }
    return Save() == 0 ? 0 : -1;
}

int PlayerFile::Save()
{
    if (path_.empty())
        return -1;
    std::error_code ec;
    if (!profileRead_ && fs::exists(fs::path(path_), ec)) {
        // The profile on disk was never read: writing the values in memory over it would
        // replace the player's settings with defaults.
        TRACE(1, "Not saving over the unread player file %s", path_.c_str());
        return -1;
    }
    if (backupBeforeSave_ && !KeepFileAsRead())
        return -1;
    const std::string temporary = ReplaceExtension(path_, ".TMP");
    const bool trace = TraceSaves();
    if (trace)
        TRACE(2, "Attempting to save to %s", temporary.c_str());

    PFTextOutput text;
    text.text.reserve(96 * 1024);
    if (!fieldList_.WriteAll(&text, kBanner)) {
        TRACE(1, "Cannot format the player file %s", path_.c_str());
        return -1;
    }
    std::string error;
    int renameResult = -1;
    const bool written = ReplaceFileAtomically(path_, temporary, text.text, false, &error, &renameResult);
    if (trace)
        TRACE(2, "Retcode: %d for renaming to %s", renameResult, path_.c_str());
    if (!written) {
        TRACE(1, "Player file not saved, the previous one is kept: %s", error.c_str());
        return -1;
    }
    // The player file stays written when the career or the progress cannot be.
    const int careerResult = SaveCareer(false);
    const std::string progressPath = GetProgressPath();
    if (!progressPath.empty() && !progress.Save(progressPath.c_str()))
        TRACE(1, "The player file %s was saved, its progress was not", path_.c_str());
    if (careerResult != 0)
        TRACE(1, "The player file %s was saved, its career was not", path_.c_str());
    if (!SaveSecrets(&error)) {
        TRACE(1, "Online login not saved: %s", error.c_str());
        return -1;
    }
    return careerResult;
}

std::string PlayerFile::BackupPath() const { return path_ + ".bak"; }

int PlayerFile::CountValueLines() const
{
    return fieldList_.CountValueLines();
}

bool PlayerFile::KeepFileAsRead()
{
    const std::string backup = BackupPath();
    std::error_code ec;
    // The first copy is the one made before anything was saved over the file; a later
    // short read must not replace it with a file that already lost fields.
    if (fs::exists(fs::symlink_status(fs::path(backup), ec)) || !fs::exists(fs::path(path_), ec)) {
        backupBeforeSave_ = false;
        return true;
    }
    if (!fs::copy_file(fs::path(path_), fs::path(backup), fs::copy_options::none, ec)) {
        TRACE(1, "Player file not saved, the previous one is kept: it could not be copied to %s: %s", backup.c_str(),
              ec.message().c_str());
        // A copy cut short is no record of the file; one that another hand made is left.
        if (ec != std::errc::file_exists)
            fs::remove(fs::path(backup), ec);
        return false;
    }
    backupBeforeSave_ = false;
    return true;
}

// ---- The online password ----

std::string PlayerFile::GetSecretsPath() const { return GetUserFolder() + kSecretsFileName; }

bool PlayerFile::LoadSecrets()
{
    const std::string path = GetSecretsPath();
    std::string password;
    std::string error;
    // A link is not followed: the password is read only from the profile's own file.
    const plat::SmallFileRead read =
        plat::ReadSmallFile(path, kMaxSecretsFileSize - 1, &password, &error, plat::SmallFileLinks::kRefuse);
    refusedSecretsPath_.clear();
    if (read == plat::SmallFileRead::kRefused) {
        refusedSecretsPath_ = path;
        TRACE(1, "Not reading the online password: %s", error.c_str());
    }
    if (read != plat::SmallFileRead::kRead)
        return false;
    // The field's text ends at the first zero byte, as it always has.
    (*this)[pf::OnlinePassword].Set(password.c_str());
    return true;
}

bool PlayerFile::SaveSecrets(std::string* error) const
{
    const std::string path = GetSecretsPath();
    const char* password = (*this)[pf::OnlinePassword].Get();
    if (*password == '\0' && path == refusedSecretsPath_)
        return true;
    if (*password == '\0') {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            *error = "cannot remove " + path + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    int renameResult = -1;
    return ReplaceFileAtomically(path, path + ".tmp", password, true, error, &renameResult);
}

// ---- The data viewer ----

bool PlayerFile::StartDataViewer(const char* telemetryFile)
{
    const std::string program = ToSystemPath((*this)[pf::DataAcquisitionEXE].Get());
    if (program.empty() || ::access(program.c_str(), X_OK) != 0)
        return false;
    // A bare name is the file checked above, not a program looked up in PATH.
    std::vector<std::string> arguments{program.find('/') == std::string::npos ? "./" + program : program};
    if (telemetryFile && std::strlen(telemetryFile) >= 2)
        arguments.emplace_back(telemetryFile);
    // The viewer outlives this call and is reaped when it ends.
    plat::Process* viewer = plat::StartProcess(arguments);
    if (!viewer)
        return false;
    plat::CloseProcess(viewer);
    return true;
}

bool PlayerFile::RefreshViewerPath()
{
    std::string folder;
    if (!plat::ReadRegistryValue(gConfig.GetUserDir() + kRegistryFileName, "SOFTWARE\\MoTeC\\i2\\1.0", "InstallDir",
                                 folder))
        return false;
    char path[256];
    std::snprintf(path, sizeof path, "%sMoTeC.exe", folder.c_str());
    (*this)[pf::DataAcquisitionEXE].Set(path);
    return true;
}

// ---- Queries ----

std::string PlayerFile::GetUserFolder() const
{
    const size_t slash = path_.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
}

int PlayerFile::GetUserFolder(char* buffer, size_t size) const
{
    if (!buffer || size == 0)
        return -1;
    CopyText(GetUserFolder(), buffer, size);
    return 0;
}

std::string PlayerFile::GetProfileName() const
{
    std::string name = GetFileNamePart(path_.c_str());
    if (const char* extension = FindTextNoCase(name.c_str(), ".PLR"))
        name.resize(static_cast<size_t>(extension - name.c_str()));
    return name;
}

int PlayerFile::GetProfileName(char* buffer, size_t size) const
{
    if (!buffer || size == 0)
        return -1;
    CopyText(GetProfileName(), buffer, size);
    return 0;
}

void PlayerFile::GetVehicleFile(char* buffer, size_t size) const
{
    CopyText((*this)[pf::VehicleFile].Get(), buffer, size);
}

void PlayerFile::GetVehicleFileName(char* buffer, size_t size) const
{
    CopyText(GetFileNamePart((*this)[pf::VehicleFile].Get()), buffer, size);
}

void PlayerFile::GetGameFilter(int mode, char* buffer, size_t size) const
{
    if (!buffer || size == 0)
        return;
    const char* allowed = Mode(pf::AllowedVehicles, mode).Get();
    CopyText(allowed, buffer, size);
    const char* gameFilter = gGameDatabase.GetValue("Game Filter");
    if (gameFilter && std::strlen(allowed) + std::strlen(gameFilter) + 1 < size) {
        std::strcat(buffer, " ");
        std::strcat(buffer, gameFilter);
    }
}

int32_t PlayerFile::GetInactiveSleepTime() const
{
    if (NetComm::IsServerNode())
        return -1;
    if (NetComm::IsHost())
        return 0;
    return (*this)[pf::InactiveSleepTime].Get();
}

} // namespace tarn
