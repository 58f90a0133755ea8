#pragma once
// The garage's buttons: into and out of the garage, loading, saving, deleting and
// favouring car setups, and the pages that exchange setups and time-trial laps with an
// online service. The setup lists are the unique list gizmos of the garage pages; the
// buttons act on their selected rows and refresh them.
//
// Where a class takes a kind, 0 is the local page's button and 1 the online page's.
#include <cstdint>
#include <string>

#include "App/Source/Menu/O_MultiLineButton.h"

namespace tarn {

struct GhostInfo;

// The online setup exchange as this program has it: no service stands behind it, so it
// answers at once without a transfer. Uploads and deletions report success, no remote
// file exists, downloads and lap records go nowhere and the service's folder is the
// local one.
struct SetupExchange {
    static bool ExistsRemotely(const char*) { return false; }
    static int Upload(const char* /*userId*/, const char* /*notes*/, const char* /*path*/) { return 0; }
    static int DeleteRemotely(const char* /*userId*/, const char* /*path*/) { return 0; }
    static void Download(const char*) {}
    static void SubmitLapRecord(const GhostInfo&) {}
    static const char* GetFolderSuffix() { return ""; }
};

// The local time-trial file of that name: the time-trial folder (the service's folder
// when online) and name. Empty when name is longer than kMaxTimeTrialName or the path
// longer than kMaxGaragePath.
std::string TimeTrialPath(const char* name, bool online);
inline constexpr size_t kMaxTimeTrialName = 127;

// The list gizmos of the garage pages, by their unique ids.
namespace garagelists {
inline constexpr int32_t kSetups = 51;
inline constexpr int32_t kRemoteSetups = 56;
inline constexpr int32_t kLocalSetupsOnline = 58;
inline constexpr int32_t kRemoteLaps = 61;
inline constexpr int32_t kLocalLaps = 62;
} // namespace garagelists

// The garage is entered from the monitor, where the race waits with its game clock
// stopped: a page fade there would never run its course, so the garage's buttons change
// pages at once.
class Options_ButtonGarageEnter : public Options_MultiLineButton {
public:
    Options_ButtonGarageEnter() : Options_MultiLineButton(false) {}
    // A networked player whose own record is not ready to drive (state 3) stays out.
    void OnPageEnter() override;
};

class Options_ButtonGarageExit : public Options_MultiLineButton {
public:
    Options_ButtonGarageExit() : Options_MultiLineButton(false) {}
    int OnReleaseHook() override;
};

// Common base of the kinded garage buttons.
class Options_GarageKindButton : public Options_MultiLineButton {
public:
    explicit Options_GarageKindButton(int32_t kind) : Options_MultiLineButton(false), kind(kind) {}
    int32_t GetKind() const { return kind; }
    // The drag type of setup files; the load, delete and favourite buttons take no other.
    static bool IsSetupDrop(const char* type);

protected:
    int32_t kind;
};

class Options_ButtonGarageLoadDefault : public Options_GarageKindButton {
public:
    explicit Options_ButtonGarageLoadDefault(int32_t kind) : Options_GarageKindButton(kind) {}
    int OnReleaseHook() override;
};

class Options_ButtonGarageLoadSetup : public Options_GarageKindButton {
public:
    explicit Options_ButtonGarageLoadSetup(int32_t kind) : Options_GarageKindButton(kind) {}
    int OnReleaseHook() override;
    int OnUpdateHook() override;
    bool CanAcceptDrop(const char* type) override { return IsSetupDrop(type); }
    bool AcceptDrop(const char* type, const void* data, int size) override;
};

class Options_ButtonGarageSaveSetup : public Options_GarageKindButton {
public:
    explicit Options_ButtonGarageSaveSetup(int32_t kind) : Options_GarageKindButton(kind) {}
    int OnReleaseHook() override;
    // Disabled while no setup name is typed.
    int OnUpdateHook() override;
    // Where the typed setup name is saved: the current track's folder in the current
    // setup folder. Empty without a usable name.
    static std::string SavePath(bool online);
    // Writes the setup there, takes it as the current setup file and shows it in the
    // lists; 0, or -1 when it could not be written.
    static int SaveTo(const std::string& path);
};

// Kind 0 confirms overwriting a setup; kind 1 uploads the chosen local setup.
class Options_ButtonGarageSaveSetupConfirm : public Options_GarageKindButton {
public:
    explicit Options_ButtonGarageSaveSetupConfirm(int32_t kind) : Options_GarageKindButton(kind) {}
    int OnReleaseHook() override;
};

class Options_ButtonToGarageDeleteSetup : public Options_GarageKindButton {
public:
    explicit Options_ButtonToGarageDeleteSetup(int32_t kind) : Options_GarageKindButton(kind) {}
    int OnReleaseHook() override;
    int OnUpdateHook() override;
    bool CanAcceptDrop(const char* type) override { return IsSetupDrop(type); }
    bool AcceptDrop(const char* type, const void* data, int size) override;
};

class Options_ButtonGarageDeleteSetup : public Options_GarageKindButton {
public:
    explicit Options_ButtonGarageDeleteSetup(int32_t kind) : Options_GarageKindButton(kind) {}
    int OnReleaseHook() override;
    int OnUpdateHook() override;
};

// Makes the chosen setup the favourite of the car on this track, or no longer.
class Options_ButtonGarageSetSetupAsDefault : public Options_GarageKindButton {
public:
    static constexpr const char* kSetCaption = "SET AS FAVORITE";
    static constexpr const char* kUnsetCaption = "UNSET AS FAVORITE";

    explicit Options_ButtonGarageSetSetupAsDefault(int32_t kind) : Options_GarageKindButton(kind) {}
    int OnReleaseHook() override;
    int OnUpdateHook() override;
    bool CanAcceptDrop(const char* type) override { return IsSetupDrop(type); }
    bool AcceptDrop(const char* type, const void* data, int size) override;
    // Sets the setup file as favourite, or removes it when it is the favourite.
    static void Toggle(const std::string& path);

private:
    int32_t captionShown = -1; // 0 set, 1 unset
};

class Options_ButtonGarageOnlineExchange : public Options_MultiLineButton {
public:
    Options_ButtonGarageOnlineExchange() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
    int OnUpdateHook() override;
};

class Options_ButtonGarageOnlineUpload : public Options_MultiLineButton {
public:
    Options_ButtonGarageOnlineUpload() : Options_MultiLineButton(true) {}
    int OnUpdateHook() override;
};

class Options_ButtonGarageOnlineUploadSetup : public Options_MultiLineButton {
public:
    Options_ButtonGarageOnlineUploadSetup() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
};

class Options_ButtonGarageOnlineDownload : public Options_MultiLineButton {
public:
    Options_ButtonGarageOnlineDownload() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
    int OnUpdateHook() override;
};

class Options_ButtonGarageOnlineDownloadSetupConfirm : public Options_MultiLineButton {
public:
    Options_ButtonGarageOnlineDownloadSetupConfirm() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
};

// Has no behaviour of its own: its menu file's actions lead to the page.
class Options_ButtonTimeTrialOnlineExchange : public Options_MultiLineButton {
public:
    Options_ButtonTimeTrialOnlineExchange() : Options_MultiLineButton(true) {}
};

class Options_ButtonTimeTrialOnlineUpload : public Options_MultiLineButton {
public:
    Options_ButtonTimeTrialOnlineUpload() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
    int OnUpdateHook() override;
};

class Options_ButtonTimeTrialOnlineDownload : public Options_MultiLineButton {
public:
    Options_ButtonTimeTrialOnlineDownload() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
    int OnUpdateHook() override;
};

class Options_ButtonTimeTrialOnlineRate : public Options_MultiLineButton {
public:
    Options_ButtonTimeTrialOnlineRate() : Options_MultiLineButton(true) {}
    int OnUpdateHook() override;
};

// Entering its page acts like a click.
class Options_ButtonTimeTrialOnlineUploadSetup : public Options_MultiLineButton {
public:
    Options_ButtonTimeTrialOnlineUploadSetup() : Options_MultiLineButton(true) {}
    void OnPageEnter() override;
    int OnReleaseHook() override;
};

class Options_ButtonTimeTrialSaveSetupConfirm : public Options_GarageKindButton {
public:
    explicit Options_ButtonTimeTrialSaveSetupConfirm(int32_t kind = 1) : Options_GarageKindButton(kind) {}
    int OnReleaseHook() override;
};

class Options_ButtonToTimeTrialDeleteSetup : public Options_GarageKindButton {
public:
    explicit Options_ButtonToTimeTrialDeleteSetup(int32_t kind = 1) : Options_GarageKindButton(kind) {}
    int OnReleaseHook() override;
    int OnUpdateHook() override;
    bool CanAcceptDrop(const char* type) override { return IsSetupDrop(type); }
    // Deletes the local time-trial file of the dropped name.
    bool AcceptDrop(const char* type, const void* data, int size) override;
};

class Options_ButtonTimeTrialDeleteSetup : public Options_GarageKindButton {
public:
    explicit Options_ButtonTimeTrialDeleteSetup(int32_t kind = 1) : Options_GarageKindButton(kind) {}
    int OnReleaseHook() override;
    int OnUpdateHook() override;
};

} // namespace tarn
