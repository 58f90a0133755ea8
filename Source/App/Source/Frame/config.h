#pragma once
// "Config.ini": the program's folder layout, its display and system values and its
// install paths, and the user folder with the paths below it that every subsystem
// writes to.
//
// Folder values keep the game's own form in memory ("UserData\\Log\\": backslashes,
// relative to the content or the user folder), as the file holds them and as other
// game data names files. They become paths of this system (ToSystemPath) only where a
// path is built; the user folder and GetUserPath's results are system paths.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

class Config {
public:
    static constexpr int kUserPathCount = 6;
    // The longest "Config.ini" line the reader takes, without its line end. A longer
    // line is skipped whole: its cut-off rest must not be read as a line of its own.
    static constexpr int kMaxLineLength = 511;
    // The largest "Config.ini" the reader takes; the program writes under 2 KiB, and a
    // larger file is refused (and kept) rather than read into memory.
    static constexpr size_t kMaxFileBytes = 1024 * 1024;
    // The user folder's record of the install folder it belongs to.
    static constexpr const char* kInstallRecordName = "GameInstallDir.ini";

    // Reads "Config.ini" (the given name or the configured one) from the user folder;
    // true on success. When the file does not exist, or with force, a file with the
    // built-in values is written first and then read. False when that file cannot be
    // written or read back, or when something stands at the name that cannot be read
    // (not a regular file, larger than kMaxFileBytes, no access): it is then kept, and
    // WriteConfigIni leaves it alone too.
    bool ReadConfigIni(const char* fileName, bool force);
    // Replaces the file in the user folder whole with every value (through a link, the
    // file it names); false, with the old file kept, when any step fails.
    bool WriteConfigIni(const char* fileName);
    // Removes from the user folder the temporary files that a save of the configured file
    // left when its program was killed before the rename: "<fileName>.<pid>.tmp" of a
    // process that is no longer running. Nothing else is touched: no other name, nothing
    // below the user folder, nothing of a running process. Call it holding the user
    // folder's instance lock, before the file is read. The number of files removed.
    int RemoveStaleSaveFiles();
    // The user folder, ending in '/', created on disk:
    // - VORANTE_USER_DIR when set: that folder itself;
    // - else $XDG_DATA_HOME/Vorante/ (~/.local/share/Vorante/ without it) for the first
    //   install folder of the program, and "Vorante Install N/" beside it for the N-th.
    //   Each folder's "GameInstallDir.ini" names the install folder it belongs to;
    // - "./" when there is no home folder at all.
    const std::string& GetUserDir();
    // Moves the install folder's user data into the user folder when GetUserDir made
    // that folder this run (it wrote a new "GameInstallDir.ini"); false when there is
    // nothing to do. Nothing is ever overwritten or lost: a file that cannot be moved,
    // or that the user folder already holds, stays where it is and is reported (trace
    // and standard error).
    bool CreateUserFolders();
    // The user folder followed by the folder of the index (0..5, see userPaths),
    // created on disk, as a system path. An index outside 0..5 gives the user folder.
    std::string GetUserPath(int index);
    // With INSTALLFROM set: path := INSTALLFROM followed by the old path, true. False
    // (path unchanged) when INSTALLFROM is empty.
    bool PrefixInstallFromFolder(std::string& path) const;
    // The game data folder: the install folder followed by the season folder, without a
    // trailing backslash.
    std::string GetGameDataFolder() const;
    int GetGridSize() const { return gridSize; }
    // True when GetUserDir wrote a new "GameInstallDir.ini" in this run.
    bool IsUserFolderCreated() const { return userFolderCreated_; }
    void Reset() { *this = Config{}; }

    // "config=" on the command line picks another file in the user folder.
    std::string fileName = "Config.ini";

    // Component folders ("[COMPONENTS]", "[INSTALL]").
    std::string seasonDir = "GameData\\";
    std::string championshipOfficialDir = "Championships\\Official\\";
    std::string championshipCustomDir = "Championships\\Custom\\";
    std::string soundDir = "GameData\\Sounds\\";
    std::string vehicleSound = "GameData\\Sounds\\";
    std::string optionsAnim = "UIData\\Movies\\";
    std::string optionsFlags = "UIData\\Icons\\";
    std::string optionsSounds = "GameData\\Sounds\\";
    std::string optionsDir = "UIData\\";
    std::string driverDuelDir = "GameData\\DriverDuel\\";
    std::string drivingSchoolDir = "GameData\\DrivingSchool\\";
    std::string movieDir = "MovieFiles\\";
    std::string tracksDir = "Locations\\";
    std::string pitsDir = "Scripts\\";
    std::string vehiclesDir = "Teams\\";
    std::string driversDir = "GameData\\Talent\\";
    std::string musicDir = "Music\\";
    std::string installFrom;
    std::string installTo;
    std::string cameraEditorResourceDir = "DevFiles\\CamEd\\";

    // Folders below the user folder, by GetUserPath index: SAVEDIR, REPLAYDIR,
    // TIMEATTACKDIR, the user folder itself, LOGDIR, and the music folder (no key).
    std::string userPaths[kUserPathCount] = {"UserData\\", "ReplayData\\", "TimeAttack\\", "",
                                             "UserData\\Log\\", "UserData\\Music\\"};

    // "MENUSKIN" of the file; "skin=" of the command line, which wins and is not saved.
    std::string menuSkinFromFile;
    std::string menuSkinFromCommandLine;

    // Display and system values.
    std::string videoGuid;
    int videoDriver = 0;
    int videoMode = 0;
    int videoRefresh = 0;
    int gridSize = 50; // 0..104
    int cpuRating = 1;
    int systemRam = 0;
    int videoRam = 0;
    bool windowedMode = false;
    bool runBenchmarks = true;
    bool vsync = false;
    // The most frames a second the game draws ("MAXFPS"), and the most the menus draw
    // ("MENUMAXFPS"); 0 for no limit, kMostFrameRateLimit at most. Without a vertical
    // blank to wait for, a menu page would otherwise be drawn as fast as the processor
    // goes; the race runs free unless the player limits it.
    int maxFps = 0;
    int menuMaxFps = 60;
    static constexpr int kMostFrameRateLimit = 1000;
    // The limit of a menu frame (a page shown, over a running session too) or of a race
    // frame: the lower of the two that apply; 0 when none does.
    int FrameRateLimit(bool menuFrame) const;
    // Developer option "PROFILECODEUNLOCK": a profile whose folder name holds the
    // progress's profile code shows full progress. Off unless the file turns it on.
    bool profileCodeUnlock = false;
    // "PINMAINTHREAD": the main thread keeps the first processor of the program's set to
    // itself once the graphics driver has started its threads. Off unless the file turns
    // it on: the program's clocks are the system's monotonic clock, the same on every
    // processor, so nothing needs the pin, and a pinned main thread only takes a processor
    // from the driver's rasteriser and from other programs.
    bool pinMainThread = false;
    // "WHATSNEWURL": the web page the menus' "what's new" entry opens; empty opens nothing.
    std::string whatsNewUrl;
    int objDetail = 1;
    int texDetail = 1;
    int fsaa = 0;
    float version = -1.0f;
    int shaderLevel = 0;
    int languageIndex = 0; // 0..9 from the file

    // "[AUTOLAUNCH]" is handed to the auto-launch mode as it is read, and its mode name
    // and launch time are written from there.

    // The "[...]" sections of the file's text, into the values.
    void ReadText(std::string_view text);
    // The file's text for the current values.
    std::string Format() const;


private:
    std::string userDir_;
    bool userFolderCreated_ = false;
    bool unreadable_ = false; // the file at the name was refused by the last read
};

extern Config gConfig;

// Creates every folder along the path (game or system form); existing folders and
// failures are no error: the file operations that follow report what is missing.
void CreateDirectoryPath(const std::string& path);
// A path of the game's data (backslashes) as a path on this system.
std::string ToSystemPath(const std::string& gamePath);

} // namespace tarn
