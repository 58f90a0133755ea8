#include "Platform/System/Library.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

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

std::string WhyNotOwnCode(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return "it cannot be examined";
    if (info.st_uid != getuid() && info.st_uid != 0)
        return "it belongs to another user";
    if (info.st_mode & S_IWOTH)
        return "others may write it";
    if ((info.st_mode & S_IWGRP) && info.st_gid != getgid())
        return "another group may write it";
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
