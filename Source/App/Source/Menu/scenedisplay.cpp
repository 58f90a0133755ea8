// The menu's 3D scene view.
#include "App/Source/Menu/scenedisplay.h"

#include <algorithm>
#include <mutex>

#include "App/Source/Frame/osman.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Framework/Trace.h"
#include "Platform/System/System.h"

namespace tarn {

namespace {
constexpr const char* kLoadingCaption = "LOADING...";
constexpr const char* kNoSceneCaption = "No Scene";
} // namespace

Options_SceneDisplay::Options_SceneDisplay() = default;

Options_SceneDisplay::~Options_SceneDisplay()
{
    // The worker writes into this gizmo: it must end before the gizmo goes.
    Unload(true);
    // Unregistering comes after the unload and is skipped when the gizmo has no screens object, as
    // Init also skips registering then.
    if (screens)
        screens->RemoveSceneDisplay(this);
}

bool Options_SceneDisplay::ReleaseScene() { return Unload(true); }

void Options_SceneDisplay::Init()
{
    if (screens)
        screens->AddSceneDisplay(this);
}

void Options_SceneDisplay::OnPageEnter()
{
    // A scene still held from before is kept as it is. Otherwise the displays are reset first and
    // Init then registers this gizmo, so its own entry is added after the reset.
    if (scene)
        return;
    if (screens)
        screens->ResetSceneDisplays();
    Init();
}

void Options_SceneDisplay::OnPageLeave() { Unload(true); }

bool Options_SceneDisplay::LoadSceneFile()
{
    // The result is built in a local and stored in loaded only after the lock is released; a
    // failed load stores null.
    cubeScene* made = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(MenuEngineLoadLock());
        if (cubeEngine::LoadScene(&made, sceneFile.CStr(), 0) != 0 || !made) {
            TRACE(1, "CUBE error loading scene file %s: %s", sceneFile.CStr(), cubeErrorTrack::GetText());
            made = nullptr;
        } else if (cubeView* first = made->views.GetAt(0)) {
            // The first view starts from an identity transform and stays inactive until Update
            // adopts the scene on the menu thread and activates it.
            first->transform.SetIdentity();
            first->SetActive(false);
        }
    }
    loaded = made;
    return made != nullptr;
}

unsigned Options_SceneDisplay::LoadOnWorker(void* param)
{
    auto* self = static_cast<Options_SceneDisplay*>(param);
    if (self->loader)
        self->loader(*self);
    else
        self->LoadSceneFile();
    // This must remain the last write. The release store pairs with the acquire load in Update, so
    // once the flag reads true, loaded and the scene behind it are visible to the menu thread.
    self->workerDone.store(true, std::memory_order_release);
    return 0;
}

bool Options_SceneDisplay::StartLoading()
{
    if (Options_Screens::AreSceneLoadsHeld())
        return false;
    switch (loadState) {
    case kLoading:
        // The running worker is not stopped: the flag lets its loader notice through
        // IsLoadCancelled, and Update discards whatever it returns.
        loadState = kRestartPending;
        restartRequested.store(1, std::memory_order_release);
        SetCaption1Text(kLoadingCaption);
        return true;
    case kRestartPending:
        return false;
    case kLoaded:
        // In this state Update has already closed the worker, so even without waiting the old
        // scene is destroyed here and the state returns to kNone.
        Unload(false);
        break;
    default:
        break;
    }
    // The hand-over fields are reset before the thread exists. Resetting them afterwards could
    // erase the result or done flag of a quick worker.
    loaded = nullptr;
    restartRequested.store(0, std::memory_order_relaxed);
    workerDone.store(false, std::memory_order_relaxed);
    uint32_t id = 0;
    worker = gOSMan.CreateWorkerThread(&Options_SceneDisplay::LoadOnWorker, this, 0, &id);
    if (!worker)
        return false;
    SetCaption1Text(kLoadingCaption);
    loadState = kLoading;
    return true;
}

bool Options_SceneDisplay::FinishWorker(bool wait)
{
    if (!worker)
        return true;
    // Without wait this only polls: a thread that has not quite exited leaves the handle open, and
    // the call can be repeated later.
    if (!plat::WaitThread(worker, wait ? -1 : 0))
        return false;
    plat::CloseThread(worker);
    worker = nullptr;
    return true;
}

void Options_SceneDisplay::Update()
{
    // The done flag can be set shortly before the thread itself ends. If the poll fails then,
    // nothing changes and the next Update tries again.
    if ((loadState == kLoading || loadState == kRestartPending) && worker &&
        workerDone.load(std::memory_order_acquire) && FinishWorker(false)) {
        if (loadState == kLoading) {
            scene = loaded;
            loaded = nullptr;
            // kLoaded means that the load ended, not that it succeeded. After a failure scene and
            // camera are null, so drawing must test both.
            loadState = kLoaded;
            camera = scene ? scene->views.GetAt(0) : nullptr;
            if (camera)
                camera->SetActive(true);
            if (scene)
                SetCaption2(sceneFile.CStr());
        } else {
            // A restart was asked for while loading: this load is dropped.
            if (loaded)
                cubeEngine::DestroyScene(loaded);
            loaded = nullptr;
            SetCaption1Text(kNoSceneCaption);
            loadState = kNone;
            restartRequested.store(0, std::memory_order_relaxed);
        }
    }
    OnSceneHook();
}

bool Options_SceneDisplay::DropRunningLoad()
{
    // A finished scene is left alone: only a load still in progress is dropped here, and its
    // result never becomes scene.
    if (!worker || (loadState != kLoading && loadState != kRestartPending))
        return false;
    FinishWorker(true);
    if (loaded) {
        std::lock_guard<std::recursive_mutex> hold(MenuEngineLoadLock());
        cubeEngine::DestroyScene(loaded);
    }
    loaded = nullptr;
    restartRequested.store(0, std::memory_order_relaxed);
    loadState = kNone;
    SetCaption1Text("");
    return true;
}

bool Options_SceneDisplay::Unload(bool wait)
{
    if (wait && (loadState == kLoading || loadState == kRestartPending) && worker) {
        FinishWorker(true);
        if (loaded) {
            // The result is adopted and the state set to kLoaded so that the common teardown below
            // frees it like a displayed scene.
            scene = loaded;
            loaded = nullptr;
        }
        loadState = kLoaded;
    }
    if (loadState < kLoading || loadState > kLoaded)
        return false;
    // A worker still running keeps its handle: its scene is dropped when it ends.
    if (!wait && worker) {
        loadState = kRestartPending;
        return true;
    }
    if (loadState == kRestartPending && !wait)
        return true;
    if (scene) {
        std::lock_guard<std::recursive_mutex> hold(MenuEngineLoadLock());
        cubeEngine::DestroyScene(scene);
    }
    scene = nullptr;
    camera = nullptr;
    loadState = kNone;
    SetCaption1Text("");
    return true;
}

void Options_SceneDisplay::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                       int32_t& boundRight)
{
    boundTop = std::min(boundTop, top);
    boundBottom = std::max(boundBottom, bottom);
    boundLeft = std::min(boundLeft, left);
    boundRight = std::max(boundRight, right);
    if (loadState == kLoaded && scene && camera) {
        const MenuSpace space = screens ? screens->GetSpace() : MenuSpace{};
        // A screen size below 1 counts as 1, which keeps the divisions below valid.
        const float sw = float(std::max(space.screenWidth, 1)), sh = float(std::max(space.screenHeight, 1));
        // The rectangle goes from menu units to pixels, then to fractions of the screen. With
        // scaleX 2, offsetX 0, left 100, right 500 and a screen 1600 wide, x is 200 / 1600 = 0.125
        // and w is 800 / 1600 = 0.5.
        const float x = (space.scaleX * float(left) + space.offsetX) / sw;
        const float y = (space.scaleY * float(top) + space.offsetY) / sh;
        const float w = space.scaleX * float(std::max(0, right - left)) / sw;
        const float h = space.scaleY * float(std::max(0, bottom - top)) / sh;
        camera->SetViewport(x, y, w, h, kViewportFractions);
        float horizontal = 0.0f, vertical = 0.0f;
        camera->GetFieldOfView(&horizontal, &vertical);
        // The horizontal angle is read first and passed back unchanged, so only the vertical one
        // is replaced.
        camera->SetFieldOfView(horizontal, kFieldOfView, 0);
        scene->Render(0);
        // The device keeps the viewport it was last given: everything drawn after this
        // view (the rest of the page, the next frame's pictures) needs the whole screen.
        camera->SetViewport(0.0f, 0.0f, 1.0f, 1.0f, kViewportFractions);
        camera->Update(kViewUpdateViewport);
        return;
    }
    const char* caption = caption1.GetText();
    if (screens && caption[0]) {
        screens->SelectFont(kCaptionFont);
        screens->DrawTextCentered(caption, float(top), float(bottom), float(left), float(right));
    }
}

} // namespace tarn
