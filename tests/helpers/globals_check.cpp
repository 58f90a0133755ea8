// Checks, first thing in main and before anything resets them, that the program's
// globals are in their start state, whatever order the linker gave their construction.
// Prints each wrong state and exits 1; exits 0 when all hold.
#include <cstdio>
#include <cstring>
#include <string>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/frame_services.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Sound/beepMiles.h"
#include "Framework/Dictionary.h"
#include "Framework/Random.h"
#include "Framework/SmartFile.h"
#include "Framework/Trace.h"

namespace {

// Counts the failed checks. Nothing stops at the first failure, so one run lists all the wrong
// states.
int gFailures = 0;

// The condition is worked out before the call and a failure does not end the program, so a check
// on a pointer has to test it for null in the same expression.
void Check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "not in its start state: %s\n", what);
        ++gFailures;
    }
}

// Writes the global profile's fields to the named file and reads that file back as one string. A
// failed open, for writing or for reading, gives an empty string.
std::string PlayerFileText(const char* name)
{
    KovUtility::SmartFile out;
    if (!out.OpenWrite(name))
        return {};
    tarn::gPlayerFile.GetFieldList().WriteAll(&out);
    // Closed before the same name is opened again, so that the reader finds the finished text.
    out.Close();
    KovUtility::SmartFile in;
    std::string text;
    if (!in.OpenRead(name))
        return text;
    char buffer[4096];
    // Read does not end the buffer with a zero, so only the n bytes it returned are appended; a
    // count of zero or less ends the loop.
    for (int n; (n = in.Read(buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

} // namespace

int main()
{
    using namespace tarn;
    // Before anything runs: tracing is off and no log exists.
    Check(Trace::GetLevel() == 0, "trace level 0");
    Check(Trace::GetFilePath().empty(), "no trace file");

    Check(std::strcmp(Dictionary::Translate("SOME ID"), "SOME ID") == 0, "empty dictionary gives the id back");
    static const char* const kLanguages[] = {"English", "German",  "French", "Italian",   "Spanish",
                                             "Russian", "Polish", "Czech",  "Hungarian", "Portuguese"};
    // The position counts as well as the name: index 0 must give English and index 9 Portuguese.
    for (int i = 0; i < 10; ++i)
        Check(std::strcmp(Dictionary::GetLanguageName(i), kLanguages[i]) == 0, "language names");

    Check(gConfig.fileName == "Config.ini", "configuration file name");
    // Both folder names end in a single backslash, written twice in the source as an escape.
    Check(gConfig.seasonDir == "GameData\\" && gConfig.optionsFlags == "UIData\\Icons\\",
          "configuration folder defaults");

    Check(gGame.GetState() == 1, "game state 1");
    Check(gGame.GetRacePhase() == 0, "race phase 0");
    Check(gGame.GetStartMode() == 2, "start mode 2");
    Check(!gGame.IsPaused(), "not paused");
    Check(gGame.GetVersion() == "Undefined", "version text");
    static const char* const kDifficulties[] = {"NOVICE", "SEMI-PRO", "PRO", "CUSTOM"};
    for (int i = 0; i < 4; ++i) {
        const char* name = gGame.GetDifficultyName(i);
        Check(name && std::strcmp(name, kDifficulties[i]) == 0, "difficulty names");
    }
    for (int i = 0; i < gGame.GetFeatureCount(); ++i)
        Check(gGame.IsFeatureEnabled(Game::GetFeatureName(i)), "every feature on");

    // Every player-file field registered at its default: the same fields and values as a
    // freshly declared profile.
    const std::string atStart = PlayerFileText("?|globals-start.plr");
    // Two profiles without fields would write the same text, so the comparison below needs this
    // count to mean something.
    Check(gPlayerFile.GetFieldList().GetCount() > 0, "player-file fields registered");
    // This overwrites the start state, so the first text has to be taken before it.
    gPlayerFile.Reset();
    // If both files failed to open, two empty strings would compare equal; the test for an empty
    // text rules that out.
    Check(!atStart.empty() && atStart == PlayerFileText("?|globals-reset.plr"), "player-file defaults");

    Check(AutoLaunch::GetMode() == 0 && std::strcmp(AutoLaunch::ModeName(AutoLaunch::GetMode()), "Off") == 0,
          "auto-launch mode Off");
    Check(AutoLaunch::GetLaunchTime() == 600.0f && AutoLaunch::GetIdle() == 0.0f, "auto-launch times");
    Check(!AutoLaunch::IsLaunched() && !AutoLaunch::IsRaceHandled() && !AutoLaunch::GetReplayCycle(),
          "auto-launch flags");
    Check(AutoLaunch::GetAddress().empty() && AutoLaunch::GetReplays().empty(), "auto-launch texts");
    Check(AutoLaunch::GetSavedInputFocus() == 1, "auto-launch saved input focus");

    Check(!gBanners.enabled && gBanners.shuffle && gBanners.state == Banners::kWaiting, "banners disabled");
    Check(gBanners.fadeInTime == 1.0f && gBanners.fadeOutTime == 1.0f && gBanners.stayTime == 3.0f &&
              gBanners.showInterval == 10.0f && gBanners.maxAlpha == 100.0f,
          "banner times");
    Check(gBanners.align == 1 && gBanners.width == 1024.0f && gBanners.height == 256.0f, "banner strip");
    Check(gBanners.textures.empty() && !gBanners.sprite, "no banner pictures");

    const RandomSource zero;
    // Compares the whole object byte for byte with one constructed here, so a member added to the
    // class is covered as well.
    Check(std::memcmp(&gRandomSource, &zero, sizeof zero) == 0, "random tables all zero");

    // The instance is only looked at, not initialised: it has no driver or channels yet, but its
    // settings already hold their defaults.
    beepSoundSystem::beepObjectMiles* sound = beepSoundSystem::beepObjectMiles::Instance();
    Check(!sound->IsInitialised() && !sound->GetDriver() && sound->GetChannelCount() == 0, "sound system closed");
    Check(sound->GetMasterVolume() == 1.0f && sound->GetPitchScale() == 1.0f && sound->GetQuality() == 2 &&
              sound->GetEnabled() == 1,
          "sound system settings");
    Check(sound->sounds.GetCount() == 0 && sound->streams.GetCount() == 0, "no sounds or streams");

    // The count itself is not returned, because an exit status keeps only eight bits on Linux and
    // 256 failures would read as 0.
    return gFailures == 0 ? 0 : 1;
}
