#pragma once
// The content provider: the game's read-only content lives in a local folder, the
// install folder or the folder named by VORANTE_CONTENT_DIR. Start-up, mount and
// shut-down calls each report success and, on failure, an error text for the message
// box that the caller shows. The player's identity, the provider's second half, is in
// Identity.h.
#include <cstdint>
#include <string>
#include <vector>

namespace plat::content {

struct Error {
    std::string text;
};

// Folder of the game's content, ending in '/'. VORANTE_CONTENT_DIR when set, else the
// folder of the running program.
std::string GetContentDir();

bool Startup(uint32_t interfaceFlags, Error& error);
bool MountAppFilesystem(Error& error);   // fails when the content folder does not exist
void LogResourceLoadStarted(const char* depotName);
void LogResourceLoadFinished(const char* depotName);
bool UnmountAppFilesystem(Error& error); // fails when nothing is mounted
bool Cleanup(Error& error);              // fails when not started
bool IsStarted();
bool IsMounted();

// The launch profile's music: a text naming one music file (it holds ".mp3" or ".wav")
// or a folder of music files; empty when the profile names none. The local provider has
// no launch profiles, so it is empty unless set.
const std::string& GetLaunchProfileMusic();
void SetLaunchProfileMusic(const std::string& text);

// One application of the platform's application list: the game's expansions are the
// applications whose name holds "VORANTE_Exp_".
struct Application {
    int32_t id = 0;
    std::string name;
};

// Name of the application list in the content folder.
constexpr const char* kApplicationListName = "Expansions.txt";

// Reads the platform's application list: the optional file "Expansions.txt" in the
// content folder, one application per line, its product id and then its name:
//
//   # Expansions installed beside the game
//   7101 VORANTE_Exp_Nordring
//   7102 VORANTE_Exp_Classics
//
// The id is a decimal number from 1 to 2147483647; one or more blanks (spaces or tabs)
// separate it from the name, which is the rest of the line without surrounding blanks
// (and without a Windows line end). Blank lines and lines starting with '#' are skipped,
// and so is a line without a valid id or without a name. Applications come in file
// order. False, with the list empty, when there is no such file or it cannot be read:
// only a regular file of at most kMaxApplicationListBytes is read, without blocking on
// anything else; *error (when given) then says why, and is empty when there is no file.
constexpr size_t kMaxApplicationListBytes = 64 * 1024;
bool GetApplications(std::vector<Application>& applications, std::string* error = nullptr);

// Makes the next call of one kind fail with the given text, so that the callers' error
// paths can be exercised. Cleared when used and by Reset.
enum class Call { Startup, Mount, Unmount, Cleanup };
void InjectFailure(Call call, const std::string& text);

// Back to the state at program start (nothing started or mounted, no failure injected),
// the identity of Identity.h included.
void Reset();

} // namespace plat::content
