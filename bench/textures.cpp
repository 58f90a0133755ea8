// Figures of the display device's textures, on the null back end and on OpenGL without a
// display (EGL, Mesa's software rasteriser):
//  - decode: megabytes per second of image file read into a 1024 x 1024 system texture
//    through LoadImageFromMemory, for a DXT1 DDS, a 32-bit TGA and a 24-bit BMP (a file
//    the image library refuses is reported as such);
//  - upload: megabytes per second of system texture copied into its video texture;
//  - the cost of EnsureTextureResident for a texture already resident and up to date;
//  - the cost of one eviction round with 2,000 cached textures (the scan of the texture
//    list, the eviction of the oldest and the creation that then fits).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Engine/TextureTestSupport.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFileData.h"
#include "Engine/cubeTexture.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

// Must stay a multiple of 4: DxtFile divides it into 4 x 4 blocks, and BmpFile writes its rows
// without padding.
constexpr int kSide = 1024;
// Has to stay well above the number of eviction rounds, because each round pushes out one of these
// textures and none is made resident again.
constexpr int kCachedTextures = 2000;

// A DXT1 block packs 4 x 4 pixels into 8 bytes, so 256 x 256 blocks make 524,288 bytes, half a
// byte per pixel.
std::string DxtFile()
{
    std::string blocks(size_t(kSide / 4) * size_t(kSide / 4) * 8u, '\0');
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = char(i * 37);
    return texture_testing::DdsFile(kSide, kSide, 1, "DXT1", 0, false, blocks.size(), blocks);
}

std::string TgaFile()
{
    // The 18-byte TGA header: type 2 is uncompressed true colour, and the sizes are little-endian,
    // so 1024 is stored as the bytes 0x00 and 0x04. Descriptor 0x28 means 8 alpha bits with the
    // first row at the top. The bytes left at zero declare no image ID and no colour map.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = char(kSide & 0xFF);
    bytes[13] = char(kSide >> 8);
    bytes[14] = char(kSide & 0xFF);
    bytes[15] = char(kSide >> 8);
    bytes[16] = 32;
    bytes[17] = 0x28;
    std::string pixels(size_t(kSide) * kSide * 4u, '\0');
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = char(i * 13);
    return bytes + pixels;
}

std::string BmpFile()
{
    // BMP rows are padded to a multiple of 4 bytes. Here 1024 x 3 = 3,072 already is one, so the
    // pixels follow each other without gaps.
    const size_t rowBytes = size_t(kSide) * 3u;
    std::string bytes(54, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    // The total size is 54 + 3,145,728 = 3,145,782 bytes. The pixels start at offset 54, after the
    // 14-byte file header and the 40-byte info header. The positive height means rows stored from
    // the bottom up, and the compression field left at zero means plain pixels.
    texture_testing::Put32(bytes, 2, uint32_t(54 + rowBytes * kSide));
    texture_testing::Put32(bytes, 10, 54);
    texture_testing::Put32(bytes, 14, 40);
    texture_testing::Put32(bytes, 18, kSide);
    texture_testing::Put32(bytes, 22, kSide);
    bytes[26] = 1;
    bytes[28] = 24;
    std::string pixels(rowBytes * kSide, '\0');
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = char(i * 7);
    return bytes + pixels;
}

bool StartEngine(gfx::Backend backend)
{
    // Set before the engine is created, so that Mesa finds it when the EGL back end starts. The
    // back end must also be forced before Create. SetVideoMode is tried only if Create succeeded,
    // and a false return leaves the reason in cubeErrorTrack for main to print.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    gfx::ForceBackend(backend);
    cubeEngine* engine = nullptr;
    return cubeEngine::Create(&engine, cubeEngineInitRecord()) == 0 &&
           cubeEngine::SetVideoMode(0, 800, 600, 8, kModeWindowed, 0, 0) == 0;
}

// Needs a started engine. Each file goes through the same order: decode into the system texture,
// make the video texture resident, then time the copy between the two. The upload therefore copies
// what the decode left behind.
void MeasureDecodeAndUpload(const char* backendName)
{
    cubeDirectX* device = cubeEngine::GetDirectX();
    const struct {
        const char* name;
        std::string bytes;
        int format;
    } files[] = {{"DXT1 DDS", DxtFile(), 9}, {"32-bit TGA", TgaFile(), 8}, {"24-bit BMP", BmpFile(), 14}};
    for (const auto& file : files) {
        cubeTexture* texture = nullptr;
        if (cubeEngine::CreateTexture(&texture, file.name, kSide, kSide, file.format, 1, kSurfaceSystemTexture, 0) != 0) {
            std::printf("%s %s: no texture (%s)\n", backendName, file.name, cubeErrorTrack::GetText());
            continue;
        }
        cubeFileData data = texture_testing::FileOf(file.bytes);
        // Decode speed counts the bytes of the file, header included. A 4 MB file that takes
        // 20,000,000 ns per load gives 4 / 0.02 = 200 MB/s.
        const double megabytes = double(file.bytes.size()) / (1024.0 * 1024.0);
        bool refused = false;
        // Once a load fails, refused stays true and the || skips the remaining loads. The time is
        // then meaningless, which is why it is not printed in that case.
        const double decode = bench::NanosecondsPer(4, [&](long n) {
            for (long i = 0; i < n; ++i)
                refused = refused || device->LoadImageFromMemory(texture, file.name, &data, 0, kSurfaceSystemTexture) != 0;
        });
        if (refused)
            std::printf("%s %s decode: refused by the image library (%s)\n", backendName, file.name, cubeErrorTrack::GetText());
        else
            std::printf("%s %s decode: %.1f MB/s\n", backendName, file.name, megabytes / (decode * 1e-9));

        if (device->EnsureTextureResident(texture) != 1) {
            std::printf("%s %s upload: not resident (%s)\n", backendName, file.name, cubeErrorTrack::GetText());
            continue;
        }
        // Upload speed counts the bytes held by the system texture instead of the file's, because
        // those are what RefreshTexture copies and the two sizes can differ.
        const auto* system = static_cast<gfx::Texture*>(texture->GetTextureObject(kSurfaceSystemTexture));
        const double uploaded = double(system->bytes.size()) / (1024.0 * 1024.0);
        const double upload = bench::NanosecondsPer(8, [&](long n) {
            for (long i = 0; i < n; ++i)
                device->RefreshTexture(texture, kSurfaceSystemTexture, kSurfaceVideoTexture);
        });
        std::printf("%s %s upload: %.1f MB/s\n", backendName, file.name, uploaded / (upload * 1e-9));
        // Measured for one file only, straight after the uploads, so every call finds the texture
        // resident. Adding up the results and passing them to Keep gives the calls a used result.
        if (std::strcmp(file.name, "DXT1 DDS") == 0) {
            const double resident = bench::NanosecondsPer(2000000, [&](long n) {
                int sum = 0;
                for (long i = 0; i < n; ++i)
                    sum += device->EnsureTextureResident(texture);
                bench::Keep(sum);
            });
            std::printf("%s EnsureTextureResident, resident and up to date: %.1f ns\n", backendName, resident);
        }
        cubeEngine::ReleaseTexture(texture);
    }
}

// Runs on the null back end only, since the shortage of video memory is produced through its
// failure script.
void MeasureEviction()
{
    cubeDirectX* device = cubeEngine::GetDirectX();
    std::vector<cubeTexture*> cached;
    char name[32];
    for (int i = 0; i < kCachedTextures; ++i) {
        std::snprintf(name, sizeof name, "CACHED%d", i);
        cubeTexture* texture = nullptr;
        if (cubeEngine::CreateTexture(&texture, name, 16, 16, 8, 1, kSurfaceSystemTexture, 0) != 0 ||
            device->EnsureTextureResident(texture) != 1) {
            std::printf("null eviction round: could not cache %d textures\n", kCachedTextures);
            return;
        }
        // Gives every texture a different age, from 1 for CACHED0 up to 2,000, so that the oldest
        // one is always well defined.
        texture->lastUse = uint64_t(i + 1);
        cached.push_back(texture);
    }
    cubeTexture* wanted = nullptr;
    cubeEngine::CreateTexture(&wanted, "WANTED", 16, 16, 8, 1, kSurfaceSystemTexture, 0);
    // Each round: the next creation runs out once, so one texture is evicted first.
    long rounds = 0;
    const double round = bench::NanosecondsPer(200, [&](long n) {
        for (long i = 0; i < n; ++i) {
            // Set again in each round because one entry makes only one creation fail.
            // EnsureTextureResident then has to evict a cached texture and create again.
            gfx::GetNullScript().failures["CreateTexture"] = gfx::kErrOutOfVideoMemory;
            rounds += device->EnsureTextureResident(wanted);
            // Without this the wanted texture would still be resident in the next round, and no
            // creation or eviction would take place.
            device->EvictTexture(wanted, false);
        }
    });
    bench::Keep(rounds);
    std::printf("null eviction round with %d cached textures: %.1f us (with the requester's own eviction)\n",
                kCachedTextures, round / 1000.0);
}

} // namespace

int main()
{
    if (StartEngine(gfx::Backend::Null)) {
        MeasureDecodeAndUpload("null");
        MeasureEviction();
    } else {
        std::printf("null: no device (%s)\n", cubeErrorTrack::GetText());
    }
    // The engine is reset between the two back ends so that the EGL start does not meet the null
    // engine. This is also done when the first start failed.
    cubeEngine::Reset();
    if (StartEngine(gfx::Backend::Egl))
        MeasureDecodeAndUpload("egl");
    else
        std::printf("egl: no device (%s)\n", cubeErrorTrack::GetText());
    cubeEngine::Reset();
    return 0;
}
