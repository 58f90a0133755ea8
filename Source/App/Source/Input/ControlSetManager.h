#pragma once
// Every control set the program knows: the read-only sets shipped under
// "GameData/ControlSet/" and the player's own sets in the user's control-set folder.
// Look-ups compare names without regard to case and give the first set in list order.
#include "App/Source/Input/ControlSet.h"
#include "Framework/PtrList.h"

namespace tarn {

class ControlSetManager {
public:
    // The one manager, made on first use (with the user's control-set folder on disk).
    static ControlSetManager& Instance();
    // Deletes every set and the manager; the next Instance starts afresh.
    static void DestroyInstance();

    // Optionally clears, then loads the shipped sets and then the user's; the number of
    // sets in the list.
    int LoadAllFiles(bool clearFirst);
    // Every ".rcs" file in the folder and its subfolders becomes a set (null: the shipped
    // folder); the number of sets in the list.
    int LoadFolder(const char* folder);
    int CountFiles(const char* folder) const;
    int CountSets(bool writableOnly);
    ControlSet* FindByName(const char* name);
    ControlSet* FindByFFBDevice(const char* deviceName);
    // 1..3: the first controller port whose product name equals the name; 0 when none.
    static int PortOfDevice(const char* deviceName);
    static int PortOfFFBDevice(const ControlSet* set);
    // The set made for the controller in a port (1..3); null when none.
    ControlSet* FindForDevice(int port);
    ControlSet* FindForAttachedControllers();
    // A set with default values under that name, saved in the user's folder.
    ControlSet* CreateNew(const char* name);
    // A copy of the source under that name, saved in the user's folder.
    ControlSet* CreateCopy(const ControlSet* source, const char* name);
    // The source's settings into an existing writable set, which keeps its name and
    // file and is saved; false for a read-only target or when it cannot be written.
    bool CopyInto(ControlSet* target, const ControlSet& source);
    // The source's "<name> Custom" set, made as a copy the first time.
    ControlSet* GetCustomCopy(const ControlSet* source);
    // Saves every writable set; the number saved.
    int SaveAll();
    // Unlinks the set; deletes it when asked (otherwise the caller owns it from then on).
    bool Remove(ControlSet* set, bool deleteIt);
    // Removes and deletes the first set of that name; with deleteFile a writable set's
    // file inside the user's folder goes too.
    bool DeleteByName(const char* name, bool deleteFile);
    void Clear();
    // The first set of the list; null when none is loaded.
    ControlSet* GetFirst();
    // The sets in the list's order: index 0 .. count - 1; null outside.
    int GetSetCount() const { return sets_.GetCount(); }
    ControlSet* GetSetAt(int index) const { return sets_.GetAt(index); }
    // Remaps the given set (the player's current one) to the controllers attached now.
    void ReconcileDevices(ControlSet* current);

private:
    ControlSetManager() = default;

    PtrList<ControlSet> sets_;
};

} // namespace tarn
