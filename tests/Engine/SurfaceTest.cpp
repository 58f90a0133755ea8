// Surfaces: the pixel-format table, clipping of fills and copies, image loads (direct and
// through a temporary surface), the shared-surface list and the file-name helpers. The
// engine runs on a recording device, so each check sees what the surface asks of it.
#include <cstring>
#include <string>

#include "Engine/EngineTestSupport.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFileData.h"
#include "support/RecordingDevice.h"

using namespace tarn;
using engine_testing::EngineTest;
using testing_support::DeviceCall;
using testing_support::RecordingDevice;

namespace {

// These are the engine's own format numbers, the ones SetPixelFormat looks up. The table test
// below gives 16 bits for the first and 32 for the other two.
constexpr int kFormatR5G6B5 = 6;
constexpr int kFormatA8R8G8B8 = 8;
constexpr int kFormatX8R8G8B8 = 14;

std::string ErrorText() { return cubeErrorTrack::GetText(); }

} // namespace

// Each test gets a newly started engine whose device records the calls it receives. device_ is a
// plain pointer that the fixture does not free. A test that calls cubeEngine::Reset and then needs
// the device again must start the engine anew and store the new pointer, as the table-driven tests
// do for each row.
class SurfaceTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        device_ = RecordingDevice::StartEngine();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // with a null device.
        ASSERT_NE(device_, nullptr);
        // Format 0 means the device's current format, so this value decides what such requests are
        // stored as.
        device_->currentFormat = kFormatA8R8G8B8;
    }

    // A shared surface of the given size, with the device's record of it cleared.
    cubeSurface* Canvas(int width, int height)
    {
        // The surface goes onto the engine's shared list with one reference, and the tests that
        // merely draw on it don't release it. The size check is an EXPECT because ASSERT macros
        // can't be used in a function that returns a value. Clearing the calls drops the creation,
        // so later counts begin at zero; a second Canvas also clears whatever was recorded since
        // the first.
        cubeSurface* surface = nullptr;
        EXPECT_EQ(cubeEngine::CreateSurface(&surface, width, height, kFormatA8R8G8B8), 0);
        device_->ClearCalls();
        return surface;
    }

    // An image file in the test's folder; its bytes do not matter to the recording device.
    std::string Image(const std::string& name) { return WriteFile(name, "image bytes"); }

    RecordingDevice* device_ = nullptr;
};

// ---- Pixel formats ----

TEST_F(SurfaceTest, PixelFormatsAreStoredByTheTable)
{
    // The last two fields are what the surface must hold afterwards. A number the table doesn't
    // know is no error: 15 returns 0 like the rest, but is stored as 255, which stands for no
    // format, with 0 bits per pixel. The same happens to -1.
    struct Case {
        int format;
        uint32_t flags;
        int stored;
        int bits;
    };
    const Case cases[] = {
        {1, 0, 1, 1},     {2, 0, 2, 2},   {3, 0, 3, 16},  {4, 0, 4, 8},     {5, 0, 5, 16},   {6, 0, 6, 16},
        {7, 0, 8, 32},    {8, 0, 8, 32},  {9, 0, 9, 1},   {13, 0, 13, 1},   {14, 0, 14, 32}, {15, 0, 255, 0},
        {-1, 0, 255, 0},  {255, 0, 255, 0},
        // 0 is the device's current format unless the flags keep it "none".
        {0, 0, kFormatA8R8G8B8, 32}, {0, kSurfaceFormatNone, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " flags " << c.flags);
        cubeSurface surface;
        EXPECT_EQ(surface.SetPixelFormat(c.format, c.flags), 0);
        EXPECT_EQ(surface.format, c.stored);
        EXPECT_EQ(surface.bitsPerPixel, c.bits);
    }
}

TEST_F(SurfaceTest, TheDefaultFormatFailsWhenTheDeviceHasNone)
{
    // With 255 as the device's current format, a request for format 0 has nothing to resolve to
    // and fails, leaving the surface at 255.
    device_->currentFormat = 255;
    cubeSurface surface;
    EXPECT_EQ(surface.SetPixelFormat(0, 0), -1);
    EXPECT_EQ(ErrorText(), "Unable to set pixel format for surface");
    EXPECT_EQ(surface.format, 255);

    // Without a device there is no default either.
    cubeEngine::Reset();
    EXPECT_EQ(surface.SetPixelFormat(0, 0), -1);
    // An explicit format needs no device, so it is still accepted after the engine is gone.
    EXPECT_EQ(surface.SetPixelFormat(kFormatR5G6B5, 0), 0);
}

// ---- Device objects ----

TEST_F(SurfaceTest, CreateDeviceObjectsAsksTheDeviceOnlyForKindBits)
{
    cubeSurface surface;
    // The level count is not an argument of CreateDeviceObjects. It is read from the surface and
    // passed to the device, so it has to be set before the call.
    surface.mipLevels = 3;
    EXPECT_EQ(surface.CreateDeviceObjects(32, 16, kFormatR5G6B5, kSurfaceVideoTexture | kSurfaceCube), 0);
    EXPECT_EQ(surface.width, 32);
    EXPECT_EQ(surface.height, 16);
    EXPECT_EQ(surface.format, kFormatR5G6B5);
    // The flags are kept whole, including the cube bit, which is not a kind by itself.
    EXPECT_EQ(surface.flags, kSurfaceVideoTexture | kSurfaceCube);
    ASSERT_EQ(device_->CountOf("CreateSurfaceObjects"), 1);
    const DeviceCall call = device_->CallsOf("CreateSurfaceObjects")[0];
    EXPECT_EQ(call.pointers[0], &surface);
    EXPECT_EQ(call.ints[0], 3);

    // A size is taken only whole; no kind bits, no device call.
    device_->ClearCalls();
    // A height of 0 makes the whole size ignored, so the width stays 32 instead of becoming 64.
    // The render-target bit names no kind of object, so the call succeeds without asking the
    // device.
    EXPECT_EQ(surface.CreateDeviceObjects(64, 0, kFormatR5G6B5, kSurfaceRenderTarget), 0);
    EXPECT_EQ(surface.width, 32);
    EXPECT_EQ(device_->CountOf("CreateSurfaceObjects"), 0);

    device_->Fail("CreateSurfaceObjects");
    EXPECT_EQ(surface.CreateDeviceObjects(8, 8, kFormatR5G6B5, kSurfaceSystemSurface), -1);
    EXPECT_EQ(ErrorText(), "CreateSurfaceObjects failed");
}

TEST_F(SurfaceTest, ReleaseDeviceObjectsEmptiesTheRecordUnlessTheDeviceFails)
{
    cubeSurface surface;
    ASSERT_EQ(surface.CreateDeviceObjects(32, 16, kFormatR5G6B5, kSurfaceSystemSurface | kSurfaceKeepColourKey), 0);
    int object = 0;
    // Kind 0 stands for the surface's own kind bits, so the object is stored in the system-surface
    // slot.
    surface.SetDeviceObject(&object, 0);
    surface.mipLevels = 4;
    surface.colourKey = 0xFF000000u;
    surface.name.Assign("X.BMP");

    // The 1 makes just the first release fail, so the second call below can succeed on the same
    // surface. After the failure the size and the object are still there, which lets a caller try
    // the release again.
    device_->Fail("ReleaseSurfaceObjects", 1);
    EXPECT_EQ(surface.ReleaseDeviceObjects(), -1);
    EXPECT_EQ(ErrorText(), "Error during surface HW cleanup");
    EXPECT_EQ(surface.width, 32);
    EXPECT_EQ(surface.GetDeviceObject(0), &object);

    EXPECT_EQ(surface.ReleaseDeviceObjects(), 0);
    EXPECT_EQ(surface.flags, 0u);
    EXPECT_EQ(surface.width, 0);
    EXPECT_EQ(surface.height, 0);
    EXPECT_EQ(surface.bitsPerPixel, 0);
    // An emptied record is not all zeros: it has one mip level and format 255.
    EXPECT_EQ(surface.mipLevels, 1);
    EXPECT_EQ(surface.colourKey, 0u);
    EXPECT_EQ(surface.format, 255);
    // The kind is named explicitly because the flags are now 0. Asking with 0 would find nothing
    // even if the object were still stored.
    EXPECT_EQ(surface.GetDeviceObject(kSurfaceSystemSurface), nullptr);
    EXPECT_STREQ(surface.name.CStr(), "");
}

TEST_F(SurfaceTest, DeviceObjectsAreFoundByKindWithTheLowerKindFirst)
{
    cubeSurface surface;
    // Four separate variables serve as objects; their addresses are compared and their values
    // don't matter.
    int system = 0, video = 0, systemTexture = 0, videoTexture = 0;
    surface.SetDeviceObject(&system, kSurfaceSystemSurface);
    surface.SetDeviceObject(&video, kSurfaceVideoSurface);
    surface.SetTextureObject(&systemTexture, kSurfaceSystemTexture);
    surface.SetTextureObject(&videoTexture, kSurfaceVideoTexture);

    EXPECT_EQ(surface.GetDeviceObject(kSurfaceVideoSurface), &video);
    // With two kinds asked for at once, the system-memory object wins over the video one. Plain
    // surfaces and textures are kept apart, so a texture kind finds nothing through
    // GetDeviceObject.
    EXPECT_EQ(surface.GetDeviceObject(kSurfaceSystemSurface | kSurfaceVideoSurface), &system);
    EXPECT_EQ(surface.GetDeviceObject(kSurfaceVideoTexture), nullptr);
    EXPECT_EQ(surface.GetTextureObject(kSurfaceVideoTexture), &videoTexture);
    // Flags 0 ask by the surface's own kind bits.
    EXPECT_EQ(surface.GetDeviceObject(0), nullptr);
    // The flags now hold one surface kind and one texture kind. Each getter looks only at the bits
    // that belong to it, so the same flags give two different objects.
    surface.flags = kSurfaceVideoSurface | kSurfaceSystemTexture;
    EXPECT_EQ(surface.GetDeviceObject(0), &video);
    EXPECT_EQ(surface.GetTextureObject(0), &systemTexture);
}

TEST_F(SurfaceTest, ANewDepthSurfaceReplacesTheOldOne)
{
    cubeSurface target;
    cubeSurface* first = target.CreateDepthSurface();
    ASSERT_NE(first, nullptr);
    // The target owns its depth surface and deletes the old one here, so first must not be used
    // from now on. The test doesn't compare the two pointers either, since the new surface may be
    // given the same address.
    cubeSurface* second = target.CreateDepthSurface();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(target.GetDepthSurface(), second);
    target.DeleteDepthSurface();
    EXPECT_EQ(target.GetDepthSurface(), nullptr);
    target.CreateDepthSurface(); // freed with its holder
}

// ---- Fills and copies ----

TEST_F(SurfaceTest, FillRectAsksForTheClippedRectangleOnly)
{
    cubeSurface* surface = Canvas(16, 8);
    // The rectangle spans x from -10 to 20 and is cut to 0..16, which gives width 16. Rows 2 to 6
    // lie within the height of 8 and stay as they are.
    surface->FillRect(-10, 2, 30, 4, 0xFF00FF00u);
    ASSERT_EQ(device_->CountOf("FillRect"), 1);
    const DeviceCall fill = device_->CallsOf("FillRect")[0];
    EXPECT_EQ(fill.pointers[0], surface);
    EXPECT_EQ(fill.ints, (std::vector<int64_t>{0, 2, 16, 4, 0xFF00FF00u}));

    // Everything left of the surface, or nothing left below it: no fill at all.
    device_->ClearCalls();
    // The first rectangle ends at x = -10 + 10 = 0, just before the surface. The second starts at
    // row 8, one past the last row. The third has no height.
    surface->FillRect(-10, 0, 10, 4, 0);
    surface->FillRect(0, 8, 4, 4, 0);
    surface->FillRect(0, 0, 4, 0, 0);
    EXPECT_EQ(device_->CountOf("FillRect"), 0);
}

TEST_F(SurfaceTest, FillRectRelativeScalesByTheSurfaceAndClearsTheChangedFlag)
{
    cubeSurface* surface = Canvas(100, 50);
    surface->flags |= kSurfaceChanged;
    // On a 100 x 50 surface the halves become x 50, y 25, width 50 and height 25.
    surface->FillRectRelative(0.5f, 0.5f, 0.5f, 0.5f, 7);
    ASSERT_EQ(device_->CountOf("FillRect"), 1);
    EXPECT_EQ(device_->CallsOf("FillRect")[0].ints, (std::vector<int64_t>{50, 25, 50, 25, 7}));
    EXPECT_FALSE(surface->flags & kSurfaceChanged);

    // Cleared also when nothing was filled; fractions truncate toward zero, and values
    // far beyond the surface are clipped, not wrapped.
    surface->flags |= kSurfaceChanged;
    // The left edge 99.9 truncates to 99 and the width 0.9 to 0, so nothing is left to fill.
    surface->FillRectRelative(0.999f, 0.0f, 0.009f, 1.0f, 7);
    EXPECT_FALSE(surface->flags & kSurfaceChanged);
    // The left edge becomes -50, and the width is far too large for an int, so it has to be
    // limited before it is converted. The result is the whole surface. The count of 2 covers this
    // fill and the first one; the narrow one in between added none.
    surface->FillRectRelative(-0.5f, 0.0f, 1e30f, 1.0f, 7);
    EXPECT_EQ(device_->CountOf("FillRect"), 2);
    EXPECT_EQ(device_->CallsOf("FillRect")[1].ints, (std::vector<int64_t>{0, 0, 100, 50, 7}));
}

TEST_F(SurfaceTest, CopyRectFromClipsBothRectangles)
{
    // In a 1:1 copy, whatever is cut from one rectangle is cut from the other, so pixels keep
    // their pairing. Take x -3, source x 4 and width 10: the 3 columns off the left edge move the
    // source to 7 and leave width 7. The source has 12 - 7 = 5 columns left, so the width ends as
    // 5.
    struct Case {
        const char* what;
        // A source width and height of 0 ask for a 1:1 copy, and they reach the device as 0 too.
        // Other values give the source rectangle a size of its own, and the device is left to
        // scale.
        int x, y, sourceX, sourceY, width, height, sourceWidth, sourceHeight;
        // The device's x, y, source x, y, width, height, source width, height.
        std::vector<int64_t> asked;
    };
    // Destination 20 x 10, source 12 x 6.
    const Case cases[] = {
        {"1:1 inside", 2, 1, 3, 1, 5, 4, 0, 0, {2, 1, 3, 1, 5, 4, 0, 0}},
        {"1:1 negative source x shifts the destination", 2, 0, -5, 0, 10, 4, 0, 0, {7, 0, 0, 0, 5, 4, 0, 0}},
        {"1:1 negative source y", 0, 1, 0, -2, 4, 6, 0, 0, {0, 3, 0, 0, 4, 4, 0, 0}},
        {"1:1 destination off the left takes its source pixels along", -3, 0, 4, 0, 10, 4, 0, 0, {0, 0, 7, 0, 5, 4, 0, 0}},
        {"1:1 source right edge shrinks both", 0, 0, 8, 0, 10, 4, 0, 0, {0, 0, 8, 0, 4, 4, 0, 0}},
        {"1:1 destination right edge", 16, 0, 0, 0, 10, 4, 0, 0, {16, 0, 0, 0, 4, 4, 0, 0}},
        {"1:1 both shifted", -2, 0, -5, 0, 12, 4, 0, 0, {3, 0, 0, 0, 7, 4, 0, 0}},
        {"scaled: each clipped to its own surface", -4, 0, 0, 0, 30, 5, 40, 9, {0, 0, 0, 0, 20, 5, 12, 6}},
        {"scaled negative source x", 2, 0, -5, 0, 10, 4, 10, 4, {7, 0, 0, 0, 10, 4, 5, 4}},
    };
    // In the scaled rows each size is clipped by its own surface. A destination from -4 to 26
    // becomes 0..20, while the source width 40 becomes 12. A negative source x still moves the
    // destination: source -5 with width 10 becomes 0 with width 5, and the destination goes from 2
    // to 7 but keeps its width of 10.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The engine is restarted for each row, so the surfaces and the call record are new and
        // the count must be exactly 1.
        cubeEngine::Reset();
        device_ = RecordingDevice::StartEngine();
        cubeSurface* destination = Canvas(20, 10);
        cubeSurface* source = Canvas(12, 6);
        source->flags |= kSurfaceChanged;
        destination->CopyRectFrom(c.x, c.y, source, c.sourceX, c.sourceY, c.width, c.height, 3, c.sourceWidth, c.sourceHeight);
        ASSERT_EQ(device_->CountOf("CopyRect"), 1);
        const DeviceCall copy = device_->CallsOf("CopyRect")[0];
        EXPECT_EQ(copy.pointers, (std::vector<const void*>{destination, source}));
        const std::vector<int64_t>& a = c.asked;
        // The 3 is passed through unchanged, between the copied size and the source size.
        EXPECT_EQ(copy.ints, (std::vector<int64_t>{a[0], a[1], a[2], a[3], a[4], a[5], 3, a[6], a[7]}));
        EXPECT_FALSE(source->flags & kSurfaceChanged);
    }
}

TEST_F(SurfaceTest, CopyRectFromOutsideEitherSurfaceCopiesNothing)
{
    cubeSurface* destination = Canvas(20, 10);
    cubeSurface* source = Canvas(12, 6);
    // The flag is set so that the last check can show it survives: a copy that is clipped away
    // doesn't clear it, whereas FillRectRelative clears it even when nothing is filled.
    source->flags |= kSurfaceChanged;
    // The first two calls start exactly one past the right edge, at 20 on the destination and at
    // 12 on the source. In the third, the source columns -5 to 0 all lie outside. A null source is
    // ignored as well.
    destination->CopyRectFrom(20, 0, source, 0, 0, 5, 5, 0, 0, 0);
    destination->CopyRectFrom(0, 0, source, 12, 0, 5, 5, 0, 0, 0);
    destination->CopyRectFrom(0, 0, source, -5, 0, 5, 5, 0, 0, 0);
    destination->CopyRectFrom(0, 0, nullptr, 0, 0, 5, 5, 0, 0, 0);
    EXPECT_EQ(device_->CountOf("CopyRect"), 0);
    EXPECT_TRUE(source->flags & kSurfaceChanged);
}

TEST_F(SurfaceTest, CopyRectFromRelativeScalesEachSideByItsOwnSurface)
{
    cubeSurface* destination = Canvas(200, 100);
    cubeSurface* source = Canvas(40, 20);
    // The position and size scale by the destination, 200 x 100: x 100, y 25, width 20, height 10.
    // The source position and size scale by the source, 40 x 20: x 10, y 10, width 20, height 10.
    // The surfaces differ in size so that a mix-up would show in the numbers.
    destination->CopyRectFromRelative(0.5f, 0.25f, source, 0.25f, 0.5f, 0.1f, 0.1f, 1, 0.5f, 0.5f);
    ASSERT_EQ(device_->CountOf("CopyRect"), 1);
    EXPECT_EQ(device_->CallsOf("CopyRect")[0].ints, (std::vector<int64_t>{100, 25, 10, 10, 20, 10, 1, 20, 10}));
}

// ---- Locks and saves ----

TEST_F(SurfaceTest, LockUnlockAndSaveAreForwardedToTheDevice)
{
    cubeSurface* surface = Canvas(4, 4);
    // Until a pointer is scripted, the recording device answers a lock with null. That attempt is
    // recorded too, which is why the scripted lock is checked at index 1 below.
    EXPECT_EQ(surface->Lock(kSurfaceSystemSurface, 0, 0), nullptr);
    uint32_t pixels[16] = {};
    device_->ScriptLock(pixels);
    EXPECT_EQ(surface->Lock(kSurfaceSystemTexture, 2, 0x10), pixels);
    surface->Unlock(kSurfaceSystemTexture, 2, 0x10);
    EXPECT_EQ(device_->CallsOf("LockSurface")[1].ints, (std::vector<int64_t>{kSurfaceSystemTexture, 2, 0x10}));
    EXPECT_EQ(device_->CallsOf("UnlockSurface")[0].ints, (std::vector<int64_t>{kSurfaceSystemTexture, 2, 0x10}));

    // A null name is not refused by the surface. The call still reaches the device, which records
    // it as empty text.
    EXPECT_EQ(surface->SaveToFile(nullptr, 0, 0, 4, 4), 0);
    EXPECT_EQ(surface->SaveToFile("SHOT.BMP", 1, 2, 3, 4), 0);
    const std::vector<DeviceCall> saves = device_->CallsOf("SaveSurfaceToFile");
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0].text, "");
    EXPECT_EQ(saves[1].text, "SHOT.BMP");
    EXPECT_EQ(saves[1].ints, (std::vector<int64_t>{1, 2, 3, 4}));
}

// ---- Image information and loads ----

TEST_F(SurfaceTest, ImageInformationComesFromTheDevice)
{
    const std::string path = Image("info.tga");
    device_->ScriptImage(64, 32, 7, 3, false);
    int width = 0, height = 0, format = 0, levels = 0;
    EXPECT_EQ(cubeEngine::GetImageInfo(path.c_str(), &width, &height, &format, &levels), 0);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);
    EXPECT_EQ(format, 7);
    EXPECT_EQ(levels, 3);

    // The open file is handed back when asked for.
    cubeSurface surface;
    cubeFileData* file = nullptr;
    // Outputs that aren't wanted may be null. Since the file is asked for, it stays open and the
    // caller has to close it.
    EXPECT_EQ(surface.GetFileInfo(path.c_str(), &width, nullptr, nullptr, nullptr, &file), 0);
    ASSERT_NE(file, nullptr);
    // The 11 bytes are the length of the text "image bytes" that Image writes.
    EXPECT_EQ(file->size, 11);
    cubeEngine::CloseFile(file);

    EXPECT_EQ(cubeEngine::GetImageInfo(PathOf("missing.tga").c_str(), &width, &height, &format, &levels), -1);
    EXPECT_EQ(ErrorText(), "Error getting stats for surface " + PathOf("missing.tga"));

    device_->Fail("GetImageInfo");
    // Here file still holds the pointer closed above. A failed call must overwrite it with null,
    // so that a caller can't close it a second time.
    EXPECT_EQ(surface.GetFileInfo(path.c_str(), &width, nullptr, nullptr, nullptr, &file), -1);
    EXPECT_EQ(file, nullptr);
}

TEST_F(SurfaceTest, LoadBitmapLoadsTheFileIntoTheGivenKinds)
{
    const std::string path = Image("bitmap.bmp");
    cubeSurface surface;
    // LoadBitmap is called with kinds 0 below, which makes it use these flags. The device must
    // therefore be asked for both kinds in one load.
    surface.flags = kSurfaceSystemSurface | kSurfaceVideoTexture;
    EXPECT_EQ(surface.LoadBitmap(path.c_str(), nullptr, 1, 0), 0);
    ASSERT_EQ(device_->CountOf("LoadImageFromMemory"), 1);
    const DeviceCall load = device_->CallsOf("LoadImageFromMemory")[0];
    EXPECT_EQ(load.ints, (std::vector<int64_t>{1, kSurfaceSystemSurface | kSurfaceVideoTexture}));
    EXPECT_EQ(load.text, path);
    EXPECT_NE(load.pointers[1], nullptr);
    EXPECT_STRNE(surface.name.CStr(), "");

    // A null path counts as nothing to do and returns 0, while a missing file is an error. Neither
    // reaches the device, so the final count of 2 is the first load and the one scripted to fail.
    EXPECT_EQ(surface.LoadBitmap(nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(surface.LoadBitmap(PathOf("missing.bmp").c_str(), nullptr, 0, kSurfaceSystemSurface), -1);
    EXPECT_EQ(ErrorText(), "Error locating bitmap file " + PathOf("missing.bmp"));
    device_->Fail("LoadImageFromMemory");
    EXPECT_EQ(surface.LoadBitmap(path.c_str(), nullptr, 0, kSurfaceSystemSurface), -1);
    EXPECT_EQ(ErrorText(), "Error loading bitmap file " + path);
    EXPECT_EQ(device_->CountOf("LoadImageFromMemory"), 2);

    // Without a device there is nothing to load into.
    cubeEngine::Reset();
    EXPECT_EQ(surface.LoadBitmap(path.c_str(), nullptr, 0, kSurfaceSystemSurface), 0);
}

TEST_F(SurfaceTest, ADDSImageLoadsDirectlyInItsOwnFormat)
{
    const std::string path = Image("direct.dds");
    device_->ScriptImage(64, 32, 7, 5, true);
    cubeSurface surface;
    // The last argument skips 2 of the image's 5 levels, leaving 3. The width and height of 0 take
    // the image's 64 x 32, which skipping levels doesn't reduce.
    EXPECT_EQ(surface.LoadImage(path.c_str(), 0, 0, kFormatR5G6B5, kSurfaceVideoTexture, 2), 0);
    // R8G8B8 is kept as X8R8G8B8 whatever format was asked for.
    EXPECT_EQ(surface.format, kFormatX8R8G8B8);
    EXPECT_EQ(surface.bitsPerPixel, 32);
    EXPECT_EQ(surface.width, 64);
    EXPECT_EQ(surface.height, 32);
    EXPECT_EQ(surface.mipLevels, 3);
    EXPECT_EQ(surface.flags, kSurfaceVideoTexture);

    ASSERT_EQ(device_->CountOf("CreateSurfaceObjects"), 1);
    EXPECT_EQ(device_->CallsOf("CreateSurfaceObjects")[0].pointers[0], &surface);
    EXPECT_EQ(device_->CallsOf("CreateSurfaceObjects")[0].ints[0], 3);
    ASSERT_EQ(device_->CountOf("LoadImageFromMemory"), 1);
    EXPECT_EQ(device_->CallsOf("LoadImageFromMemory")[0].ints, (std::vector<int64_t>{2, kSurfaceVideoTexture}));
    // The image goes straight into this surface, so there is no temporary one to copy from.
    EXPECT_EQ(device_->CountOf("CopyTextureLevels"), 0);

    // A requested size wins; skipping every level still leaves one.
    cubeSurface sized;
    // Width and height are chosen separately: 16 is used as requested, and the height of 0 takes
    // the image's 32. Skipping 9 of 5 levels would leave -4, so the count is held at 1.
    EXPECT_EQ(sized.LoadImage(path.c_str(), 16, 0, 0, kSurfaceVideoTexture, 9), 0);
    EXPECT_EQ(sized.width, 16);
    EXPECT_EQ(sized.height, 32);
    EXPECT_EQ(sized.mipLevels, 1);
}

TEST_F(SurfaceTest, ADDSLoadFailureNamesTheStep)
{
    const std::string path = Image("direct.dds");
    struct Case {
        const char* failing;
        std::string message;
    };
    // The rows follow the order of the load: read the information, create the objects, load the
    // pixels. Each step has its own message, so the text tells how far the load came.
    const Case cases[] = {
        {"GetImageInfo", "Could not get info for image file " + path},
        {"CreateSurfaceObjects", "Error initializing image surface " + path},
        {"LoadImageFromMemory", "Error loading src temp surface " + path},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        cubeEngine::Reset();
        device_ = RecordingDevice::StartEngine();
        device_->ScriptImage(64, 32, 8, 1, true);
        device_->Fail(c.failing);
        cubeSurface surface;
        EXPECT_EQ(surface.LoadImage(path.c_str(), 0, 0, 0, kSurfaceVideoTexture, 0), -1);
        EXPECT_EQ(ErrorText(), c.message);
    }
}

TEST_F(SurfaceTest, OtherImagesLoadThroughATemporarySurface)
{
    const std::string path = Image("indirect.tga");
    device_->ScriptImage(40, 20, 7, 1, false);
    cubeSurface surface;
    // One surface kind and one texture kind are requested, so that both halves of the temporary
    // surface are used as a copy source.
    const uint32_t flags = kSurfaceSystemSurface | kSurfaceVideoTexture;
    EXPECT_EQ(surface.LoadImage(path.c_str(), 0, 0, 0, flags, 0), 0);
    EXPECT_EQ(surface.width, 40);
    EXPECT_EQ(surface.height, 20);
    EXPECT_EQ(surface.format, kFormatX8R8G8B8);
    EXPECT_EQ(surface.flags, flags);

    // The image goes into a system-memory surface and texture of the image's own...
    const std::vector<DeviceCall> creates = device_->CallsOf("CreateSurfaceObjects");
    ASSERT_EQ(creates.size(), 2u);
    // The temporary surface no longer exists at this point. Its recorded address may be compared
    // but not followed.
    const void* temporary = creates[0].pointers[0];
    EXPECT_NE(temporary, &surface);
    EXPECT_EQ(creates[1].pointers[0], &surface);
    ASSERT_EQ(device_->CountOf("LoadImageFromMemory"), 1);
    const DeviceCall load = device_->CallsOf("LoadImageFromMemory")[0];
    EXPECT_EQ(load.pointers[0], temporary);
    EXPECT_EQ(load.ints[1], kSurfaceSystemSurface | kSurfaceSystemTexture);

    // ...and each kind of this surface is filled from the temporary one's matching kind.
    const std::vector<DeviceCall> copies = device_->CallsOf("CopyTextureLevels");
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].pointers, (std::vector<const void*>{temporary, &surface}));
    // The numbers are the source kind, the destination kind and the full flags of the destination.
    // A system surface is filled from the system surface, a video texture from the system texture.
    EXPECT_EQ(copies[0].ints, (std::vector<int64_t>{kSurfaceSystemSurface, kSurfaceSystemSurface, flags}));
    EXPECT_EQ(copies[1].ints, (std::vector<int64_t>{kSurfaceSystemTexture, kSurfaceVideoTexture, flags}));

    // The temporary surface is released once the copies are done.
    const std::vector<DeviceCall> releases = device_->CallsOf("ReleaseSurfaceObjects");
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].pointers[0], temporary);
}

TEST_F(SurfaceTest, AnIndirectLoadTakesTheRequestedSizeAndFormat)
{
    const std::string path = Image("indirect.tga");
    device_->ScriptImage(40, 20, 8, 1, false);
    cubeSurface surface;
    // The load hands this key to the temporary surface, so it must be set before LoadImage, and it
    // has to be set again for a further load.
    surface.colourKey = 0x80000000u;
    EXPECT_EQ(surface.LoadImage(path.c_str(), 16, 8, kFormatR5G6B5, kSurfaceVideoSurface | kSurfaceKeepColourKey, 0), 0);
    EXPECT_EQ(surface.width, 16);
    EXPECT_EQ(surface.height, 8);
    EXPECT_EQ(surface.format, kFormatR5G6B5);
    // The key went to the temporary surface, whose conversion uses it.
    EXPECT_EQ(surface.colourKey, 0u);
    const std::vector<DeviceCall> copies = device_->CallsOf("CopyTextureLevels");
    // A single kind means a single copy, although the temporary surface holds both a surface and a
    // texture.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].ints[0], kSurfaceSystemSurface);
    EXPECT_EQ(copies[0].ints[1], kSurfaceVideoSurface);
}

TEST_F(SurfaceTest, AFailedIndirectLoadStillDeletesTheTemporarySurface)
{
    const std::string path = Image("indirect.tga");
    struct Case {
        const char* failing;
        int n;
        std::string message;
    };
    // The number picks which call fails. CreateSurfaceObjects runs first for the temporary surface
    // and then for the destination, so 1 and 2 give different messages. CopyTextureLevels fails on
    // its second call, after one of the two requested kinds has been filled.
    const Case cases[] = {
        {"GetImageInfo", 0, "Could not get info for image file " + path},
        {"CreateSurfaceObjects", 1, "Error loading src temp surface " + path},
        {"LoadImageFromMemory", 0, "Error loading src temp surface " + path},
        {"CreateSurfaceObjects", 2, "Error initializing dst surface " + path},
        {"CopyTextureLevels", 2, "CopyTextureLevels failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.failing << " " << c.n);
        cubeEngine::Reset();
        device_ = RecordingDevice::StartEngine();
        device_->ScriptImage(40, 20, 8, 1, false);
        device_->Fail(c.failing, c.n);
        cubeSurface surface;
        EXPECT_EQ(surface.LoadImage(path.c_str(), 0, 0, 0, kSurfaceSystemSurface | kSurfaceVideoSurface, 0), -1);
        EXPECT_EQ(ErrorText(), c.message);
        // The temporary surface (freed, as the address sanitizer checks) gave its objects
        // back on the way out.
        const std::vector<DeviceCall> releases = device_->CallsOf("ReleaseSurfaceObjects");
        // One release is expected even when GetImageInfo fails, before any objects were made. When
        // a copy fails, the destination already has its objects, and the load does not release
        // those: they stay with the caller's surface.
        ASSERT_EQ(releases.size(), 1u);
        EXPECT_NE(releases[0].pointers[0], &surface);
    }
}

TEST_F(SurfaceTest, LoadImageDoesNothingWithoutKindsOrWhenObjectsWait)
{
    const std::string path = Image("skip.tga");
    cubeSurface surface;
    // The cube bit alone names no kind of object, and kSurfaceNoDeviceObjects holds the load back
    // even though a kind is given. Both return 0 before the device is asked even for the image's
    // information.
    EXPECT_EQ(surface.LoadImage(path.c_str(), 0, 0, 0, kSurfaceCube, 0), 0);
    EXPECT_EQ(surface.LoadImage(path.c_str(), 0, 0, 0, kSurfaceSystemSurface | kSurfaceNoDeviceObjects, 0), 0);
    EXPECT_TRUE(device_->Calls().empty());

    EXPECT_EQ(surface.LoadImage(PathOf("missing.tga").c_str(), 0, 0, 0, kSurfaceSystemSurface, 0), -1);
    EXPECT_EQ(ErrorText(), "Error getting stats for surface " + PathOf("missing.tga"));
}

// ---- Shared surfaces ----

TEST_F(SurfaceTest, CreateSurfaceListsASystemMemorySurface)
{
    cubeSurface* surface = nullptr;
    EXPECT_EQ(cubeEngine::CreateSurface(&surface, 32, 16, 7), 0);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->flags, kSurfaceSystemSurface);
    // The requested format 7 goes through the same table as in SetPixelFormat and is stored as 8.
    EXPECT_EQ(surface->format, kFormatA8R8G8B8);
    EXPECT_EQ(surface->width, 32);
    EXPECT_EQ(surface->referenceCount, 1);
    EXPECT_EQ(cubeEngine::GetSurfaceList().GetAt(0), surface);
    EXPECT_EQ(device_->CallsOf("CreateSurfaceObjects")[0].pointers[0], surface);

    EXPECT_EQ(cubeEngine::CreateSurface(nullptr, 32, 16, 7), -1);
    EXPECT_EQ(ErrorText(), "Invalid surface pointer");

    // A failure leaves nothing behind.
    cubeSurface* failed = nullptr;
    device_->Fail("CreateSurfaceObjects");
    EXPECT_EQ(cubeEngine::CreateSurface(&failed, 32, 16, 7), -1);
    EXPECT_EQ(ErrorText(), "Error initializing surface");
    // With no current format, a request for format 0 can't be resolved. The caller sees the same
    // general text as for a failed device call, not the more specific one SetPixelFormat reports.
    device_->currentFormat = 255;
    EXPECT_EQ(cubeEngine::CreateSurface(&failed, 32, 16, 0), -1);
    EXPECT_EQ(ErrorText(), "Error initializing surface");
    EXPECT_EQ(failed, nullptr);
    // The one surface counted is the first, successful one. Neither failure added to the list or
    // wrote to the caller's pointer.
    EXPECT_EQ(cubeEngine::GetSurfaceList().GetCount(), 1);
}

TEST_F(SurfaceTest, LoadSurfaceListsTheLoadedImage)
{
    const std::string path = Image("shared.tga");
    device_->ScriptImage(40, 20, 8, 1, false);
    cubeSurface* surface = nullptr;
    EXPECT_EQ(cubeEngine::LoadSurface(&surface, path.c_str(), kFormatR5G6B5, kSurfaceVideoSurface), 0);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->width, 40);
    EXPECT_EQ(surface->format, kFormatR5G6B5);
    EXPECT_EQ(surface->referenceCount, 1);
    EXPECT_EQ(cubeEngine::GetSurfaceList().GetCount(), 1);

    cubeSurface* failed = nullptr;
    // LoadImage reports a missing file by name, but LoadSurface replaces that text with its own
    // general one.
    EXPECT_EQ(cubeEngine::LoadSurface(&failed, PathOf("missing.tga").c_str(), 0, kSurfaceVideoSurface), -1);
    EXPECT_EQ(ErrorText(), "Error initializing surface");
    EXPECT_EQ(cubeEngine::LoadSurface(nullptr, path.c_str(), 0, kSurfaceVideoSurface), -1);
    EXPECT_EQ(ErrorText(), "Invalid surface pointer");
    EXPECT_EQ(cubeEngine::GetSurfaceList().GetCount(), 1);
}

TEST_F(SurfaceTest, ASharedSurfaceLivesUntilItsLastRelease)
{
    cubeSurface* surface = Canvas(8, 8);
    // The count is raised by hand, so each holder needs a ReleaseSurface call of its own. The
    // first call takes it from 2 to 1 and leaves the list and the device objects alone; the second
    // takes it to 0 and ends the surface.
    ++surface->referenceCount; // a second holder

    EXPECT_EQ(cubeEngine::ReleaseSurface(surface), 0);
    EXPECT_EQ(cubeEngine::GetSurfaceList().GetCount(), 1);
    EXPECT_EQ(surface->width, 8);
    EXPECT_EQ(device_->CountOf("ReleaseSurfaceObjects"), 0);

    EXPECT_EQ(cubeEngine::ReleaseSurface(surface), 0);
    EXPECT_EQ(cubeEngine::GetSurfaceList().GetCount(), 0);
    ASSERT_EQ(device_->CountOf("ReleaseSurfaceObjects"), 1);
    // After the last release the pointer is good for comparing addresses and nothing else.
    EXPECT_EQ(device_->CallsOf("ReleaseSurfaceObjects")[0].pointers[0], surface);

    EXPECT_EQ(cubeEngine::ReleaseSurface(nullptr), -1);
    EXPECT_EQ(ErrorText(), "Invalid surface pointer");
}

TEST_F(SurfaceTest, ReleasingASurfaceTheListDoesNotHoldLeavesItToItsHolder)
{
    // This surface lives on the stack and was never put on the shared list. Its last release gives
    // back the device objects and empties the record, but must not delete the surface itself,
    // which the checks afterwards still read.
    cubeSurface held; // as a texture holds its storage
    held.referenceCount = 1;
    held.CreateDeviceObjects(8, 8, kFormatA8R8G8B8, kSurfaceSystemSurface);
    EXPECT_EQ(cubeEngine::ReleaseSurface(&held), 0);
    EXPECT_EQ(held.flags, 0u);
    EXPECT_EQ(device_->CountOf("ReleaseSurfaceObjects"), 1);
}

TEST_F(SurfaceTest, TheScreenIsTheEnginesBackBuffer)
{
    EXPECT_EQ(cubeSurface::GetScreen(), cubeEngine::GetScreenSurface(0));
    EXPECT_NE(cubeSurface::GetScreen(), nullptr);
    cubeEngine::Reset();
    // Without an engine there is no back buffer, so callers of GetScreen have to expect null.
    EXPECT_EQ(cubeSurface::GetScreen(), nullptr);
}

// ---- File names ----

TEST(SurfaceFileNameTest, GetExtensionTakesTheTextFromTheLastDot)
{
    // extensionSize counts the terminating zero: size 4 turns ".JPEG" into ".JP", and size 3 cuts
    // the default ".BMP" to ".B". The extension is returned in upper case, and ".BMP" is supplied
    // when there is no dot, with false as the result.
    struct Case {
        const char* path;
        int extensionSize;
        bool found;
        const char* extension;
        const char* cutPath;
    };
    const Case cases[] = {
        {"tex.dds", 8, true, ".DDS", "tex"},
        {"a.b.tga", 8, true, ".TGA", "a.b"},
        // No dot in the file part: the folder's dot is the one found.
        {"C:\\A.B\\FILE", 16, true, ".B\\FILE", "C:\\A"},
        {"C:\\A\\FILE", 16, false, ".BMP", "C:\\A\\FILE"},
        {"", 8, false, ".BMP", ""},
        // The extension is cut to its buffer.
        {"tex.jpeg", 4, true, ".JP", "tex"},
        {"tex", 3, false, ".B", "tex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char path[64];
        std::strcpy(path, c.path);
        char extension[32];
        // The buffer is filled with 'x' and is larger than any size in the table, so the byte just
        // past the stated size shows whether GetExtension wrote too far.
        std::memset(extension, 'x', sizeof extension);
        EXPECT_EQ(cubeSurface::GetExtension(path, extension, c.extensionSize, false), c.found);
        EXPECT_STREQ(extension, c.extension);
        EXPECT_EQ(extension[c.extensionSize], 'x');
        EXPECT_STREQ(path, c.path);
        // The last argument asks for the path to be cut at the dot. This call comes second because
        // it changes path; HasExtension is then given the untouched original.
        EXPECT_EQ(cubeSurface::GetExtension(path, extension, c.extensionSize, true), c.found);
        EXPECT_STREQ(path, c.cutPath);
        EXPECT_EQ(cubeSurface::HasExtension(c.path), c.found);
    }
}

TEST(SurfaceFileNameTest, StripExtensionEndsThePathAtItsLastDot)
{
    // Both functions must behave alike, so they run through the same checks. They write into the
    // path they are given, which is why the samples are arrays and not string literals.
    for (void (*strip)(char*) : {&cubeSurface::StripExtension, &cubeSurface::StripExtensionCopy}) {
        char dotted[] = "GAMEDATA\\A.B\\TEX.DDS";
        strip(dotted);
        EXPECT_STREQ(dotted, "GAMEDATA\\A.B\\TEX");
        char plain[] = "TEX";
        strip(plain);
        EXPECT_STREQ(plain, "TEX");
    }
}

// ---- The base device's bodies ----

TEST(SurfaceDeviceTest, TheBaseDeviceForgetsObjectsAndReportsNoImage)
{
    cubeGraphicsDevice device;
    cubeSurface surface;
    int object = 0;
    surface.flags = kSurfaceSystemSurface | kSurfaceVideoSurface | kSurfaceSystemTexture | kSurfaceVideoTexture | kSurfaceCube;
    surface.SetDeviceObject(&object, kSurfaceSystemSurface);
    surface.SetDeviceObject(&object, kSurfaceVideoSurface);
    surface.SetTextureObject(&object, kSurfaceSystemTexture);
    surface.SetTextureObject(&object, kSurfaceVideoTexture);

    // Creating on the base device makes nothing and still reports success. It drops the
    // system-texture pointer but keeps the video-texture one.
    EXPECT_EQ(device.CreateSurfaceObjects(&surface, 1), 0);
    EXPECT_EQ(surface.GetTextureObject(kSurfaceSystemTexture), nullptr);
    EXPECT_EQ(surface.GetTextureObject(kSurfaceVideoTexture), &object);

    // The object pointers are forgotten, not freed, which is why a stack variable can stand in for
    // them. The kind bits go too, while the cube bit stays.
    EXPECT_EQ(device.ReleaseSurfaceObjects(&surface), 0);
    EXPECT_EQ(surface.flags, kSurfaceCube);
    EXPECT_EQ(surface.GetDeviceObject(kSurfaceSystemSurface), nullptr);
    EXPECT_EQ(surface.GetDeviceObject(kSurfaceVideoSurface), nullptr);
    EXPECT_EQ(surface.GetTextureObject(kSurfaceVideoTexture), nullptr);

    // Starting from 1 shows that the call really writes its results. No image is reported as
    // success with zero sizes and format 255, so the return value alone doesn't tell that there is
    // an image.
    int width = 1, height = 1, format = 1, levels = 1;
    EXPECT_EQ(device.GetImageInfo("X.DDS", nullptr, &width, &height, &format, &levels), 0);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(format, 255);
    EXPECT_EQ(levels, 0);
    EXPECT_EQ(device.GetImageInfo("X.DDS", nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(device.LockSurface(&surface, kSurfaceSystemSurface, 0, 0), nullptr);
}

TEST(SurfaceDeviceTest, WithoutAnEngineSurfacesAskNoDevice)
{
    // An earlier test may have left an engine running, so it is ended first.
    cubeEngine::Reset();
    cubeSurface surface;
    EXPECT_EQ(surface.CreateDeviceObjects(16, 16, kFormatA8R8G8B8, kSurfaceSystemSurface), 0);
    surface.FillRect(0, 0, 4, 4, 0);
    EXPECT_EQ(surface.Lock(kSurfaceSystemSurface, 0, 0), nullptr);
    // Saving is reported as failed when there is no device, whereas creating and releasing return
    // 0. The surface's own record is still kept and emptied in that case, as the width of 0 after
    // the release shows.
    EXPECT_EQ(surface.SaveToFile(nullptr, 0, 0, 16, 16), -1);
    EXPECT_EQ(surface.ReleaseDeviceObjects(), 0);
    EXPECT_EQ(surface.width, 0);
}
