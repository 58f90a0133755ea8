#include "Platform/System/Library.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace plat {

void* OpenLibrary(const std::string& absolutePath)
{
    if (absolutePath.empty() || absolutePath[0] != '/')
        return nullptr;
    return dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindLibrarySymbol(void* library, const char* name)
{
    return library && name ? dlsym(library, name) : nullptr;
}

void CloseLibrary(void* library)
{
    if (library)
        dlclose(library);
}

namespace {

// Why someone other than the user or root could change what lies there; empty when
// nobody could.
std::string WhyOthersCouldChange(const struct stat& info)
{
    if (info.st_uid != getuid() && info.st_uid != 0)
        return "it belongs to another user";
    if (S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX))
        return {};
    if (info.st_mode & S_IWOTH)
        return "others may write it";
    // The user's own group counts as others too: its other members may write it.
    if (info.st_mode & S_IWGRP)
        return "its group may write it";
    return {};
}

} // namespace

std::string WhyNotOwnCode(const std::string& path)
{
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return "it cannot be examined";
    const std::string real = resolved;
    free(resolved);
    struct stat info {};
    if (stat(real.c_str(), &info) != 0)
        return "it cannot be examined";
    if (std::string why = WhyOthersCouldChange(info); !why.empty())
        return why;
    // Whoever may change a folder on the way may put another file in this one's place.
    for (size_t slash = real.rfind('/'); slash != std::string::npos;
         slash = slash == 0 ? std::string::npos : real.rfind('/', slash - 1)) {
        const std::string folder = slash == 0 ? "/" : real.substr(0, slash);
        if (stat(folder.c_str(), &info) != 0)
            return "the folder " + folder + " on the way to it cannot be examined";
        if (std::string why = WhyOthersCouldChange(info); !why.empty())
            return "the folder " + folder + " on the way to it: " + why;
    }
    return {};
}

std::vector<std::string> ListRegularFiles(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir)) {
        struct stat info {};
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace plat
