// The effects file's screen sections for the windscreen, and the stone-chip test.
#include "App/Source/Presentation/screenfeed.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "App/Source/Presentation/reaction.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Sound/vehiclesound.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/vehicle.h"
#include "Framework/LineParser.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

constexpr float kFeedDegreesToRadians = 0.017453292f;
// Cars slower than this throw no stones.
constexpr float kStoneMinSpeed = 5.0f;
// At this speed a wheel throws stones at its full rate.
constexpr float kStoneFullSpeed = 50.0f;
// A stone hit is an event sound.
constexpr int kStonePriority = 2;

// A quoted texture name of at most 31 characters; a longer one is refused and its effect
// is not drawn.
void ReadTexture(LineParser& parser, const char* key, char (&texture)[kScreenTextureSize], bool& refused)
{
    // A whole line long, not the size of a texture name, so that a name that is too long arrives
    // uncut for the length test and the message.
    char text[LineParser::kLineSize] = {};
    // Without the key on this line the texture and its refusal stay as earlier lines left them.
    if (!parser.ReadQuoted(key, text, sizeof text))
        return;
    if (std::strlen(text) >= sizeof texture) {
        TRACE(1, "specialfx.tec: %s \"%s\" is longer than %d characters; that screen effect is not drawn", key, text,
              kScreenTextureSize - 1);
        // The name is emptied and the refusal noted, so that the reader of the record can tell a
        // refused texture from one that was not given.
        texture[0] = '\0';
        refused = true;
        return;
    }
    std::memcpy(texture, text, std::strlen(text) + 1);
    // A later line with a name that fits lifts an earlier refusal.
    refused = false;
}

// The chips draw from a generator of their own, the congruential one of Rand: drawn from
// Rand itself they would move the drivers' draws, and a race would run otherwise by
// which car the camera shows.
uint32_t chipState = 1;
int ChipRand()
{
    // The unsigned arithmetic wraps at 32 bits by design. Bits 16 to 30 are the draw, 0 to 32767;
    // from the starting state 1 the first draw is 16838.
    chipState = chipState * 1103515245u + 12345u;
    return static_cast<int>((chipState >> 16) & 0x7FFFu);
}
float ScreenfeedUniform() { return static_cast<float>(ChipRand()) / static_cast<float>(kRandMax); }
float ChipRange(float low, float high) { return RandomRangeFromDraw(ChipRand(), low, high); }

// Settings for a copy the store does not have are dropped.
template <typename Settings, int N>
void StoreCopy(Settings (&store)[N], const Settings& settings, int copy)
{
    if (copy >= 0 && copy < N)
        store[copy] = settings;
}

} // namespace

// ================================ Screen sections ================================

bool ScreenSectionReader::Begin(const char* line)
{
    // Copy 1 is the helmet visor's and copy 0 the windscreen's. The opening bracket is part of
    // each name, so "[RAINSCREEN]" is not found inside "[HELMET_RAINSCREEN]" and the order of the
    // table does not matter.
    static const struct {
        const char* name;
        Kind kind;
        int copy;
    } kSections[] = {
        {"[HELMET_RAINSCREEN]", Kind::kRain, 1},          {"[RAINSCREEN]", Kind::kRain, 0},
        {"[HELMET_DIRTSCREEN]", Kind::kDirt, 1},          {"[DIRTSCREEN]", Kind::kDirt, 0},
        {"[HELMET_SPRAYSCREEN]", Kind::kSpray, 1},        {"[SPRAYSCREEN]", Kind::kSpray, 0},
        {"[HELMET_STONECHIPS]", Kind::kStoneChips, 1},    {"[STONECHIPS]", Kind::kStoneChips, 0},
    };
    // Cleared before the search, so a line that opens no screen section leaves ReadLine and Finish
    // with nothing to do. The records are reset below as well, so Finish has to run before the
    // next Begin or the section just read is lost.
    kind_ = Kind::kNone;
    for (const auto& section : kSections)
        if (std::strstr(line, section.name)) {
            kind_ = section.kind;
            copy_ = section.copy;
            break;
        }
    // These four start afresh with each section. The shared stone-chip settings are not reset: a
    // key given in the first stone-chip section and missing in the second keeps the first one's
    // value.
    rain_ = RainScreenSettings{};
    dirt_ = DirtScreenSettings{};
    spray_ = SprayScreenSettings{};
    chips_ = StoneChipScreenSettings{};
    bugSizeGiven_ = false;
    return kind_ != Kind::kNone;
}

// The same line is offered to each key of the open section in turn.
void ScreenSectionReader::ReadLine(LineParser& p)
{
    switch (kind_) {
    case Kind::kRain:
        p.ReadInts("Frequency", &rain_.frequency);
        p.ReadFloats("StayTime", &rain_.stayTime);
        p.ReadFloats("FadeTime", &rain_.fadeTime);
        p.ReadFloats("SizeVariation", &rain_.sizeVariation);
        p.ReadFloats("Size", &rain_.size);
        p.ReadFloats("SpeedInfluence", &rain_.speedInfluence);
        p.ReadFloats("StickTime", &rain_.stickTime);
        return;
    case Kind::kDirt:
        p.ReadFloats("MinSpeed", &dirt_.minSpeed);
        p.ReadFloats("DefaultFrequencyMin", &dirt_.defaultFrequencyMin);
        p.ReadFloats("DefaultFrequencyMax", &dirt_.defaultFrequencyMax);
        p.ReadInts("MaxSpots", &dirt_.maxSpots);
        p.ReadInts("MaxBugs", &dirt_.maxBugs);
        p.ReadFloats("BugFrequency", &dirt_.bugFrequency);
        // The read stands first so that it always runs; the other way round, a second BugSize line
        // would be skipped once the flag is set. The flag stays set for the rest of the section.
        bugSizeGiven_ = p.ReadFloats("BugSize", &dirt_.bugSize) || bugSizeGiven_;
        p.ReadFloats("BugSizeVariation", &dirt_.bugSizeVariation);
        p.ReadInts("MinWiperPasses", &dirt_.minWiperPasses);
        p.ReadInts("MaxWiperPasses", &dirt_.maxWiperPasses);
        p.ReadFloats("Size", &dirt_.size);
        p.ReadFloats("SizeVariation", &dirt_.sizeVariation);
        // The visor's dirt grows in at the windscreen's pace.
        if (copy_ == 0)
            p.ReadFloats("FadeInTime", &dirt_.fadeInTime);
        ReadTexture(p, "DirtTexture", dirt_.dirtTexture, dirt_.textureRefused);
        return;
    case Kind::kSpray:
        ReadTexture(p, "SprayTexture", spray_.sprayTexture, spray_.textureRefused);
        p.ReadInts("Frequency", &spray_.frequency);
        p.ReadFloats("StayTime", &spray_.stayTime);
        p.ReadFloats("FadeTime", &spray_.fadeTime);
        p.ReadFloats("Size", &spray_.size);
        p.ReadFloats("SizeVariation", &spray_.sizeVariation);
        return;
    case Kind::kStoneChips:
        ReadTexture(p, "WindowCrackTexture", chips_.windowCrackTexture, chips_.textureRefused);
        p.ReadInts("WindowCrackMaxVisible", &chips_.windowCrackMaxVisible);
        p.ReadFloats("WindowCrackSize", &chips_.windowCrackSize);
        p.ReadFloats("WindowCrackSizeVariation", &chips_.windowCrackSizeVariation);
        // From here on the values go straight into the settings shared by both stone-chip
        // sections, without waiting for Finish; the crack's look above is kept per copy.
        p.ReadFloats("MaxAngleInDegrees", &stoneChips_.maxAngleInDegrees);
        p.ReadFloats("MaxDistance", &stoneChips_.maxDistance);
        p.ReadFloats("ProbabilityMultiplier", &stoneChips_.probabilityMultiplier);
        p.ReadFloats("SpeedInfluence", &stoneChips_.speedInfluence);
        p.ReadFloats("SlipInfluence", &stoneChips_.slipInfluence);
        p.ReadFloats("PercentageBody", &stoneChips_.percentageBody);
        p.ReadFloats("PercentageWindowCrack", &stoneChips_.percentageWindowCrack);
        p.ReadFloats("PercentageWindow", &stoneChips_.percentageWindow);
        return;
    case Kind::kNone: return;
    }
}

void ScreenSectionReader::Finish()
{
    switch (kind_) {
    case Kind::kRain: Windscreen::StoreSettings(rain_, copy_); break;
    case Kind::kDirt:
        // Decided at the end because Size may stand anywhere in the section. With Size 0.3 and no
        // BugSize line, the bugs get 0.3 too.
        if (!bugSizeGiven_)
            dirt_.bugSize = dirt_.size;
        Windscreen::StoreSettings(dirt_, copy_);
        break;
    case Kind::kSpray: Windscreen::StoreSettings(spray_, copy_); break;
    case Kind::kStoneChips: Windscreen::StoreSettings(chips_, copy_); break;
    case Kind::kNone: break;
    }
    // The section is closed: further lines are ignored and a second Finish stores nothing.
    kind_ = Kind::kNone;
}

// ================================ The settings store ================================

void Windscreen::StoreSettings(const RainScreenSettings& settings, int copy)
{
    // The stores are arrays indexed by copy, 0 for the windscreen and 1 for the visor; the other
    // three overloads work the same way.
    StoreCopy(rainSettings, settings, copy);
}

void Windscreen::StoreSettings(const DirtScreenSettings& settings, int copy)
{
    StoreCopy(dirtSettings, settings, copy);
}

void Windscreen::StoreSettings(const SprayScreenSettings& settings, int copy)
{
    StoreCopy(spraySettings, settings, copy);
}

void Windscreen::StoreSettings(const StoneChipScreenSettings& settings, int copy)
{
    StoreCopy(stoneChipSettings, settings, copy);
}

// ================================ Stone chips ================================

float StoneChips::WheelChance(const StoneChipSettings& s, const Vec3& viewed, const Vec3& forward, const Vec3& other,
                              float otherSpeed, float factor, float grip, float step)
{
    // 1. Within reach.
    const Vec3 d = other - viewed;
    // Compared as squares, so cars out of reach cost no square root. The strict lower bound keeps
    // out a distance of zero, which would be divided by below, and the negated test also turns
    // away a result that is not a number.
    const float squared = Vec3::Dot(d, d);
    if (!(squared > 0.0f && squared < s.maxDistance * s.maxDistance))
        return 0.0f;
    const float distance = std::sqrt(squared);
    const Vec3 r = d * (1.0f / distance);
    // 2. Ahead, within the angle.
    const float c = std::cos(s.maxAngleInDegrees * kFeedDegreesToRadians);
    // A cosine of 1, as from an angle of 0, would make the next division one by zero.
    if (!(c < 1.0f))
        return 0.0f;
    // 1 straight ahead, 0 at the edge of the cone, negative outside it. With 45 degrees c is
    // 0.7071, so a car 30 degrees off gives (0.8660 - 0.7071) / 0.2929, about 0.54.
    const float a = (Vec3::Dot(forward, r) - c) / (1.0f - c);
    if (!(a > 0.0f))
        return 0.0f;
    // 3. Fast enough.
    if (!(otherSpeed > kStoneMinSpeed))
        return 0.0f;
    // 25 gives 0.5; 50 and above give 1.
    const float speedShare = std::min(otherSpeed / kStoneFullSpeed, 1.0f);
    const float nearness = 1.0f - distance / s.maxDistance;
    // 4. The wheel's share.
    const float p = s.probabilityMultiplier * factor * step * nearness * a;
    // With the default settings, a car 10 away straight ahead (nearness 0.8), factor 1 and step
    // 0.01, p is 0.2 * 0.01 * 0.8 = 0.0016. A speed of 25 makes q 0.0008, a grip of 0.8 makes u
    // 0.0016 * 0.2 * 10 = 0.0032, and the chance is 0.004.
    const float q = s.speedInfluence * speedShare * p;
    // Grip above 1 counts as no slip; without the clamp it would take away from the speed term.
    const float u = p * std::max(1.0f - grip, 0.0f) * s.slipInfluence;
    return u + q;
}

int StoneChips::Channel(const StoneChipSettings& s, float x, bool canCrack)
{
    // The shares are stacked along 0 to 100. With the defaults, 50 is the body, 85 the window (80
    // to 98) and 99 a crack, or the window again when no crack can be shown.
    if (x < s.percentageBody)
        return kChannelStoneBody;
    if (x < s.percentageBody + s.percentageWindow || !canCrack)
        return kChannelStoneWindow;
    return kChannelStoneCrack;
}

void StoneChips::Test(const StoneChipSettings& s, const FxVehicle& viewed, const FxVehicle* cars, int count,
                      float step)
{
    // The viewed entry must have a vehicle; unlike the other cars it is not tested for one.
    Vehicle& car = *viewed.vehicle;
    const VehGraphics& g = car.GetGraphics();
    // The car faces along the negative third column of its orientation matrix; with an identity
    // matrix forward is (0, 0, -1).
    const Vec3 forward(-g.orientation[0][2], -g.orientation[1][2], -g.orientation[2][2]);
    for (int i = 0; i < count; ++i) {
        const FxVehicle& other = cars[i];
        // The viewed car is recognised by its entry or by its vehicle, so a copy of its entry in
        // the list is skipped too.
        if (&other == &viewed || !other.vehicle || other.vehicle == viewed.vehicle ||
            other.vehicle->GetConditionCode() == Vehicle::kConditionRetired)
            continue;
        // Speed and position are the car's, so its four wheels differ just in surface and grip.
        // Each is tested on its own, and one car can land several stones in one call.
        const float speed = other.vehicle->GetVelocity().Length();
        for (int w = 0; w < 4; ++w) {
            const auto* ground = other.vehicle->GetWheel(w).groundNode;
            const float factor = ground && ground->material ? ground->material->stoneChipFactor : kUnknownSurfaceFactor;
            const float grip = other.vehicle->GetWheelFxInputs(w).grip;
            const float chance = WheelChance(s, viewed.position, forward, other.position, speed, factor, grip, step);
            // Wheels without a chance are dropped before the draw, so they do not use up numbers
            // of the chip generator.
            if (!(chance > 0.0f) || !(ScreenfeedUniform() < chance))
                continue;
            // The viewed car may have no windscreen. canCrack is then false, Channel does not
            // return the crack, and the null pointer is not followed below.
            Windscreen* screen = g.windscreen.get();
            const int channel = Channel(s, ChipRange(0.0f, 100.0f), screen && screen->CanShowCrack());
            if (channel == kChannelStoneCrack)
                screen->AddWindowCrack();
            VehicleSoundSet& sounds = car.GetSounds();
            const float volume = ChipRange(sounds.stoneChipMinVolume, sounds.stoneChipMaxVolume);
            // A variation of 0.1 gives a pitch between 0.9 and 1.1.
            const float pitch =
                ChipRange(1.0f - sounds.stoneChipPitchVariation, 1.0f + sounds.stoneChipPitchVariation);
            sounds.PlaySample(channel, kStonePriority, volume, pitch);
        }
    }
}

} // namespace tarn
