#include "App/Source/Frame/frame_services.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/config.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// Reads one blank-free word after the switch into an 80-byte buffer, as the switch
// values are bounded; false when the switch is absent or has no value.
bool ReadWordAfter(const char* commandLine, const char* key, char (&word)[80])
{
    const char* at = std::strstr(commandLine, key);
    return at && std::sscanf(at + std::strlen(key), "%79s", word) == 1;
}

// The configuration file lives in the user folder: only a bare ".ini" file name may name
// it, and never one of the program's own records there, which settings text would
// overwrite at exit.
bool IsConfigFileName(const char* name)
{
    const size_t length = std::strlen(name);
    return length > 4 && !std::strchr(name, '/') && !std::strchr(name, '\\') && !std::strstr(name, "..") &&
           strcasecmp(name + length - 4, ".ini") == 0 && strcasecmp(name, Config::kInstallRecordName) != 0;
}

} // namespace

void ParseConfigCommandLine(const char* commandLine, int pass)
{
    if (!commandLine)
        return;
    char word[80];
    if (pass == 1) {
        if (ReadWordAfter(commandLine, "config=", word)) {
            if (IsConfigFileName(word))
                gConfig.fileName = word;
            else
                TRACE(1, "Ignoring config=%s: the configuration file must be a plain \".ini\" file name other than %s",
                      word, Config::kInstallRecordName);
        }
        return;
    }
    if (const char* lang = std::strstr(commandLine, "lang=")) {
        int index = 0;
        if (std::sscanf(lang + 5, "%i", &index) == 1) {
            if (index >= 0 && index <= 9)
                gConfig.languageIndex = index;
            else
                TRACE(1, "Ignoring lang=%d: languages are numbered 0 to 9", index);
        }
    }
    if (ReadWordAfter(commandLine, "skin=", word))
        gConfig.menuSkinFromCommandLine = word;
}

void PerfMan::Start(float, int) {}
void PerfMan::SetSuspended(bool) {}
void PerfMan::FrameStatistics() {}
void PerfMan::Stop() {}
void PerfMan::Exit() {}

void Banners::Load() {}
void Banners::Frame() {}
void Banners::Release() {}

namespace {
bool gAutoLaunchPlaying = false;
}

bool AutoLaunch::IsRunningQuickRaceOrReplay() { return gAutoLaunchPlaying; }
void AutoLaunch::SetRunningQuickRaceOrReplay(bool running) { gAutoLaunchPlaying = running; }

} // namespace tarn
