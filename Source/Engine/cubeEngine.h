#pragma once
// The front of the 3D engine. The video manager creates one engine with an init record
// and destroys it at shut-down; between, every subsystem reaches the engine's files,
// archives, surfaces, settings and timers through these functions. Most engine state is
// engine-wide (one device, one locator, one error record), so the functions are static;
// the facade object itself holds only the list of display adapters.
//
// Callbacks and the capture folder are engine-wide settings too: the game sets them
// before any engine exists.
#include <cstdint>
#include <string>

#include "Engine/cubeAdapter.h"
#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeSurface.h"
#include "Framework/PtrList.h"
#include "Framework/Timer.h"

namespace tarn {

class cubeActor;
class cubeVideo;
class cubeFileData;
class cubeFont;
class cubeScene;
class cubeView;
struct cubeReflectionShaderRow;
struct cubeVertexGroup;
class cubeMasArchive;
class cubePolygon;
class cubeResponse;
class cubeTexture;
class cubeView;
class cubeVideo;
struct cubeCollisionHit;

// Init flags.
constexpr uint32_t kEngineInitNullDevice = 0x1;     // the device without output
constexpr uint32_t kEngineInitNoDeviceTextures = 0x2;
constexpr uint32_t kEngineInitNoTimers = 0x4;
constexpr uint32_t kEngineInitNoCpuDetection = 0x8;
constexpr uint32_t kEngineInitNoCopy = 0x10;        // the device's copy byte is 0
constexpr uint32_t kEngineInitMode2 = 0x20;
constexpr uint32_t kEngineInitMode3 = 0x40;

// What the video manager hands the engine at creation.
class cubeEngineInitRecord {
public:
    static constexpr int kTextSize = 256;

    cubeEngineInitRecord() = default;

    void SetSizes(int32_t a, int32_t b, int32_t c, int32_t d);
    // Each copies at most 255 characters; a null text stores an empty one.
    void SetShaderFolder(const char* folder);
    void SetShaderArchive(const char* archive);

    uint32_t flags = 0;
    int32_t reserved[5] = {};
    int32_t sizes[4] = {0, 0, 16000, 12000};
    char shaderArchive[kTextSize] = {};
    char shaderFolder[kTextSize] = {};
};

class cubeEngine {
public:
    // The load-progress callback receives (0.0, the first-call flag).
    using LoadCallback = int (*)(float progress, int first);
    using ErrorCallback = cubeErrorTrack::Callback;
    // Makes the device at Init; the default makes the null device for init flag 0x1 and
    // the display device otherwise. Tests install a device of their own here.
    using DeviceFactory = cubeGraphicsDevice* (*)(uint32_t initFlags);

    static constexpr int kCaptureFolderSize = 256;

    // ---- Life cycle ----
    // Allocates the facade (clearing the error record), stores it in engine and runs
    // Init; 0 or -1. Only one engine lives at a time.
    static int Create(cubeEngine** engine, const cubeEngineInitRecord& record);
    int Init(const cubeEngineInitRecord& record);
    // Releases every engine object and the device; 0.
    int Shutdown();
    // Shuts the engine down and frees it: 0, or -1 when the shut-down fails.
    static int Destroy(cubeEngine* engine);
    // The live engine, or null.
    static cubeEngine* GetInstance();

    // The engine's adapter records, one per adapter the device lists.
    PtrList<cubeAdapter>& GetAdapters() { return adapters_; }

    // ---- Adapters and display modes ----
    // Builds one adapter record per device adapter, with its flags and modes.
    static int EnumerateAdapters();
    static int GetAdapterCount();
    // Null when n is negative or not below the count.
    static cubeAdapter* GetAdapter(int n);
    // The adapter of the last successful SetVideoMode, null before.
    static cubeAdapter* GetCurrentAdapter();
    // Flags: 1 windowed, 2 full screen, 64 vertical sync. 0 or -1; a failure leaves the
    // current adapter as it was.
    static int SetVideoMode(int adapter, int width, int height, int format, uint32_t flags, uint32_t sampleBits,
                            int refresh);
    // The device's Present result (the mode is not passed on).
    static int Present(int mode);
    // The most frames a second Present shows, 0 for no limit: a device that draws holds
    // each frame until its time has come (plat::gfx::SetFrameRateLimit).
    static void SetFrameRateLimit(double framesPerSecond);
    // Unlinks the record (false when it is not listed); owned: its modes and itself go.
    static bool RemoveAdapter(cubeAdapter* adapter, bool owned);
    static void RemoveAllAdapters();

    // ---- Engine-wide objects ----
    static cubeGraphicsDevice* GetDevice();
    // The display device, null while the engine runs without one.
    static cubeDirectX* GetDirectX();
    // The view the device sets up when it is created.
    static cubeView* GetDefaultView();
    // The window the device draws into (SetWindow's second window).
    static void* GetDeviceWindow();
    static class cubeMath* GetMath();
    // Screen surface n (0 the back buffer, 1 and 2 the others); null without an engine.
    static cubeSurface* GetScreenSurface(int n);
    static void SetDeviceFactory(DeviceFactory factory);

    // ---- Errors and callbacks ----
    static void SetErrorCallback(ErrorCallback callback, int level);
    static ErrorCallback GetErrorCallback();
    // Calls per second while loading; the callback is told at most that often.
    static void SetLoadCallback(LoadCallback callback, float callsPerSecond);
    static LoadCallback GetLoadCallback();
    // Tells the load callback of progress: always on the first call of a load, else when
    // more than 1 / rate seconds have passed since the last time it was told. Only loads on
    // the thread that set the callback tell it: the callback draws the loading screen, and a
    // load on a worker (the menus' car) must not draw from there.
    static void LoadProgress(int first);
    // The clock that LoadProgress reads (tests drive it by hand).
    static HiResTimer& GetLoadTimer();

    // ---- Settings ----
    // Forwarded to the file locator: toScene 1 the scene search paths, 0 the general ones.
    static int AddSearchPath(const char* folder, int toScene);
    static int RemoveSearchPath(const char* folder, int fromScene);
    // 1: archives are looked up in the scene and general search paths; 0: scene only.
    static void SetArchiveLookupMode(int mode);
    static int GetArchiveLookupMode();
    // 0, or -1 with "Path %s does not exist" / "Path %s is not a directory" (nothing is
    // stored then). Relative folders are stored upper-cased, absolute ones as given.
    static int SetCaptureFolder(const char* folder);
    static const char* GetCaptureFolder();
    static void SetCompressedTextures(bool on);
    static void SetTextureLoadOption(bool on);
    static void SetTextureReduction(int level);
    // The switch that animates video textures of materials.
    static void SetVideoTexturesEnabled(bool on);
    static bool GetCompressedTextures();
    static bool GetDeviceTextures();
    static bool GetTextureLoadOption();
    static bool GetVideoTextures();
    static int GetTextureReduction();
    // Set (on) or clear the given bits of the visibility-group load mask or the render
    // group mask: 0 after setting, the complement of the bits after clearing.
    static uint32_t SetLoadGroups(uint32_t bits, bool on);
    static uint32_t SetRenderOption(uint32_t bits, bool on);
    static uint32_t GetLoadGroups();
    static uint32_t GetRenderGroups();
    static void SetHideUngrouped(bool hide);
    static bool GetHideUngrouped();
    static void SetMipmapLodBias(float bias);
    static void SetWindow(void* focusWindow, void* deviceWindow, void* instance);

    // ---- Whole files (the engine reads every asset as one block) ----
    // The file located and read whole, or null (-2 "Could not locate file %s").
    static cubeFileData* OpenFile(const char* name, int unused = 0);
    static int CloseFile(cubeFileData* file);
    // Origin 0 from the start, 1 from the position, 2 back from the end; the position
    // stays within 0..size.
    static int SeekFile(cubeFileData* file, int offset, int origin);
    static int TellFile(const cubeFileData* file);
    // Copies at most size - position bytes; returns the number copied.
    static int ReadFile(void* destination, cubeFileData* file, int count);

    // ---- Videos ----
    // The open video of that name, its count raised, or a newly opened one: 0, or -1
    // (nothing is kept). soundOutput is the sound system's output for open flag 1.
    static int OpenVideo(cubeVideo** video, const char* fileName, int32_t openFlags, void* soundOutput);
    // The open video of that name, or null ("Invalid video file name" for a null name).
    static cubeVideo* FindVideo(const char* fileName);
    // -1 for null; -2 while other holders remain; 0 when this was the last: the video is
    // closed, unlinked and deleted.
    static int ReleaseVideo(cubeVideo* video);

    // ---- MAS archives ----
    static int OpenMASFile(cubeMasArchive** handle, const char* name, int toScene);
    static int CloseMASFile(cubeMasArchive* handle, int fromScene);

    // ---- Surfaces ----
    static int CreateSurface(cubeSurface** surface, int width, int height, int format);
    static int LoadSurface(cubeSurface** surface, const char* path, int format, uint32_t flags);
    static int ReleaseSurface(cubeSurface* surface);
    static int GetImageInfo(const char* path, int* width, int* height, int* format, int* levels);
    // The engine's shared surfaces (owned by the list).
    static PtrList<cubeSurface>& GetSurfaceList();

    // ---- Textures (shared by name; see cubeTexture) ----
    // The texture of that name with one reference more, or a new one made by
    // cubeTexture::Init and listed. 0 or -1 (out set to null).
    static int CreateTexture(cubeTexture** texture, const char* name, int width, int height, int format, int mipLevels,
                             uint32_t kinds, uint32_t creationFlags);
    // The same with cubeTexture::LoadFromFile; 0 or -32.
    static int LoadTexture(cubeTexture** texture, const char* path, int width, int height, int format, int mipLevels,
                           uint32_t alphaWord, uint32_t creationFlags, uint32_t loadFlags);
    // Drops one reference; the last frees the texture. -1 for a pointer not listed.
    static int ReleaseTexture(cubeTexture* texture);
    // The listed textures (first records of their rows; not owned by the list). Whoever
    // takes the list this way may change it, or the names on it, so the name index of
    // cubeTexture::FindByName is built again at its next look-up; ListTexture and
    // UnlistTexture change the list and keep the index, and ReadTextureList only reads.
    static PtrList<cubeTexture>& GetTextureList();
    static const PtrList<cubeTexture>& ReadTextureList();
    // Appends a row to the list, or takes it off.
    static void ListTexture(cubeTexture* first);
    static void UnlistTexture(cubeTexture* first);
    // The hook that may replace a stage's texture file (a car's custom skin): given the
    // file name, it writes the replacement into out (size bytes) or leaves it empty.
    using TextureNameHook = void (*)(const char* fileName, char* out, int size);
    static void SetTextureNameHook(TextureNameHook hook);
    static TextureNameHook GetTextureNameHook();

    // ---- Timers ----
    static HiResTimer* CreateTimer(int mode);
    static void DestroyTimer(HiResTimer* timer);
    // Two sets of three timers, started in mode 1, unless the engine runs without timers.
    static void InitTimers();
    static void ReleaseTimers();
    // Timer n of set 0 or 1; null when there is none.
    static HiResTimer* GetTimer(int set, int n);
    // Timers 0 to 2 of the second set; other numbers do nothing and read 0.
    static void ResetTimer(int n);
    // Seconds since the previous lap.
    static float TimerLap(int n);
    // The timer's current counter value.
    static double TimerElapsed(int n);
    // A lap of timer n of the first set (the scene render's clocks).
    static float SceneTimerLap(int n);
    // The counter the reflection mappers' timers read; null puts the machine's back. Tests
    // script one, so that maps refresh by their script and not by the machine's speed.
    static void SetMapperCounter(const HiResTimer::Counter* counter);
    // A timer on that counter, not yet started.
    static HiResTimer MakeMapperTimer();

    // ---- Services of the reflections ----
    static const cubeReflectionShaderRow* GetReflectionShaderTable(int* count);
    // The first row of the table made for a material of that many stages; null when no
    // row serves that count.
    static const cubeReflectionShaderRow* FindReflectionShader(int stageCount);
    // The slot takes the texture: the old one has one user less, the new one more.
    static void SetReflectionTexture(cubeTexture** slot, cubeTexture* texture);
    // The scene's new view of that name, with flags | 0x10000; null without scene or name.
    static cubeView* CreateReflectionView(cubeScene* scene, const char* name, uint32_t flags);
    // The geometry chunks of the scene's instances whose material name contains text
    // (every chunk with a material for null), at most max of them; their number.
    static int FindMaterialsByName(const char* text, cubeScene* scene, cubeVertexGroup** out, int max);
    // A render-target texture record (format 8, one level, flags 0x8004C, kind 2) on the
    // engine's texture list; null when it cannot be made.
    static cubeTexture* CreateRenderTexture(int width, int height, const char* name);

    // ---- Fonts (shared by name, counted; the list owns them) ----
    // CreateFontEx with size 0, weight 0, colour 0x00FFFFFF (no alpha: nothing shows until
    // the caller sets a colour) and background 0.
    static int CreateFont(const char* fileName, uint32_t creationFlags, cubeFont** font, const char* nameOverride = nullptr,
                          bool forceNew = false);
    // The listed font of the file's name (or of the override) with one reference more,
    // unless forceNew; else a new font loaded and listed. 0 or -1 (out set to null).
    static int CreateFontEx(const char* fileName, int size, int weight, uint32_t colour, uint32_t background,
                            uint32_t creationFlags, cubeFont** font, const char* nameOverride = nullptr,
                            bool forceNew = false);
    // One reference less; the last frees the font. Null does nothing.
    static void ReleaseFont(cubeFont* font);
    // The listed font of that name (upper-cased, exact), or null; "Invalid font name" for a
    // null name.
    static cubeFont* FindFont(const char* name);
    static void SetFontBlend(const char* name, int unused, uint32_t blendFlags, uint32_t renderFlags, uint32_t alphaMode,
                             int alphaLevel);
    // DrawText with the named font; 0 (also for an unknown name: "Invalid font name %s").
    static int DrawTextByName(const char* fontName, const char* text, float x, float y, cubeSurface* target);
    // The fonts made and not yet released, oldest first.
    static PtrList<cubeFont>& GetFontList();

    // ---- Scenes ----
    // A new scene with the creation flags merged into its flags, initialised and listed;
    // 0 or -1 ("Error initializing scene file").
    static int CreateScene(cubeScene** scene, uint32_t creationFlags, int unused = 0);
    // As CreateScene, then the scene file is loaded with the creation flags as load flags
    // and the clear flag set; only a scene that loaded is listed. 0 or -1.
    static int LoadScene(cubeScene** scene, const char* fileName, uint32_t creationFlags, int unused = 0);
    // Unloads the scene, takes it off the list and deletes it; 0.
    static int DestroyScene(cubeScene* scene);
    // Draws every listed scene in list order; 0.
    static int RenderScenes(int argument);
    static PtrList<cubeScene>& GetSceneList();

    // ---- Scene actors and responses ----
    // A callback gets the contact with its value slot set to the registered value.
    using ContactCallback = void (*)(cubeCollisionHit* contact);
    // 0, or -1 with "Actor %s already exsits" / "Response %s already exsits". Names are
    // cut to 31 (actors) and 19 (responses) characters.
    static int RegisterActor(const char* name, ContactCallback callback, int32_t value);
    static int RegisterResponse(const char* name, ContactCallback callback, int32_t value);
    // Exact, case-sensitive names; the first match or null.
    static cubeActor* FindActor(const char* name);
    static cubeResponse* FindResponse(const char* name);
    static PtrList<cubeActor>& GetActorList();
    static PtrList<cubeResponse>& GetResponseList();

    // ---- Immediate polygons ----
    // A polygon of the vertex kind (1 screen, 2 world, 0 none) with capacity 4, appended
    // to the polygon list; 0, or -1 ("Invalid pointer address for CreatePolygon").
    static int CreatePolygon(cubePolygon** polygon, int32_t vertexKind, cubeTexture* texture, uint32_t renderFlags,
                             uint32_t blendWord);
    // 0, or -1 ("Invalid pointer for DestroyPolygon"); a polygon not listed is left alone.
    static int DestroyPolygon(cubePolygon* polygon);
    static PtrList<cubePolygon>& GetPolygonList();
    // The view polygons are drawn through: no scene, covering the back buffer.
    static cubeView* GetScreenView();

    // Destroys a live engine and returns every engine-wide state to program start: the
    // settings, the locator, the archive registry and the error record (tests).
    static void Reset();

private:
    cubeEngine();
    ~cubeEngine();

    PtrList<cubeAdapter> adapters_;
};

} // namespace tarn
