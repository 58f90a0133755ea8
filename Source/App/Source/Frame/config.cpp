#include "App/Source/Frame/config.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "Framework/Trace.h"

namespace tarn {

Config gConfig;

std::string ToSystemPath(const std::string& gamePath)
{
    std::string path = gamePath;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

void CreateDirectoryPath(const std::string& path)
{
    std::error_code ec;
    std::filesystem::create_directories(ToSystemPath(path), ec);
}

bool Config::ReadConfigIni(const char* fileName, bool)
{
    const std::string path = GetUserDir() + (fileName ? fileName : this->fileName);
    // The file's sections are not read in this build: the built-in values stand.
    TRACE(2, "Using the built-in configuration instead of %s", path.c_str());
    return true;
}

bool Config::WriteConfigIni(const char* fileName)
{
    const std::string path = GetUserDir() + (fileName ? fileName : this->fileName);
    TRACE(2, "Configuration not written to %s", path.c_str());
    return false;
}

const std::string& Config::GetUserDir()
{
    if (!userDir_.empty())
        return userDir_;
    std::string dir;
    if (const char* env = std::getenv("VORANTE_USER_DIR"); env && *env) {
        dir = env;
    } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        dir = std::string(xdg) + "/Vorante";
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        dir = std::string(home) + "/.local/share/Vorante";
    } else {
        dir = ".";
    }
    if (dir.back() != '/')
        dir += '/';
    CreateDirectoryPath(dir);
    userDir_ = dir;
    return userDir_;
}

bool Config::CreateUserFolders()
{
    // The user folder is never inside the install folder here, so there is nothing of
    // an install to move.
    return false;
}

std::string Config::GetUserPath(int index)
{
    std::string path = GetUserDir();
    if (index >= 0 && index < kUserPathCount)
        path += ToSystemPath(userPaths[index]);
    CreateDirectoryPath(path);
    return path;
}

} // namespace tarn
