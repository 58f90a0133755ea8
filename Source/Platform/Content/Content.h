#pragma once
// The content provider: the game's read-only content lives in a local folder, the
// install folder or the folder named by VORANTE_CONTENT_DIR. Start-up, mount and
// shut-down calls each report success and, on failure, an error text for the message
// box that the caller shows.
#include <cstdint>
#include <string>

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

// Makes the next call of one kind fail with the given text, so that the callers' error
// paths can be exercised. Cleared when used and by Reset.
enum class Call { Startup, Mount, Unmount, Cleanup };
void InjectFailure(Call call, const std::string& text);

// Back to the state at program start (nothing started or mounted, no failure injected).
void Reset();

} // namespace plat::content
