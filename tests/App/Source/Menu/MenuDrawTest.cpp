// The menu's 2D drawing on the engine's recording device: the scratch and movie buffers
// with their quad, clipped lines, menu surfaces and their textures, the quads the gizmos
// place in menu units, and the small records of the attribute sets and fonts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "App/Source/Menu/menudraw.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeFont.h"
#include "support/FontSheet.h"
#include "support/Pictures.h"
#include "support/RecordingDevice.h"

namespace {
using namespace tarn;
using testing_support::RecordingDevice;

// One corner of a polygon, in the terms the tests compare: its place on the screen, its texture
// coordinates and its packed colour.
struct Vertex {
    float x = 0, y = 0, z = 0, u = 0, v = 0;
    uint32_t colour = 0;
};

// Reads a corner back through the polygon's own getter, so that the tests check what was stored in
// the quad and not what was passed to the setters.
Vertex VertexOf(const cubePolygon* quad, int n)
{
    Vertex v;
    quad->GetScreenVertex(n, &v.x, &v.y, &v.z, &v.u, &v.v, &v.colour);
    return v;
}

// Each test gets a started engine on a recording device, a target of 1280 by 1024 and a folder for
// picture files. The engine and gVidMan outlive a single test, so both are reset on the way in as
// well as on the way out.
class MenuDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cubeEngine::Reset();
        gVidMan.Reset();
        // The engine comes up on the recording device, which notes the calls made to it. The tests
        // ask it afterwards how often a call was made and with which numbers.
        device_ = RecordingDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        SetScreen(1280, 1024);
        // The process id in the name keeps test processes that run side by side out of each
        // other's files.
        folder_ = std::filesystem::temp_directory_path() / ("vorante-menudraw-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override
    {
        // The buffers are engine objects, so they are given up while the engine that holds them
        // still stands. Resetting the engine first would leave MenuDraw with pointers into it.
        MenuDraw::DestroyBuffers();
        cubeEngine::Reset();
        gVidMan.Reset();
        // With an error code, remove_all reports a failure instead of throwing, so a folder that
        // cannot be removed does not fail the test.
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    // Changes just the size fields of the target surface, which is enough for code that reads the
    // screen size from there. The assertion leaves this helper alone, not the test that called it.
    void SetScreen(int width, int height)
    {
        cubeSurface* target = MenuDraw::GetTarget();
        ASSERT_NE(target, nullptr);
        target->width = width;
        target->height = height;
    }

    // A picture file of that size, which the device reports as such; its path.
    std::string WritePicture(const std::string& name, int width, int height)
    {
        // The device is told the size under the bare file name, while the file itself is opened by
        // its full path. Two pictures in one test therefore need different names if their sizes
        // differ.
        device_->ScriptImageFor(name, width, height, 8, 1, false);
        testing_support::Picture picture;
        picture.width = width;
        picture.height = height;
        // Three bytes for each pixel, all of the same value. The cast makes the whole product a
        // size_t, so it is not worked out in int.
        picture.bgr.assign(static_cast<size_t>(width) * height * 3, 0x40);
        const std::string path = (folder_ / name).string();
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete on disk before its path is returned.
        std::ofstream(path, std::ios::binary) << testing_support::EncodePicture(picture);
        return path;
    }

    RecordingDevice* device_ = nullptr;
    std::filesystem::path folder_;
};

// The quad starts out on the scratch texture. Destroying the buffers must also take that quad out
// of the engine's polygon list, which is why the list is expected to be empty at the end.
TEST_F(MenuDrawTest, BuffersMakeTheScratchAndMovieTexturesAndTheQuad)
{
    ASSERT_EQ(MenuDraw::CreateBuffers(), 0);
    ASSERT_TRUE(MenuDraw::Exists());
    const cubeTexture* scratch = MenuDraw::GetScratch();
    const cubeTexture* movie = MenuDraw::GetMovieBuffer();
    ASSERT_NE(scratch, nullptr);
    ASSERT_NE(movie, nullptr);
    EXPECT_STREQ(scratch->GetName(), "SBUF");
    EXPECT_EQ(scratch->width, 1024);
    EXPECT_EQ(scratch->height, 1024);
    EXPECT_STREQ(movie->GetName(), "ABUF");
    EXPECT_EQ(movie->width, 2048);
    EXPECT_EQ(movie->height, 1024);
    EXPECT_EQ(MenuDraw::GetQuad()->texture, scratch);

    MenuDraw::DestroyBuffers();
    EXPECT_FALSE(MenuDraw::Exists());
    EXPECT_EQ(MenuDraw::GetScratch(), nullptr);
    EXPECT_EQ(cubeEngine::GetPolygonList().GetCount(), 0);
}

// A line is cut to the pixels 0 to 1279 and 0 to 1023, and what has no length after that is not
// drawn. From (-100,100) to (100,300) the slope is 1, so at x 0 the line has reached y 200. The
// line to x 1400 stops at 1279, the last column. The one from x -10 to 0 shrinks to the single
// point (0,5) and is dropped.
TEST_F(MenuDrawTest, LinesAreClippedToTheTarget)
{
    struct Case {
        const char* name;
        float x1, y1, x2, y2;
        bool drawn;
        float cx1, cy1, cx2, cy2;
    };
    const Case cases[] = {
        {"inside", 10, 20, 300, 40, true, 10, 20, 300, 40},
        {"left of the target", -50, 10, -5, 500, false, 0, 0, 0, 0},
        {"crossing the left edge", -100, 100, 100, 300, true, 0, 200, 100, 300},
        {"crossing the bottom right corner", 1000, 1000, 1400, 1000, true, 1000, 1000, 1279, 1000},
        {"ends meet on the edge", -10, 5, 0, 5, false, 0, 0, 0, 0},
        {"no length", 50, 50, 50, 50, false, 0, 0, 0, 0},
        {"below the target", 10, 1100, 800, 1030, false, 0, 0, 0, 0},
    };
    cubeSurface* target = MenuDraw::GetTarget();
    target->flags |= 0x40; // a render target takes lines
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the calls of the case before, so the count below belongs to this line alone.
        device_->ClearCalls();
        // The colour's alpha byte of 0 must not hide the line.
        MenuDraw::DrawLine(c.x1, c.y1, c.x2, c.y2, 0x007C7C7Cu, nullptr);
        const auto lines = device_->CallsOf("DrawScreenLines");
        ASSERT_EQ(lines.size(), c.drawn ? 1u : 0u);
        if (!c.drawn)
            continue;
        EXPECT_EQ(lines[0].ints[0], 1);
        EXPECT_EQ(lines[0].ints[1], 0x007C7C7C);
        // The recorded call is checked for its numbers above. The clipped ends are checked by
        // calling ClipLine directly, which rewrites the four floats in place.
        float segment[4] = {c.x1, c.y1, c.x2, c.y2};
        ASSERT_TRUE(MenuDraw::ClipLine(1280, 1024, segment));
        EXPECT_FLOAT_EQ(segment[0], c.cx1);
        EXPECT_FLOAT_EQ(segment[1], c.cy1);
        EXPECT_FLOAT_EQ(segment[2], c.cx2);
        EXPECT_FLOAT_EQ(segment[3], c.cy2);
    }
}

// The menu is laid out for 1024 by 768. At 1280 by 1024 the scale is 1280 / 1024 = 1.25 on both
// axes, so the menu is 960 pixels high and (1024 - 960) / 2 = 32 are left above it. Stretched, the
// height gets its own scale of 1024 / 768 and no offset remains. On three monitors the width
// counts as 3840 / 3 = 1280, and the menu starts one monitor to the right.
TEST_F(MenuDrawTest, MenuSpaceScalesAndCentresTheMenu)
{
    struct Case {
        int width, height;
        bool triple, stretch;
        float sx, sy, ox, oy;
    };
    const Case cases[] = {
        {1280, 1024, false, false, 1.25f, 1.25f, 0.0f, 32.0f},
        {1280, 1024, false, true, 1.25f, 1024.0f / 768.0f, 0.0f, 0.0f},
        {3840, 1024, true, false, 1.25f, 1.25f, 1280.0f, 32.0f},
        {1024, 768, false, false, 1.0f, 1.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + (c.triple ? " triple" : "") + (c.stretch ? " stretched" : ""));
        const MenuSpace space = MenuSpace::FromScreen(c.width, c.height, c.triple, c.stretch);
        EXPECT_FLOAT_EQ(space.scaleX, c.sx);
        EXPECT_FLOAT_EQ(space.scaleY, c.sy);
        EXPECT_FLOAT_EQ(space.offsetX, c.ox);
        EXPECT_FLOAT_EQ(space.offsetY, c.oy);
    }
}

// Menu units become pixels by scale, then offset, then a shift of half a pixel: x is 100 * 1.25 -
// 0.5 = 124.5 and y is 100 * 1.25 + 32 - 0.5 = 156.5. Sizes take the scale alone, so 64 by 32
// becomes 80 by 40. Direct3D 9 puts pixel centres on whole coordinates, and the shift makes texels
// fall on pixels.
TEST_F(MenuDrawTest, AQuadIsPlacedWithTheHalfPixelShiftAndReadBackWithoutTheOffsets)
{
    const MenuSpace space = MenuSpace::FromScreen(1280, 1024, false, false);
    SurfaceRef ref;
    ASSERT_TRUE(ref.Create(true));
    EXPECT_EQ(ref.quad->renderFlags, SurfaceRef::kBlendFlags);
    ref.SetPosition(space, 100, 100);
    ref.SetSize(space, 64, 32);
    ref.SetTexCoords(0.5f, 0.25f);
    ref.SetColour(0x80FF0000u);
    const Vertex v0 = VertexOf(ref.quad, 0), v1 = VertexOf(ref.quad, 1), v2 = VertexOf(ref.quad, 2),
                 v3 = VertexOf(ref.quad, 3);
    EXPECT_FLOAT_EQ(v0.x, 124.5f);
    EXPECT_FLOAT_EQ(v0.y, 156.5f);
    EXPECT_FLOAT_EQ(v2.x, 124.5f + 80.0f);
    EXPECT_FLOAT_EQ(v2.y, 156.5f + 40.0f);
    // 0 top-left, 1 bottom-left, 2 bottom-right, 3 top-right.
    EXPECT_FLOAT_EQ(v1.x, v0.x);
    EXPECT_FLOAT_EQ(v1.y, v2.y);
    EXPECT_FLOAT_EQ(v3.x, v2.x);
    EXPECT_FLOAT_EQ(v3.y, v0.y);
    // The pair given to SetTexCoords is the far corner of the picture. The near corner stays at 0,
    // so the bottom-left corner has u 0 and the top-right one has v 0.
    EXPECT_FLOAT_EQ(v2.u, 0.5f);
    EXPECT_FLOAT_EQ(v2.v, 0.25f);
    EXPECT_FLOAT_EQ(v1.u, 0.0f);
    EXPECT_FLOAT_EQ(v3.v, 0.0f);
    EXPECT_EQ(v3.colour, 0x80FF0000u);

    int x = 0, y = 0, w = 0, h = 0;
    ref.GetPosition(space, &x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 117); // the offset of 32 pixels is read as menu units
    // Reading back is not the exact reverse of placing. The height went in as 32 and became 40
    // pixels, and it comes out as 30, which is 40 * 768 / 1024. Code that reads a size and sets it
    // again must not count on getting the same quad.
    ref.GetSize(space, &w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 30);

    // A move keeps the size in pixels.
    ref.SetPosition(space, 0, 0);
    EXPECT_FLOAT_EQ(VertexOf(ref.quad, 2).x - VertexOf(ref.quad, 0).x, 80.0f);
    ref.Destroy();
    EXPECT_EQ(ref.quad, nullptr);
    EXPECT_STREQ(ref.name.CStr(), "");
}

// Each side of the texture is the next power of two that holds the picture, and the scales say
// which part of it the picture fills: 96 / 128 = 0.75 and 40 / 64 = 0.625, or 300 / 512 and 200 /
// 256. The surface itself keeps the picture's own size.
TEST_F(MenuDrawTest, TexturesOfMenuSurfacesArePowersOfTwoWithTheirScales)
{
    struct Case {
        int width, height, textureWidth, textureHeight;
        float u, v;
    };
    const Case cases[] = {{96, 40, 128, 64, 0.75f, 0.625f}, {300, 200, 512, 256, 0.5859375f, 0.78125f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        MenuSurface surface;
        // The width is part of the file name, so each case has its own file and its own scripted
        // size on the device.
        surface.name = WritePicture("pic" + std::to_string(c.width) + ".bmp", c.width, c.height).c_str();
        // The argument is the time of use, which the surface keeps in lastUse.
        cubeTexture* texture = surface.GetTexture(12.5);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->width, c.textureWidth);
        EXPECT_EQ(texture->height, c.textureHeight);
        EXPECT_FLOAT_EQ(surface.uScale, c.u);
        EXPECT_FLOAT_EQ(surface.vScale, c.v);
        EXPECT_EQ(surface.width, c.width);
        EXPECT_EQ(surface.height, c.height);
        EXPECT_DOUBLE_EQ(surface.lastUse, 12.5);
        // Made once; the image it was read from is not kept.
        EXPECT_EQ(surface.GetTexture(13.0), texture);
        EXPECT_EQ(cubeEngine::GetSurfaceList().GetCount(), 0);
    }
}

// The start must lie inside the picture: x 96 in a picture 96 wide leaves no column, y 55 is past
// its 40 rows, and a negative start is refused instead of being moved to 0. A refused area must be
// noticed before anything is copied, so no CopyRect may have been recorded.
TEST_F(MenuDrawTest, AnAreaThatLeavesNothingToCopyMakesNoTexture)
{
    const std::string path = WritePicture("small.bmp", 96, 40);
    struct Case {
        const char* name;
        int srcX, srcY, cropRight, cropBottom;
        bool made;
    };
    const Case cases[] = {
        {"whole image", 0, 0, 0, 0, true},
        {"cropped", 10, 4, 20, 6, true},
        {"x at the right edge", 96, 0, 0, 0, false},
        {"y beyond the image", 0, 55, 0, 0, false},
        {"negative x", -1, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuSurface surface;
        surface.name = path.c_str();
        device_->ClearCalls();
        EXPECT_EQ(surface.CreateTexture(c.srcX, c.srcY, c.cropRight, c.cropBottom), c.made);
        EXPECT_EQ(surface.texture != nullptr, c.made);
        if (!c.made) {
            EXPECT_EQ(device_->CountOf("CopyRect"), 0);
        }
    }
    // A file that cannot be read gives the same outcome as an empty area: false, and no texture.
    MenuSurface missing;
    missing.name = (folder_ / "missing.bmp").string().c_str();
    EXPECT_FALSE(missing.CreateTexture(0, 0, 0, 0));
    EXPECT_EQ(missing.texture, nullptr);
}

// A variant is a blank surface made on demand. Its size is rounded up to powers of two, 200 to 256
// and 100 to 128, and its name is the base with that size behind it. Resolve writes the name back
// into the reference, so later calls look it up like any other surface.
TEST_F(MenuDrawTest, AVariantSurfaceIsMadeBlankOnceAndThenFound)
{
    MenuSurfaceList surfaces;
    SurfaceRef ref;
    ref.name = "B";
    ref.variant = 1;
    ref.variantBase = "B";
    ref.SetVariantSize(200, 100);
    EXPECT_EQ(ref.variantWidth, 256);
    EXPECT_EQ(ref.variantHeight, 128);

    MenuSurface* made = ref.Resolve(surfaces);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->name.CStr(), "B_256_128");
    EXPECT_STREQ(ref.name.CStr(), "B_256_128");
    EXPECT_EQ(made->width, 256);
    EXPECT_EQ(made->height, 128);
    ASSERT_NE(made->texture, nullptr);
    EXPECT_EQ(made->texture->width, 256);
    EXPECT_EQ(surfaces.Count(), 1);

    // The second call finds the surface by name instead of making another, and the count stays at
    // 1. The lookup ignores case.
    EXPECT_EQ(ref.Resolve(surfaces), made);
    EXPECT_EQ(surfaces.Find("b_256_128"), made);
    EXPECT_EQ(surfaces.Count(), 1);

    // Without a variant, Resolve does not create anything: a name the list lacks gives null.
    SurfaceRef plain;
    plain.name = "NOTLOADED";
    EXPECT_EQ(plain.Resolve(surfaces), nullptr);
}

// Drawing looks the surface up by name, binds its texture to the quad and takes over its texture
// scales. The name is given in lower case here and still matches "ICON".
TEST_F(MenuDrawTest, AQuadBindsAndDrawsItsNamedSurface)
{
    const MenuSpace space = MenuSpace::FromScreen(1280, 1024, false, false);
    MenuSurfaceList surfaces;
    // The list's clock is the time stamped on a surface when it is drawn, checked below as
    // lastUse.
    surfaces.SetClock(4.0);
    MenuSurface* surface = surfaces.CreateBlank("ICON", 96, 40);
    ASSERT_NE(surface, nullptr);

    SurfaceRef ref;
    ASSERT_TRUE(ref.Create(false));
    ref.SetPosition(space, 10, 10);
    ref.SetSize(space, 96, 40);
    // With nothing named there is nothing left to bind, so an empty reference counts as bound.
    // Once a name is set, it counts as unbound until its texture is on the quad.
    EXPECT_TRUE(ref.IsBound(surfaces)); // no texture and no name
    ref.name = "icon";
    EXPECT_FALSE(ref.IsBound(surfaces));
    device_->ClearCalls();
    ASSERT_TRUE(ref.Draw(surfaces));
    EXPECT_TRUE(ref.IsBound(surfaces));
    EXPECT_EQ(ref.quad->texture, surface->texture);
    EXPECT_FLOAT_EQ(VertexOf(ref.quad, 2).u, 0.75f);
    EXPECT_FLOAT_EQ(VertexOf(ref.quad, 2).v, 0.625f);
    EXPECT_DOUBLE_EQ(surface->lastUse, 4.0);
    // Either way of handing vertices to the device will do, as long as the quad is drawn exactly
    // once.
    EXPECT_EQ(device_->CountOf("DrawUserPrimitives") + device_->CountOf("DrawPrimitives"), 1);

    // With the old texture taken off and a name that the list lacks, Draw has nothing to show and
    // reports false.
    ref.DetachTexture();
    ref.name = "ELSEWHERE";
    EXPECT_FALSE(ref.Draw(surfaces));
}

TEST_F(MenuDrawTest, AMovieFrameFillsTheScreenKeepingItsAspect)
{
    ASSERT_EQ(MenuDraw::CreateBuffers(), 0);
    struct Case {
        const char* name;
        int width, height;
        bool keepAspect, stretch;
        float left, top, right, bottom;
    };
    const Case cases[] = {
        {"wide enough: the horizontal scale", 640, 480, true, false, -0.5f, 31.5f, 1279.5f, 991.5f},
        {"narrow: the vertical scale", 400, 400, true, false, 127.5f, -0.5f, 1151.5f, 1023.5f},
        {"narrow and stretched", 400, 400, true, true, -0.5f, -0.5f, 1279.5f, 1023.5f},
        {"no aspect", 640, 480, false, false, -0.5f, -0.5f, 1279.5f, 1023.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stretch setting lives in the global gVidMan, so every case sets it, even when it is
        // false.
        gVidMan.SetStretch(c.stretch);
        ASSERT_EQ(MenuDraw::FitMovie(c.width, c.height, c.keepAspect), MenuDraw::GetMovieBuffer());
        const cubePolygon* quad = MenuDraw::GetQuad();
        EXPECT_EQ(quad->texture, MenuDraw::GetMovieBuffer());
        EXPECT_EQ(quad->renderFlags, MenuDraw::kMovieQuadFlags);
        const Vertex v0 = VertexOf(quad, 0), v2 = VertexOf(quad, 2);
        EXPECT_FLOAT_EQ(v0.x, c.left);
        EXPECT_FLOAT_EQ(v0.y, c.top);
        EXPECT_FLOAT_EQ(v2.x, c.right);
        EXPECT_FLOAT_EQ(v2.y, c.bottom);
        // The frame fills just the corner of the 2048 by 1024 movie buffer, so the far texture
        // coordinates are the frame's size over the buffer's: 640 / 2048 and 480 / 1024.
        EXPECT_FLOAT_EQ(v2.u, c.width / 2048.0f);
        EXPECT_FLOAT_EQ(v2.v, c.height / 1024.0f);
        EXPECT_EQ(v0.colour, 0x00FFFFFFu);
    }

    // On three monitors the movie fills the middle third's width.
    gVidMan.SetStretch(false);
    SetScreen(3840, 1024);
    gVidMan.SetTripleScreen(true);
    // The scale comes from one monitor, 3840 / 3 / 640 = 2, so the frame is again 1280 pixels
    // wide.
    MenuDraw::FitMovie(640, 480, true);
    EXPECT_FLOAT_EQ(VertexOf(MenuDraw::GetQuad(), 2).x, 1279.5f);

    // Afterwards the quad shows the scratch texture again, blended.
    device_->ClearCalls();
    // FitMovie changes the quad that the other menu drawing shares, so RestoreQuad has to follow
    // the movie before that quad is used with the scratch texture again.
    MenuDraw::RestoreQuad();
    EXPECT_EQ(MenuDraw::GetQuad()->texture, MenuDraw::GetScratch());
    EXPECT_EQ(MenuDraw::GetQuad()->renderFlags, MenuDraw::kQuadFlags);
    EXPECT_EQ(device_->CountOf("EvictTexture"), 1);
}

// The source region is first cut to the source, then copied into the scratch texture, and the quad
// shows that part of it. Here the quad is placed in plain pixels, from (20,30) to (20 + 150, 30 +
// 64), without the half-pixel shift of the gizmo quads.
TEST_F(MenuDrawTest, ARegionIsCopiedIntoTheScratchTextureAndDrawn)
{
    ASSERT_EQ(MenuDraw::CreateBuffers(), 0);
    cubeSurface* source = nullptr;
    ASSERT_EQ(cubeEngine::CreateSurface(&source, 200, 100, 8), 0);
    device_->ClearCalls();
    // The region is kept inside the source: 150 of 200 columns are left from x 50.
    ASSERT_TRUE(MenuDraw::DrawSurfaceRegion(source, 50, 0, 300, 64, nullptr, 20, 30, 150, 64, 1, 2, 3, 4));
    const auto copies = device_->CallsOf("CopyRect");
    ASSERT_EQ(copies.size(), 1u);
    const cubePolygon* quad = MenuDraw::GetQuad();
    const Vertex v0 = VertexOf(quad, 0), v1 = VertexOf(quad, 1), v2 = VertexOf(quad, 2), v3 = VertexOf(quad, 3);
    EXPECT_FLOAT_EQ(v0.x, 20.0f);
    EXPECT_FLOAT_EQ(v0.y, 30.0f);
    EXPECT_FLOAT_EQ(v2.x, 170.0f);
    EXPECT_FLOAT_EQ(v2.y, 94.0f);
    // The far edge stops half a texel short, at 149.5 and 63.5, so that filtering does not pull in
    // texels beyond the copied region, where the scratch texture may hold something else.
    EXPECT_FLOAT_EQ(v2.u, 149.5f / 1024.0f);
    EXPECT_FLOAT_EQ(v2.v, 63.5f / 1024.0f);
    // The last four arguments are the corner colours in the order of the vertices.
    EXPECT_EQ(v0.colour, 1u);
    EXPECT_EQ(v1.colour, 2u);
    EXPECT_EQ(v2.colour, 3u);
    EXPECT_EQ(v3.colour, 4u);

    // Outside the source nothing is copied.
    EXPECT_FALSE(MenuDraw::DrawSurfaceRegion(source, 250, 0, 10, 10, nullptr, 0, 0, 10, 10, 0, 0, 0, 0));
    // The test made this surface itself, so it has to release it.
    cubeEngine::ReleaseSurface(source);
}

// A frame without a parent joins the main list, and one with a parent joins that frame's own list
// of sub-frames. The frame count covers the main list alone: four frames are added, two of them
// under the first, and it says 2.
TEST_F(MenuDrawTest, AttributeSetFramesAndSubFrames)
{
    MenuSurfaceList surfaces;
    MenuSurface* surface = surfaces.CreateBlank("FRAMES", 120, 60);
    ASSERT_NE(surface, nullptr);
    Options_GizmoBaseAttributes set;
    // A frame needs a surface. Without one nothing is added and null comes back.
    EXPECT_EQ(set.AddFrame(0, 10, 0, 10, nullptr, false, nullptr), nullptr);

    GizmoFrame* first = set.AddFrame(1, 2, 3, 4, surface, false, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->top, 1);
    EXPECT_EQ(first->bottom, 2);
    EXPECT_EQ(first->left, 3);
    EXPECT_EQ(first->right, 4);
    // Set before the sub-frames are added, because a sub-frame takes its parent's value when it is
    // made.
    first->animDelta = 0.25f;
    // With the flag for the whole surface the four numbers are ignored and the rectangle covers
    // the surface, 120 by 60.
    GizmoFrame* whole = set.AddFrame(0, 0, 0, 0, surface, true, nullptr);
    EXPECT_EQ(whole->right, 120);
    EXPECT_EQ(whole->bottom, 60);
    GizmoFrame* sub1 = set.AddFrame(0, 5, 0, 5, surface, false, first);
    GizmoFrame* sub2 = set.AddFrame(0, 6, 0, 6, surface, false, first);
    EXPECT_EQ(set.GetFrameCount(), 2);
    EXPECT_EQ(set.CountSubFrames(0), 2);
    EXPECT_EQ(set.CountSubFrames(1), 0);
    EXPECT_EQ(set.CountSubFrames(7), 0);
    EXPECT_EQ(first->firstSubFrame, sub1);
    EXPECT_EQ(sub1->next, sub2);
    EXPECT_FLOAT_EQ(sub2->animDelta, 0.25f);
    EXPECT_EQ(first->next, whole);

    EXPECT_EQ(set.GetFrame(0), first);
    EXPECT_EQ(set.GetFrame(1), whole);
    EXPECT_EQ(set.GetFrame(-1), nullptr);
    EXPECT_EQ(set.GetFrame(3), nullptr);

    GizmoFrame* background = set.AddBackgroundFrame(0, 0, 0, 0, surface, true, nullptr);
    // A negative index gives the first background frame, unlike GetFrame, which returns null for
    // it. An index past the end is null in both.
    EXPECT_EQ(set.GetBackgroundFrame(-4), background);
    EXPECT_EQ(set.GetBackgroundFrame(0), background);
    EXPECT_EQ(set.GetBackgroundFrame(2), nullptr);

    // A negative width is stored as 0, while the valid height beside it is kept.
    set.SetSize(-5, 40);
    int w = -1, h = -1;
    set.GetSize(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 40);
}

// Points have no gaps. Set may replace a point or append at the count, but an index past the count
// is refused. A failed Get still writes to its outputs and sets them to 0, so callers do not see
// old values.
TEST_F(MenuDrawTest, PointsAndSecondaryOffsets)
{
    PointList points;
    int16_t x = 9, y = 9;
    EXPECT_FALSE(points.Get(0, &x, &y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_TRUE(points.Set(0, 3, 4)); // appends at the count
    EXPECT_FALSE(points.Set(2, 1, 1));
    EXPECT_TRUE(points.Set(0, 5, 6));
    EXPECT_TRUE(points.Get(0, &x, &y));
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
    EXPECT_EQ(points.Count(), 1);

    Options_GizmoBaseAttributes set;
    // Point 1 of an empty list cannot be set directly, so a point of 0,0 is put in first, and two
    // points result.
    set.SetSecondaryOffset(1, -7, 8); // point 0 is appended before it
    EXPECT_EQ(set.points.Count(), 2);
    set.GetSecondaryOffset(1, &x, &y);
    EXPECT_EQ(x, -7);
    EXPECT_EQ(y, 8);
    set.GetSecondaryOffset(0, &x, &y);
    EXPECT_EQ(x, 0);
}

// Add returns the number of sets after adding, or -1 for null. The list takes over the sets given
// to it: they are made with new here, and the test does not delete them.
TEST_F(MenuDrawTest, AttributeSetListFindsIgnoringCaseAndFreesWhatItRemoves)
{
    AttributeSetList list;
    EXPECT_EQ(list.Add(nullptr), -1);
    auto* a = new Options_GizmoBaseAttributes;
    a->SetName("ButtonSet");
    auto* b = new Options_GizmoBaseAttributes;
    b->SetName("TextSet");
    EXPECT_EQ(list.Add(a), 1);
    EXPECT_EQ(list.Add(b), 2);
    EXPECT_EQ(list.Find("BUTTONSET"), a);
    EXPECT_EQ(list.Find("textset"), b);
    EXPECT_EQ(list.Find(nullptr), nullptr);
    EXPECT_EQ(list.Find("OTHER"), nullptr);
    // This frees the set, so a must not be used from here on.
    EXPECT_TRUE(list.Remove(a));
    EXPECT_EQ(list.First(), b);
    // A set on the stack that was not added. Remove has to leave it alone, since deleting it would
    // break the program.
    Options_GizmoBaseAttributes notListed;
    EXPECT_FALSE(list.Remove(&notListed));
    EXPECT_EQ(list.Count(), 1);
}

// The first colour is also its own previous one, as there is nothing before it. The change to
// 0xFF333333 at a count of 1 stores the colour it replaces, 0xFF222222. At a count of 2 that value
// is held, so a font that changes colour again and again can still go back to it.
TEST_F(MenuDrawTest, AFontKeepsThePreviousColourOfItsFirstCountedChange)
{
    MenuFont font;
    font.SetColour(0xFF111111u);
    EXPECT_EQ(font.previousColour, 0xFF111111u);
    font.SetColour(0xFF222222u);
    EXPECT_EQ(font.previousColour, 0xFF111111u);
    font.CountColourChange();
    font.SetColour(0xFF333333u);
    EXPECT_EQ(font.colour, 0xFF333333u);
    EXPECT_EQ(font.previousColour, 0xFF222222u);
    font.CountColourChange();
    font.SetColour(0xFF444444u);
    EXPECT_EQ(font.previousColour, 0xFF222222u);
    // Seven changes are counted in all, and the counter stops at its maximum instead of running
    // on.
    for (int i = 0; i < 5; ++i)
        font.CountColourChange();
    EXPECT_EQ(font.colourChanges, MenuFont::kMaxColourChanges);
}

// Loading replaces the name "SMALL" with the face name in capitals, and the engine lists the font
// under that name. The colour set before loading is handed on to the engine font.
TEST_F(MenuDrawTest, AFontLoadsUnderItsFaceNameInItsColour)
{
    const std::string path = (folder_ / "MenuSmall.tga").string();
    std::ofstream(path, std::ios::binary) << testing_support::FontSheetTga();
    MenuFont font;
    font.name = "SMALL";
    font.fileName = path.c_str();
    font.SetColour(0xFF102030u);
    ASSERT_TRUE(font.Load());
    ASSERT_NE(font.font, nullptr);
    EXPECT_STREQ(font.name.CStr(), "MENUSMALL");
    EXPECT_EQ(cubeEngine::FindFont("MENUSMALL"), font.font);
    EXPECT_EQ(font.font->colour, 0xFF102030u);
    EXPECT_EQ(font.registered[0], 32);
    EXPECT_EQ(font.registered[1], 64);
    // Loading again gives up the old engine font first.
    ASSERT_TRUE(font.Load());
    // If the old font had been kept on reloading, the count would be 2.
    EXPECT_EQ(font.font->referenceCount, 1);
    font.Release();
    // That was the last reference, so the engine no longer finds the font.
    EXPECT_EQ(cubeEngine::FindFont("MENUSMALL"), nullptr);

    MenuFont missing;
    missing.fileName = (folder_ / "None.tga").string().c_str();
    EXPECT_FALSE(missing.Load());
    EXPECT_EQ(missing.font, nullptr);
}

// After 0.6 of 1.0 seconds the text is still active, and another 0.4 uses up the rest. The copy
// was made in between with its own remaining time, so it stays active when the original runs out.
TEST_F(MenuDrawTest, TimedTextRunsOut)
{
    TimedText text;
    EXPECT_FALSE(text.IsActive());
    text.Set("SAVED", 1.0f);
    text.Tick(0.6f);
    EXPECT_TRUE(text.IsActive());
    TimedText copy;
    copy.Copy(text);
    EXPECT_STREQ(copy.text.CStr(), "SAVED");
    text.Tick(0.4f);
    EXPECT_FALSE(text.IsActive());
    EXPECT_TRUE(copy.IsActive());
    copy.Clear();
    EXPECT_STREQ(copy.text.CStr(), "");
    EXPECT_FALSE(copy.IsActive());
}

} // namespace
