// The display device's life: the API object and its adapters, the display modes of an
// adapter, the formats the engine renders into, and the creation and release of the
// layer's device with the back buffer, the depth buffers and the device's own buffers.
#include "Engine/cubeDirectX.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Engine/cubeAdapter.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeView.h"
#include "Framework/Timer.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/Window/Window.h"

namespace tarn {

namespace {

using namespace plat::gfx;

// Engine pixel-format codes.
constexpr int kCodeA4R4G4B4 = 3;
constexpr int kCodeP8 = 4;
constexpr int kCodeA1R5G5B5 = 5;
constexpr int kCodeR5G6B5 = 6;
constexpr int kCodeR8G8B8 = 7;
constexpr int kCodeA8R8G8B8 = 8;
// CodeOf, FormatFromPixelFormat and DxtFormat rely on the DXT codes running without a gap from 9
// to 13. A new code must not be put between them.
constexpr int kCodeDXT1 = 9;
constexpr int kCodeDXT5 = 13;
constexpr int kCodeX8R8G8B8 = 14;


// Adapter format flags: the six full-screen pairs.
struct FullScreenPair {
    // The display format is what the adapter scans out and the back format is what the engine
    // draws into. CheckDeviceType is asked about the two together, because an adapter can accept
    // one back format with a display format and refuse another.
    Format display;
    Format back;
    uint32_t flag;
};
// Every entry has a bit of its own. The six bits together make up kFullScreenBits, and the single
// kAdapter constants below repeat them, so a change here has to be made there too.
constexpr FullScreenPair kFullScreenPairs[] = {
    {kFormatR5G6B5, kFormatR5G6B5, 0x4000000},     {kFormatX1R5G5B5, kFormatA1R5G5B5, 0x8000000},
    {kFormatX1R5G5B5, kFormatX1R5G5B5, 0x10000000}, {kFormatR8G8B8, kFormatR8G8B8, 0x20000000},
    {kFormatX8R8G8B8, kFormatX8R8G8B8, 0x80000000}, {kFormatX8R8G8B8, kFormatA8R8G8B8, 0x40000000},
};
// EnumerateModes clears this whole range before it stores a new answer, so a pair the adapter no
// longer accepts does not linger in the flags.
constexpr uint32_t kFullScreenBits = 0xFC000000u;
constexpr uint32_t kAdapterR5G6B5 = 0x4000000;
constexpr uint32_t kAdapterA1R5G5B5 = 0x8000000;
constexpr uint32_t kAdapterX1R5G5B5 = 0x10000000;
constexpr uint32_t kAdapterR8G8B8 = 0x20000000;
constexpr uint32_t kAdapterX8R8G8B8 = 0x80000000u;
constexpr uint32_t kAdapterA8R8G8B8 = 0x40000000;
// Adapter capability bits read from the caps.
constexpr uint32_t kAdapterHardwareTransform = 0x800000;
constexpr uint32_t kAdapterPureDevice = 0x1000000;
constexpr uint32_t kAdapterHardwareRaster = 0x2;
constexpr uint32_t kAdapterIntervalOne = 0x8;
// Multisample bits.
constexpr uint32_t kMaskableBits = 0x7FFF;
// Bits 16 to 23, one for each quality level: level n is kNonMaskableFirst << n. That leaves room
// for exactly kMaxQualityLevels levels, the last being 0x800000.
constexpr uint32_t kNonMaskableBits = 0xFF0000;
constexpr uint32_t kNonMaskableFirst = 0x10000;
constexpr int kMaxQualityLevels = 8;
// Sample count 2..16 to its bit (3 and 4 swap places).
constexpr uint32_t kSampleBits[17] = {0,     0,     0x1,   0x4,    0x2,    0x8,    0x10,   0x20,  0x40,
                                      0x80,  0x100, 0x200, 0x400,  0x800,  0x1000, 0x2000, 0x4000};
// The maskable requests CreateOrResetDevice tries, first requested first.
struct SampleRequest {
    uint32_t bit;
    int samples;
};
// The bits have to agree with kSampleBits, which is why 3 samples stand at 0x4 and 4 samples at
// 0x2. A count missing here, such as 8 samples at 0x40, can be offered by an adapter, but asking
// for it alone leaves multisampling at its default.
constexpr SampleRequest kSampleRequests[] = {{0x1, 2}, {0x4, 3}, {0x2, 4}, {0x10, 6}, {0x4000, 16}};

// Mode flag of a mode usable in a window.
constexpr int32_t kModeFlagWindowed = 0x1;
// The most modes one format of one adapter may list; a driver claiming more is cut.
constexpr int kMaxModesPerFormat = 4096;
// Largest texture side the device believes.
constexpr int32_t kMaxTextureSide = 65536;
// The limit itself is refused too: EnumerateAdapters drops an adapter whose larger texture side is
// fine but whose other side is 512.
constexpr int32_t kMinListedTextureSide = 512;

// Default states of a new device.
constexpr uint32_t kDefaultBlendWord = 0x10002; // destination zero, source one
constexpr uint32_t kDefaultAlphaReference = 63;
constexpr uint32_t kDefaultRenderFlags = 0x100;
constexpr uint32_t kScreenVertexFormat = 0x144;  // transformed position, colour, one set of coordinates
constexpr uint32_t kBufferUsageScreen = kBufferWriteOnly | kBufferDynamic | kBufferDiscard;
constexpr uint32_t kBufferUsageBox = kBufferWriteOnly;
// Pairs of corner numbers for a line list: the ring 0 to 3, the ring 4 to 7, then the four edges
// joining corner n to corner n + 4. The entries are 16 bits wide and are copied as they are into
// the index buffer.
constexpr uint16_t kBoxEdges[cubeDirectX::kBoxIndexCount] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6,
                                                             6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};

// The mapping loses detail: X1R5G5B5 and A1R5G5B5 share one code, as do A8P8 and P8. A trip
// through FormatFromPixelFormat therefore turns X1R5G5B5 into A1R5G5B5. Formats without an engine
// code give kPixelFormatNone.
int CodeOf(Format format)
{
    switch (format) {
    case kFormatR8G8B8: return kCodeR8G8B8;
    case kFormatA8R8G8B8: return kCodeA8R8G8B8;
    case kFormatX8R8G8B8: return kCodeX8R8G8B8;
    case kFormatR5G6B5: return kCodeR5G6B5;
    case kFormatX1R5G5B5:
    case kFormatA1R5G5B5: return kCodeA1R5G5B5;
    case kFormatA4R4G4B4: return kCodeA4R4G4B4;
    case kFormatA8P8:
    case kFormatP8: return kCodeP8;
    case kFormatDXT1: return 9;
    case kFormatDXT2: return 10;
    case kFormatDXT3: return 11;
    case kFormatDXT4: return 12;
    case kFormatDXT5: return 13;
    default: return kPixelFormatNone;
    }
}

// The compressed formats answer 1, which marks them as known but is not a true depth, and unknown
// formats answer 0. Callers that test for 16, 24 or 32 bits turn both away without a separate
// check.
int BitsOf(Format format)
{
    switch (format) {
    case kFormatR8G8B8: return 24;
    case kFormatA8R8G8B8:
    case kFormatX8R8G8B8: return 32;
    case kFormatR5G6B5:
    case kFormatX1R5G5B5:
    case kFormatA1R5G5B5:
    case kFormatA4R4G4B4: return 16;
    case kFormatA8P8:
    case kFormatP8: return 8;
    case kFormatDXT1:
    case kFormatDXT2:
    case kFormatDXT3:
    case kFormatDXT4:
    case kFormatDXT5: return 1;
    default: return 0;
    }
}

// Works by offset, so the layer's five DXT formats must be numbered in a row like the engine
// codes: code 11 gives kFormatDXT1 + 2. The range is not checked here; callers pass 9 to 13.
Format DxtFormat(int code) { return static_cast<Format>(kFormatDXT1 + (code - kCodeDXT1)); }

// The display format an adapter's flags give for a bit depth (depth buffers).
Format DisplayFormatFor(uint32_t adapterFlags, int bits)
{
    // The order of the tests is the order of preference. An adapter with both R5G6B5 and X1R5G5B5
    // set gets R5G6B5 at 16 bits, and one with all the deeper flags gets R8G8B8.
    if (bits == 16) {
        if (adapterFlags & kAdapterR5G6B5)
            return kFormatR5G6B5;
        if (adapterFlags & kAdapterX1R5G5B5)
            return kFormatX1R5G5B5;
        if (adapterFlags & kAdapterA1R5G5B5)
            return kFormatA1R5G5B5;
    } else if (bits == 24 || bits == 32) {
        if (adapterFlags & kAdapterR8G8B8)
            return kFormatR8G8B8;
        if (adapterFlags & kAdapterX8R8G8B8)
            return kFormatX8R8G8B8;
        if (adapterFlags & kAdapterA8R8G8B8)
            return kFormatA8R8G8B8;
    }
    // Reached for a depth other than 16, 24 or 32, or when the adapter has no flag for that depth.
    // CreateZBuffer passes the unknown format on to the API's checks.
    return kFormatUnknown;
}

// Gives the opaque twin of the two formats that have one here and returns other formats unchanged.
// CreateZBuffer needs it where a record's format has to stand in for a display format.
Format WithoutAlpha(Format format)
{
    if (format == kFormatA8R8G8B8)
        return kFormatX8R8G8B8;
    if (format == kFormatA1R5G5B5)
        return kFormatX1R5G5B5;
    return format;
}

// The flag decides, not the pointer: a record whose kSurfaceVideoSurface flag is clear gives null
// even if an object is stored. Code that stores or clears the object must change the flag with it.
// No reference is added, so the caller must not release the result unless it also clears the
// record.
Surface* VideoSurfaceOf(const cubeSurface* record)
{
    return (record && (record->flags & kSurfaceVideoSurface))
               ? static_cast<Surface*>(record->GetDeviceObject(kSurfaceVideoSurface))
               : nullptr;
}

} // namespace

// ---- Construction ----

cubeDirectX::cubeDirectX() : presentParams_(new PresentParams), displayFormat_(kFormatX8R8G8B8)
{
    InvalidateShaderConstantCaches();
    InvalidateRenderCaches();
    // Shader files are looked for where the program runs unless the engine says where.
    char folder[kTextSize];
    // If the path does not fit in kTextSize, getcwd returns null and the shader folder stays as it
    // was.
    if (getcwd(folder, sizeof folder))
        SetShaderFolder(folder);
    // The fade timer may exist already when a derived device made it first.
    if (!gammaTimer_)
        gammaTimer_ = cubeEngine::CreateTimer(1);
    frameTimer_ = cubeEngine::CreateTimer(1);
}

cubeDirectX::~cubeDirectX()
{
    // The device goes before the API object that created it, and both go before the timers and
    // effects.
    ReleaseDevice();
    delete api_;
    api_ = nullptr;
    cubeEngine::DestroyTimer(frameTimer_);
    cubeEngine::DestroyTimer(gammaTimer_);
    for (auto& entry : effects_)
        delete entry.second;
    effects_.clear();
    delete presentParams_;
}

const PresentParams& cubeDirectX::GetPresentParams() const { return *presentParams_; }

// Stores the layer's result and an error text made of the call's and the result's names, then
// returns -1, so a caller can fail in one statement with return LayerFailure(...).
int cubeDirectX::LayerFailure(const char* call, int result)
{
    SetLastResult(result);
    SetError(-1, "D3D::%s::%s", call, ResultName(result));
    return -1;
}

// ---- The API object ----

int cubeDirectX::InitAPI()
{
    // A second call starts afresh: the device is released while its API object still exists, and
    // the present parameters go back to their defaults so that nothing describes the lost device.
    if (api_) {
        if (device_) {
            ReleaseDevice();
            *presentParams_ = PresentParams{};
        }
        delete api_;
        api_ = nullptr;
    }
    api_ = CreateApi();
    if (!api_) {
        SetError(-1, "Error creating the Direct3D9 object");
        return -1;
    }
    fogActive_ = 0;
    // The format choices belong to the former API object. They stay at zero until ChooseFormats
    // asks the new one during device creation.
    for (int& choice : renderTargets16_)
        choice = 0;
    for (int& choice : renderTargets32_)
        choice = 0;
    texture16_ = texture32Opaque_ = texture32Alpha_ = 0;
    return 0;
}

int cubeDirectX::ShutdownAPI()
{
    ReleaseShaders();
    delete api_;
    api_ = nullptr;
    return 0;
}

// Asks the API about each full-screen pair and joins the flags of those it accepts. With only the
// two X8R8G8B8 display pairs accepted the result is 0xC0000000, which is negative as an int, so
// callers cast it back to uint32_t. The API object must exist; both callers check that first.
int cubeDirectX::FullScreenFormatFlags(int ordinal)
{
    uint32_t flags = 0;
    for (const FullScreenPair& pair : kFullScreenPairs) {
        const int result = api_->CheckDeviceType(ordinal, pair.display, pair.back, false);
        SetLastResult(result);
        if (result == kOk)
            flags |= pair.flag;
    }
    return static_cast<int>(flags);
}

// Reads the caps and brings driver numbers into the ranges the rest of the class counts on. On
// failure it returns the layer's result and the ranges are not applied, so callers must not use
// the caps then.
int cubeDirectX::ReadCaps(int ordinal, Caps* caps)
{
    const int result = api_->GetDeviceCaps(ordinal, caps);
    SetLastResult(result);
    if (result != kOk)
        return result;
    // A side the device cannot have counts as none at all.
    if (caps->maxTextureWidth <= 0 || caps->maxTextureWidth > kMaxTextureSide || caps->maxTextureHeight <= 0 ||
        caps->maxTextureHeight > kMaxTextureSide)
        caps->maxTextureWidth = caps->maxTextureHeight = 0;
    // Too many stages are cut to kStageCount and a negative count becomes 0. This value later
    // becomes samplerCount_, so it must not run past the stage arrays.
    if (caps->maxSimultaneousTextures < 0 || caps->maxSimultaneousTextures > kStageCount)
        caps->maxSimultaneousTextures = caps->maxSimultaneousTextures > kStageCount ? kStageCount : 0;
    // Unlike the stage count, an anisotropy out of range is not cut to the limit but dropped to 0:
    // a reported 128 reads as 0, not 64.
    if (caps->maxAnisotropy < 0 || caps->maxAnisotropy > 64)
        caps->maxAnisotropy = 0;
    return kOk;
}

int cubeDirectX::EnumerateAdapters(int)
{
    if (!api_)
        return -1;
    const int count = api_->GetAdapterCount();
    for (int ordinal = 0; ordinal < count; ++ordinal) {
        const uint32_t formatFlags = static_cast<uint32_t>(FullScreenFormatFlags(ordinal));
        // An adapter that accepts none of the six pairs is left out before a record is allocated
        // for it.
        if (!formatFlags)
            continue;
        auto* info = new cubeAdapterInfo;
        Caps caps;
        // A failed caps read does not drop the adapter. It is listed with the texture sides its
        // new record started with, and the size test is skipped.
        if (ReadCaps(ordinal, &caps) == kOk) {
            info->maxTextureWidth = caps.maxTextureWidth;
            info->maxTextureHeight = caps.maxTextureHeight;
            // ReadCaps turns an impossible side into 0 for both, so such an adapter also fails
            // here. The record has not been handed on yet and has to be deleted.
            if (info->maxTextureWidth <= kMinListedTextureSide || info->maxTextureHeight <= kMinListedTextureSide) {
                delete info;
                continue;
            }
        }
        AdapterIdentifier identifier;
        SetLastResult(api_->GetAdapterIdentifier(ordinal, 0, &identifier));
        info->formatFlags = formatFlags;
        // Because adapters can be skipped, a record's place in the list may differ from its number
        // in the API. The ordinal is kept for the later API calls.
        info->ordinal = ordinal;
        std::memcpy(info->deviceIdentifier, identifier.deviceIdentifier, sizeof info->deviceIdentifier);
        info->driverVersion = identifier.driverVersion;
        // The description comes from the driver: copied bounded and always terminated.
        identifier.description[sizeof identifier.description - 1] = '\0';
        CopyText(info->description, identifier.description, cubeAdapterInfo::kDescriptionSize - 1);
        info->reserved = 0;
        AddAdapter(info);
    }
    return 0;
}

// Writes the 16 identifier bytes in the usual 8-4-4-4-12 form. The text takes 36 characters, 32
// digits and 4 dashes, plus the terminator, hence the minimum size of 37.
int cubeDirectX::GetAdapterIdText(const cubeAdapterInfo* adapter, char* text, size_t size)
{
    constexpr size_t kIdTextSize = 37;
    if (!text)
        return -1;
    if (size < kIdTextSize || !adapter) {
        // A caller that ignores the result still finds an empty string, but with a size of 0 there
        // is no room even for the terminator, so nothing is written.
        if (size > 0)
            text[0] = '\0';
        return -1;
    }
    const uint8_t* id = adapter->deviceIdentifier;
    // The first three groups are stored low byte first, so bytes 78 56 34 12 print as 12345678.
    // The last eight bytes are printed in the order they are stored. Building the numbers by
    // shifts keeps the text the same on machines of either byte order.
    const uint32_t first = uint32_t(id[0]) | uint32_t(id[1]) << 8 | uint32_t(id[2]) << 16 | uint32_t(id[3]) << 24;
    const unsigned second = unsigned(id[4]) | unsigned(id[5]) << 8;
    const unsigned third = unsigned(id[6]) | unsigned(id[7]) << 8;
    std::snprintf(text, size, "%.8X-%.4X-%.4X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X", first, second, third, id[8], id[9],
                  id[10], id[11], id[12], id[13], id[14], id[15]);
    return 0;
}

// ---- Modes ----

int cubeDirectX::EnumerateModes(cubeAdapter* adapter)
{
    // Fills the adapter's flags, its multisample bits and its mode list, in that order. It needs
    // InitAPI to have succeeded and reports success only if the adapter ends up with at least one
    // mode.
    if (!api_ || !adapter)
        return -1;
    const int ordinal = adapter->ordinal;
    AdapterIdentifier identifier;
    // For this vendor the size limits are replaced. They are members of the device, so they also
    // apply to adapters enumerated afterwards, until SetModeLimits sets others.
    if (api_->GetAdapterIdentifier(ordinal, 0, &identifier) == kOk && identifier.vendorId == kLimitedVendor) {
        maxWidth_ = kLimitedWidth;
        maxHeight_ = kLimitedHeight;
    }
    // Just the full-screen bits are exchanged; the other capability bits pass through untouched.
    adapter->capabilityFlags = (adapter->capabilityFlags & ~kFullScreenBits) | uint32_t(FullScreenFormatFlags(ordinal));

    Caps caps;
    if (ReadCaps(ordinal, &caps) != kOk)
        return -1;
    const struct {
        uint32_t cap;
        uint32_t bit;
    } capBits[] = {{kCapHardwareTransform, kAdapterHardwareTransform},
                   {kCapPureDevice, kAdapterPureDevice},
                   {kCapHardwareRasterization, kAdapterHardwareRaster},
                   {kCapPresentIntervalOne, kAdapterIntervalOne}};
    // Each bit is cleared when the cap is missing, not merely left alone, so repeating the
    // enumeration cannot keep an old capability.
    for (const auto& entry : capBits) {
        if (caps.flags & entry.cap)
            adapter->capabilityFlags |= entry.bit;
        else
            adapter->capabilityFlags &= ~entry.bit;
    }

    const Format sampleFormats[] = {kFormatR5G6B5, kFormatX8R8G8B8, kFormatA8R8G8B8};
    uint32_t multisample = 0;
    uint32_t levels = 0;
    // The first colour format that supports the non-maskable type supplies the level count; the
    // later ones are not asked.
    for (Format format : sampleFormats) {
        uint32_t found = 0;
        if (api_->CheckDeviceMultiSampleType(ordinal, format, false, kMultisampleNonMaskable, &found) == kOk) {
            levels = found;
            break;
        }
    }
    // A count outside 1..8 is not a quality-level count this device can use.
    if (levels < 1 || levels > kMaxQualityLevels)
        levels = 0;
    // One bit per level from the lowest up: 3 levels give 0x10000, 0x20000 and 0x40000, together
    // 0x70000.
    for (uint32_t n = 0; n < levels; ++n)
        multisample |= kNonMaskableFirst << n;
    nonMaskableLevels_ = levels;
    uint32_t supportedCounts = 0;
    for (int samples = 2; samples <= kMultisampleMax; ++samples) {
        // One format out of the three is enough for a sample count, and the break keeps it from
        // being counted twice. CreateOrResetDevice therefore asks again for the back buffer's
        // actual format.
        for (Format format : sampleFormats) {
            if (api_->CheckDeviceMultiSampleType(ordinal, format, false, samples, nullptr) == kOk) {
                multisample |= kSampleBits[samples];
                ++supportedCounts;
                break;
            }
        }
    }
    // Keeps just one family of bits, the one with more choices, and a tie goes to the non-maskable
    // levels. With 2 levels and the counts 2, 4 and 8 supported, 2 is less than 3, so the level
    // bits are removed and 0x43 remains. nonMaskableLevels_ keeps its count either way.
    multisample &= (levels >= supportedCounts) ? ~kMaskableBits : ~kNonMaskableBits;
    adapter->multisampleFlags = multisample;
    adapter->info[0] = adapter->info[1] = 0;

    // The desktop format is needed below to find out which modes can also be used in a window, so
    // without it the enumeration stops.
    DisplayMode desktop;
    const int desktopResult = api_->GetAdapterDisplayMode(ordinal, &desktop);
    SetLastResult(desktopResult);
    if (desktopResult != kOk) {
        SetError(-1, "Could not get desktop display mode");
        return -1;
    }

    for (Format format : {kFormatX1R5G5B5, kFormatR5G6B5, kFormatA8R8G8B8, kFormatX8R8G8B8}) {
        // A negative count needs no check of its own, since the loop below then runs zero times.
        int count = api_->GetAdapterModeCount(ordinal, format);
        if (count > kMaxModesPerFormat)
            count = kMaxModesPerFormat;
        for (int i = 0; i < count; ++i) {
            DisplayMode mode;
            if (api_->EnumAdapterModes(ordinal, format, i, &mode) != kOk)
                continue;
            // Sizes and rates from the driver are checked before they are kept.
            if (mode.width <= 0 || mode.height <= 0 || mode.refreshRate < 0 || mode.refreshRate > 1000)
                continue;
            // In a window the display keeps the desktop's format, so the question is whether the
            // mode's format can be a back buffer on that desktop.
            const bool windowCapable = api_->CheckDeviceType(ordinal, desktop.format, mode.format, true) == kOk;
            int bits = 0;
            int code = kPixelFormatNone;
            // X8R8G8B8 is listed under the code of A8R8G8B8, 8 and not 14, so both kinds of 32-bit
            // mode carry the same code.
            PixelFormatFromFormat(mode.format == kFormatX8R8G8B8 ? kFormatA8R8G8B8 : mode.format, &bits, &code);
            // Fewer than 16 bits covers palette, compressed and unknown formats. The size limits
            // are inclusive: a mode exactly as wide as maxWidth_ is kept.
            if (bits < 16 || mode.width < minWidth_ || mode.height < minHeight_ || mode.width > maxWidth_ ||
                mode.height > maxHeight_)
                continue;
            // AddMode does not return the entry, so the mode is looked up again by the same four
            // values to mark it. Nothing is marked when AddMode reports a failure.
            if (adapter->AddMode(mode.width, mode.height, code, mode.refreshRate) == 0 && windowCapable) {
                const int index = adapter->FindModeIndex(mode.width, mode.height, code, mode.refreshRate);
                if (cubeVideoMode* added = adapter->GetMode(index))
                    added->flags |= kModeFlagWindowed;
            }
        }
    }
    if (adapter->GetModeCount(0) > 0)
        return 0;
    SetError(-1, "No video modes found for this driver");
    return -1;
}

int cubeDirectX::GetDesktopMode(int* width, int* height, int* format)
{
    DisplayMode mode;
    // Asks for the first adapter's mode. Without an API object the call counts as invalid and
    // takes the same error path as a layer failure, leaving the outputs unwritten.
    const int result = api_ ? api_->GetAdapterDisplayMode(0, &mode) : kErrInvalidCall;
    SetLastResult(result);
    if (result != kOk) {
        SetError(-1, "Could not acquire desktop didplay mode");
        return -1;
    }
    if (width)
        *width = mode.width;
    if (height)
        *height = mode.height;
    if (format) {
        int code = kPixelFormatNone;
        // The same swap from X8R8G8B8 to A8R8G8B8 as in EnumerateModes, so a 32-bit desktop
        // reports the code its listed modes have.
        PixelFormatFromFormat(mode.format == kFormatX8R8G8B8 ? kFormatA8R8G8B8 : mode.format, nullptr, &code);
        *format = code;
    }
    return 0;
}

// A negative value leaves that limit as it is: SetModeLimits(-1, -1, 1024, 768) changes the two
// upper limits and keeps the lower ones. The limits act in EnumerateModes, so modes already listed
// are not filtered again.
void cubeDirectX::SetModeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight)
{
    if (minWidth >= 0)
        minWidth_ = minWidth;
    if (minHeight >= 0)
        minHeight_ = minHeight;
    if (maxWidth >= 0)
        maxWidth_ = maxWidth;
    if (maxHeight >= 0)
        maxHeight_ = maxHeight;
}

// All four pointers are written without a check and must not be null.
void cubeDirectX::GetModeLimits(int* minWidth, int* minHeight, int* maxWidth, int* maxHeight) const
{
    *minWidth = minWidth_;
    *minHeight = minHeight_;
    *maxWidth = maxWidth_;
    *maxHeight = maxHeight_;
}

int cubeDirectX::CheckShaderSupport(cubeAdapter*, uint32_t vertexVersion, uint32_t pixelVersion)
{
    // The comparison is on unsigned version words, so 0xFFFE0200 is the lowest vertex version that
    // passes. Both versions have to be high enough, and the capability codes are written only
    // then.
    if (vertexVersion <= 0xFFFE01FFu || pixelVersion < kPixelShaderVersion20)
        return -1;
    capabilityCodes_[0] = 8;
    capabilityCodes_[1] = 1024;
    capabilityCodes_[2] = 1032;
    return 0;
}

// ---- Formats ----

void cubeDirectX::PixelFormatFromFormat(int format, int* bits, int* code)
{
    const Format layer = static_cast<Format>(format);
    // Either output may be null; callers pass null for the one they do not need.
    if (bits)
        *bits = BitsOf(layer);
    if (code)
        *code = CodeOf(layer);
}

// Turns an engine code into a layer format. With bits at 0 the code alone decides; with another
// value code and depth must agree. When nothing matches, *format is not written, so callers set it
// to 0 beforehand.
void cubeDirectX::FormatFromPixelFormat(int* format, int code, int bits)
{
    if (!format)
        return;
    // The compressed codes are settled first and ignore the depth.
    if (code >= kCodeDXT1 && code <= kCodeDXT5) {
        *format = DxtFormat(code);
        return;
    }
    Format found = kFormatUnknown;
    // Code 6 gives R5G6B5 for a depth of 0 or 16, but with a depth of 32 no case matches and the
    // caller's value stays.
    switch (bits) {
    case 0:
        switch (code) {
        case kCodeA4R4G4B4: found = kFormatA4R4G4B4; break;
        case kCodeA1R5G5B5: found = kFormatA1R5G5B5; break;
        case kCodeR5G6B5: found = kFormatR5G6B5; break;
        case kCodeR8G8B8: found = kFormatR8G8B8; break;
        case kCodeA8R8G8B8: found = kFormatA8R8G8B8; break;
        case kCodeX8R8G8B8: found = kFormatX8R8G8B8; break;
        case kCodeP8: found = kFormatP8; break;
        default: break;
        }
        break;
    case 8:
        if (code == kCodeP8)
            found = kFormatP8;
        break;
    case 16:
        if (code == kCodeR5G6B5)
            found = kFormatR5G6B5;
        else if (code == kCodeA1R5G5B5)
            found = kFormatA1R5G5B5;
        else if (code == kCodeA4R4G4B4)
            found = kFormatA4R4G4B4;
        break;
    case 24:
        if (code == kCodeR8G8B8)
            found = kFormatR8G8B8;
        break;
    case 32:
        if (code == kCodeA8R8G8B8)
            found = kFormatA8R8G8B8;
        else if (code == kCodeX8R8G8B8)
            found = kFormatX8R8G8B8;
        break;
    default: break;
    }
    if (found != kFormatUnknown)
        *format = found;
}

// Answers from the choices ChooseFormats made. The alpha argument matters at 32 bits only, and a
// depth of 24 has no choice and gives kPixelFormatNone.
int cubeDirectX::GetTextureFormat(int bits, bool alpha)
{
    int format = 0;
    if (bits == 16)
        format = texture16_;
    else if (bits == 32)
        format = alpha ? texture32Alpha_ : texture32Opaque_;
    else
        return kPixelFormatNone;
    return CodeOf(static_cast<Format>(format));
}

int cubeDirectX::GetTextureFormatAlt(int bits, bool alpha) { return GetTextureFormat(bits, alpha); }

int cubeDirectX::GetRenderTargetFormat(int choice)
{
    if (choice < 1 || choice > 4)
        return kPixelFormatNone;
    // Choices 2 and 3 read slots 1 and 2; choices 1 and 4 both read slot 0.
    const int index = (choice == 2 || choice == 3) ? choice - 1 : 0;
    int bits = 0;
    int layerFormat = 0;
    // The depth comes from the device's current format, not from the back buffer's. A current
    // format that is neither 16 nor 32 bits deep has no table, so the answer is kPixelFormatNone.
    FormatFromPixelFormat(&layerFormat, currentFormat, 0);
    PixelFormatFromFormat(layerFormat, &bits, nullptr);
    if (bits == 32)
        return CodeOf(static_cast<Format>(renderTargets32_[index]));
    if (bits == 16)
        return CodeOf(static_cast<Format>(renderTargets16_[index]));
    return kPixelFormatNone;
}

// Asks which formats can serve as render target textures and as plain textures, once under a
// 16-bit and once under a 32-bit display, and keeps the best of each. The preferences differ by
// slot. It needs the API object but no device, so it can run before the device is created.
void cubeDirectX::ChooseFormats(int ordinal)
{
    auto target = [&](Format display, Format format) {
        return api_->CheckDeviceFormat(ordinal, display, kUsageRenderTarget, kResourceTexture, format) == kOk;
    };
    auto plain = [&](Format display, Format format) {
        return api_->CheckDeviceFormat(ordinal, display, 0, kResourceTexture, format) == kOk;
    };
    {
        const Format d = kFormatR5G6B5;
        const bool r565 = target(d, kFormatR5G6B5), a1555 = target(d, kFormatA1R5G5B5), a4444 = target(d, kFormatA4R4G4B4),
                   a8888 = target(d, kFormatA8R8G8B8);
        target(d, kFormatX1R5G5B5);
        target(d, kFormatX8R8G8B8);
        // The last fallback applies even if the API accepted nothing, so slot 0 holds a format in
        // every case. The same is true of the 32-bit table.
        renderTargets16_[0] = a4444 ? kFormatA4R4G4B4
                              : a8888 ? kFormatA8R8G8B8
                              : r565  ? kFormatR5G6B5
                              : a1555 ? kFormatA1R5G5B5
                                      : kFormatR5G6B5;
        // Slot 2 takes only formats with an alpha channel, and slot 1 falls back to R5G6B5. If
        // just R5G6B5 and A8R8G8B8 are accepted, the three slots become A8R8G8B8, R5G6B5 and
        // A8R8G8B8.
        if (a4444) {
            renderTargets16_[1] = renderTargets16_[2] = kFormatA4R4G4B4;
        } else if (a1555) {
            renderTargets16_[1] = renderTargets16_[2] = kFormatA1R5G5B5;
        } else {
            renderTargets16_[1] = kFormatR5G6B5;
            renderTargets16_[2] = a8888 ? kFormatA8R8G8B8 : 0;
        }
    }
    {
        const Format d = kFormatX8R8G8B8;
        const bool r565 = target(d, kFormatR5G6B5), a1555 = target(d, kFormatA1R5G5B5), x1555 = target(d, kFormatX1R5G5B5),
                   a8888 = target(d, kFormatA8R8G8B8), x8888 = target(d, kFormatX8R8G8B8);
        target(d, kFormatA4R4G4B4);
        renderTargets32_[0] = a8888 ? kFormatA8R8G8B8 : x8888 ? kFormatX8R8G8B8 : r565 ? kFormatR5G6B5 : kFormatA8R8G8B8;
        // Here the smaller formats come first, the reverse of slot 0. An adapter that accepts them
        // all gets A8R8G8B8, R5G6B5 and A1R5G5B5 in the three slots.
        renderTargets32_[1] = r565    ? kFormatR5G6B5
                              : a1555 ? kFormatA1R5G5B5
                              : x1555 ? kFormatX1R5G5B5
                              : a8888 ? kFormatA8R8G8B8
                                      : kFormatX8R8G8B8;
        // Zero means that no format with alpha was accepted for this slot.
        renderTargets32_[2] = a1555 ? kFormatA1R5G5B5 : a8888 ? kFormatA8R8G8B8 : 0;
    }
    texture16_ = plain(kFormatR5G6B5, kFormatX1R5G5B5)   ? kFormatX1R5G5B5
                 : plain(kFormatR5G6B5, kFormatA1R5G5B5) ? kFormatA1R5G5B5
                                                          : 0;
    texture32Alpha_ = plain(kFormatX8R8G8B8, kFormatA8R8G8B8) ? kFormatA8R8G8B8 : 0;
    texture32Opaque_ = plain(kFormatX8R8G8B8, kFormatX8R8G8B8) ? kFormatX8R8G8B8 : 0;
}

// ---- Device creation ----

int cubeDirectX::CreateOrResetDevice(cubeAdapter* adapter, void* window, int width, int height, int format,
                                     uint32_t modeFlags, uint32_t sampleBits, int refresh)
{
    // The old device is released before the arguments are looked at, so a call without an adapter
    // still ends the running device.
    ReleaseDevice();
    if (!api_ || !adapter)
        return -1;
    EnumerateAdapters(0);
    const int ordinal = adapter->ordinal;

    PresentParams& params = *presentParams_;
    params = PresentParams{};
    int backFormat = 0;
    // An unknown code leaves backFormat and bits at 0. Neither depth branch below then applies,
    // and displayFormat_ keeps its former value.
    FormatFromPixelFormat(&backFormat, format, 0);
    int bits = 0;
    PixelFormatFromFormat(backFormat, &bits, nullptr);

    ChooseFormats(ordinal);

    const uint32_t adapterFlags = adapter->capabilityFlags;
    // The requested code decides only the depth; the adapter's flags decide the format, those with
    // alpha first. Code 6 on an adapter with every pair gives an A1R5G5B5 back buffer. If no flag
    // fits, the format from the code stays.
    if (bits == 16) {
        displayFormat_ = kFormatR5G6B5;
        if (adapterFlags & kAdapterA1R5G5B5)
            backFormat = kFormatA1R5G5B5;
        else if (adapterFlags & kAdapterX1R5G5B5)
            backFormat = kFormatX1R5G5B5;
        else if (adapterFlags & kAdapterR5G6B5)
            backFormat = kFormatR5G6B5;
    } else if (bits == 24 || bits == 32) {
        displayFormat_ = kFormatX8R8G8B8;
        if (adapterFlags & kAdapterA8R8G8B8)
            backFormat = kFormatA8R8G8B8;
        else if (adapterFlags & kAdapterX8R8G8B8)
            backFormat = kFormatX8R8G8B8;
        else if (adapterFlags & kAdapterR8G8B8)
            backFormat = kFormatR8G8B8;
    }
    params.backBufferFormat = static_cast<Format>(backFormat);

    // Multisampling: the non-maskable levels when asked for and offered, else the first
    // requested sample count, else none.
    const uint32_t offered = adapter->multisampleFlags;
    // One family or the other is tried, never both: if the level check fails here, the sample
    // counts are not tried instead.
    if ((sampleBits & kNonMaskableBits) && (offered & kNonMaskableBits)) {
        uint32_t levels = 0;
        if (api_->CheckDeviceMultiSampleType(ordinal, params.backBufferFormat, false, kMultisampleNonMaskable, &levels) ==
            kOk) {
            for (uint32_t quality = 0; quality < 5; ++quality) {
                // The lowest requested level wins, and it must lie below the number the format
                // offers: bit 0x40000 is quality 2 and needs at least 3 levels.
                if ((sampleBits & (kNonMaskableFirst << quality)) && levels >= quality + 1 && levels <= kMaxQualityLevels) {
                    params.multisampleType = kMultisampleNonMaskable;
                    params.multisampleQuality = static_cast<int32_t>(quality);
                    break;
                }
            }
        }
    } else if ((sampleBits & kMaskableBits) && (offered & kMaskableBits)) {
        for (const SampleRequest& request : kSampleRequests) {
            if (!(sampleBits & request.bit))
                continue;
            // The offered bits may have come from another colour format, so the count is checked
            // again for this back buffer. The loop ends after the first requested count even if it
            // is refused.
            if (api_->CheckDeviceMultiSampleType(ordinal, params.backBufferFormat, false, request.samples, nullptr) == kOk)
                params.multisampleType = request.samples;
            break;
        }
    }

    // Direct3D 9 allows a multisampled back buffer only with the discard swap effect.
    params.swapEffect = kSwapDiscard;
    if (modeFlags & kModeFullScreen) {
        params.windowed = false;
        // Waiting for the vertical retrace takes both the request and the adapter's support. A
        // window presents immediately in either case.
        params.presentationInterval = ((modeFlags & kModeVerticalSync) && (adapterFlags & kAdapterIntervalOne))
                                          ? kPresentIntervalOne
                                          : kPresentIntervalImmediate;
        params.refreshRate = refresh;
    } else {
        params.windowed = true;
        params.presentationInterval = kPresentIntervalImmediate;
        // Direct3D 9 requires a refresh rate of 0 for a windowed device, so the caller's value is
        // dropped.
        params.refreshRate = 0;
    }
    params.window = window;
    params.backBufferWidth = width;
    params.backBufferHeight = height;
    params.backBufferCount = 1;
    // The device makes no depth buffer itself; CreateZBuffer does that from AttachBackBuffer,
    // where the format can be matched to the back buffer.
    params.autoDepthStencil = false;
    params.autoDepthStencilFormat = kFormatD16;
    params.flags = 0;

    Caps caps;
    if (ReadCaps(ordinal, &caps) != kOk) {
        SetError(-1, "Error getting object-level device caps");
        return -1;
    }
    // Tested before the device is created, so hardware that falls short costs nothing to undo.
    if (CheckShaderSupport(adapter, caps.vertexShaderVersion, caps.pixelShaderVersion) != 0)
        return -1;

    uint32_t behaviour = kCreateMultithreaded;
    if (adapterFlags & kAdapterHardwareTransform) {
        behaviour |= kCreateHardwareVertexProcessing;
        // A pure device is possible only together with hardware vertex processing, so the bit is
        // looked at inside this branch.
        if (adapterFlags & kAdapterPureDevice)
            behaviour |= kCreatePureDevice;
    } else {
        behaviour |= kCreateSoftwareVertexProcessing;
    }
    // The layer draws into the display's own window behind the engine's window record.
    void* native = window ? plat::GetNativeWindow(static_cast<plat::WindowHandle>(window)) : nullptr;
    const int created = api_->CreateDevice(ordinal, native, behaviour, &params, &device_);
    SetLastResult(created);
    if (created != kOk) {
        // Clears whatever the failed call may have left, since other methods take a non-null
        // device_ for a working one.
        device_ = nullptr;
        SetError(-1, "Error creating Direct3D device");
        return -1;
    }

    // Measured before the engine's own depth buffers are made. The figure stored in the adapter's
    // info below is taken after them.
    initialTextureMemory_ = GetAvailableTextureMemory();
    device_->SetSoftwareVertexProcessing((GetFlags() & kDeviceFlagSoftwareVertices) != 0);
    backBufferWidth = width;
    backBufferHeight = height;
    // These fields must be set before the surfaces are attached: CreateZBuffer takes the depth
    // from currentFormat and uses windowed in its multisample check. currentFormat keeps the
    // requested code, while the back buffer's record gets the code of the format really used.
    currentFormat = format;
    windowed = params.windowed ? 1 : 0;

    deviceLost_ = 0;
    deviceReset_ = 0;
    // A failure from here on leaves device_ in place, partly set up. The next ReleaseDevice, which
    // this method also calls on entry, takes it down.
    if (AttachBackBuffer(adapter, params.multisampleType, params.multisampleQuality) != 0 ||
        AttachSpareDepth(adapter) != 0)
        return -1;

    adapter->info[1] = GetAvailableTextureMemory();

    samplerCount_ = caps.maxSimultaneousTextures;
    // Several caps can lead to one flag: any of SelectArg1, SelectArg2 and Modulate2x is enough
    // for kDeviceFlagSelectModulate.
    const struct {
        uint32_t cap;
        uint32_t flag;
    } capFlags[] = {
        {kCapMipLinear, kDeviceFlagMipLinear},       {kCapMinAnisotropic, kDeviceFlagMinAnisotropic},
        {kCapMagAnisotropic, kDeviceFlagMagAnisotropic}, {kCapDepthBias, kDeviceFlagDepthBias},
        {kCapTableFog, kDeviceFlagTableFog},         {kCapVertexFog, kDeviceFlagVertexFog},
        {kCapDotProduct3, kDeviceFlagDotProduct3},   {kCapSelectArg1, kDeviceFlagSelectModulate},
        {kCapSelectArg2, kDeviceFlagSelectModulate}, {kCapModulate2x, kDeviceFlagSelectModulate},
        {kCapMipMap, kDeviceFlagMipMaps},            {kCapMipCubeMap, kDeviceFlagMipCubeMaps},
        {kCapMipVolumeMap, kDeviceFlagMipVolumes},
    };
    for (const auto& entry : capFlags)
        if (caps.flags & entry.cap)
            AddFlags(entry.flag);
    // Either filter is enough to take over the limit; with neither, maxAnisotropy_ keeps its
    // former value.
    if (caps.flags & (kCapMinAnisotropic | kCapMagAnisotropic))
        maxAnisotropy_ = caps.maxAnisotropy;
    if ((caps.flags & kCapCubeMap) && (caps.flags & kCapProjected))
        AddFlags(kDeviceFlagProjectedCube);
    // Each accepted format sets its own bit, counted up from kDeviceFlagDXT1: code 11 sets that
    // bit shifted left by 2. GetDXTSupport returns these bits.
    for (int code = kCodeDXT1; code <= kCodeDXT5; ++code)
        if (api_->CheckDeviceFormat(ordinal, static_cast<Format>(displayFormat_), 0, kResourceTexture, DxtFormat(code)) ==
            kOk)
            AddFlags(kDeviceFlagDXT1 << (code - kCodeDXT1));

    // Comes after the capability flags, because CreateDeviceResources reads kDeviceFlagMipLinear
    // when it sets up the samplers.
    if (CreateShaders() != 0 || CreateDeviceResources() != 0)
        return -1;

    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // Direct3D 9 puts pixel centres on whole coordinates, so the quad is moved by half a pixel to
    // make texels fall exactly on pixels. At 640 by 480 it runs from -0.5 to 639.5 and from -0.5
    // to 479.5. The corners go top left, bottom left, top right, bottom right, the order of a
    // triangle strip.
    const float corners[4][2] = {{-0.5f, -0.5f}, {-0.5f, h - 0.5f}, {w - 0.5f, -0.5f}, {w - 0.5f, h - 0.5f}};
    for (int i = 0; i < 4; ++i)
        screenQuad_[i] = cubeScreenVertex{corners[i][0], corners[i][1], 0.0f, 1.0f, 0, 0.0f, 0.0f};
    return 0;
}

int cubeDirectX::AttachBackBuffer(cubeAdapter* adapter, int multisampleType, int quality)
{
    // Screen surface 0 is the back buffer's record, 1 the depth buffer's and 2 the spare's. All
    // must exist beforehand; they are filled here, not created.
    cubeSurface* back = cubeEngine::GetScreenSurface(0);
    cubeSurface* depth = cubeEngine::GetScreenSurface(1);
    if (!back || !depth || !device_)
        return -1;
    const PresentParams& params = *presentParams_;
    Surface* backSurface = nullptr;
    const int gotBack = device_->GetBackBuffer(&backSurface);
    SetLastResult(gotBack);
    if (gotBack != kOk)
        return LayerFailure("GetBackBuffer", gotBack);
    // The record now holds the reference GetBackBuffer gave out, and ReleaseScreenSurfaces gives
    // it back.
    back->SetDeviceObject(backSurface, kSurfaceVideoSurface);
    back->width = params.backBufferWidth;
    back->height = params.backBufferHeight;
    back->flags |= kSurfaceBackBufferRecord | kSurfaceRenderTarget | kSurfaceVideoSurface;
    int backCode = kPixelFormatNone;
    PixelFormatFromFormat(params.backBufferFormat, nullptr, &backCode);
    back->format = backCode;
    renderTarget_ = back;
    device_->SetRenderTarget(0, backSurface);
    device_->SetRenderState(kRsMultisampleAntialias, params.multisampleType != kMultisampleNone ? 1 : 0);

    // The back buffer's surface and size must be in the record by now, since CreateZBuffer matches
    // the depth format to that surface and copies the size.
    if (CreateZBuffer(adapter, back, multisampleType, quality) != 0)
        return -1;
    Surface* depthSurface = VideoSurfaceOf(back->GetDepthSurface());
    const int attached = depthSurface ? device_->SetDepthStencilSurface(depthSurface) : kErrInvalidCall;
    SetLastResult(attached);
    if (attached != kOk) {
        SetError(-1, "Error attaching Z buffer to back buffer");
        return -1;
    }
    // The depth-buffer record names the back buffer's depth surface; the back buffer's
    // depth record owns it.
    depth->SetDeviceObject(depthSurface, kSurfaceVideoSurface);
    depth->flags |= kSurfaceVideoSurface;
    depth->width = params.backBufferWidth;
    depth->height = params.backBufferHeight;
    return 0;
}

// Makes a depth surface of fixed size without multisampling and keeps it in screen surface 2. The
// work is done by CreateZBuffer, which stores its result in a depth record, so the surface is
// moved over afterwards.
int cubeDirectX::AttachSpareDepth(cubeAdapter* adapter)
{
    cubeSurface* spare = cubeEngine::GetScreenSurface(2);
    if (!spare)
        return -1;
    spare->width = spare->height = kSpareDepthSize;
    // The spare has no video surface yet, so CreateZBuffer works out the colour format from this
    // code.
    spare->format = kCodeA8R8G8B8;
    if (CreateZBuffer(adapter, spare, kMultisampleNone, 0) != 0)
        return -1;
    // The spare record keeps the depth surface as its own video surface.
    cubeSurface* spareDepth = spare->GetDepthSurface();
    spare->SetDeviceObject(spareDepth->GetDeviceObject(kSurfaceVideoSurface), kSurfaceVideoSurface);
    spare->flags |= kSurfaceVideoSurface;
    // The depth record has to let go of the surface before it is deleted, because the spare record
    // is now its one owner.
    spareDepth->SetDeviceObject(nullptr, kSurfaceVideoSurface);
    spare->DeleteDepthSurface();
    return 0;
}

// Releases the surfaces behind the three screen records but keeps the records for the next device.
// It must run while the device exists, since ReleaseZBuffer may have to detach the depth buffer
// from it.
void cubeDirectX::ReleaseScreenSurfaces()
{
    cubeSurface* back = cubeEngine::GetScreenSurface(0);
    cubeSurface* depth = cubeEngine::GetScreenSurface(1);
    cubeSurface* spare = cubeEngine::GetScreenSurface(2);
    if (back && back->GetDepthSurface() && VideoSurfaceOf(back->GetDepthSurface()))
        ReleaseZBuffer(back);
    // These two own their surfaces, so each is released once. The depth record is left out of the
    // loop, as a release through it would be a second one for the same surface.
    for (cubeSurface* record : {back, spare}) {
        if (!record)
            continue;
        if (Surface* surface = VideoSurfaceOf(record))
            surface->Release();
        record->SetDeviceObject(nullptr, kSurfaceVideoSurface);
        record->flags &= ~kSurfaceVideoSurface;
    }
    // The depth-buffer record only named the depth surface just released.
    if (depth) {
        depth->SetDeviceObject(nullptr, kSurfaceVideoSurface);
        depth->flags &= ~kSurfaceVideoSurface;
    }
    // A render target other than the back buffer is left set.
    if (renderTarget_ == back)
        renderTarget_ = nullptr;
}

// Without a device the answer is 0. A budget of 3 GB, 0xC0000000 bytes, would turn negative in an
// int and is given as 0x7FFFFFFF.
int cubeDirectX::GetAvailableTextureMemory()
{
    if (!device_)
        return 0;
    const uint32_t bytes = device_->GetAvailableTextureMem();
    // The engine counts in 32-bit signed numbers; larger budgets read as the largest.
    return bytes > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(bytes);
}

// Takes everything that lives on the device away first and deletes the device last. It may be
// called with no device, as CreateOrResetDevice does on its first run, and returns 0 in every
// case.
int cubeDirectX::ReleaseDevice(int)
{
    CompactPools();
    ReleaseDeviceResources();
    ReleaseShaders();
    ReleaseScreenSurfaces();
    delete device_;
    device_ = nullptr;
    return 0;
}

// ---- Depth buffers ----

int cubeDirectX::CreateZBuffer(cubeAdapter* adapter, cubeSurface* record, int multisampleType, int quality)
{
    if (!record || !api_ || !device_)
        return -1;
    // With no adapter given the current one is used. If there is none either, ordinal 0 is asked
    // and the record's own format replaces the display format.
    if (!adapter)
        adapter = cubeEngine::GetCurrentAdapter();
    int ordinal = 0;
    Format display = kFormatUnknown;
    // The device's current mode gives the depth: the adapter's own current mode is gone
    // once its modes have been counted.
    const int modeBits = BitsOfPixelFormat(currentFormat);
    if (adapter) {
        ordinal = adapter->ordinal;
        display = DisplayFormatFor(adapter->capabilityFlags, modeBits);
    } else {
        int recordFormat = 0;
        FormatFromPixelFormat(&recordFormat, record->format, 0);
        display = WithoutAlpha(static_cast<Format>(recordFormat));
    }
    Format colour = kFormatUnknown;
    // The depth format has to fit the colour buffer it is used with. A real surface states its
    // format; otherwise the record's code is narrowed to what the adapter has. For the spare, code
    // 8 becomes A8R8G8B8, then X8R8G8B8 with 32 bits, and then R8G8B8 or X8R8G8B8 by the adapter's
    // flags.
    if (Surface* surface = VideoSurfaceOf(record)) {
        colour = surface->format;
    } else {
        int recordFormat = 0;
        FormatFromPixelFormat(&recordFormat, record->format, 0);
        colour = WithoutAlpha(static_cast<Format>(recordFormat));
        if (adapter) {
            int bits = 0;
            PixelFormatFromFormat(colour, &bits, nullptr);
            colour = DisplayFormatFor(adapter->capabilityFlags, bits);
        }
    }
    // The deepest format comes first. A candidate that fails a check makes way for the next, but
    // once one has passed them all, a failed creation ends the method.
    for (Format candidate : {kFormatD32, kFormatD24X8, kFormatD16}) {
        if (api_->CheckDeviceFormat(ordinal, display, kUsageDepthStencil, kResourceSurface, candidate) != kOk)
            continue;
        if (api_->CheckDepthStencilMatch(ordinal, display, colour, candidate) != kOk)
            continue;
        uint32_t levels = 0;
        // Direct3D 9 needs the depth buffer to have the same multisample type as the colour
        // buffer, so the candidate is tested with the type chosen for the back buffer.
        if (api_->CheckDeviceMultiSampleType(ordinal, candidate, windowed != 0, multisampleType, &levels) != kOk)
            continue;
        if (quality > 0 && levels < static_cast<uint32_t>(quality))
            continue;
        Surface* surface = nullptr;
        int result =
            device_->CreateDepthStencilSurface(record->width, record->height, candidate, multisampleType, quality, true, &surface);
        // Managed textures can be loaded again later, so their video memory is freed and the
        // creation is tried once more. A second failure is final.
        if (result == kErrOutOfVideoMemory) {
            EvictAllTextures();
            result = device_->CreateDepthStencilSurface(record->width, record->height, candidate, multisampleType, quality,
                                                        true, &surface);
        }
        SetLastResult(result);
        if (result != kOk)
            return LayerFailure("CreateDepthStencilSurface", result);
        cubeSurface* depth = record->CreateDepthSurface();
        if (!depth) {
            // No record owns the surface yet, so it has to be released here or it would be lost.
            surface->Release();
            return -1;
        }
        depth->SetDeviceObject(surface, kSurfaceVideoSurface);
        depth->flags |= kSurfaceVideoSurface;
        depth->width = record->width;
        depth->height = record->height;
        return 0;
    }
    // Reached when none of the three formats passed all the checks.
    SetError(-1, "Error creating zbuffer");
    return -1;
}

// Detaches and releases the depth surface of a record and then deletes its depth record. A record
// without a surface, or no record at all, counts as success.
int cubeDirectX::ReleaseZBuffer(cubeSurface* record)
{
    cubeSurface* depth = record ? record->GetDepthSurface() : nullptr;
    Surface* surface = VideoSurfaceOf(depth);
    if (!surface)
        return 0;
    // A surface that is still attached is held by the device, which would keep its count above
    // zero after the release below.
    if (device_ && device_->GetDepthStencilSurface() == surface)
        device_->SetDepthStencilSurface(nullptr);
    // Someone else still holds a reference. The record gives up the surface all the same, so that
    // it is not released twice, but the depth record itself stays and the call reports failure.
    if (surface->Release() > 0) {
        depth->SetDeviceObject(nullptr, kSurfaceVideoSurface);
        depth->flags &= ~kSurfaceVideoSurface;
        SetError(-1, "Reference count not zero while releasing zbuffer");
        return -1;
    }
    record->DeleteDepthSurface();
    return 0;
}

// ---- The device's own buffers and default states ----

int cubeDirectX::CreateDeviceResources()
{
    // The flag is set at the very end of a successful run, so a second call does nothing while a
    // failed one can be repeated.
    if (GetFlags() & kDeviceFlagResources)
        return 0;
    if (!device_)
        return -1;
    // The remembered states describe a former device. They are dropped first so that the defaults
    // below are really sent to the new one.
    InvalidateRenderCaches();
    // Cull mode and texture factor come from members, so what the engine last chose carries over
    // to a new device. The other values are fixed.
    const struct {
        int state;
        uint32_t value;
    } states[] = {
        {kRsFillMode, kFillSolid},
        {kRsCullMode, static_cast<uint32_t>(cullMode_)},
        {kRsDitherEnable, 1},
        {kRsFogEnable, 0},
        {kRsClipping, 1},
        {kRsNormalizeNormals, 0},
        {kRsZEnable, 1},
        {kRsZFunc, kCmpLessEqual},
        {kRsZWriteEnable, 1},
        {kRsTextureFactor, textureFactor_},
        {kRsAlphaTestEnable, 0},
        {kRsAlphaFunc, kCmpGreaterEqual},
        {kRsAlphaRef, kDefaultAlphaReference},
        {kRsSpecularEnable, 0},
        {kRsAlphaBlendEnable, 0},
        {kRsSrcBlend, kBlendOne},
        {kRsDestBlend, kBlendZero},
        {kRsShadeMode, kShadeGouraud},
    };
    for (const auto& entry : states)
        SetRenderState(entry.state, entry.value);
    // These members mirror states from the table above and must change together with it.
    clipping_ = 1;
    zWrite_ = 1;
    blendWord_ = kDefaultBlendWord;
    alphaReference_ = kDefaultAlphaReference;

    float identity[16] = {};
    // A step of 5 visits elements 0, 5, 10 and 15, the diagonal of the 4 by 4 matrix.
    for (int i = 0; i < 16; i += 5)
        identity[i] = 1.0f;
    device_->SetTransform(kTransformView, identity);
    device_->SetTransform(kTransformProjection, identity);
    SetTransform(kTransformKindWorld, identity);
    ApplyRenderFlags(kDefaultRenderFlags, kDefaultBlendWord, kDefaultAlphaReference);

    const bool linearMip = (GetFlags() & kDeviceFlagMipLinear) != 0;
    // Puts each stage and its sampler into a known state and detaches its vertex stream, so
    // nothing refers to a buffer that does not exist yet.
    for (int i = 0; i < kStageCount; ++i) {
        GetTextureStage(i).Init(i);
        GetSamplerState(i).Init(i, linearMip);
        GetSamplerState(i).SetLinearFilter(1);
        device_->SetStreamSource(i, nullptr, 0, 0);
    }
    device_->SetIndices(nullptr);
    device_->SetVertexShader(nullptr);
    device_->SetPixelShader(nullptr);
    device_->SetFVF(kScreenVertexFormat);

    Material material;
    const float diffuse[4] = {1, 1, 1, 0};
    const float specular[4] = {0, 0, 0, 1};
    std::memcpy(material.diffuse, diffuse, sizeof diffuse);
    std::memcpy(material.ambient, diffuse, sizeof diffuse);
    std::memcpy(material.specular, specular, sizeof specular);
    device_->SetMaterial(material);
    device_->SetRenderState(kRsColorVertex, 0);
    device_->SetRenderState(kRsDiffuseMaterialSource, 1);
    device_->SetRenderState(kRsAmbientMaterialSource, 1);
    device_->SetRenderState(kRsSpecularMaterialSource, 2);
    device_->SetRenderState(kRsEmissiveMaterialSource, 0);
    device_->SetRenderState(kRsLighting, 0);

    // A failure in this part returns with kDeviceFlagResources still clear. ReleaseDeviceResources
    // allows for that and frees the buffers already made.
    if (CreateVertexBuffer(&screenVertices_, kScreenVertexCount, kStreamScreen, kBufferUsageScreen) != 0)
        return -1;
    // If the lock fails, the buffer is kept unfilled and the set-up goes on; only a failed
    // creation is an error.
    if (auto* vertices = static_cast<cubeScreenVertex*>(LockVertexBuffer(screenVertices_, 0, 0, 0))) {
        for (int i = 0; i < kScreenVertexCount; ++i) {
            cubeScreenVertex vertex{};
            vertex.z = 1.0f;
            // The positions are already transformed, so an rhw of 1 means no perspective. Colour
            // and coordinates stay at zero from the initialiser.
            vertex.rhw = 1.0f;
            std::memcpy(&vertices[i], &vertex, sizeof vertex);
        }
        UnlockVertexBuffer(screenVertices_, 0);
    }
    if (CreateVertexBuffer(&worldVertices_, kWorldVertexCount, kStreamWorld, kBufferUsageScreen) != 0)
        return -1;
    if (CreateIndexBuffer(&boxIndices_, kBoxIndexCount, kBufferUsageBox) != 0)
        return -1;
    if (void* bits = LockIndexBuffer(boxIndices_, 0, 0)) {
        std::memcpy(bits, kBoxEdges, sizeof kBoxEdges);
        UnlockIndexBuffer(boxIndices_);
    }

    // The default view is optional: without one the set-up still succeeds. Update is called after
    // all the values are in place.
    if (cubeView* view = cubeEngine::GetDefaultView()) {
        view->SetPositionOffset(0.0f, 0.0f, 150.0f);
        view->SetOrientationOffset(0.0f, 0.0f, 0.0f);
        view->SetViewport(0.0f, 0.0f, 1.0f, 1.0f, 0x4000);
        view->SetClipPlanes(0.1f, 1.0f);
        view->SetFieldOfView(90.0f, 90.0f, 0);
        view->Update(14);
    }
    AddFlags(kDeviceFlagResources);
    return 0;
}

void cubeDirectX::ReleaseDeviceResources()
{
    // The buffers are released before the flag is tested, because a CreateDeviceResources that
    // failed halfway leaves buffers behind without the flag.
    ReleaseVertexBuffer(screenVertices_, 0);
    ReleaseVertexBuffer(worldVertices_, 0);
    ReleaseIndexBuffer(boxIndices_);
    // Cleared so that a repeated release does not work on buffers that are gone.
    screenVertices_ = worldVertices_ = nullptr;
    boxIndices_ = nullptr;
    if (!(GetFlags() & kDeviceFlagResources))
        return;
    // The next scene's fog is sent whatever the last one was.
    for (int state : {kRsFogColor, kRsFogStart, kRsFogEnd, kRsFogDensity, kRsFogVertexMode})
        renderStates_[state] = kUnknownState;
    ClearFlags(kDeviceFlagResources);
}

// ---- Capabilities ----

uint32_t cubeDirectX::GetDXTSupport() { return GetFlags() & kDeviceFlagDXTBits; }
int cubeDirectX::HasProjectedCubeMaps() { return (GetFlags() & kDeviceFlagProjectedCube) ? 1 : 0; }
// Either the minifying or the magnifying filter is enough for a yes.
int cubeDirectX::HasAnisotropicFiltering()
{
    return (GetFlags() & (kDeviceFlagMinAnisotropic | kDeviceFlagMagAnisotropic)) ? 1 : 0;
}

// Replaces only the shader level bits. Other bits in the value are ignored, and the device's other
// flags, such as those for capabilities and resources, stay as they are.
void cubeDirectX::SetShaderFlags(uint32_t value)
{
    SetFlags((GetFlags() & ~kDeviceFlagShaderLevels) | (value & kDeviceFlagShaderLevels));
}

} // namespace tarn
