#pragma once
// The engine's file locator: every asset is named by a bare or partial file name (a mesh
// in a scene file, a texture in a material, an archive named by a manager), and the
// locator says where such a file is by trying the name against ordered lists of folders.
//
// Two lists of folders: the scene search paths, searched by every look-up and emptied
// after each load that asks for it, and the general search paths, searched only when the
// caller asks and kept until removed one by one. Folders are stored normalised (see
// NormalizePath). A name prefix, while set, makes every name that is not a mesh (".ymk")
// be tried first with the prefix in front of its file name, so that a car's own textures
// win over the shared ones.
//
// The locator also holds references to the MAS archives opened for the current load and
// for the rest of the run; the archives themselves live in the archive registry
// (cubeMasArchive.h).
//
// Whether a file exists is asked of the file access layer (VfsFileExists), which keeps
// its own listing cache; the locator keeps none. A loader thread may look files up while
// the main thread changes the lists, so every access to the lists and the prefix is
// locked; the lock is held across nothing but existence tests.
#include <string>
#include <vector>

#include "Framework/Lock.h"

namespace tarn {

class cubeMasArchive;
class MasArchiveRecord;

class cubeFileLocator {
public:
    // The look-up's buffers, with terminator: a name, a prefix plus name and a folder plus
    // name that do not fit are not found.
    static constexpr int kPathSize = 260;

    cubeFileLocator();
    cubeFileLocator(const cubeFileLocator&) = delete;
    cubeFileLocator& operator=(const cubeFileLocator&) = delete;

    // The stored form of a folder: "" for an empty path; otherwise backslashes only, no
    // doubled backslash, one backslash at the end, ".." folded into the folder before it,
    // and relative folders upper-cased behind ".\". A drive path ("C:...") is upper-cased
    // too; a folder that begins with "/" or "\" is a path of this system and keeps its
    // case. At most the first 767 characters of path are used.
    static std::string NormalizePath(const char* path);
    // Whether a name that a data file gives stays inside the game's folders: not absolute
    // (a drive, a leading "\" or "/") and without ".." once normalised.
    static bool IsContainedName(const char* name);

    // Appends the normalised folder to the scene list (toScene nonzero) or the general
    // list. Duplicates are kept; an empty path is stored empty (it tries the bare name).
    void AddSearchPath(const char* path, int toScene);
    // Removes the first entry of the chosen list equal to the normalised path; later
    // duplicates stay. An empty path does nothing.
    void RemoveSearchPath(const char* path, int fromScene);
    // A null text clears the prefix.
    void SetNamePrefix(const char* text);

    // True when a file was found. fullPath (kPathSize bytes) receives the folder plus the
    // name as tried, foundName (kPathSize bytes) the name as tried, without folder (with
    // the prefix when the prefixed name matched); either may be null. When nothing is
    // found neither changes. Order: the name's own folder, then each scene folder, then,
    // when searchGeneral is nonzero, each general folder; with a prefix, all of them with
    // the prefixed name before any of them with the plain name.
    bool Locate(int searchGeneral, const char* name, char* fullPath, char* foundName);

    // Empties the scene search paths and the scene archive references; the archives stay
    // registered.
    void ClearSceneEntries();

    // Locates the archive, reads it unless its found name is registered already, and
    // appends a reference to the scene (toScene nonzero) or general archive list. The
    // handle is the archive itself; every open is matched by one RemoveArchive.
    bool OpenArchive(cubeMasArchive** handleOut, const char* name, int toScene, int searchGeneral);
    // Removes the first reference to the archive from the chosen list; no match, no effect.
    void RemoveArchive(cubeMasArchive* handle, int fromScene);

    // Copies of the state, for inspection.
    std::vector<std::string> GetSearchPaths(int scene) const;
    std::string GetNamePrefix() const;
    // How many references to the archive the chosen list holds.
    int CountArchiveReferences(const cubeMasArchive* handle, int scene) const;

    // Empties both lists, both archive lists and the prefix.
    void Reset();

private:
    std::vector<std::string> scenePaths_;
    std::vector<std::string> generalPaths_;
    std::vector<MasArchiveRecord*> sceneArchives_;
    std::vector<MasArchiveRecord*> generalArchives_;
    std::string namePrefix_;
    mutable Lock lock_;
};

// The engine's one locator.
cubeFileLocator& GetFileLocator();

} // namespace tarn
