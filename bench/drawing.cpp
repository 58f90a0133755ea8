// Figures of the display device's drawing:
//  - a frame of 2,000 chunks over 200 materials through DrawRenderLevel: layer calls and
//    ns per chunk, through the device's caches against the same states sent to the layer
//    without them, on the null back end and on EGL;
//  - the same frame drawn twice: the second time repeats every state, and the caches
//    must leave nothing but the draws;
//  - draws per second of 1,000 small chunks on EGL, frames presented.
// Layer calls count the recorded device calls and the texture-stage, sampler and texture
// calls together.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeShader.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeVertexBuffer.h"
#include "Engine/cubeView.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/Graphics/GraphicsStates.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

// With 200 materials each material gets ten chunks, and each of the 20 textures serves ten
// materials. Counts printed per chunk are frame totals divided by this number.
constexpr int kChunks = 2000;
constexpr int kMaterials = 200;
constexpr int kTextures = 20;
constexpr int kSmallChunks = 1000;
constexpr long kFrames = 20;
// Four corners and two triangles. The indices of a chunk run from 0 to 3 only and the draw adds
// the chunk's first vertex, so 16-bit indices are enough however many chunks share the buffer.
constexpr int kVerticesPerChunk = 4;
constexpr int kIndicesPerChunk = 6;
// A chunk's square, in clip-space units, and the squares in a row of the grid they make.
constexpr float kSquare = 0.02f;
// Squares stand two widths apart, 0.04 units, so 49 of them reach from -0.98 to 0.96 and stay
// inside the clip range of -1 to 1. 2,000 chunks take 41 rows.
constexpr int kSquaresPerRow = 49;

// Adds the device's own call log to three counters kept outside the device, because texture, stage
// and sampler calls are free functions. The log part means something only between
// RecordCalls(true) and RecordCalls(false), with ClearLayerCalls before the frame to be counted.
int LayerCalls(gfx::Device* layer)
{
    return static_cast<int>(layer->GetRecordedCalls().size()) + gfx::StageStateCallCount() +
           gfx::SamplerStateCallCount() + gfx::TextureCallCount();
}

// Both sources must be emptied together: LayerCalls sums them, so clearing just one would carry
// calls of the previous frame into the next count.
void ClearLayerCalls(gfx::Device* layer)
{
    layer->ClearRecordedCalls();
    gfx::ResetStateRecord();
}

// A frame's worth of geometry: chunks of one quad each in one pair of buffers, spread
// over materials of a few kinds (opaque, alpha-tested, blended, additive) and textures,
// queued in the batched level 0 under one shader.
class Frame {
public:
    // Any step that fails returns early with ready_ still false; the object is constructed all the
    // same, so its destructor runs and releases what was made. Both vectors get their final size
    // here and must not be resized later, since chunks point at materials and the draw lists point
    // at chunks.
    Frame(cubeDirectX* device, int chunks, int materials)
        : device_(device), chunkCount_(chunks), chunks_(size_t(chunks)), materials_(size_t(materials))
    {
        shader_ = device->FindShader("L0NOLIGHTING", 0);
        if (!shader_)
            return;
        // The index buffer is tried only if the vertex buffer was made. A pointer left null tells
        // the destructor that there is nothing to release.
        if (device->CreateVertexBuffer(&vertices_, chunks * kVerticesPerChunk, kStreamWorld, kBufferWriteOnly) != 0 ||
            device->CreateIndexBuffer(&indices_, chunks * kIndicesPerChunk, kBufferWriteOnly) != 0)
            return;
        FillBuffers();
        for (int t = 0; t < kTextures; ++t) {
            cubeTexture* texture = nullptr;
            if (cubeEngine::CreateTexture(&texture, ("BENCH" + std::to_string(t)).c_str(), 64, 64, 8, 1,
                                          kSurfaceSystemTexture, 0) != 0)
                return;
            textures_.push_back(texture);
        }
        // DrawWithoutCaches reads these bits back: 0x1 turns on the alpha test, 0x800 or 0x1000
        // turns on blending, and 0x1000 also selects the additive factors. The four values are
        // therefore opaque, tested, blended and additive, in that order.
        static constexpr uint32_t kFlags[4] = {0x100, 0x101, 0x900, 0x1100};
        // Kind, texture and filter all follow from m. Material 25 has kind 1 (alpha-tested),
        // texture 5 and mip filter 1. As 20 is a multiple of 4, a texture always meets the same
        // kind, and the combination repeats every 20 materials.
        for (int m = 0; m < materials; ++m) {
            cubeMaterial& material = materials_[m];
            material.SetLevelRenderFlags(kFlags[m % 4], 1);
            // The same factors that DrawWithoutCaches sends for materials that are not additive,
            // so the two ways of drawing stay comparable.
            material.SetBlend(5, 6);
            // Must come before stages[0] is touched below; the destructor's FreeStages is its
            // counterpart.
            material.AllocStages(1);
            material.SetLevelFirstStage(0, 1);
            material.SetLevelStageCount(1, 1);
            material.stages[0].texture = textures_[size_t(m % kTextures)];
            // Several materials share one texture, so each stage takes a reference of its own.
            material.stages[0].texture->AddReference();
            material.stages[0].SetAlphaReferenceLevel(m % 4);
            material.stages[0].mipFilter = m % 2;
        }
        for (int c = 0; c < chunks; ++c) {
            cubeVertexGroup& chunk = chunks_[c];
            chunk.vertexBuffer = vertices_;
            chunk.indexBuffer = indices_;
            chunk.vertexCount = kVerticesPerChunk;
            chunk.indexCount = kIndicesPerChunk;
            // Chunks lie end to end in the shared buffers: chunk 3 starts at vertex 12 and index
            // 18. FillBuffers lays out the data in the same order, and the two have to change
            // together.
            chunk.vertexOffset = c * kVerticesPerChunk;
            chunk.indexOffset = c * kIndicesPerChunk;
            chunk.primitiveType = kPrimitiveTriangleList;
            chunk.primitiveCount = 2;
            // Neighbouring chunks get different materials: with 200 materials, chunks 0, 200, 400
            // and so on share material 0. Draw gathers them by material again, while
            // DrawWithoutCaches meets a new material at every chunk.
            chunk.material = &materials_[c % materials];
        }
        view_.viewportWidth = 800;
        view_.viewportHeight = 600;
        // Set last, so that it is true only when every step above went through.
        ready_ = true;
    }

    // Releases through device_, so a Frame has to be destroyed before the engine is reset. The
    // callers keep their frames in an inner block for this.
    ~Frame()
    {
        for (int m = 0; m < static_cast<int>(materials_.size()); ++m)
            materials_[m].FreeStages();
        if (vertices_)
            device_->ReleaseVertexBuffer(vertices_, 0);
        if (indices_)
            device_->ReleaseIndexBuffer(indices_);
    }

    // Has to be checked before either draw method, since both use the shader and the buffers
    // without testing them.
    bool Ready() const { return ready_; }

    // Queues the frame as the scene traversal does and draws level 0 with the clear
    // switch, which empties the rows again.
    void Draw()
    {
        device_->AppendRowEntry(0)->shader = shader_;
        // The shader remembers where its entry stands in the row of level 0. The entry was just
        // appended, so it is the last one: in a row that was empty the count is now 1 and the
        // index 0.
        shader_->rowEntries[0] = device_->GetDrawRow(0).count - 1;
        for (int c = 0; c < chunkCount_; ++c) {
            cubeMaterial* material = chunks_[c].material;
            // The flag lets a material be queued once although many chunks use it: 2,000 chunks
            // over 200 materials give 200 QueueMaterial calls and 2,000 draw entries. Nothing in
            // this class sets the flag back, so the next Draw depends on the clearing done by
            // DrawRenderLevel.
            if (!material->drawListInUse) {
                material->drawListInUse = true;
                shader_->QueueMaterial(0, material);
            }
            material->AddDrawEntry(&chunks_[c]);
        }
        device_->DrawRenderLevel(&scene_, &view_, 0, true, true);
    }

    // The states Draw sends, sent to the layer straight for every chunk: what drawing
    // would cost without the device's caches.
    void DrawWithoutCaches()
    {
        // Each chunk gets 27 calls, its draw included, 17 on the device and 10 through the free
        // functions, whether or not a value differs from the chunk before. Chunks go in index
        // order, not grouped by material.
        gfx::Device* layer = device_->GetAPIDevice();
        cubeVertexShader* vertex = shader_->GetPassVertexShader(0, 0);
        cubePixelShader* pixel = shader_->GetPassPixelShader(0);
        const cubeVertexStream* stream = vertices_->interleaved;
        static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (int c = 0; c < chunkCount_; ++c) {
            const cubeVertexGroup& chunk = chunks_[c];
            const cubeMaterial& material = *chunk.material;
            const uint32_t flags = material.levels[0].renderFlags;
            // A pass may have no vertex or pixel shader; null is then sent and the vertex format
            // falls back to a fixed value.
            layer->SetVertexShader(vertex ? vertex->shader : nullptr);
            layer->SetPixelShader(pixel ? pixel->shader : nullptr);
            layer->SetFVF(vertex ? vertex->fvf : 0x144);
            layer->SetRenderState(gfx::kRsFogEnable, 0);
            layer->SetRenderState(gfx::kRsCullMode, gfx::kCullCCW);
            layer->SetRenderState(gfx::kRsSpecularEnable, 0);
            layer->SetRenderState(gfx::kRsAlphaTestEnable, flags & 0x1);
            layer->SetRenderState(gfx::kRsAlphaRef, uint32_t(material.stages[0].fileValues[3]));
            // Flags 0x900 and 0x1100 both give 1 here, while 0x100 and 0x101 give 0. The two lines
            // below then part the additive kind from the rest by bit 0x1000 alone.
            layer->SetRenderState(gfx::kRsAlphaBlendEnable, (flags & 0x1800) ? 1 : 0);
            layer->SetRenderState(gfx::kRsSrcBlend, (flags & 0x1000) ? 2 : 5);
            layer->SetRenderState(gfx::kRsDestBlend, (flags & 0x1000) ? 2 : 6);
            layer->SetRenderState(gfx::kRsShadeMode, gfx::kShadeGouraud);
            layer->SetRenderState(gfx::kRsZWriteEnable, 1);
            layer->SetTransform(gfx::kTransformWorld, kIdentity);
            layer->SetStreamSource(0, stream->buffer, 0, uint32_t(stream->stride));
            layer->SetIndices(indices_->buffer);
            gfx::SetTexture(0, material.stages[0].texture->GetTextureObject(kSurfaceVideoTexture));
            gfx::SetTextureStageState(0, gfx::kStageColorOp, gfx::kOpModulate);
            gfx::SetTextureStageState(0, gfx::kStageColorArg1, gfx::kArgTexture);
            gfx::SetTextureStageState(0, gfx::kStageColorArg2, gfx::kArgCurrent);
            // Disabling stage 1 ends the texture cascade, so only the operation of stage 0 takes
            // effect.
            gfx::SetTextureStageState(1, gfx::kStageColorOp, gfx::kOpDisable);
            gfx::SetSamplerState(0, gfx::kSamplerMipFilter, uint32_t(material.stages[0].mipFilter));
            gfx::SetSamplerState(0, gfx::kSamplerAddressU, gfx::kAddressWrap);
            gfx::SetSamplerState(0, gfx::kSamplerAddressV, gfx::kAddressWrap);
            gfx::SetSamplerState(0, gfx::kSamplerMinFilter, gfx::kFilterLinear);
            gfx::SetSamplerState(0, gfx::kSamplerMagFilter, gfx::kFilterLinear);
            // The chunk's vertex offset goes in as the base vertex. For chunk 3 that is 12, so its
            // indices 0 to 3 fetch vertices 12 to 15, and the start index is 18.
            layer->DrawIndexedPrimitive(gfx::kPrimitiveTriangleList, chunk.vertexOffset, 0, uint32_t(chunk.vertexCount),
                                        uint32_t(chunk.indexOffset), uint32_t(chunk.primitiveCount));
        }
    }

private:
    void FillBuffers()
    {
        if (auto* bytes = static_cast<uint8_t*>(device_->LockVertexBuffer(vertices_, 0, 0, 0))) {
            // Each chunk a small square of its own (8 x 6 pixels at 800 x 600) in a grid over
            // the screen, so that the figures are those of draws rather than of filling.
            std::vector<float> vertex(16, 0.0f);
            // A vertex is 16 floats, or 64 bytes, which must match the stride of the buffer. Only
            // x and y are ever written; the other 14 values stay zero.
            for (int v = 0; v < chunkCount_ * kVerticesPerChunk; ++v) {
                const int chunk = v / kVerticesPerChunk;
                // Chunk 50 is in column 1 of row 1, so its left edge is at -0.94 and its top at
                // 0.94. The row wraps after 49, which keeps chunks beyond 2,401 on the screen by
                // laying them over the first ones.
                const float left = -0.98f + kSquare * 2.0f * float(chunk % kSquaresPerRow);
                const float top = 0.98f - kSquare * 2.0f * float((chunk / kSquaresPerRow) % kSquaresPerRow);
                // Corners run top left, top right, bottom left, bottom right: the low bit of v
                // steps right and the next bit steps down.
                vertex[0] = left + kSquare * float(v % 2);
                vertex[1] = top - kSquare * float((v / 2) % 2);
                std::memcpy(bytes + size_t(v) * 64, vertex.data(), 64);
            }
            device_->UnlockVertexBuffer(vertices_, 0);
        }
        if (auto* indices = static_cast<uint16_t*>(device_->LockIndexBuffer(indices_, 0, 0))) {
            // Both triangles run clockwise on the screen, so the counter-clockwise culling used in
            // DrawWithoutCaches keeps them. They share the edge between corners 1 and 2.
            static constexpr uint16_t kQuad[kIndicesPerChunk] = {0, 1, 2, 2, 1, 3};
            for (int c = 0; c < chunkCount_; ++c)
                for (int i = 0; i < kIndicesPerChunk; ++i)
                    indices[c * kIndicesPerChunk + i] = kQuad[i];
            device_->UnlockIndexBuffer(indices_);
        }
    }

    // Borrowed from the engine and never freed here.
    cubeDirectX* device_;
    int chunkCount_;
    std::vector<cubeVertexGroup> chunks_;
    std::vector<cubeMaterial> materials_;
    std::vector<cubeTexture*> textures_;
    cubeShader* shader_ = nullptr;
    cubeVertexBuffer* vertices_ = nullptr;
    cubeIndexBuffer* indices_ = nullptr;
    cubeScene scene_;
    cubeView view_;
    bool ready_ = false;
};

// Returns null after printing the reason and resetting the engine, so a caller has to reset it
// only after a successful start.
cubeDirectX* Start(gfx::Backend backend, const char* name)
{
    // The order matters: the layer of the previous measurement goes first, and the back end is
    // forced before the engine opens its device.
    gfx::ResetGraphicsLayer();
    gfx::ForceBackend(backend);
    cubeEngine* engine = nullptr;
    if (cubeEngine::Create(&engine, cubeEngineInitRecord()) != 0 ||
        cubeEngine::SetVideoMode(0, 800, 600, 8, kModeWindowed, 0, 0) != 0) {
        // The error text is read before the engine is reset.
        std::printf("%s: not started (%s)\n", name, cubeErrorTrack::GetText());
        cubeEngine::Reset();
        return nullptr;
    }
    return cubeEngine::GetDirectX();
}

void MeasureLevel(gfx::Backend backend, const char* name)
{
    cubeDirectX* device = Start(backend, name);
    if (!device)
        return;
    {
        // The inner block destroys both frames while the device still exists; cubeEngine::Reset
        // comes after it.
        Frame frame(device, kChunks, kMaterials);
        if (!frame.Ready()) {
            std::printf("%s: no frame (%s)\n", name, cubeErrorTrack::GetText());
        } else {
            gfx::Device* layer = device->GetAPIDevice();
            frame.Draw(); // textures resident, states known
            // Recording is on only for the counted frames. It is switched off again before the
            // timing, which would otherwise include the cost of writing the log.
            layer->RecordCalls(true);
            ClearLayerCalls(layer);
            // Counted before DrawWithoutCaches runs, because that method changes the layer's
            // states behind the back of the device's caches.
            frame.Draw();
            const int cached = LayerCalls(layer);
            ClearLayerCalls(layer);
            frame.DrawWithoutCaches();
            const int uncached = LayerCalls(layer);
            layer->RecordCalls(false);
            // The result is nanoseconds per frame, and dividing by kChunks gives the figure per
            // chunk: 100,000 ns for a frame would print as 50 ns.
            const double cachedNs = bench::NanosecondsPer(kFrames, [&](long n) {
                for (long i = 0; i < n; ++i)
                    frame.Draw();
            });
            const double uncachedNs = bench::NanosecondsPer(kFrames, [&](long n) {
                for (long i = 0; i < n; ++i)
                    frame.DrawWithoutCaches();
            });
            std::printf("DrawRenderLevel, %d chunks over %d materials, %s: %.2f layer calls and %.1f ns per chunk "
                        "with the caches; %.2f calls and %.1f ns per chunk sent without them\n",
                        kChunks, kMaterials, name, double(cached) / kChunks, cachedNs / kChunks,
                        double(uncached) / kChunks, uncachedNs / kChunks);
        }
        // One material drawn again and again: a draw repeating the previous state.
        Frame same(device, kChunks, 1);
        if (same.Ready()) {
            gfx::Device* layer = device->GetAPIDevice();
            same.Draw();
            layer->RecordCalls(true);
            ClearLayerCalls(layer);
            same.Draw();
            const int calls = LayerCalls(layer);
            // Taking the draws off leaves the state calls. With 2,200 calls of which 2,000 are
            // draws, 0.10 per chunk would be printed.
            const int draws = layer->CountRecordedCalls("DrawIndexedPrimitive");
            layer->RecordCalls(false);
            std::printf("DrawRenderLevel, %d chunks of one material, %s: %.2f layer calls per chunk besides its draw\n",
                        kChunks, name, double(calls - draws) / kChunks);
        }
    }
    cubeEngine::Reset();
}

void MeasureDrawsPerSecond()
{
    cubeDirectX* device = Start(gfx::Backend::Egl, "EGL");
    if (!device)
        return;
    {
        Frame frame(device, kSmallChunks, kMaterials);
        if (frame.Ready()) {
            auto drawFrame = [&] {
                device->BeginFrame();
                frame.Draw();
                device->EndFrame(false);
                device->Present();
            };
            // One frame outside the timing takes the first-use work, so that the timed frames
            // repeat a settled one.
            drawFrame();
            const double ns = bench::NanosecondsPer(kFrames, [&](long n) {
                for (long i = 0; i < n; ++i)
                    drawFrame();
            });
            // A frame of 10,000,000 ns with 1,000 chunks gives 100,000 draws per second. The time
            // includes beginning, ending and presenting the frame, not just the draws.
            std::printf("%d small chunks on EGL, frames presented: %.0f draws per second\n", kSmallChunks,
                        kSmallChunks * 1e9 / ns);
        }
    }
    cubeEngine::Reset();
}

} // namespace

int main()
{
    // The last argument 0 keeps a value already set by the caller, so LIBGL_ALWAYS_SOFTWARE=0 on
    // the command line measures the hardware driver instead. It has to be set before EGL is first
    // opened.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    MeasureLevel(gfx::Backend::Null, "null back end");
    MeasureLevel(gfx::Backend::Egl, "EGL");
    MeasureDrawsPerSecond();
    gfx::ResetGraphicsLayer();
    return 0;
}
