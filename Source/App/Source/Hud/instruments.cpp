/*
 * Runs the viewed cockpit's instruments: needle dials drawn into a texture of the car, and digital
 * dashes made of warning lights, rev segments and text. Each group keeps its state in one static
 * object; Load releases the old state and looks up or creates the parts, Update reads the car and
 * draws, and Release gives back what was created. Parts that cannot be found stay null and the
 * drawing code passes over them, so a car may supply just some of them. Textures, materials and
 * instances that were merely looked up are dropped without being released.
 */
#include "App/Source/Hud/instruments.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Sound/vehiclesound.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeTexture.h"
#include "Framework/Dictionary.h"

namespace tarn {

namespace {

// Names of textures, materials and fonts: a name built from a car's strings that does
// not fit finds nothing, so that part of the instrument stays off.
constexpr size_t kNameSize = 64;
constexpr size_t kPathSize = 256;
constexpr uint32_t kFontColour = 0xFFFFFFFF;
constexpr int kFontSize = 16;
constexpr float kUsGallonsPerLitre = 0.26417205f;

// Fails when the text is cut: vsnprintf returns the length the whole text needs, so a 64-byte
// buffer takes at most 63 characters. The buffer is emptied on failure so that no shortened name
// can match something else by chance. The size must be at least 1.
bool Format(char* out, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(out, size, format, args);
    va_end(args);
    if (written < 0 || static_cast<size_t>(written) >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

// Uses the point where both scales read -40: 100 degrees become 140 * 1.8 - 40 = 212.
float ToFahrenheit(float celsius) { return (celsius + 40.0f) * 1.8f - 40.0f; }

// ---- Dial gauges ----

struct Dial {
    cubeTexture* texture = nullptr;
    DialBackground background;
    GaugeNeedle needles[DialGauges::kGaugeCount];
};

Dial& TheDial()
{
    static Dial dial;
    return dial;
}

// Without the render target flag a texture is left undrawn, though DialGauges::Update still moves
// the needles.
bool CanDrawInto(const cubeTexture* texture) { return texture && (texture->flags & kSurfaceRenderTarget) != 0; }

// ---- Dashes ----

struct Dashes {
    // True from Load to Release even when the car has no dash at all; count tells how many there
    // are.
    bool enabled = false;
    int count = 0;
    DashCollection::DashDisplay dashes[DashCollection::kMaxDashes];
};

Dashes& TheDashes()
{
    static Dashes dashes;
    return dashes;
}

cubeMaterial* FindMaterial(const char* name)
{
    return name && *name ? cubeMaterialLib::Get().FindMaterial(name, nullptr, false) : nullptr;
}

cubeTexture* FindCarTexture(const char* name) { return name && *name ? cubeTexture::FindByName(name, 1) : nullptr; }

// dash 0 takes the plain name, dash n the name with n + 1.
bool DashName(char* out, size_t size, const char* base, int dash, const char* extension)
{
    if (dash == 0)
        return Format(out, size, "%s%s", base, extension);
    // The second dash with base MOTECNL and extension .TGA thus asks for MOTECNL2.TGA.
    return Format(out, size, "%s%d%s", base, dash + 1, extension);
}

cubeFont* LoadDashFont(const char* base, int dash)
{
    char name[kNameSize];
    char path[kPathSize];
    // Both names must fit before the engine is asked; the second format reads what the first one
    // wrote.
    if (!DashName(name, sizeof name, base, dash, ".BMP") || !Format(path, sizeof path, "UIData\\Fonts\\%s", name))
        return nullptr;
    cubeFont* font = nullptr;
    if (cubeEngine::CreateFontEx(path, kFontSize, 0, kFontColour, 0, 0, &font) != 0)
        return nullptr;
    return font;
}

cubeTexture* CreateTarget(const char* base, int dash, const cubeTexture* face)
{
    char name[kNameSize];
    // The target takes the face's size because DrawDash copies the whole face into it; without a
    // face there is nothing to size it by.
    if (!face || !DashName(name, sizeof name, base, dash, ".TGA"))
        return nullptr;
    return cubeEngine::CreateRenderTexture(face->width, face->height, name);
}

// The heading fields of the car's data become the icon fields here. The size fields are kept as
// font indexes, which ElementFont turns into a font when drawing.
void LoadElement(DashCollection::Element& element, const DisplayField& field)
{
    element.iconShown = field.headingOn != 0;
    element.iconFont = field.headingSize;
    element.iconAlignment = field.headingAlignment;
    element.iconX = field.headingX;
    element.iconY = field.headingY;
    element.valueShown = field.valueOn != 0;
    element.valueFont = field.valueSize;
    element.valueAlignment = field.valueAlignment;
    element.valueX = field.valueX;
    element.valueY = field.valueY;
}

// Expects a freshly reset dash, as Release leaves it. A font, texture or material that is missing
// becomes null and does not stop the rest from loading.
void LoadDash(DashCollection::DashDisplay& dash, int n, const DashDisplay& fromCar, const char* carName,
              const char* checksum)
{
    dash.largeFont = LoadDashFont("fntcmotl", n);
    dash.mediumFont = LoadDashFont("fntcmotm", n);
    dash.smallFont = LoadDashFont("fntcmots", n);
    dash.secondLargeFont = LoadDashFont("FNTCMOTL_R", n);

    char name[kNameSize];
    // The name buffer is used again for each lookup, so every name is consumed before the next is
    // built.
    dash.faceTexture = DashName(name, sizeof name, "MOTECNL", n, ".TGA") ? FindCarTexture(name) : nullptr;
    dash.secondFaceTexture = DashName(name, sizeof name, "MOTECNL_R", n, ".TGA") ? FindCarTexture(name) : nullptr;
    dash.unlitTarget = CreateTarget("MOTECNL", n, dash.faceTexture);
    dash.litTarget = CreateTarget("MOTECL", n, dash.faceTexture);
    dash.secondTarget = CreateTarget("MOTECNL_R", n, dash.secondFaceTexture);

    // The two arrays run in parallel: entry i names the material for kind i, so they must be
    // changed together. The overheat light is handled apart because its name also carries the
    // car's name and checksum.
    static const char* const kPlainLeds[] = {"LEDPSY", "LEDPSR", "LEDLF", "LEDFR", "LEDFY", "LEDFB", "LEDRL"};
    static const DashCollection::LedKind kPlainKinds[] = {
        DashCollection::kLedPitLane, DashCollection::kLedPitRed, DashCollection::kLedFuelLow, DashCollection::kLedPenalty,
        DashCollection::kLedYellow,  DashCollection::kLedBlue,   DashCollection::kLedLimiter};
    dash.leds[DashCollection::kLedOverheat] = FindMaterial(DashCollection::LedMaterialName(n, carName, checksum).c_str());
    for (size_t i = 0; i < sizeof kPlainLeds / sizeof kPlainLeds[0]; ++i)
        dash.leds[kPlainKinds[i]] = DashName(name, sizeof name, kPlainLeds[i], n, "") ? FindMaterial(name) : nullptr;

    // A negative count from a car file lights nothing; each array holds what its count
    // says, so no count reaches past it.
    dash.rpmBarCount = fromCar.rpmBars > 0 ? fromCar.rpmBars : 0;
    dash.rpmBarLow = fromCar.rpmBarsRange[0];
    dash.rpmBarHigh = fromCar.rpmBarsRange[1];
    dash.rpmBar.assign(static_cast<size_t>(dash.rpmBarCount), nullptr);
    // Bars are numbered from 0, and the dash number comes second: RPMBAR0_car_sum on the first
    // dash, RPMBAR0_2_car_sum on the next.
    for (int i = 0; i < dash.rpmBarCount; ++i) {
        const bool fits = n == 0 ? Format(name, sizeof name, "RPMBAR%d_%s_%s", i, carName, checksum)
                                 : Format(name, sizeof name, "RPMBAR%d_%d_%s_%s", i, n + 1, carName, checksum);
        dash.rpmBar[static_cast<size_t>(i)] = fits ? FindMaterial(name) : nullptr;
    }
    dash.rpmLightCount = fromCar.rpmLights > 0 ? fromCar.rpmLights : 0;
    dash.rpmLightLow = fromCar.rpmLightsRange[0];
    dash.rpmLightHigh = fromCar.rpmLightsRange[1];
    dash.rpmLight.assign(static_cast<size_t>(dash.rpmLightCount), nullptr);
    // Lights are numbered from 1 in their names but stored from 0, hence the i - 1 below.
    for (int i = 1; i <= dash.rpmLightCount; ++i) {
        const bool fits = n == 0 ? Format(name, sizeof name, "RPMLIGHT%d_%s_%s", i, carName, checksum)
                                 : Format(name, sizeof name, "RPMLIGHT%d_%d_%s_%s", i, n + 1, carName, checksum);
        dash.rpmLight[static_cast<size_t>(i - 1)] = fits ? FindMaterial(name) : nullptr;
    }

    cubeScene* scene = gVidMan.GetTrackScene();
    // The instance is looked up in the track scene, so that scene has to hold it by the time Load
    // runs; otherwise the dash works without it.
    dash.dashInstance = scene && fromCar.instance[0] ? scene->FindInstance(fromCar.instance) : nullptr;
    for (int e = 0; e < DashCollection::kElementCount; ++e)
        LoadElement(dash.elements[e], fromCar.fields[e]);

    // The session icon's three places are given together, as the sessions bit set 7.
    dash.modeIcon.shown = fromCar.sessionFlags == 7;
    if (dash.modeIcon.shown) {
        std::memcpy(dash.modeIcon.defaultPos, fromCar.practicePos, sizeof dash.modeIcon.defaultPos);
        std::memcpy(dash.modeIcon.warmupPos, fromCar.warmupPos, sizeof dash.modeIcon.warmupPos);
        std::memcpy(dash.modeIcon.racePos, fromCar.racePos, sizeof dash.modeIcon.racePos);
    }
    dash.lcdEnabled = fromCar.modesOn != 0;
    dash.lcdX = fromCar.modesPos[0];
    dash.lcdY = fromCar.modesPos[1];
    dash.lcdSpacing = fromCar.modesScale;
}

void ReleaseTarget(cubeTexture*& texture)
{
    if (texture)
        cubeEngine::ReleaseTexture(texture);
    texture = nullptr;
}

// A font the engine let go of at its shutdown is no longer the dash's.
void ReleaseDashFont(cubeFont*& font)
{
    // The pointer is only compared with the engine's list here, so a font that is already gone is
    // not touched.
    if (font && cubeEngine::GetFontList().Find(font))
        cubeEngine::ReleaseFont(font);
    font = nullptr;
}

// ---- Drawing a dash ----

struct FrameView {
    Slot* viewed = nullptr;
    cubeInstance* cockpit = nullptr;
    cubeInstance* display = nullptr;
};

// Shows frame 0 (off) or 1 (on) of a material on the instances that may carry it. The cockpit and
// the dash's own instance are always served when present; the display instance only when the last
// argument asks for it, as the warning lights do and the rev segments do not.
void SetFrame(const FrameView& view, const DashCollection::DashDisplay& dash, cubeMaterial* material, int frame,
              bool bothCockpitInstances)
{
    if (!material)
        return;
    if (view.cockpit)
        view.cockpit->SetTextureFrame(frame, material, 0);
    if (bothCockpitInstances && view.display)
        view.display->SetTextureFrame(frame, material, 0);
    if (dash.dashInstance)
        dash.dashInstance->SetTextureFrame(frame, material, 0);
}

int BlinkFrame() { return DashCollection::BlinkFrame(SessionClock::Seconds()); }

// An index other than 0 to 2 gives null, and DrawDashText then draws nothing.
cubeFont* ElementFont(const DashCollection::DashDisplay& dash, int index)
{
    switch (index) {
    case 0: return dash.smallFont;
    case 1: return dash.mediumFont;
    case 2: return dash.largeFont;
    default: return nullptr;
    }
}

void DrawElement(const DashCollection::DashDisplay& dash, const DashCollection::Element& element, const char* icon,
                 const char* value, cubeSurface* face)
{
    if (element.iconShown)
        DrawDashText(icon, static_cast<float>(element.iconX), static_cast<float>(element.iconY),
                     ElementFont(dash, element.iconFont), face, element.iconAlignment);
    if (element.valueShown && value)
        DrawDashText(value, static_cast<float>(element.valueX), static_cast<float>(element.valueY),
                     ElementFont(dash, element.valueFont), face, element.valueAlignment);
}

float Kelvin(double kelvin) { return static_cast<float>(kelvin) - DialGauges::kKelvinAtZeroCelsius; }

// Draws the page the HUD mode selects: the lap counter for 0, oil and water temperatures with the
// revs for 2, wheel temperatures for 3 and 4. Any other mode leaves the area empty. Without a
// person driving, dashes stand in for the temperatures, since those come from the detailed model's
// record.
void DrawTextPage(const DashCollection::DashDisplay& dash, cubeSurface* face, bool personDriven)
{
    const float x0 = static_cast<float>(dash.lcdX);
    const float y0 = static_cast<float>(dash.lcdY);
    const float s = dash.lcdSpacing;
    // A column offset is scaled, then cut to a whole pixel: 432 at spacing 0.9 is 388.8 and
    // becomes 388. A spacing of 0 puts every column at x0.
    auto at = [&](int k) { return x0 + static_cast<float>(static_cast<int>(static_cast<float>(k) * s)); };
    const HDVehicle::Record& car = HDVehicle::Get();
    char text[64];
    switch (OnScreen::GetHudMode()) {
    case 0: {
        char laps[OnScreen::kTextSize];
        OnScreen::FormatLapCounter(laps, sizeof laps);
        // The zero spacing is treated apart so that the lap counter keeps its offset of 96 instead
        // of falling back to x0.
        DrawDashText(laps, s == 0.0f ? x0 + 96.0f : at(96), y0 + 190.0f, dash.smallFont, face, 0);
        break;
    }
    case 2: {
        const char* oil = Dictionary::Translate("O");
        const char* water = Dictionary::Translate("W");
        // The layout has four string places with values and two without, so the same personDriven
        // must choose the layout and the argument list below.
        const char* layout = DashCollection::TemperatureLayout(s, personDriven);
        if (personDriven) {
            char oilText[OnScreen::kTextSize], waterText[OnScreen::kTextSize];
            OnScreen::FormatTemperature(Kelvin(car.oilTemperature), oilText, sizeof oilText);
            OnScreen::FormatTemperature(Kelvin(car.waterTemperature), waterText, sizeof waterText);
            std::snprintf(text, sizeof text, layout, oil, oilText, water, waterText);
        } else {
            std::snprintf(text, sizeof text, layout, oil, water);
        }
        DrawDashText(text, x0 + 48.0f, y0 + 190.0f, dash.smallFont, face, 0);
        const Slot* player = gDynMan.GetPlayerSlot();
        // The revs come from the player's own car, and read 0 when there is no player slot.
        const float rpm = player ? player->GetVehicle().GetEngineSpeed() * DialGauges::kRpmPerRadPerSecond : 0.0f;
        std::snprintf(text, sizeof text, "%d", static_cast<int>(rpm));
        DrawDashText(text, at(432), y0 + 190.0f, dash.smallFont, face, 1);
        // The number before it is right-aligned and this text left-aligned at the same column, so
        // they meet there however many digits the number has.
        DrawDashText("S", at(432), y0 + 190.0f, dash.largeFont, face, 0);
        break;
    }
    case 3:
    case 4: {
        // Mode 3 reads the middle of the three-part tread temperature by index 1, mode 4 the
        // carcass; the layout is otherwise shared.
        const bool tread = OnScreen::GetHudMode() == 3;
        DrawDashText(tread ? "WX" : "YZ", x0, y0 + 156.0f, dash.largeFont, face, 0);
        static const int kColumns[4] = {168, 264, 360, 456};
        static const char* const kLabels[4] = {"=", "<", "?", ">"};
        for (int w = 0; w < 4; ++w) {
            DrawDashText(kLabels[w], at(kColumns[w]), y0 + 156.0f, dash.largeFont, face, 0);
            if (personDriven) {
                const HDWheel& wheel = car.wheels[w];
                OnScreen::FormatTemperature(Kelvin(tread ? wheel.treadTemperature[1] : wheel.carcassTemperature), text,
                                            sizeof text);
            } else {
                std::snprintf(text, sizeof text, "---");
            }
            // The label starts at the column and the reading ends at it, 34 pixels lower.
            DrawDashText(text, at(kColumns[w]), y0 + 190.0f, dash.smallFont, face, 1);
        }
        break;
    }
    default: break;
    }
}

void LightSegments(const FrameView& view, const DashCollection::DashDisplay& dash, const std::vector<cubeMaterial*>& segments,
                   float low, float high, float rpm)
{
    const int n = static_cast<int>(segments.size());
    // Each segment is written on every call, lit or not, so falling revs turn segments off again.
    // A segment whose material is missing still counts, which keeps the others at their own
    // thresholds.
    const int lit = DashCollection::LitSegmentCount(n, low, high, rpm);
    for (int i = 0; i < n; ++i)
        SetFrame(view, dash, segments[static_cast<size_t>(i)], i < lit ? 1 : 0, false);
}

// Draws one dash for this frame. The lights are set before the test for a face, so a dash without
// a face texture or fonts still shows its warnings and revs. Text comes after the face is copied,
// because the copy wipes the target.
void DrawDash(const FrameView& view, DashCollection::DashDisplay& dash)
{
    const Vehicle& car = view.viewed->GetVehicle();

    // 1. The warning LEDs.
    const int blink = BlinkFrame();
    using D = DashCollection;
    SetFrame(view, dash, dash.leds[D::kLedOverheat], OnScreen::IsEngineOverheating() ? blink : 0, true);
    SetFrame(view, dash, dash.leds[D::kLedPitLane], OnScreen::IsInPitLane() == 1 ? 1 : 0, true);
    SetFrame(view, dash, dash.leds[D::kLedPitRed], 0, true);
    // Disqualification takes precedence and blinks; a penalty alone lights steadily.
    SetFrame(view, dash, dash.leds[D::kLedPenalty],
             OnScreen::IsDisqualified() ? blink : (OnScreen::HasPenalty() ? 1 : 0), true);
    SetFrame(view, dash, dash.leds[D::kLedYellow], OnScreen::IsInYellowZone() ? blink : 0, true);
    SetFrame(view, dash, dash.leds[D::kLedBlue], OnScreen::HasBlueFlag() ? blink : 0, true);
    SetFrame(view, dash, dash.leds[D::kLedLimiter], car.IsPitLimiterOn() ? blink : 0, true);
    SetFrame(view, dash, dash.leds[D::kLedFuelLow], OnScreen::IsFuelLow() ? blink : 0, true);

    // 2-3. The face of this frame, lit or unlit.
    const bool texts = dash.faceTexture && dash.largeFont && dash.smallFont;
    cubeTexture* face = nullptr;
    if (texts) {
        // The headlights choose the target. Copying the blank face into it removes the text of the
        // frame before.
        face = car.GetGraphics().headlightsOn ? dash.litTarget : dash.unlitTarget;
        if (face)
            face->CopyRectFrom(0, 0, dash.faceTexture, 0, 0, face->width, face->height, 0, 0, 0);
        if (dash.secondFaceTexture && dash.secondTarget)
            dash.secondTarget->CopyRectFrom(0, 0, dash.secondFaceTexture, 0, 0, dash.secondTarget->width,
                                            dash.secondTarget->height, 0, 0, 0);
    }

    // 4. Rev bar and lights.
    const float rpm = car.GetEngineSpeed() * DialGauges::kRpmPerRadPerSecond;
    LightSegments(view, dash, dash.rpmBar, dash.rpmBarLow, dash.rpmBarHigh, rpm);
    LightSegments(view, dash, dash.rpmLight, dash.rpmLightLow, dash.rpmLightHigh, rpm);
    // From here on everything is text and needs somewhere to go.
    if (!texts || !face)
        return;

    char text[64];
    // 5. Speed.
    const D::Element& speed = dash.elements[D::kSpeedElement];
    // The text is kept in a local string so that the pointer passed on stays valid during the
    // drawing.
    const std::string speedText =
        DashCollection::SpeedText(OnScreen::GetSpeedKph(), OnScreen::GetSpeedMph(), gPlayerFile[pf::SpeedUnits].Get());
    DrawElement(dash, speed, "UV", speedText.c_str(), face);

    // 6. Gear: one character centred on the second face, else a text on the face.
    const D::Element& gearElement = dash.elements[D::kGearElement];
    const int32_t gear = OnScreen::GetGear();
    if (dash.secondTarget && dash.secondLargeFont) {
        // The gear's heading stays on the main face even when the gear itself is drawn on the
        // second one.
        if (gearElement.iconShown)
            DrawDashText("EF", static_cast<float>(gearElement.iconX), static_cast<float>(gearElement.iconY),
                         ElementFont(dash, gearElement.iconFont), face, gearElement.iconAlignment);
        const char glyph[2] = {DashCollection::GearGlyph(gear), '\0'};
        // Alignment 2 makes 64 the middle of the glyph, so narrow and wide glyphs sit on the same
        // axis.
        DrawDashText(glyph, 64.0f, 32.0f, dash.secondLargeFont, dash.secondTarget, 2);
    } else {
        if (gear < 0)
            std::snprintf(text, sizeof text, "%s", Dictionary::Translate("R"));
        else if (gear == 0)
            std::snprintf(text, sizeof text, "%s", Dictionary::Translate("N"));
        else
            std::snprintf(text, sizeof text, "%d", gear);
        DrawElement(dash, gearElement, "EF", text, face);
    }

    // 7. What only a driven car shows.
    const int32_t controller = car.GetController();
    // Remote, replayed and ghost cars leave out the fuel, the lap time and the text page.
    if (controller == kControllerLocalPlayer || controller == kControllerComputer) {
        const std::string fuel =
            DashCollection::FuelText(car.GetFuel(), static_cast<int>(gPlayerFile[pf::MeasurementUnits].Get()));
        DrawElement(dash, dash.elements[D::kFuelElement], "G", fuel.c_str(), face);
        char lap[OnScreen::kTextSize];
        OnScreen::FormatLapTimeShort(lap, sizeof lap);
        DrawElement(dash, dash.elements[D::kLapTimeElement], "LM", lap, face);
        if (dash.lcdEnabled) {
            const Slot* player = gDynMan.GetPlayerSlot();
            // The temperatures belong to the player's car, so its controller is the one tested
            // here, not that of the car being viewed.
            DrawTextPage(dash, face, player && player->GetVehicle().GetController() == kControllerLocalPlayer);
        }
    }

    // 8. The session icon.
    if (dash.modeIcon.shown) {
        // The same session ranges are used by ModeIconText; the place and the text would disagree
        // if only one of them changed.
        const int32_t session = gGame.GetSessionType();
        const int32_t* pos = session == 5                    ? dash.modeIcon.warmupPos
                             : session >= 6 && session <= 8 ? dash.modeIcon.racePos
                                                             : dash.modeIcon.defaultPos;
        DrawDashText(D::ModeIconText(session), static_cast<float>(pos[0]), static_cast<float>(pos[1]), dash.largeFont,
                     face, 0);
    }
}

} // namespace

// ---- DialGauges ----

void DialGauges::Load(const VehicleInfo* entry)
{
    // Resets everything first, so returning early below leaves no dial from the previous car.
    Release();
    Dial& dial = TheDial();
    dial.texture = FindCarTexture(kDialTexture);
    if (!dial.texture || !entry)
        return;
    dial.background.texture = dial.texture;
    dial.background.Create(0.0f, 0.0f, static_cast<float>(dial.texture->width), static_cast<float>(dial.texture->height));

    static const char* const kNeedleFiles[kGaugeCount] = {
        "NEEDLE_SPEEDOMETER.tga", "NEEDLE_TACHOMETER.tga",  "NEEDLE_WATERTEMP.tga", "NEEDLE_OILTEMP.tga",
        "NEEDLE_OILPRESSURE.tga", "NEEDLE_FUELPRESSURE.tga", "NEEDLE_FUELVOLUME.tga"};
    for (int g = 0; g < kGaugeCount; ++g) {
        const GaugeSpec& fromCar = entry->gauges[g];
        const int32_t x = static_cast<int32_t>(fromCar.needle[0]);
        const int32_t y = static_cast<int32_t>(fromCar.needle[1]);
        const int32_t w = static_cast<int32_t>(fromCar.needle[2]);
        const int32_t h = static_cast<int32_t>(fromCar.needle[3]);
        // The sides were cut to whole numbers first, so a width of 0.8 counts as 0 and the car has
        // no such gauge.
        if (w == 0 || h == 0)
            continue;
        GaugeNeedle& needle = dial.needles[g];
        char file[kPathSize];
        // The car's own needle, named with its prefix, is tried first; when the name is too long
        // or the file does not load, the shared picture is used.
        if (!(Format(file, sizeof file, "%s_%s", entry->genString, kNeedleFiles[g]) && needle.LoadTexture(file)))
            needle.LoadTexture(kNeedleFiles[g]);
        if (!needle.texture)
            continue;
        needle.CreateQuad(x, y, w, h);
        // The range holds the start and end value, then the start and end angle. The needle begins
        // at its start value until the first Update.
        needle.startValue = fromCar.range[0];
        needle.endValue = fromCar.range[1];
        needle.startAngle = fromCar.range[2];
        needle.endAngle = fromCar.range[3];
        needle.value = needle.startValue;
    }
}

// Gives a gauge's reading in the unit of its scale. Speed, revs and fuel are returned as read; an
// unknown gauge, or revs and fuel without a viewed car, give 0.
float DialGauges::ReadValue(int gauge, float scaleEnd)
{
    const HDVehicle::Record& car = HDVehicle::Get();
    const Slot* viewed = gDynMan.GetViewedSlot();
    float value = 0.0f;
    switch (gauge) {
    case kSpeed: value = OnScreen::GetSpeedKph(); break;
    case kRevs: value = viewed ? viewed->GetVehicle().GetEngineSpeed() * kRpmPerRadPerSecond : 0.0f; break;
    case kWaterTemp: value = Kelvin(car.waterTemperature); break;
    case kOilTemp: value = Kelvin(car.oilTemperature); break;
    case kOilPressure: value = static_cast<float>(car.oilPressure); break;
    case kFuelPressure: value = HDVehicle::GetFuelPressure(); break;
    case kFuel: value = viewed ? viewed->GetVehicle().GetFuel() : 0.0f; break;
    default: break;
    }
    // A scale end above zero selects Fahrenheit for the temperatures and psi for the pressures, so
    // 100 degrees read as 212. Otherwise the values stay in Celsius and in the unit they were read
    // in.
    if (scaleEnd > 0.0f) {
        if (gauge == kWaterTemp || gauge == kOilTemp)
            value = ToFahrenheit(value);
        else if (gauge == kOilPressure || gauge == kFuelPressure)
            value *= kPsiPerKpa;
    }
    return value;
}

void DialGauges::Update()
{
    Dial& dial = TheDial();
    if (!dial.texture || !dial.background.polygon)
        return;
    const bool drawable = CanDrawInto(dial.texture);
    // The background covers last frame's needles, so it has to be drawn before them.
    if (drawable)
        dial.background.polygon->Draw(dial.texture, nullptr);
    // Watching another car leaves the needles where the player's car put them.
    if (gDynMan.GetViewedSlot() != gDynMan.GetPlayerSlot())
        return;
    for (int g = 0; g < kGaugeCount; ++g) {
        GaugeNeedle& needle = dial.needles[g];
        if (!needle.texture)
            continue;
        float value = ReadValue(g, needle.endValue);
        // Keeps the needle on its scale, as GaugeNeedle::Angle would turn it further. The start
        // value is expected to be the smaller of the two.
        if (value < needle.startValue)
            value = needle.startValue;
        else if (value > needle.endValue)
            value = needle.endValue;
        needle.value = value;
        needle.Rebuild();
        if (drawable && needle.polygon)
            needle.polygon->Draw(dial.texture, nullptr);
    }
}

void DialGauges::Release()
{
    Dial& dial = TheDial();
    dial.background.Release();
    // Every needle is released, including those the last car did not use, for which this does
    // nothing.
    for (GaugeNeedle& needle : dial.needles)
        needle.Release();
    dial.texture = nullptr; // the car's own texture
}

cubeTexture* DialGauges::GetDialTexture() { return TheDial().texture; }

const GaugeNeedle* DialGauges::GetNeedle(int gauge)
{
    if (gauge < 0 || gauge >= kGaugeCount)
        return nullptr;
    const GaugeNeedle& needle = TheDial().needles[gauge];
    // A gauge whose picture did not load, or which the car lacks, counts as absent.
    return needle.texture ? &needle : nullptr;
}

// ---- DashCollection ----

void DashCollection::Load(const VehicleInfo* entry)
{
    Release();
    Dashes& all = TheDashes();
    // Set before the entry is looked at, so without an entry the dashes count as enabled with none
    // to draw.
    all.enabled = true;
    if (!entry)
        return;
    const int count = entry->digitalDisplays;
    // Limited to 0 to kMaxDashes, the size of the fixed array, whatever the car's data says.
    all.count = count < 0 ? 0 : count > kMaxDashes ? kMaxDashes : count;
    const char* checksumText = ChecksumText(entry->description, std::strlen(entry->description));
    // ChecksumText gives null for a description over 511 bytes, and a string must not be built
    // from null.
    const std::string checksum = checksumText ? checksumText : "";
    for (int n = 0; n < all.count; ++n)
        LoadDash(all.dashes[n], n, entry->displays[n], entry->team, checksum.c_str());
}

void DashCollection::Update()
{
    Dashes& all = TheDashes();
    if (!all.enabled || !gPlayerFile[pf::ShowMoTeCInCockpit].Get())
        return;
    Slot* player = gDynMan.GetPlayerSlot();
    Slot* viewed = gDynMan.GetViewedSlot();
    if (!player || !viewed)
        return;
    const VehGraphics& playerGraphics = player->GetVehicle().GetGraphics();
    const int32_t mode = playerGraphics.viewMode;
    // The player's view decides whether the dashes are drawn at all, but the instances that
    // receive the light frames below belong to the viewed car.
    if ((mode != VehGraphics::kViewModeCockpit && mode != VehGraphics::kViewModeCockpitBare) || !playerGraphics.cockpit)
        return;
    const VehGraphics& viewedGraphics = viewed->GetVehicle().GetGraphics();
    const FrameView view{viewed, viewedGraphics.cockpit, viewedGraphics.motec};
    for (int n = 0; n < all.count; ++n)
        DrawDash(view, all.dashes[n]);
}

void DashCollection::SetVisible(bool visible)
{
    // Hides or shows the dashes' own instances only; textures and lights are left as they are.
    Dashes& all = TheDashes();
    for (int n = 0; n < all.count; ++n)
        if (cubeInstance* instance = all.dashes[n].dashInstance)
            instance->SetVisibility(visible ? 1 : 0, visible ? 1 : 0, 0);
}

void DashCollection::Release()
{
    Dashes& all = TheDashes();
    // Goes through the whole array, not just the first count dashes. The render targets and fonts
    // were created by Load and are released; the faces, materials and instance were looked up and
    // are simply forgotten when the dash is reset.
    for (DashDisplay& dash : all.dashes) {
        ReleaseTarget(dash.unlitTarget);
        ReleaseTarget(dash.litTarget);
        ReleaseTarget(dash.secondTarget);
        ReleaseDashFont(dash.largeFont);
        ReleaseDashFont(dash.mediumFont);
        ReleaseDashFont(dash.smallFont);
        ReleaseDashFont(dash.secondLargeFont);
        dash = DashDisplay{};
    }
    all.count = 0;
    all.enabled = false;
}

DashCollection::DashDisplay DashCollection::GetDash(int n)
{
    const Dashes& all = TheDashes();
    // The result is a copy, but the pointers in it still refer to the loaded parts and must not be
    // used after Release.
    return n >= 0 && n < all.count ? all.dashes[n] : DashDisplay{};
}

int DashCollection::GetDashCount() { return TheDashes().count; }
bool DashCollection::IsEnabled() { return TheDashes().enabled; }

std::string DashCollection::LedMaterialName(int n, const char* carName, const char* checksum)
{
    char name[kNameSize];
    // The first dash gets LEDSL_car_sum and the second LEDSL_2_car_sum. A name that does not fit
    // becomes empty, and FindMaterial refuses an empty name.
    const bool fits = n == 0 ? Format(name, sizeof name, "%s_%s_%s", "LEDSL", carName, checksum)
                             : Format(name, sizeof name, "%s_%d_%s_%s", "LEDSL", n + 1, carName, checksum);
    return fits ? name : "";
}

const char* DashCollection::TemperatureLayout(float s, bool withValues)
{
    // The tighter the spacing, the fewer blanks between the pairs: 1.0 gets four, 0.92 three, 0.9
    // two. The limits are exclusive. Both texts of a pair must keep their number of string places,
    // because DrawTextPage passes exactly that many.
    if (s > 0.95f)
        return withValues ? "%s %s    %s %s" : "%s ---    %s ---";
    if (s > 0.9f)
        return withValues ? "%s %s   %s %s" : "%s ---   %s ---";
    if (s > 0.85f)
        return withValues ? "%s %s  %s %s" : "%s ---  %s ---";
    if (s > 0.8f)
        return withValues ? "%s%s  %s%s" : "%s---  %s---";
    return withValues ? "%s%s %s%s" : "%s--- %s---";
}

const char* DashCollection::ModeIconText(int32_t sessionType)
{
    if (sessionType == 5)
        return "HI";
    if (sessionType >= 6 && sessionType <= 8)
        return "CD";
    return "JK";
}

int DashCollection::LitSegmentCount(int n, float low, float high, float rpm)
{
    int lit = 0;
    // Ten segments from 5000 to 7000 light above 5000, 5200, 5400 and so on: 5500 rpm lights
    // three. Exactly 5000 lights none, and the last one is lit from just above 6800. With no
    // segments the loop never runs, so n = 0 does not divide.
    for (int i = 0; i < n; ++i)
        if (rpm > low + (high - low) / static_cast<float>(n) * static_cast<float>(i))
            lit = i + 1;
    return lit;
}

int DashCollection::BlinkFrame(float sessionSeconds)
{
    // Off for the first half of each second, on for the second: 12.3 gives 0 and 12.7 gives 1. All
    // blinking lights use the session clock, so they blink together.
    return sessionSeconds - std::floor(sessionSeconds) > 0.5f ? 1 : 0;
}

std::string DashCollection::SpeedText(float kph, float mph, bool inKph)
{
    char text[32];
    // Rounded to the nearest whole number and padded with zeros to three digits: 87.6 becomes 088.
    std::snprintf(text, sizeof text, "%.3d", static_cast<int>(std::lround(inKph ? kph : mph)));
    return text;
}

std::string DashCollection::FuelText(float litres, int measurementUnits)
{
    char text[32];
    // Setting 1 converts to US gallons, and any other value keeps litres: 40 litres are 10.57
    // gallons, shown as 11. The leading blank is part of the text.
    std::snprintf(text, sizeof text, " %.0f", measurementUnits == 1 ? litres * kUsGallonsPerLitre : litres);
    return text;
}

// Maps a gear to a character code of the second large font. Gears 1 to 7 take codes 33 to 39,
// directly below the two used for reverse (40) and neutral (41).
char DashCollection::GearGlyph(int32_t gear)
{
    if (gear < 0)
        return '(';
    if (gear == 0)
        return ')';
    return static_cast<char>(32 + gear);
}

// ---- Sounds ----

void SetOutsideSounds(Vehicle* vehicle)
{
    // A null vehicle is accepted and changes nothing.
    if (vehicle)
        vehicle->GetSounds().SetInsideView(false);
}

} // namespace tarn
