#pragma once
// Menu videos: a gizmo that plays a short movie inside its rectangle (looping animations,
// the current track's fly-by, the driver-duel opponent's intro). The engine decodes each
// frame into a surface the gizmo draws; a video that cannot be opened leaves the gizmo
// drawing only its frame and captions.
#include <cfloat>
#include <cstdint>

#include "App/Source/Menu/O_BaseGz.h"
#include "Framework/SmartString.h"

namespace tarn {

class cubeVideo;

// "Generic_BinkAnimation": caption 1 names the video, caption 2 the pause after each pass
// in seconds, caption 3 "pingpong" plays it forwards and backwards.
class Options_BinkAnimation : public Options_PassiveGizmo {
public:
    // The pause of a video that holds its last frame: until the page is left.
    static constexpr float kHoldForever = FLT_MAX;
    static constexpr const char* kSurfaceName = "binkASurf";

    Options_BinkAnimation();
    ~Options_BinkAnimation() override;

    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight) override;
    // Caption 1 is a file name, kept as it is.
    void SetCaption1(const char* text) override;
    void OnPageEnter() override;
    void OnPageLeave() override;
    void Init() override;
    void Update() override;

    virtual void FrameHook() {}
    virtual void OpenVideo();
    virtual void CloseVideo();

    cubeVideo* GetVideo() const { return video; }
    const char* GetOpenName() const { return openName.CStr(); }
    const char* GetOpenPath() const { return openPath.CStr(); }
    float GetDelay() const { return delay; }
    float GetCountdown() const { return countdown; }
    bool HasOpenFailed() const { return openFailed != 0; }
    int32_t GetVideoState() const { return state; }
    // Every name an open tried, in order (the last OpenVideo's), for the menus' trace.
    int GetAttemptCount() const { return attemptCount; }
    const char* GetAttempt(int n) const { return n >= 0 && n < attemptCount ? attempts[n].CStr() : ""; }

protected:
    cubeVideo* video = nullptr;
    KovUtility::SmartString openName;
    KovUtility::SmartString openPath;
    KovUtility::SmartString thirdText;
    float countdown = 0.0f;
    float delay = 0.0f;
    int32_t openFailed = 0;
    int32_t state = 0; // 0 closed, 1 opening (page entered), 2 open attempt done
    uint8_t holdLastFrame = 0;
    double pageEnterTime = 0.0;
    float spare = 3.0f;
    KovUtility::SmartString attempts[3];
    int attemptCount = 0;
};

// "APP_BINK_CURRENT_TRACK": the current track's fly-by, re-opened whenever the player picks
// another track while the page is shown.
class Options_BinkCurrentTrack : public Options_BinkAnimation {
public:
    Options_BinkCurrentTrack();
    void Init() override;
    void OnPageEnter() override;
    void OnPageLeave() override;
    void FrameHook() override;
    const char* GetTrackFileName() const { return trackFileName.CStr(); }

private:
    KovUtility::SmartString trackFileName;
};

// "APP_BINK_PRE_DRIVER_DUEL": the opponent's intro before a duel (caption 2 + the record
// driver + ".bik"); at its end, or without a video, it clicks the gizmo named by caption 3.
class Options_PreDriverDuel : public Options_BinkAnimation {
public:
    Options_PreDriverDuel();
    void OnPageEnter() override;
    void FrameHook() override;
    // The record driver's name as a video file name: blanks become '_', e with an acute
    // accent (0xC9, 0xE9) becomes 'e'.
    static void MakeVideoName(char* text);
};

} // namespace tarn
