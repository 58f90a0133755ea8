/*
 * Plays short movies inside menu gizmos, drawing each through a surface that the video copies its
 * new frames into. Entering a page opens the video named by caption 1, each draw advances and
 * shows it, and leaving the page or destroying the gizmo closes it. The state, the countdown and
 * the open-failed flag decide together whether a draw shows anything. The two subclasses work out
 * caption 1 from the current track or the duel record, so they must set it before the base class
 * opens the video.
 */
#include "App/Source/Menu/binkgizmos.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Sound/beepMiles.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeVideo.h"
#include "Framework/StringUtil.h"

namespace tarn {

namespace {

// The track file name (its last four characters, the extension, cut) as a video name.
constexpr size_t kMaxTrackVideoStem = 123;

// A steady clock, so page times do not jump when the system time is changed; only differences
// between two readings mean anything.
double ScreensClock()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// ---- Options_BinkAnimation ----

Options_BinkAnimation::Options_BinkAnimation() = default;

Options_BinkAnimation::~Options_BinkAnimation() { CloseVideo(); }

void Options_BinkAnimation::SetCaption1(const char* text) { caption1.SetPlainText(text ? text : ""); }

// Leaves the delay untouched when caption 2 is missing, blank or not a plain number: "2.5 x" gives
// 2.5, while "2s" is ignored because the number must end at a blank or at the end of the text.
void Options_BinkAnimation::Init()
{
    // Caption 2's first blank-separated token, as a decimal number, is the pause.
    const char* text = caption2.GetText();
    if (!text)
        return;
    while (*text == ' ')
        ++text;
    if (!*text)
        return;
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    if (end != text && (*end == '\0' || *end == ' '))
        delay = value;
}

void Options_BinkAnimation::Update() { FrameHook(); }

void Options_BinkAnimation::OnPageEnter()
{
    state = 1;
    pageEnterTime = ScreensClock();
    OpenVideo();
}

void Options_BinkAnimation::OnPageLeave()
{
    state = 0;
    CloseVideo();
}

// Tries the surface-prefixed caption, then the bare caption, then the animation folder's file, and
// stops at the first that opens.
void Options_BinkAnimation::OpenVideo()
{
    int32_t flags = 0;
    if (strcasecmp(caption3.GetText(), "pingpong") == 0)
        flags |= kVideoOpenPingPong;
    void* audio = beepSoundSystem::beepObjectMiles::Instance()->GetDriver();
    const std::string caption = caption1.GetText();
    const std::string prefixed = std::string(Options_Screens::kSurfacePrefix) + caption;
    const std::string folder = gConfig.optionsAnim + caption;
    attemptCount = 0;
    // Set before the attempts so that the early return below leaves the gizmo marked as failed.
    openFailed = 1;
    // CloseVideo resets the state to 0, so the state can only be set to 2 after it.
    CloseVideo();
    state = 2;

    auto attempt = [&](const std::string& name, int32_t withFlags) {
        // The name is recorded before the open, so failed tries are listed too. There is room for
        // three names, which is the number of attempts below.
        attempts[attemptCount++].Assign(name.c_str());
        cubeVideo* opened = nullptr;
        if (cubeEngine::OpenVideo(&opened, name.c_str(), withFlags, withFlags & kVideoOpenSound ? audio : nullptr) != 0 ||
            !opened)
            return false;
        video = opened;
        return true;
    };
    const bool first = attempt(prefixed, flags | kVideoOpenSound);
    // The folder attempt leaves out the sound flag, so the engine gets no audio driver for it.
    if (!first && !attempt(caption, flags | kVideoOpenSound) && !attempt(folder, flags))
        return;
    openFailed = 0;
    openPath.Assign(first ? prefixed.c_str() : caption.c_str());
    openName.Assign(openPath.CStr());

    Options_Screens* screens = GetScreens();
    // An inverted rectangle counts as size 0, which also keeps the texture divisions below from
    // dividing by zero.
    const int w = std::max(GetRight() - GetLeft(), 0);
    const int h = std::max(GetBottom() - GetTop(), 0);
    MenuSurface* surface = screens ? screens->CreateBlankSurface(kSurfaceName, w, h) : nullptr;
    if (surface) {
        // The surface has the gizmo's size, not the video's, so the texture coordinates cover just
        // the part that frames fill: a video 320 wide in a gizmo 640 wide gives 0.5.
        if (SurfaceRef* image = AddImage(surface, video->HasAlpha()))
            image->SetTexCoords(w > 0 ? static_cast<float>(video->GetWidth()) / static_cast<float>(w) : 0.0f,
                                h > 0 ? static_cast<float>(video->GetHeight()) / static_cast<float>(h) : 0.0f);
    }
}

// May be called repeatedly: the video and its images are released once, and the state returns to 0
// each time.
void Options_BinkAnimation::CloseVideo()
{
    if (video) {
        cubeEngine::ReleaseVideo(video);
        video = nullptr;
        ReleaseImages();
        thirdText.Clear();
    }
    state = 0;
}

void Options_BinkAnimation::DrawContent(int32_t&, int32_t&, int32_t&, int32_t&)
{
    // 1.
    if (state == 0)
        return;
    // 2. A changed caption takes effect through Init; the subclasses re-open.
    if (strcasecmp(openName.CStr(), caption1.GetText()) != 0 && strcasecmp(openName.CStr(), openPath.CStr()) != 0) {
        Init();
        return;
    }
    // 3.
    if (countdown > 0.0f) {
        Options_Screens* screens = GetScreens();
        // With kHoldForever the subtraction of a frame time is lost in rounding, so that pause
        // does not run out while drawing.
        countdown -= screens ? screens->GetFrameDelta() : 0.0f;
        // A holding video keeps drawing its last image during the pause. Any other video reaches
        // the test below and draws nothing until the countdown ends.
        if (countdown > 0.0f && holdLastFrame) {
            DrawImageRect(0, GetLeft(), GetTop(), GetRight(), GetBottom());
            return;
        }
    }
    // 4.
    if (openFailed || !video || countdown > 0.0f || GetImageCount() < 1)
        return;
    // 5. One frame at most per drawn menu frame, and only when it is due.
    SurfaceRef* image = GetImage(0);
    // The surface is looked up again for each draw, and a missing texture only skips the copy.
    MenuSurface* surface = image && GetScreens() ? image->Resolve(GetScreens()->GetSurfaces()) : nullptr;
    if (surface && surface->texture)
        video->UpdateTarget(surface->texture, 0, 0, kVideoCopyOnlyNew);
    DrawImageRect(0, GetLeft(), GetTop(), GetRight(), GetBottom());
    // 6.
    const int next = video->GetCurrentFrame();
    // A holding video pauses once its last frame is current, frame 99 of 100; a looping one pauses
    // when it is back at frame 0. A delay of 0 means no pause.
    if (holdLastFrame ? next == video->GetFrameCount() - 1 : next == 0)
        countdown = delay;
}

// ---- Options_BinkCurrentTrack ----

Options_BinkCurrentTrack::Options_BinkCurrentTrack() { holdLastFrame = 1; }

void Options_BinkCurrentTrack::Init()
{
    const char* trackFile = gPlayerFile[pf::TrackFile].Get();
    if (!trackFile || !*trackFile) {
        caption1.SetPlainText("");
    } else {
        std::string name = GetFileNamePart(trackFile);
        trackFileName.Assign(name.c_str());
        // Cuts four characters whatever they are, so "oval.trk" becomes "oval.bik"; a name of four
        // characters or fewer leaves an empty stem.
        std::string stem = name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
        if (stem.size() > kMaxTrackVideoStem)
            stem.resize(kMaxTrackVideoStem);
        caption1.SetPlainText((stem + ".bik").c_str());
        delay = kHoldForever;
        countdown = 0.0f;
    }
    // Runs after the delay is set, so a number in caption 2 replaces the endless hold.
    Options_BinkAnimation::Init();
}

void Options_BinkCurrentTrack::OnPageEnter()
{
    // Must come before the base class call, which opens the video that caption 1 names at that
    // moment.
    Init();
    Options_BinkAnimation::OnPageEnter();
}

void Options_BinkCurrentTrack::OnPageLeave()
{
    delay = 0.0f;
    countdown = 0.0f;
    // The next showing starts from the beginning.
    if (video)
        video->GotoFrame(0);
    state = 0;
    CloseVideo();
}

// Runs on each Update and compares only file names, so the video is reopened just when the track's
// file name differs from the stored one.
void Options_BinkCurrentTrack::FrameHook()
{
    const char* trackFile = gPlayerFile[pf::TrackFile].Get();
    const char* name = trackFile ? GetFileNamePart(trackFile) : "";
    if (std::strcmp(name, trackFileName.CStr()) == 0)
        return;
    Init();
    // An empty track file leaves the stored name as it was: remember that it was seen.
    trackFileName.Assign(name);
    state = 0;
    CloseVideo();
    state = 1;
    pageEnterTime = ScreensClock();
    OpenVideo();
}

// ---- Options_PreDriverDuel ----

Options_PreDriverDuel::Options_PreDriverDuel() { holdLastFrame = 1; }

void Options_PreDriverDuel::MakeVideoName(char* text)
{
    // Works in place and keeps the length. The bytes are read as unsigned because 0xC9 and 0xE9
    // would be negative in a signed char and never match.
    for (unsigned char* c = reinterpret_cast<unsigned char*>(text); *c; ++c) {
        if (*c == ' ')
            *c = '_';
        else if (*c == 0xC9 || *c == 0xE9)
            *c = 'e';
    }
}

void Options_PreDriverDuel::OnPageEnter()
{
    const TrackInfo* track = RaceSetup::GetCurrentTrack();
    const DriverDuelTrackRecord* record = track ? GhostManager::FindDriverDuelRecord(track->raceId) : nullptr;
    // Without a track or a record, caption 1 and the delay stay as they were and the base class
    // opens whatever caption 1 names.
    if (record) {
        std::string name = std::string(caption2.GetText()) + record->driver + ".bik";
        MakeVideoName(name.data());
        caption1.SetPlainText(name.c_str());
        delay = kHoldForever;
        countdown = 0.0f;
    }
    Options_BinkAnimation::OnPageEnter();
}

void Options_PreDriverDuel::FrameHook()
{
    bool done = !video;
    if (video && state == 2) {
        const int frames = video->GetFrameCount();
        // A video that reports no frames counts as finished, so the duel is not held up by it.
        done = frames < 1 || video->GetCurrentFrame() == frames - 1;
    }
    if (done)
        if (Options_Screens* screens = GetScreens())
            screens->SimulateClick(caption3.GetText());
}

} // namespace tarn
