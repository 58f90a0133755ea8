#pragma once
// The 3D view of a menu page: a scene file loaded on a worker thread while the menu keeps
// running, then rendered through its first camera into the gizmo's rectangle. While it
// loads (or when it failed) the gizmo shows its caption instead.
//
// The worker loads into the engine's shared lists (textures, materials, meshes, the file
// locator) and the engine takes no lock of its own, so the worker holds the menu's
// engine-load lock for its whole load, and the menu thread holds it around its own
// texture, surface and font loads. A gizmo destroyed during a load waits for its worker.
#include <atomic>
#include <cstdint>

#include "App/Source/Menu/O_BaseGz.h"
#include "Framework/SmartString.h"

namespace plat {
struct Thread;
}

namespace tarn {

class cubeScene;
class cubeView;

class Options_SceneDisplay : public Options_PassiveGizmo {
public:
    enum LoadState : int32_t { kNone = 0, kLoading = 1, kRestartPending = 2, kLoaded = 3 };
    // The camera's vertical field of view in the gizmo.
    static constexpr float kFieldOfView = 1.2218031f;
    static constexpr const char* kCaptionFont = "FT_MAIN_MENU_SMALL_GREY";

    Options_SceneDisplay();
    ~Options_SceneDisplay() override;

    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    void OnPageEnter() override;
    void OnPageLeave() override;
    // The screens drop every scene view's scene: unloads, waiting for a worker.
    bool ReleaseScene() override;
    // Waits for a running load and frees what it made, leaving no scene; true when a
    // load was running.
    virtual bool DropRunningLoad();
    // Before the engine shuts down: waits for a running load and frees the scene.
    virtual void DropScene() { Unload(true); }
    void Init() override;
    void Update() override;
    virtual int OnSceneHook() { return 0; }

    void SetSceneFile(const char* fileName) { sceneFile = fileName ? fileName : ""; }
    const char* GetSceneFile() const { return sceneFile.CStr(); }
    // Starts (or restarts) loading the scene file on a worker; false while a restart is
    // already pending or no worker could be made.
    bool StartLoading();
    // Drops the scene; with wait a running worker is waited for first. False when there
    // was nothing to drop (and no wait).
    bool Unload(bool wait);
    int32_t GetLoadState() const { return loadState; }
    cubeScene* GetScene() const { return scene; }
    cubeView* GetCamera() const { return camera; }
    bool IsWorkerRunning() const { return worker != nullptr; }

    // What the worker runs for a load; without one it loads the scene file as it is.
    using LoaderRoutine = void (*)(Options_SceneDisplay& display);

protected:
    void SetLoaderRoutine(LoaderRoutine routine) { loader = routine; }
    // Worker side: loads the scene file under the engine-load lock as the load's result
    // (the lock is recursive, so a loader that holds it already keeps it); a failure is
    // traced and leaves no result. True when a scene was made.
    bool LoadSceneFile();
    // Worker side: the scene the running load has made, null before or after a failure.
    cubeScene* GetLoadedScene() const { return loaded; }
    // Whether another load was asked for while this one runs: its result will be dropped.
    bool IsLoadCancelled() const { return restartRequested.load(std::memory_order_acquire) != 0; }

private:
    static unsigned LoadOnWorker(void* param);
    // Closes a worker that has ended; with wait it waits for it first. True when no
    // worker is left.
    bool FinishWorker(bool wait);

    KovUtility::SmartString sceneFile;
    cubeScene* scene = nullptr;
    cubeView* camera = nullptr;
    int32_t loadState = kNone;
    KovUtility::SmartString secondName;
    // Written by the menu thread while the worker may read it.
    std::atomic<uint8_t> restartRequested{0};
    // What the worker hands back: the scene it loaded (null when it failed).
    cubeScene* loaded = nullptr;
    std::atomic<bool> workerDone{false};
    plat::Thread* worker = nullptr;
    LoaderRoutine loader = nullptr;
};

} // namespace tarn
