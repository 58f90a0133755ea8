#pragma once
// "Config.ini": the program's folder layout and display values, and the user folder
// with the paths below it that every subsystem writes to.
#include <string>

namespace tarn {

class Config {
public:
    static constexpr int kUserPathCount = 6;

    // Reads "Config.ini" from the user folder (the given name or the configured one);
    // true on success.
    bool ReadConfigIni(const char* fileName, bool force);
    bool WriteConfigIni(const char* fileName);
    // The user folder, ending in '/': VORANTE_USER_DIR when set, else
    // $XDG_DATA_HOME/Vorante/, else ~/.local/share/Vorante/.
    const std::string& GetUserDir();
    // Moves the install folder's user data into a user folder created in this run.
    bool CreateUserFolders();
    // The user folder followed by the folder of the index (0..5), created on disk.
    // An index outside 0..5 gives the user folder itself.
    std::string GetUserPath(int index);
    void Reset() { *this = Config{}; }

    std::string fileName = "Config.ini";
    std::string seasonDir = "GameData\\";
    std::string optionsDir = "UIData\\";
    std::string tracksDir = "Locations\\";
    std::string vehiclesDir = "Teams\\";
    std::string menuSkinFromFile;
    std::string menuSkinFromCommandLine;
    std::string userPaths[kUserPathCount] = {"UserData\\", "ReplayData\\", "TimeAttack\\", "",
                                             "UserData\\Log\\", "UserData\\Music\\"};
    int videoDriver = 0;
    bool windowedMode = true;
    int languageIndex = 0;

private:
    std::string userDir_;
};

extern Config gConfig;

// Creates every folder along the path; existing folders are no error.
void CreateDirectoryPath(const std::string& path);
// A path of the game's data (backslashes, any case) as a path on this system.
std::string ToSystemPath(const std::string& gamePath);

} // namespace tarn
