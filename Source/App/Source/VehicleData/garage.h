#pragma once
// The garage: the current car setup the player works on, the file it came from, the
// player's working copy "tempGarage.svm" that the session loads, the setup files given
// to computer-driven cars, and the automatic setup choice per track, class and car kept
// in the player's ".gal" file.
//
// Setup paths are never cut to fit a field: a cut path names another file. A path that
// does not fit is not used at all, with a trace line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "Framework/PtrList.h"
#include "Framework/SmartString.h"

namespace tarn {

class Slot;
class VehicleInfo;

// One automatic setup choice of the ".gal" file.
struct AutoLoadEntry {
    static constexpr int32_t kSessionQualifying = 3;
    static constexpr int32_t kSessionOther = 6;

    KovUtility::SmartString track;   // a race id of the season-race database
    KovUtility::SmartString classes; // the vehicle entry's classes text; empty matches any
    KovUtility::SmartString vehicle; // the vehicle entry's description
    int32_t session = kSessionOther;
    KovUtility::SmartString file;    // the setup file
};

class Garage {
public:
    static constexpr const char* kWorkingCopyName = "tempGarage.svm";
    // The longest ".gal" path the profile may give.
    static constexpr size_t kMaxAutoLoadPathLength = 255;
    // The longest setup path a slot holds.
    static constexpr size_t kMaxSlotSetupPathLength = 259;
    static constexpr int kAllSlots = -1;

    // Built on first use.
    static Garage& Instance();
    // Back to the state at program start: no entries, no paths, an empty setup.
    void Reset();

    // Loads the setup file at path over the player's car definition into the current
    // setup. 1 when there is no player slot or vehicle entry, when the definition cannot
    // be read, or when the setup file cannot be read (the setup then stays as the
    // definition left it); 0 otherwise, with the setup unmodified. With takeName the
    // path becomes the current setup path and the file is copied to the working copy.
    int LoadSetup(const char* path, bool takeName);
    // Back to the definition's choices; no current setup file.
    void ResetSetup();
    // Writes the current setup to path (even when unmodified): 0, or 1 when it cannot be
    // written. With takeName the path becomes the current setup path.
    int SaveSetupAs(const char* path, bool takeName);
    // Writes the current setup, as the garage pages left it, to the working copy that the
    // player's car loads when it is restarted, keeping the modified mark as it was: 0, or
    // 1 when no car's definition has been read into the garage or the copy cannot be
    // written (the car then keeps the copy it had).
    int SaveWorkingCopy();

    // Reads the player's ".gal" file into the automatic entries (replacing them). A
    // missing file gives no entries; the entries count as loaded either way.
    void LoadAutoLoadEntries();
    // Reads a ".gal" file into the automatic entries (replacing them): 0, or -1 with no
    // entries when it cannot be opened.
    int ReadAutoLoadEntries(const char* path);
    // The path of the player's ".gal" file: the profile's file with its extension
    // replaced. False when there is no profile or the path would be longer than
    // kMaxAutoLoadPathLength.
    static bool GetAutoLoadFilePath(std::string& out);
    // The automatic choice of setup file for the player's car on the current track and
    // session into out: 0, or 1 with an empty text when no entry matches (or the file
    // does not fit out).
    int FindAutoLoadSetup(char* out, size_t size);
    // Removes every entry naming the file (any case); the automatic setup path too when
    // it names it.
    void RemoveAutoLoadEntries(const char* file);
    // Makes file the automatic setup of the player's car for the event (null: the
    // current race id). An entry of that event, car and class is updated with replace,
    // else kept with result 1; without one a new entry is appended. The automatic setup
    // path becomes file and the ".gal" file is written; 0.
    int SetAutoLoadEntry(const char* file, const char* event = nullptr, bool replace = true);
    // Writes every automatic entry to the player's ".gal" file: 0, or -1 when there is
    // no such file or it cannot be written.
    int SaveAutoLoadEntries();
    // Writes the entries to a ".gal" file at path: 0, or -1 when it cannot be written.
    int WriteAutoLoadEntries(const char* path);

    // Gives the slot at that vehicle-list position (kAllSlots: every active slot) its
    // setup file: computer-driven slots their computer setup, the player's slot the
    // working copy, filled from the automatic choice, which is then loaded.
    void AssignSlotSetups(int listPosition);
    // The same for the slot with that id.
    void AssignSlotSetupByKey(int slotId);
    // Gives the computer-driven slot at that vehicle-list position (kAllSlots: every
    // active one) its computer setup file.
    void AssignAISetups(int listPosition);
    // Forgets what the garage read for the last session, so that the next one reads the
    // (possibly other) profile's files afresh.
    void ResetSessionLists();

    // Fills the setup's three figure texts from the garage's record.
    void ComputeFigures();

    VehicleSetup& GetSetup() { return setup_; }
    VehicleParams& GetParams() { return params_; }
    // True while the setup holds the player's car definition (read when the session
    // loaded, or by a later load).
    bool IsSetupLoaded() const { return setupLoaded_ != 0; }
    const char* GetWorkingCopyPath() const { return workingCopyPath_.CStr(); }
    const char* GetCurrentSetupPath() const { return currentSetupPath_.CStr(); }
    // The current setup file's name without folder and extension ("" without one), and
    // the name shown for it, " - " without one, with "*" appended while the setup
    // differs from that file.
    std::string GetSetupFileName() const;
    std::string GetSetupName() const;
    const char* GetAutoLoadSetupPath() const { return autoLoadSetupPath_.CStr(); }
    bool AreEntriesLoaded() const { return entriesLoaded_ != 0; }
    PtrList<AutoLoadEntry>& GetEntries() { return entries_; }

private:
    Garage() = default;
    Garage(const Garage&) = delete;
    Garage& operator=(const Garage&) = delete;

    void RebuildWorkingCopyPath();
    void AssignPlayerSetup(Slot& slot);
    void AssignAISetup(Slot& slot, const char* defaultSetup);

    VehicleSetup setup_;
    VehicleParams params_;
    KovUtility::SmartString workingCopyPath_;
    KovUtility::SmartString currentSetupPath_;
    KovUtility::SmartString autoLoadSetupPath_;
    uint8_t entriesLoaded_ = 0;
    // Set while the setup holds a car's definition read by LoadSetup.
    uint8_t setupLoaded_ = 0;
    PtrList<AutoLoadEntry> entries_;
};

// Reads the quoted "Notes", "CreatedBy" and "Car" values of a setup file's header; the
// reading stops at the first "Car" line. Every given out is emptied first; a null out is
// not filled. False when the file cannot be opened.
bool ReadSetupHeader(const char* path, std::string* createdBy, std::string* car, std::string* notes);

} // namespace tarn
