#pragma once
// A graphics device for tests that want to see what the engine asks of its device. It
// records every call of the operations it overrides (name, numbers, pointers and text
// arguments in order), runs the base device's body, and then gives only the answers a
// test has scripted: an image's information and whether it is a DDS image, the pixels of
// a lock (a buffer the test owns), and the failure of a named call (which then fails
// before doing anything, as a device does). It does no device work of its own.
//
// Start an engine on it with StartEngine; cubeEngine::Reset puts the default device
// factory back. RecordingDevice records over the device without output;
// RecordingDisplayDevice over the display device (start it on the graphics layer's null
// back end), where the frame and device-loss operations are recorded too.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeView.h"
#include "Framework/StringUtil.h"

namespace testing_support {

// One call the engine made, its arguments sorted by kind in the order of the signature.
struct DeviceCall {
    std::string name;
    std::vector<int64_t> ints;
    std::vector<const void*> pointers;
    std::string text; // the path or file name argument, "" when none was given
};

template <typename Base>
class RecordingDeviceOf : public Base {
public:
    using cubeGraphicsDevice = Base; // the device whose bodies run after recording
    static constexpr bool kDisplay = !std::is_same_v<Base, tarn::cubeGraphicsDevice>;

    // ---- Starting an engine on it ----
    // Creates an engine whose device is a recording device (always with init flag 0x1, so
    // the engine marks it as the device without output); null when the engine could not
    // start.
    static RecordingDeviceOf* StartEngine(uint32_t initFlags = 0)
    {
        tarn::cubeEngine::SetDeviceFactory(&Make);
        tarn::cubeEngineInitRecord record;
        record.flags = kDisplay ? initFlags : (initFlags | tarn::kEngineInitNullDevice);
        tarn::cubeEngine* engine = nullptr;
        if (tarn::cubeEngine::Create(&engine, record) != 0)
            return nullptr;
        return Current();
    }

    // The live engine's device when it is a recording device, else null.
    static RecordingDeviceOf* Current() { return dynamic_cast<RecordingDeviceOf*>(tarn::cubeEngine::GetDevice()); }

    // ---- Script ----
    // What GetImageInfo reports after the base body, and what IsDDSImage answers.
    void ScriptImage(int width, int height, int format, int levels, bool dds)
    {
        image_ = {true, width, height, format, levels, dds};
    }
    // The same for one file only (matched by its name without folder, in any case); it
    // takes precedence over ScriptImage.
    void ScriptImageFor(const std::string& fileName, int width, int height, int format, int levels, bool dds)
    {
        imagesByFile_[StringToUpper(fileName)] = {true, width, height, format, levels, dds};
    }
    // The pixels LockSurface returns.
    void ScriptLock(void* pixels) { lockPixels_ = pixels; }
    // The object AllocDynamicVertices answers with: one whose lock pointers the test set.
    void ScriptDynamicBuffer(tarn::cubeVertexBuffer* buffer) { dynamicBuffer_ = buffer; }
    // Makes call n of the named operation fail (counted from 1 among the recorded calls, so
    // ClearCalls starts the count again), or every call with n = 0.
    // A failing operation skips the base body, records "<name> failed" as the device's
    // reason and returns -1 (null for a lock).
    void Fail(const std::string& name, int n = 0) { failures_.push_back({name, n}); }

    // ---- What was asked ----
    const std::vector<DeviceCall>& Calls() const { return calls_; }
    std::vector<DeviceCall> CallsOf(const std::string& name) const
    {
        std::vector<DeviceCall> found;
        for (const DeviceCall& call : calls_)
            if (call.name == name)
                found.push_back(call);
        return found;
    }
    int CountOf(const std::string& name) const
    {
        return static_cast<int>(
            std::count_if(calls_.begin(), calls_.end(), [&](const DeviceCall& call) { return call.name == name; }));
    }
    void ClearCalls() { calls_.clear(); }
    // The combined shader code GetShaderCaps reports (the pixel-shader level the engine
    // picks shaders by).
    void ScriptCombinedShaderCode(int code) { Base::capabilityCodes_[2] = code; }
    // The mip-map bias the device holds (the last SetLodBias).
    float GetLodBias() const { return Base::LodBias(); }

    // ---- Surface operations ----
    int CreateSurfaceObjects(tarn::cubeSurface* surface, int mipLevels) override
    {
        Record("CreateSurfaceObjects", {mipLevels}, {surface});
        return Failing() ? -1 : cubeGraphicsDevice::CreateSurfaceObjects(surface, mipLevels);
    }

    int ReleaseSurfaceObjects(tarn::cubeSurface* surface) override
    {
        Record("ReleaseSurfaceObjects", {}, {surface});
        return Failing() ? -1 : cubeGraphicsDevice::ReleaseSurfaceObjects(surface);
    }

    int GetImageInfo(const char* path, tarn::cubeFileData* file, int* width, int* height, int* format, int* levels) override
    {
        Record("GetImageInfo", {}, {file}, path);
        if (Failing())
            return -1;
        const int result = cubeGraphicsDevice::GetImageInfo(path, file, width, height, format, levels);
        const ScriptedImage& image = ImageOf(path);
        if (image.scripted) {
            if (width)
                *width = image.width;
            if (height)
                *height = image.height;
            if (format)
                *format = image.format;
            if (levels)
                *levels = image.levels;
        }
        return result;
    }

    bool IsDDSImage(const char* path, const void* data, int size) override
    {
        Record("IsDDSImage", {size}, {data}, path);
        const bool base = cubeGraphicsDevice::IsDDSImage(path, data, size);
        const ScriptedImage& image = ImageOf(path);
        return image.scripted ? image.dds : base;
    }

    int LoadImageFromMemory(tarn::cubeSurface* surface, const char* path, tarn::cubeFileData* file, int skipLevels,
                            uint32_t kinds) override
    {
        Record("LoadImageFromMemory", {skipLevels, kinds}, {surface, file}, path);
        return Failing() ? -1 : cubeGraphicsDevice::LoadImageFromMemory(surface, path, file, skipLevels, kinds);
    }

    int CopyTextureLevels(tarn::cubeSurface* source, uint32_t sourceKind, tarn::cubeSurface* destination,
                          uint32_t destinationKind, uint32_t flags) override
    {
        Record("CopyTextureLevels", {sourceKind, destinationKind, flags}, {source, destination});
        return Failing() ? -1 : cubeGraphicsDevice::CopyTextureLevels(source, sourceKind, destination, destinationKind, flags);
    }

    int CopyRect(tarn::cubeSurface* destination, int x, int y, tarn::cubeSurface* source, int sourceX, int sourceY, int width,
                 int height, int copyMode, int sourceWidth, int sourceHeight) override
    {
        Record("CopyRect", {x, y, sourceX, sourceY, width, height, copyMode, sourceWidth, sourceHeight}, {destination, source});
        return Failing() ? -1
                         : cubeGraphicsDevice::CopyRect(destination, x, y, source, sourceX, sourceY, width, height, copyMode,
                                                        sourceWidth, sourceHeight);
    }

    int FillRect(tarn::cubeSurface* surface, int x, int y, int width, int height, uint32_t colour) override
    {
        Record("FillRect", {x, y, width, height, colour}, {surface});
        return Failing() ? -1 : cubeGraphicsDevice::FillRect(surface, x, y, width, height, colour);
    }

    // The colour of the fade drawn over the next finished frame.
    void SetScreenFadeColour(int red, int green, int blue, int alpha) override
    {
        Record("SetScreenFadeColour", {red, green, blue, alpha}, {});
        Base::SetScreenFadeColour(red, green, blue, alpha);
    }

    void* LockSurface(tarn::cubeSurface* surface, uint32_t kind, int level, uint32_t lockFlags) override
    {
        Record("LockSurface", {kind, level, lockFlags}, {surface});
        if (Failing())
            return nullptr;
        void* base = cubeGraphicsDevice::LockSurface(surface, kind, level, lockFlags);
        return lockPixels_ ? lockPixels_ : base;
    }

    void UnlockSurface(tarn::cubeSurface* surface, uint32_t kind, int level, uint32_t lockFlags) override
    {
        Record("UnlockSurface", {kind, level, lockFlags}, {surface});
        cubeGraphicsDevice::UnlockSurface(surface, kind, level, lockFlags);
    }

    int SaveSurfaceToFile(tarn::cubeSurface* surface, const char* name, int left, int top, int right, int bottom) override
    {
        Record("SaveSurfaceToFile", {left, top, right, bottom}, {surface}, name);
        return Failing() ? -1 : cubeGraphicsDevice::SaveSurfaceToFile(surface, name, left, top, right, bottom);
    }

    // ---- Geometry buffers ----
    int PrepareGeometry(tarn::cubeGeometry* geometry) override
    {
        Record("PrepareGeometry", {}, {geometry});
        return cubeGraphicsDevice::PrepareGeometry(geometry);
    }

    void ReleaseGeometryBuffers(tarn::cubeGeometry* geometry) override
    {
        Record("ReleaseGeometryBuffers", {}, {geometry});
        cubeGraphicsDevice::ReleaseGeometryBuffers(geometry);
    }

    // ---- Immediate drawing ----
    // The lines of the last DrawScreenLines call are kept in screenLines, and those of
    // every call in screenLineCalls (cleared by the test).
    void DrawScreenLines(const tarn::cubeScreenLine* lines, int count, uint32_t colour) override
    {
        Record("DrawScreenLines", {count, colour}, {lines});
        screenLines.assign(lines, lines + (count > 0 ? count : 0));
        screenLineCalls.push_back(screenLines);
        cubeGraphicsDevice::DrawScreenLines(lines, count, colour);
    }
    std::vector<tarn::cubeScreenLine> screenLines;
    std::vector<std::vector<tarn::cubeScreenLine>> screenLineCalls;
    // World lines, boxes, axes and flat geometry: recorded with their counts and colours
    // (a line's end points are kept in worldLines), then drawn by the base.
    void DrawLines(const float* points, int count, uint32_t colour) override
    {
        Record("DrawLines", {count, colour}, {points});
        cubeGraphicsDevice::DrawLines(points, count, colour);
    }
    void DrawLine(const float* from, const float* to, uint32_t colour) override
    {
        Record("DrawLine", {colour}, {from, to});
        if (from && to)
            worldLines.push_back({from[0], from[1], from[2], to[0], to[1], to[2], {colour, colour}});
        cubeGraphicsDevice::DrawLine(from, to, colour);
    }
    std::vector<tarn::cubeLineRecord> worldLines;
    void DrawBox(const float* corners, uint32_t colour) override
    {
        Record("DrawBox", {colour}, {corners});
        cubeGraphicsDevice::DrawBox(corners, colour);
    }
    void DrawAxes(const float* points, uint32_t colour) override
    {
        Record("DrawAxes", {colour}, {points});
        cubeGraphicsDevice::DrawAxes(points, colour);
    }
    void DrawGeometryFlat(tarn::cubeGeometry* geometry, tarn::cubeShader* shader, bool additive) override
    {
        Record("DrawGeometryFlat", {additive ? 1 : 0}, {geometry, shader});
        cubeGraphicsDevice::DrawGeometryFlat(geometry, shader, additive);
    }
    // Queries: made, found and released through the base, each call recorded.
    int CreateQuery(const char* name, int kind, tarn::cubeQuery** out = nullptr) override
    {
        Record("CreateQuery", {kind}, {}, name);
        return Failing() ? -1 : cubeGraphicsDevice::CreateQuery(name, kind, out);
    }
    int ReleaseQuery(tarn::cubeQuery* query) override
    {
        Record("ReleaseQuery", {}, {query});
        return cubeGraphicsDevice::ReleaseQuery(query);
    }

    // Text and other triangles from the caller's memory: the call is recorded with its
    // flags, the triangle count and the stride, and, for 28-byte screen vertices, a copy
    // of the vertices it was given is kept in userVertices (one list per call).
    void DrawUserPrimitives(const void* vertices, tarn::cubeShader* shader, tarn::cubeTexture* texture, uint32_t drawFlags,
                            uint32_t stageFlags, uint32_t alphaReference, int triangles, int stride) override
    {
        Record("DrawUserPrimitives", {drawFlags, stageFlags, alphaReference, triangles, stride}, {vertices, shader, texture});
        std::vector<tarn::cubeScreenVertex> copied;
        if (vertices && stride == int(sizeof(tarn::cubeScreenVertex)) && triangles > 0) {
            const auto* first = static_cast<const tarn::cubeScreenVertex*>(vertices);
            copied.assign(first, first + size_t(triangles) * 3u);
        }
        userVertices.push_back(std::move(copied));
        cubeGraphicsDevice::DrawUserPrimitives(vertices, shader, texture, drawFlags, stageFlags, alphaReference, triangles,
                                               stride);
    }
    std::vector<std::vector<tarn::cubeScreenVertex>> userVertices;
    // Screen polygons drawn through the scripted dynamic buffer, with their textures.
    struct ScriptedDraw {
        const tarn::cubeTexture* texture;
        std::vector<tarn::cubeScreenVertex> vertices;
    };
    std::vector<ScriptedDraw> scriptedVertices;

    // ---- Draw rows ----
    int DrawRenderLevel(tarn::cubeScene* scene, tarn::cubeView* view, int level, bool zWrite, bool clear) override
    {
        Record("DrawRenderLevel", {level, clear ? 1 : 0, zWrite ? 1 : 0}, {scene, view});
        return cubeGraphicsDevice::DrawRenderLevel(scene, view, level, zWrite, clear);
    }

    int RenderScene(tarn::cubeScene* scene, tarn::cubeView* view, bool clear = true) override
    {
        Record("RenderScene", {clear ? 1 : 0}, {scene, view});
        return cubeGraphicsDevice::RenderScene(scene, view, clear);
    }

    void ResetDrawLists(bool reset) override
    {
        Record("ResetDrawLists", {reset ? 1 : 0}, {});
        cubeGraphicsDevice::ResetDrawLists(reset);
    }

    void SetShader(tarn::cubeVertexGroup* chunk, tarn::cubeShader* shader, int pass, int passType) override
    {
        Record("SetShader", {pass, passType}, {shader, chunk});
        cubeGraphicsDevice::SetShader(chunk, shader, pass, passType);
    }

    int ApplyRenderFlags(uint32_t renderFlags, uint32_t blendWord, uint32_t alphaReference) override
    {
        Record("ApplyRenderFlags", {renderFlags, blendWord, alphaReference}, {});
        return cubeGraphicsDevice::ApplyRenderFlags(renderFlags, blendWord, alphaReference);
    }

    // ---- Views and immediate drawing ----
    // The combined pixel-shader level the device reports (0x408 unless a test sets it).
    void SetPixelShaderLevel(int level) { this->capabilityCodes_[2] = level; }

    void SetRenderTarget(tarn::cubeSurface* record, tarn::cubeView* view) override
    {
        Record("SetRenderTarget", {}, {record, view});
        cubeGraphicsDevice::SetRenderTarget(record, view);
    }

    void SetViewport(tarn::cubeView* view) override
    {
        // The viewport the view asks for: left, top, width, height.
        Record("SetViewport",
               view ? std::vector<int64_t>{view->viewportLeft, view->viewportTop, view->viewportWidth,
                                           view->viewportHeight}
                    : std::vector<int64_t>{},
               {view});
        cubeGraphicsDevice::SetViewport(view);
    }

    // The matrix pointer is recorded, so a test sees whose matrix was sent.
    void SetTransform(int kind, const float* matrix) override
    {
        Record("SetTransform", {kind}, {matrix});
        cubeGraphicsDevice::SetTransform(kind, matrix);
    }

    void SetCullMode(int value) override
    {
        Record("SetCullMode", {value}, {});
        cubeGraphicsDevice::SetCullMode(value);
    }

    int AllocDynamicVertices(PtrList<tarn::cubeVertexBuffer>* pool, int block, int count, uint32_t kind,
                             tarn::cubeVertexBuffer** buffer, int* offset, bool fresh) override
    {
        Record("AllocDynamicVertices", {block, count, kind, fresh ? 1 : 0}, {pool});
        if (Failing())
            return -1;
        const int result = cubeGraphicsDevice::AllocDynamicVertices(pool, block, count, kind, buffer, offset, fresh);
        if (dynamicBuffer_ && buffer)
            *buffer = dynamicBuffer_;
        return result;
    }

    void UnlockVertexBuffer(tarn::cubeVertexBuffer* buffer, uint32_t kinds) override
    {
        Record("UnlockVertexBuffer", {kinds}, {buffer});
        cubeGraphicsDevice::UnlockVertexBuffer(buffer, kinds);
    }

    void DrawPrimitives(tarn::cubeVertexBuffer* buffer, int firstVertex, int count, tarn::cubeShader* shader,
                        tarn::cubeTexture* texture, uint32_t drawFlags, uint32_t stageFlags, uint32_t alphaReference,
                        int fanCount) override
    {
        Record("DrawPrimitives", {firstVertex, count, drawFlags, stageFlags, alphaReference, fanCount},
               {buffer, shader, texture});
        // Screen vertices drawn from the scripted buffer: the range was filled from its lock
        // pointer just before, so a copy is what this draw shows (one list per call).
        if (buffer && buffer == dynamicBuffer_ && count > 0 && (buffer->kinds & tarn::kStreamScreen)) {
            if (const uint8_t* at = buffer->lockPointers[tarn::cubeVertexBuffer::kSlotInterleaved]) {
                const auto* first = reinterpret_cast<const tarn::cubeScreenVertex*>(at);
                scriptedVertices.push_back({texture, std::vector<tarn::cubeScreenVertex>(first, first + count)});
            }
        }
        cubeGraphicsDevice::DrawPrimitives(buffer, firstVertex, count, shader, texture, drawFlags, stageFlags,
                                           alphaReference, fanCount);
    }

    // ---- What a lost device releases and makes again ----
    int ReleaseZBuffer(tarn::cubeSurface* record) override
    {
        Record("ReleaseZBuffer", {}, {record});
        return Failing() ? -1 : cubeGraphicsDevice::ReleaseZBuffer(record);
    }

    int CreateZBuffer(tarn::cubeAdapter* adapter, tarn::cubeSurface* record, int multisampleType, int quality) override
    {
        Record("CreateZBuffer", {multisampleType, quality}, {adapter, record});
        return Failing() ? -1 : cubeGraphicsDevice::CreateZBuffer(adapter, record, multisampleType, quality);
    }

    void ReleaseDeviceResources() override
    {
        Record("ReleaseDeviceResources", {}, {});
        cubeGraphicsDevice::ReleaseDeviceResources();
    }

    int CreateDeviceResources() override
    {
        Record("CreateDeviceResources", {}, {});
        return Failing() ? -1 : cubeGraphicsDevice::CreateDeviceResources();
    }

    int EvictTexture(tarn::cubeTexture* texture, bool releaseRenderTargets) override
    {
        Record("EvictTexture", {releaseRenderTargets ? 1 : 0}, {texture});
        return Failing() ? -1 : cubeGraphicsDevice::EvictTexture(texture, releaseRenderTargets);
    }

    int EvictAllTextures() override
    {
        Record("EvictAllTextures", {}, {});
        return Failing() ? -1 : cubeGraphicsDevice::EvictAllTextures();
    }

    void ReleasePolygonBuffers() override
    {
        Record("ReleasePolygonBuffers", {}, {});
        cubeGraphicsDevice::ReleasePolygonBuffers();
    }

    void CompactPools() override
    {
        Record("CompactPools", {}, {});
        cubeGraphicsDevice::CompactPools();
    }

    void UnlockPools(bool staticOnly) override
    {
        Record("UnlockPools", {staticOnly ? 1 : 0}, {});
        cubeGraphicsDevice::UnlockPools(staticOnly);
    }

    tarn::cubeShader* FindShader(const char* name, int kind) override
    {
        Record("FindShader", {kind}, {}, name);
        return cubeGraphicsDevice::FindShader(name, kind);
    }

    // A failing call reports the texture as not resident (0), as the device does.
    int EnsureTextureResident(tarn::cubeTexture* texture) override
    {
        Record("EnsureTextureResident", {}, {texture});
        return Failing() ? 0 : cubeGraphicsDevice::EnsureTextureResident(texture);
    }

    int Clear(tarn::cubeView* view, uint32_t flags) override
    {
        Record("Clear", {static_cast<int64_t>(flags)}, {view});
        return cubeGraphicsDevice::Clear(view, flags);
    }

    void DrawShadowCaster(tarn::cubeProjector* projector, tarn::cubeGeometry* caster, tarn::cubeShader* shader,
                          bool textured) override
    {
        Record("DrawShadowCaster", {textured ? 1 : 0}, {projector, caster, shader});
        cubeGraphicsDevice::DrawShadowCaster(projector, caster, shader, textured);
    }

    // Records a step taken outside the device (an effect told of the loss, a reset
    // callback), so that its place among the device's calls shows.
    void Note(const std::string& name, const void* object = nullptr) { Record(name.c_str(), {}, {object}); }

private:
    struct ScriptedImage {
        bool scripted = false;
        int width = 0;
        int height = 0;
        int format = 0;
        int levels = 0;
        bool dds = false;
    };
    struct Failure {
        std::string name;
        int n = 0;
    };

    static tarn::cubeGraphicsDevice* Make(uint32_t) { return new RecordingDeviceOf; }

    const ScriptedImage& ImageOf(const char* path) const
    {
        if (path) {
            const auto found = imagesByFile_.find(StringToUpper(GetFileNamePart(path)));
            if (found != imagesByFile_.end())
                return found->second;
        }
        return image_;
    }

    void Record(const char* name, std::vector<int64_t> ints, std::vector<const void*> pointers, const char* text = nullptr)
    {
        calls_.push_back({name, std::move(ints), std::move(pointers), text ? text : ""});
    }

    // Whether the call just recorded is one the script makes fail; says why when it is.
    bool Failing() const
    {
        // Counting is only done for a call that has a failure scripted: a frame records
        // thousands of calls, and counting each one would make the device quadratic.
        const std::string& name = calls_.back().name;
        for (const Failure& failure : failures_) {
            if (failure.name == name && (failure.n == 0 || failure.n == CountOf(name))) {
                tarn::cubeErrorTrack::SetError(-1, "%s failed", name.c_str());
                return true;
            }
        }
        return false;
    }

    std::vector<DeviceCall> calls_;
    std::vector<Failure> failures_;
    ScriptedImage image_;
    std::map<std::string, ScriptedImage> imagesByFile_;
    void* lockPixels_ = nullptr;
    tarn::cubeVertexBuffer* dynamicBuffer_ = nullptr;
};

using RecordingDevice = RecordingDeviceOf<tarn::cubeGraphicsDevice>;
using RecordingDisplayDevice = RecordingDeviceOf<tarn::cubeDirectX>;

} // namespace testing_support
