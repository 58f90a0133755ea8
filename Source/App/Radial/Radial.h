#pragma once
// The advertising glue: the track's flat advertising surfaces ("IGA" instances) become
// cells of the platform's advertising kit. At session load each cell asks the kit for an
// advert, which is written to the content cache, loaded as a texture and put on the
// surface through a material of its own; every frame each cell tells the kit how much of
// it the player sees and from which angle. Where no kit is installed the start fails and
// every later step does nothing.
#include <cstdint>

#include "Framework/PtrList.h"
#include "Platform/Ads/Ads.h"

namespace tarn {

class cubeInstance;
class cubeScene;
class cubeTexture;
class cubeView;
struct cubeVertexGroup;

// One advert the kit gave, shared by every cell that shows it.
struct RadialContent {
    uint32_t idLow = 0;
    uint32_t idHigh = 0;
    cubeTexture* texture = nullptr;
    uint64_t Id() const { return (uint64_t(idHigh) << 32) | idLow; }
};

class RadialCell {
public:
    RadialCell(cubeInstance* instance, int format, int cellNumber);

    // Finds the group of the ad material and checks that its triangles are flat enough;
    // false (with a trace entry for a bent surface) drops the cell.
    bool Setup();
    // Shows the content through the material "IGAMAT<cell>_<id>", made once as a copy of
    // the group's material.
    void SetContent(RadialContent* content);
    // -1 seen from behind, else the cosine between the surface normal and the view's
    // direction reversed.
    float ViewAngleFactor(const cubeView* view) const;
    // The projected area of the cell's triangles, in square pixels.
    float ScreenArea(const cubeView* view) const;
    // Reports the cell's coverage and angle to the kit (final: 0 and 0).
    void Update(bool final);

    cubeInstance* instance = nullptr;
    int format = 0;
    int cellNumber = 0;
    cubeVertexGroup* group = nullptr;
    RadialContent* content = nullptr;
    float normal[3] = {};
};

class Radial {
public:
    static constexpr int kStartWaitMs = 500;

    static Radial* GetInstance();
    static void Release();
    // The view the cells are measured against: the active engine camera unless a test
    // gives its own.
    static void SetViewSource(cubeView* (*source)());
    static cubeView* ActiveView();

    // Starts the kit with the title number; the glue stays uninitialised when it fails.
    void Init(int titleNumber);
    // Creates the cache folder, fills the work record and starts the kit; true when it
    // started.
    bool SetupContentCache();
    // A kit that reported failure is shut down.
    void CheckKit();
    void ScanScene(cubeScene* scene);
    void UpdateCells(bool final);
    // The final report of every cell, then no cells and no contents.
    void Shutdown();
    // No cells, the kit shut down, no contents.
    void Stop();
    // The id and format of an ad instance name "IGA_<id>_<format>[_...]".
    static bool ParseCellName(const char* name, int* id, int* format);
    RadialContent* FindContent(uint32_t idLow, uint32_t idHigh);
    RadialContent* LoadContent(uint32_t idLow, uint32_t idHigh, int size, const uint8_t* data);
    // The point on the screen of the view, clamped into its viewport; true when it needed
    // no clamping.
    static bool ProjectToScreen(const cubeView* view, const float* world, float* screen);

    bool IsInitialised() const { return initialised_; }
    PtrList<RadialCell>& Cells() { return cells_; }
    PtrList<RadialContent>& Contents() { return contents_; }
    plat::ads::WorkRecord& Work() { return work_; }

    ~Radial();

private:
    Radial() = default;

    bool initialised_ = false;
    int titleNumber_ = 0;
    PtrList<RadialCell> cells_;
    PtrList<RadialContent> contents_;
    plat::ads::WorkRecord work_;
};

} // namespace tarn
