// The file locator: folder normalisation, the search lists, the name prefix and the
// look-up itself. The archive side of the locator is in cubeMasArchive.cpp.
#include "Engine/cubeFileLocator.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "Engine/cubeErrorTrack.h"
#include "Framework/StringUtil.h"
#include "Framework/Vfs.h"

namespace tarn {

namespace {

// Longest folder text that normalisation looks at.
constexpr size_t kNormalizeLimit = 767;

// The mesh extension: meshes are shared between cars, so the prefix never applies to them.
constexpr char kMeshExtension[] = ".ymk";

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Builds folder + name in the candidate buffer and asks whether it is a file. A candidate
// that does not fit the buffer is not a file the look-up can name.
bool TryCandidate(const char* folder, size_t folderLength, const char* name, size_t nameLength,
                  char (&candidate)[cubeFileLocator::kPathSize])
{
    if (folderLength + nameLength >= static_cast<size_t>(cubeFileLocator::kPathSize))
        return false;
    std::memcpy(candidate, folder, folderLength);
    std::memcpy(candidate + folderLength, name, nameLength);
    candidate[folderLength + nameLength] = '\0';
    return VfsFileExists(candidate);
}

bool TryFolders(const std::vector<std::string>& folders, const char* name, size_t nameLength,
                char (&candidate)[cubeFileLocator::kPathSize])
{
    for (const std::string& folder : folders)
        if (TryCandidate(folder.data(), folder.size(), name, nameLength, candidate))
            return true;
    return false;
}

std::vector<std::string>& ChosenList(std::vector<std::string>& scene, std::vector<std::string>& general, int chooseScene)
{
    return chooseScene ? scene : general;
}

} // namespace

cubeFileLocator& GetFileLocator()
{
    static cubeFileLocator locator;
    return locator;
}

cubeFileLocator::cubeFileLocator() { cubeErrorTrack::ClearError(); }

std::string cubeFileLocator::NormalizePath(const char* path)
{
    if (!path || !*path)
        return std::string();
    std::string text(path, strnlen(path, kNormalizeLimit));

    // Game data names folders without regard to case, so relative folders are compared in
    // upper case; a folder of this system (leading "/" or "\") must keep its case.
    const bool systemFolder = IsSeparator(text[0]);
    for (char& c : text) {
        if (c == '/')
            c = '\\';
        else if (!systemFolder)
            c = AsciiUpper(c);
    }

    text.erase(std::unique(text.begin(), text.end(), [](char a, char b) { return a == '\\' && b == '\\'; }),
               text.end());
    if (text.back() != '\\')
        text += '\\';
    const bool drivePath = text.size() > 1 && text[1] == ':';
    if (!systemFolder && !drivePath && text.compare(0, 2, ".\\") != 0)
        text.insert(0, ".\\");

    // Each "\..\" takes the folder before it away. A ".." with no folder before it
    // (".\..\DATA\") stays where it is, and so does everything after it.
    for (size_t up = text.find("\\..\\"); up != std::string::npos; up = text.find("\\..\\")) {
        const size_t before = up == 0 ? std::string::npos : text.rfind('\\', up - 1);
        if (before == std::string::npos)
            break;
        text.erase(before, up + 3 - before);
    }
    return text;
}

bool cubeFileLocator::IsContainedName(const char* name)
{
    if (!name)
        return false;
    if (name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':'))
        return false;
    return NormalizePath(name).find("..") == std::string::npos;
}

void cubeFileLocator::AddSearchPath(const char* path, int toScene)
{
    std::string folder = NormalizePath(path);
    AutoLocker locker(lock_);
    ChosenList(scenePaths_, generalPaths_, toScene).push_back(std::move(folder));
}

void cubeFileLocator::RemoveSearchPath(const char* path, int fromScene)
{
    if (!path || !*path)
        return;
    const std::string folder = NormalizePath(path);
    AutoLocker locker(lock_);
    std::vector<std::string>& list = ChosenList(scenePaths_, generalPaths_, fromScene);
    const auto found = std::find(list.begin(), list.end(), folder);
    if (found != list.end())
        list.erase(found);
}

void cubeFileLocator::SetNamePrefix(const char* text)
{
    AutoLocker locker(lock_);
    namePrefix_ = text ? text : "";
}

bool cubeFileLocator::Locate(int searchGeneral, const char* name, char* fullPath, char* foundName)
{
    if (!name)
        return false;
    const size_t nameLength = strnlen(name, kPathSize);
    if (nameLength >= static_cast<size_t>(kPathSize))
        return false;

    const char* fileName = name;
    for (const char* c = name; *c; ++c)
        if (IsSeparator(*c))
            fileName = c + 1;
    const size_t folderLength = static_cast<size_t>(fileName - name);
    const size_t fileNameLength = nameLength - folderLength;

    // The last "." of the whole name; a leading "." does not count.
    const char* dot = nullptr;
    for (size_t i = nameLength; i-- > 1;)
        if (name[i] == '.') {
            dot = name + i;
            break;
        }

    // The prefixed name, when one is tried: prefix + file name.
    char prefixed[kPathSize];
    size_t prefixedLength = 0;
    bool tryPrefixed = false;
    {
        AutoLocker locker(lock_);
        if (dot && !namePrefix_.empty() && strcasecmp(dot, kMeshExtension) != 0 &&
            namePrefix_.size() + fileNameLength < static_cast<size_t>(kPathSize)) {
            std::memcpy(prefixed, namePrefix_.data(), namePrefix_.size());
            std::memcpy(prefixed + namePrefix_.size(), fileName, fileNameLength);
            prefixedLength = namePrefix_.size() + fileNameLength;
            prefixed[prefixedLength] = '\0';
            tryPrefixed = true;
        }
    }

    // Without a prefix both passes would try the same names, so one pass does.
    const struct {
        const char* name;
        size_t length;
    } passes[2] = {{prefixed, prefixedLength}, {fileName, fileNameLength}};
    char candidate[kPathSize];
    for (int pass = tryPrefixed ? 0 : 1; pass < 2; ++pass) {
        const char* tried = passes[pass].name;
        const size_t triedLength = passes[pass].length;
        bool found = TryCandidate(name, folderLength, tried, triedLength, candidate);
        if (!found) {
            AutoLocker locker(lock_);
            found = TryFolders(scenePaths_, tried, triedLength, candidate) ||
                    (searchGeneral && TryFolders(generalPaths_, tried, triedLength, candidate));
        }
        if (found) {
            if (fullPath)
                std::memcpy(fullPath, candidate, std::strlen(candidate) + 1);
            if (foundName) {
                std::memcpy(foundName, tried, triedLength);
                foundName[triedLength] = '\0';
            }
            return true;
        }
    }
    return false;
}

void cubeFileLocator::ClearSceneEntries()
{
    AutoLocker locker(lock_);
    scenePaths_.clear();
    sceneArchives_.clear();
}

std::vector<std::string> cubeFileLocator::GetSearchPaths(int scene) const
{
    AutoLocker locker(lock_);
    return scene ? scenePaths_ : generalPaths_;
}

std::string cubeFileLocator::GetNamePrefix() const
{
    AutoLocker locker(lock_);
    return namePrefix_;
}

void cubeFileLocator::Reset()
{
    AutoLocker locker(lock_);
    scenePaths_.clear();
    generalPaths_.clear();
    sceneArchives_.clear();
    generalArchives_.clear();
    namePrefix_.clear();
}

} // namespace tarn
