// Small services beside the device: the render window, the screen-line clipper, and the
// processor's time-stamp counter and identification.
#include <cstring>
#include <vector>

#include "Engine/cubeEngine.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeScreenLines.h"
#include "Engine/cubeSurface.h"
#include "Platform/Window/Window.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
// Opens and closes the render window, clips screen lines to a surface before drawing them, and
// reads the processor's counter and identification. Lines pass from ClipScreenLines through
// ClipScreenLinesInto to DrawClippedScreenLines, which gives them to the engine's device. A
// counter value read by ReadTimeStampCounter can later be passed to ReadProcessorInfo, which
// replaces it with the ticks elapsed since. The three groups share no state.
#define CUBE_HAS_CPUID 1
#endif

namespace tarn {

namespace {

constexpr const char* kRenderWindowClass = "RIZAZuvivori";
constexpr const char* kApplicationWindowClass = "ZAVODir";
constexpr uint32_t kTargetRenderTarget = 0x40;
constexpr uint32_t kTargetChanged = 0x100;

} // namespace

// ---- Render window ----

int cubeGraphicsDevice::CreateRenderWindow(void*, void* windowProc, int width, int height, int windowedMode, void** window,
                                           void** windowAgain, int show)
{
    // The class has to exist before a window can be made from it. If this fails, the caller's two
    // handles are left unwritten.
    if (!plat::RegisterWindowClass(kRenderWindowClass, reinterpret_cast<plat::WindowProc>(windowProc)))
        return -1;
    plat::WindowHandle created = nullptr;
    if (windowedMode == 1) {
        int desktopWidth = 0;
        int desktopHeight = 0;
        plat::GetDesktopSize(&desktopWidth, &desktopHeight);
        // Centres the window: a desktop 1920 wide and a window 800 wide give 960 - 400 = 560. A
        // window larger than the desktop would start at a negative position, so it is moved to 0
        // and its caption stays reachable.
        int x = desktopWidth / 2 - width / 2;
        int y = desktopHeight / 2 - height / 2;
        if (x < 0)
            x = 0;
        if (y < 0)
            y = 0;
        created = plat::CreateWindow(kRenderWindowClass, "",
                                     plat::kStylePopup | plat::kStyleCaption | plat::kStyleSystemMenu |
                                         plat::kStyleMinimizeBox,
                                     x, y, width, height, nullptr);
        if (created && show)
            plat::ShowWindow(created, true);
        plat::ClipCursor(nullptr);
    } else {
        created = plat::CreateWindow(kRenderWindowClass, "", plat::kStylePopup | plat::kStyleTopmost, 0, 0, width, height,
                                     nullptr);
        // Full screen ignores the show argument: the window is always shown, with the cursor
        // clipped to its area.
        if (created) {
            const plat::Rect clip{0, 0, width, height};
            plat::ClipCursor(&clip);
            plat::ShowWindow(created, true);
        }
    }
    // Both outputs receive the same handle, or null when creation failed.
    if (window)
        *window = created;
    if (windowAgain)
        *windowAgain = created;
    return created ? 0 : -1;
}

int cubeGraphicsDevice::DestroyRenderWindow(void*, void* applicationWindow, void* renderWindow)
{
    if (renderWindow) {
        plat::DestroyWindow(static_cast<plat::WindowHandle>(renderWindow));
        plat::UnregisterWindowClass(kRenderWindowClass);
        // One window may serve both roles; returning here keeps it from being destroyed twice.
        if (applicationWindow == renderWindow)
            return 0;
    }
    if (applicationWindow) {
        plat::DestroyWindow(static_cast<plat::WindowHandle>(applicationWindow));
        plat::UnregisterWindowClass(kApplicationWindowClass);
    }
    return 0;
}

// ---- Screen lines ----

namespace {

// Clips one segment against x >= 0 (axis 0) or y >= 0 (axis 1) when lower, or against
// x <= limit / y <= limit otherwise; false when nothing is left.
bool ClipAgainst(float (&a)[2], float (&b)[2], int axis, float limit, bool lower)
{
    // The comparisons are strict, so an end exactly on the limit counts as inside.
    auto outside = [&](const float (&p)[2]) { return lower ? p[axis] < limit : p[axis] > limit; };
    const bool aOut = outside(a);
    const bool bOut = outside(b);
    if (aOut && bOut)
        return false;
    if (!aOut && !bOut)
        return true;
    float (&moved)[2] = aOut ? a : b;
    const float (&kept)[2] = aOut ? b : a;
    // Exactly one end is outside here, so the two differ along the axis and the divisor is not
    // zero. For ends (-10, 0) and (30, 40) against x >= 0, t = -30 / -40 = 0.75 and the outer end
    // moves to (0, 10).
    const float t = (limit - kept[axis]) / (moved[axis] - kept[axis]);
    const int other = 1 - axis;
    moved[other] = kept[other] + (moved[other] - kept[other]) * t;
    // Stored directly rather than interpolated, so rounding cannot leave the end just outside.
    moved[axis] = limit;
    return true;
}

} // namespace

// Returns how many lines were kept, packed at the front of out in their original order. The caller
// must provide room for count lines, since none may be dropped.
int ClipScreenLinesInto(const cubeSurface* target, const cubeScreenLine* lines, int count, cubeScreenLine* out)
{
    if (!target || !lines || !out)
        return 0;
    const float width = static_cast<float>(target->width);
    const float height = static_cast<float>(target->height);
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        cubeScreenLine line = lines[i];
        float a[2] = {line.x0, line.y0};
        float b[2] = {line.x1, line.y1};
        // Each clip works on the ends as the one before left them, and the first side that leaves
        // nothing drops the line.
        if (!ClipAgainst(a, b, 0, 0.0f, true) || !ClipAgainst(a, b, 0, width, false) || !ClipAgainst(a, b, 1, 0.0f, true) ||
            !ClipAgainst(a, b, 1, height, false))
            continue;
        line.x0 = a[0];
        line.y0 = a[1];
        line.x1 = b[0];
        line.y1 = b[1];
        out[kept++] = line;
    }
    return kept;
}

void DrawClippedScreenLines(cubeSurface* target, const cubeScreenLine* lines, uint32_t colour, int count)
{
    if (!target)
        return;
    if (lines && count > 0 && (target->flags & kTargetRenderTarget)) {
        if (cubeGraphicsDevice* device = cubeEngine::GetDevice())
            device->DrawScreenLines(lines, count, colour);
    }
    // Cleared even when nothing was drawn.
    target->flags &= ~kTargetChanged;
}

void ClipScreenLines(cubeSurface* target, const cubeScreenLine* lines, uint32_t colour, int count)
{
    if (!target)
        return;
    // A negative count would become a huge size, so it gives an empty buffer instead. The resize
    // afterwards only shrinks, as clipping never adds lines.
    std::vector<cubeScreenLine> kept(lines && count > 0 ? static_cast<size_t>(count) : 0);
    kept.resize(static_cast<size_t>(ClipScreenLinesInto(target, lines, count, kept.data())));
    DrawClippedScreenLines(target, kept.data(), colour, static_cast<int>(kept.size()));
}

// ---- Processor ----

void ReadTimeStampCounter(uint32_t* high, uint32_t* low)
{
    if (!high || !low)
        return;
#ifdef CUBE_HAS_CPUID
    const uint64_t counter = __rdtsc();
#else
    const uint64_t counter = 0;
#endif
    *high = static_cast<uint32_t>(counter >> 32);
    *low = static_cast<uint32_t>(counter);
}

// Each output is optional. A text buffer that is too small makes the result false, but the
// remaining outputs are still filled where possible.
bool ReadProcessorInfo(uint32_t* counterHigh, uint32_t* counterLow, char* vendor, size_t vendorSize, char* brand,
                       size_t brandSize)
{
    constexpr size_t kVendorSize = 13;
    constexpr size_t kBrandSize = 49;
    bool ok = true;
#ifdef CUBE_HAS_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0, &a, &b, &c, &d))
        return false;
    unsigned f1a = 0, f1b = 0, f1c = 0, f1d = 0;
    // Bit 4 of EDX in leaf 1 reports the time-stamp counter. Without it the caller's counter
    // values stay as given, and the result is not affected.
    const bool hasTimeStamp = __get_cpuid(1, &f1a, &f1b, &f1c, &f1d) && (f1d & (1u << 4));
    if (hasTimeStamp && counterHigh && counterLow) {
        // The pair comes in as an earlier reading and goes out as the difference; unsigned
        // subtraction stays correct across a wrap of the counter.
        const uint64_t given = (uint64_t(*counterHigh) << 32) | *counterLow;
        const uint64_t elapsed = __rdtsc() - given;
        *counterHigh = static_cast<uint32_t>(elapsed >> 32);
        *counterLow = static_cast<uint32_t>(elapsed);
    }
    if (vendor) {
        if (vendorSize >= kVendorSize) {
            // Leaf 0 spreads the twelve vendor characters over EBX, EDX and ECX in that order, not
            // alphabetically.
            std::memcpy(vendor, &b, 4);
            std::memcpy(vendor + 4, &d, 4);
            std::memcpy(vendor + 8, &c, 4);
            vendor[12] = '\0';
        } else {
            ok = false;
        }
    }
    if (brand) {
        unsigned highest = 0, unused = 0;
        // Asks for the highest extended leaf first, because the brand text needs leaves 0x80000002
        // to 0x80000004. If the query fails, highest stays 0 and the brand is refused.
        __get_cpuid(0x80000000u, &highest, &unused, &unused, &unused);
        if (brandSize < kBrandSize || highest < 0x80000004u) {
            ok = false;
        } else {
            unsigned words[12] = {};
            // Three leaves of four 4-byte registers give the 48 characters; the buffer's 49th byte
            // holds the terminator.
            for (unsigned i = 0; i < 3; ++i)
                __get_cpuid(0x80000002u + i, &words[i * 4], &words[i * 4 + 1], &words[i * 4 + 2], &words[i * 4 + 3]);
            std::memcpy(brand, words, 48);
            brand[48] = '\0';
        }
    }
#else
    // Without identification the caller's texts stay as they are ("Unknown").
    (void)counterHigh;
    (void)counterLow;
    (void)vendor;
    (void)vendorSize;
    (void)brand;
    (void)brandSize;
    ok = false;
#endif
    return ok;
}

} // namespace tarn
