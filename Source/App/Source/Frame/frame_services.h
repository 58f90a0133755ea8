#pragma once
// The smaller services of the application frame: the command line's configuration
// passes, the performance manager, the auto-launch mode and banners.
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

class cubePolygon;
class cubeTexture;

// pass 1 takes only "config="; pass 2 takes "lang=" and "skin=".
void ParseConfigCommandLine(const char* commandLine, int pass);

// Watches the frame rate during a race and, when the session ends, proposes a lower or
// higher graphics level ("Basic Display") in a popup. Created on first use.
class PerfMan {
public:
    // Band i of "Target frame rate" runs from limit i to limit i + 1 frames per second.
    static constexpr int kBandCount = 5;
    static constexpr int kBandLimits[kBandCount + 1] = {25, 35, 45, 55, 65, 75};
    // Samples go into buckets of this many seconds; six buckets make a minute.
    static constexpr double kBucketSeconds = 10.0;
    static constexpr int kBucketsPerMinute = 6;
    // A session is judged only after this much measured time.
    static constexpr double kEvaluationSeconds = 60.0;
    static constexpr int kPopupLayout = 25;

    static PerfMan* Instance();
    static void Destroy();

    // Clears every time, sum and bucket and the proposal; measuring starts unsuspended.
    void Start(int band, float sampleOffset);
    void SetSuspended(const bool& suspended);
    // Once per race frame.
    void Update();
    // Evaluates the session and ends the measuring.
    void Stop();
    void Evaluate();
    void ClearSamples();
    // Registers the popup's confirmation event; an earlier registration stays.
    void RegisterEvents();
    // The player confirmed the popup: apply the proposed level, or open the visual
    // options when the player is to change them by hand.
    static void OnChangeSettings(void* source, void* manager);
    // "25-35" for band 0; a band outside 0..4 is read as the nearest one.
    static std::string GetBandText(int band);

    bool IsActive() const { return active_; }
    bool IsSuspended() const { return suspended_; }
    int GetProposedLevel() const { return proposedLevel_; }
    double GetTotalTime() const { return totalTime_; }
    int GetBucketCount() const { return static_cast<int>(buckets_.size()); }

private:
    PerfMan() = default;

    double sampleOffset_ = 0.0;
    double sinceSample_ = 0.0;
    float bucketSum_ = 0.0f;
    double bucketTime_ = 0.0;
    std::vector<float> buckets_;
    double totalTime_ = 0.0;
    int32_t band_ = 0;
    bool active_ = false;
    bool suspended_ = false;
    int32_t proposedLevel_ = 0;
};

// The auto-launch mode ("[AUTOLAUNCH]" of "Config.ini"): after the main menu has been
// left untouched for the launch time the program starts a short quick race by itself
// (an attract display), which the Escape key ends. The other modes only mark themselves
// launched.
class AutoLaunch {
public:
    enum Mode : int32_t { kOff = 0, kQuickRace = 1, kReplay = 2, kMultiServer = 3, kMultiClient = 4, kModeCount = 5 };
    static constexpr float kDefaultLaunchTime = 600.0f;
    // One frame adds at most this much idle time, so a stall does not launch at once.
    static constexpr float kMaxIdleStep = 0.5f;
    static constexpr int kSavedInputFocusAtStart = 1;

    static int GetMode();
    // A value outside the five modes is taken as "Off".
    static void SetMode(int mode);
    static float GetLaunchTime();
    static void SetLaunchTime(float seconds);
    // The index of the name among the five, compared without case; 0 when absent.
    static int ModeFromName(const char* name);
    // "Off" for an index outside the five.
    static const char* ModeName(int mode);
    static void SetAddress(const char* address);
    static void AddReplay(const char* fileName);
    // With true the replay list becomes every ".Vcr" file below the user's replay folder.
    static void SetReplayCycle(bool cycle);
    static void ResetIdle();
    // Once per menu frame and per race frame.
    static void Update();
    static void Launch();
    static bool IsLaunched();
    static bool IsRunningQuickRaceOrReplay();
    // Ends an auto-launched session and restores what the launch changed.
    static void Stop();

    // What the record holds besides the above, for the menus and the tests.
    static float GetIdle();
    static bool IsRaceHandled();
    static bool GetReplayCycle();
    static const std::string& GetAddress();
    static const std::vector<std::string>& GetReplays();
    static int GetSavedInputFocus();

    // Back to the start state of the program (tests).
    static void Reset();
};

// Pictures from the folder "Banners" faded in and out one at a time as a translucent
// strip at the top of the race screen, configured by "Banners/banners.ini".
class Banners {
public:
    enum State : uint32_t { kWaiting = 0, kFadingIn = 1, kShowing = 2, kFadingOut = 3 };
    static constexpr const char* kFolder = "Banners";
    static constexpr const char* kConfigFile = "Banners/banners.ini";
    static constexpr const char* kPicturePattern = "banner*tga";

    // Reads the configuration and the pictures and builds the strip.
    void Load();
    // Once per race frame: advances the fades and draws the strip.
    void Update();
    void NextPicture();
    // Destroys the strip and releases every picture.
    void Release();
    // Back to the start state without touching the engine (tests).
    void Reset() { *this = Banners(); }

    bool enabled = false;
    bool shuffle = true;
    std::vector<cubeTexture*> textures;
    cubePolygon* sprite = nullptr;
    uint32_t state = kWaiting;
    float waitTimer = 0.0f;
    float fadeInTimer = 0.0f;
    float stayTimer = 0.0f;
    float fadeOutTimer = 0.0f;
    int32_t pictureCount = 0;
    int32_t current = 0;
    float x = 0.0f;
    float y = 0.0f;
    float width = 1024.0f;
    float height = 256.0f;
    float fadeInTime = 1.0f;
    float fadeOutTime = 1.0f;
    float stayTime = 3.0f;
    float showInterval = 10.0f;
    float widthPercent = 0.0f;
    float heightPercent = 0.0f;
    int32_t align = 1;
    float maxAlpha = 100.0f; // percent in the file, a fraction 0..1 after loading
    // The running clock at the previous update.
    float lastClock = 0.0f;

private:
    void ReadConfiguration();
    void ChangeState(uint32_t next);
    void SetAlpha(float alpha);

    // The shuffle's own generator, seeded from the clock at each load: the game's shared
    // random numbers also choose the cameras and the race's events, so drawing from them,
    // or reseeding them, here would let the banners change a race.
    uint32_t shuffleState_ = 1;
};

extern Banners gBanners;

} // namespace tarn
