#pragma once
// The setup folders of the current car as the garage pages browse them: the car's setup
// folder (shown as "Common") with one level of named subfolders, the subfolder that is
// open, and the setup files of the open folder. A change counter grows every time the
// contents are read again, so that the lists showing them know when to refill.
//
// Names are the folders' and files' own (files with their extension); paths are relative
// to the car's setup folder and end with a backslash, "" being the car's folder itself.
#include <string>
#include <vector>

namespace tarn {

class SetupFolderList {
public:
    static constexpr const char* kShippedRoot = "UserData\\CarSetups\\";

    static SetupFolderList& Instance();

    // The car's setup folder (a path of this system or of the game's form); reads it.
    void SetRoot(const std::string& folder);
    const std::string& GetRoot() const { return root_; }

    // The car's setup folder, without a trailing separator: the folder whose subfolders
    // are listed.
    std::string GetCurrentPath() const;
    // The open folder relative to the car's folder: "" or "Name\".
    const std::string& GetSelectedPath() const { return selected_; }
    bool IsAtRoot() const { return selected_.empty(); }
    void GoUp();
    void SelectRoot();
    // The garage's two roots of track folders: with shipped true the content's
    // "UserData\\CarSetups\\", otherwise the user folder's save folder + "CarSetups\\".
    // The open folder becomes the root, which is read.
    void SelectRoot(bool shipped);
    // Opens the named subfolder of the car's folder (a name with a separator or "..",
    // which would lead elsewhere, opens nothing) and reads again.
    void OpenSubfolder(const char* name);
    // Reads the subfolders and the open folder's setup files again.
    void Reread();
    void Rescan() { Reread(); }
    // Back to the state at program start.
    void Reset();

    int GetFolderCount() const { return static_cast<int>(folders_.size()); }
    const char* GetFolderName(int i) const;
    int GetFileCount() const { return static_cast<int>(files_.size()); }
    const char* GetFileName(int i) const;
    int GetChangeCounter() const { return changes_; }

private:
    std::string root_;
    std::string selected_;
    std::vector<std::string> folders_;
    std::vector<std::string> files_;
    int changes_ = 0;
};

} // namespace tarn
