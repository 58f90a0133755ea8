// The cockpit instruments on a car description and textures written here: the dial
// needles of the player's car, and the digital dashes' names, texts and lights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Hud/instruments.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeTexture.h"
#include "HudScreen.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "support/FontSheet.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"

using namespace tarn;
using testing_support::RecordingDisplayDevice;

namespace {

// Feeds a car description to the dial gauges and the digital dashes and checks what they load,
// compute and draw. Both are used through static calls in a fixed order: Load looks up textures,
// materials and fonts by name, Update takes over the player's car for the current frame, and
// Release drops it all. What Load cannot find leaves a null entry and does not stop it, which
// several cases rely on. The fixture resets the shared vehicle record before a test and releases
// both collections after it.
class InstrumentsTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(hud_screen::StartScreen(device_));
        // The record is shared by the whole program, so values written by an earlier test would
        // otherwise still be read here.
        HDVehicle::Get() = HDVehicle::Record{};
    }

    void TearDown() override
    {
        DialGauges::Release();
        DashCollection::Release();
        // Only tests that called AddDialTexture have a dial texture to give back. It goes after
        // the gauges that were loaded for it.
        if (dial_)
            cubeEngine::ReleaseTexture(dial_);
        ProgramTest::TearDown();
    }

    void WritePicture(const std::string& path, int w, int h)
    {
        WriteContentFile(path, hud_screen::WhitePicture(w, h));
    }

    // The car's dial texture, as the car's load would have listed it.
    void AddDialTexture() { dial_ = cubeEngine::CreateRenderTexture(256, 128, DialGauges::kDialTexture); }

    static void SetGauge(VehicleInfo& car, int gauge, float startValue, float endValue, float x, float y, float w,
                         float h)
    {
        // The first two range entries are the values at the ends of the scale and the last two the
        // angles there, so on a 0 to 9000 scale 4500 stands at 0 degrees. The needle entries are
        // x, y, width and height.
        GaugeSpec& fromCar = car.gauges[gauge];
        fromCar.range[0] = startValue;
        fromCar.range[1] = endValue;
        fromCar.range[2] = -120.0f;
        fromCar.range[3] = 120.0f;
        fromCar.needle[0] = x;
        fromCar.needle[1] = y;
        fromCar.needle[2] = w;
        fromCar.needle[3] = h;
    }

    RecordingDisplayDevice* device_ = nullptr;
    cubeTexture* dial_ = nullptr;
};

TEST_F(InstrumentsTest, DialNeedlesNeedTheDialTextureAndARectangle)
{
    WritePicture("NEEDLE_TACHOMETER.tga", 8, 40);
    WritePicture("NEEDLE_SPEEDOMETER.tga", 8, 40);
    WritePicture("NEEDLE_WATERTEMP.tga", 8, 40);
    // This picture is 4 wide and the plain ones 8, so the width of a loaded texture tells which
    // file was taken. The prefix is the car's genString.
    WritePicture("GT_NEEDLE_WATERTEMP.tga", 4, 20);
    VehicleInfo car;
    std::snprintf(car.genString, sizeof car.genString, "GT");
    SetGauge(car, DialGauges::kRevs, 0.0f, 9000.0f, 128, 64, 8, 40);
    SetGauge(car, DialGauges::kSpeed, 0.0f, 300.0f, 64, 64, 0, 40); // no width
    SetGauge(car, DialGauges::kWaterTemp, 100.0f, 300.0f, 32, 64, 8, 40);

    // Without the dial texture nothing loads.
    DialGauges::Load(&car);
    EXPECT_EQ(DialGauges::GetNeedle(DialGauges::kRevs), nullptr);

    AddDialTexture();
    DialGauges::Load(&car);
    ASSERT_NE(DialGauges::GetNeedle(DialGauges::kRevs), nullptr);
    // Its picture exists and its range is valid; the zero width alone keeps this needle from being
    // made.
    EXPECT_EQ(DialGauges::GetNeedle(DialGauges::kSpeed), nullptr);
    // The car's own needle picture is taken before the plain one.
    const GaugeNeedle* water = DialGauges::GetNeedle(DialGauges::kWaterTemp);
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(water->texture->width, 4);
    const GaugeNeedle* revs = DialGauges::GetNeedle(DialGauges::kRevs);
    EXPECT_EQ(revs->texture->width, 8);
    EXPECT_FLOAT_EQ(revs->endValue, 9000.0f);
    EXPECT_FLOAT_EQ(revs->startAngle, -120.0f);

    // After this the needle pointers taken above must no longer be used.
    DialGauges::Release();
    EXPECT_EQ(DialGauges::GetNeedle(DialGauges::kRevs), nullptr);
}

TEST_F(InstrumentsTest, GaugeValuesAreConvertedAndClampedAndFrozenForAnotherCar)
{
    HDVehicle::Record& hd = HDVehicle::Get();
    hd.waterTemperature = 90.0 + 273.16;
    hd.oilPressure = 300.0;
    // The record holds kelvin, and the second argument decides the unit. With 250 the 90 degrees
    // Celsius become 90 * 1.8 + 32 = 194 Fahrenheit, with 0 they stay Celsius. The oil pressure of
    // 300 kPa becomes 300 * 0.14504 = 43.51 psi.
    EXPECT_NEAR(DialGauges::ReadValue(DialGauges::kWaterTemp, 250.0f), 194.0f, 1e-3f);
    EXPECT_NEAR(DialGauges::ReadValue(DialGauges::kWaterTemp, 0.0f), 90.0f, 1e-3f);
    EXPECT_NEAR(DialGauges::ReadValue(DialGauges::kOilPressure, 100.0f), 43.51f, 1e-2f);

    WritePicture("NEEDLE_TACHOMETER.tga", 8, 40);
    AddDialTexture();
    VehicleInfo car;
    SetGauge(car, DialGauges::kRevs, 0.0f, 9000.0f, 128, 64, 8, 40);
    DialGauges::Load(&car);
    Vehicle& player = gDynMan.GetSlot(0).GetVehicle();
    gDynMan.SetPlayerVehicle(0);
    gDynMan.SetViewedVehicle(0);
    // The car takes radians per second, so the wanted rpm is divided by the factor the gauge
    // multiplies with. 10000 lies beyond the end of the scale on purpose.
    player.SetEngineSpeed(10000.0f / DialGauges::kRpmPerRadPerSecond);
    DialGauges::Update();
    const GaugeNeedle* revs = DialGauges::GetNeedle(DialGauges::kRevs);
    ASSERT_NE(revs, nullptr);
    EXPECT_FLOAT_EQ(revs->value, 9000.0f); // clamped to the scale end
    EXPECT_FLOAT_EQ(revs->Angle(), 120.0f);

    player.SetEngineSpeed(4500.0f / DialGauges::kRpmPerRadPerSecond);
    // The engine speed has changed, but while another car is viewed Update leaves the needle at
    // its old value. It follows again as soon as the player's car is back in view.
    gDynMan.SetViewedVehicle(1);
    DialGauges::Update();
    EXPECT_FLOAT_EQ(revs->value, 9000.0f);
    gDynMan.SetViewedVehicle(0);
    DialGauges::Update();
    EXPECT_NEAR(revs->value, 4500.0f, 0.01f);
}

TEST_F(InstrumentsTest, DashTextsAndLights)
{
    // Ten rev segments from 5000 to 8000.
    EXPECT_EQ(DashCollection::LitSegmentCount(10, 5000.0f, 8000.0f, 6500.0f), 5);
    // The lit count is the reading's share of the range: 6500 gives 1500 / 3000 * 10 = 5, and the
    // start value itself lights none. With no segments the result is 0 even for a reading past the
    // end.
    EXPECT_EQ(DashCollection::LitSegmentCount(10, 5000.0f, 8000.0f, 5000.0f), 0);
    EXPECT_EQ(DashCollection::LitSegmentCount(0, 5000.0f, 8000.0f, 9000.0f), 0);

    // Speed is filled to three places with zeros and fuel with spaces. The flag picks the first
    // speed argument when true and the second when false. Fuel in unit 1 is converted from litres
    // to US gallons, 40 / 3.785 = 10.57, and rounded to 11.
    EXPECT_EQ(DashCollection::SpeedText(100.0f, 62.137f, false), "062");
    EXPECT_EQ(DashCollection::SpeedText(100.0f, 62.137f, true), "100");
    EXPECT_EQ(DashCollection::FuelText(40.0f, 1), " 11");
    EXPECT_EQ(DashCollection::FuelText(40.0f, 0), " 40");

    // Frame 1 needs a fraction above one half; exactly .5 still gives frame 0.
    EXPECT_EQ(DashCollection::BlinkFrame(12.75f), 1);
    EXPECT_EQ(DashCollection::BlinkFrame(12.25f), 0);
    EXPECT_EQ(DashCollection::BlinkFrame(12.5f), 0);

    EXPECT_EQ(DashCollection::GearGlyph(-1), '(');
    EXPECT_EQ(DashCollection::GearGlyph(0), ')');
    EXPECT_EQ(DashCollection::GearGlyph(3), '#');

    // Closer spacing gets a format with fewer blanks. The layouts are printf formats that take
    // four strings with values but only two with dashes, where "---" is already part of the text,
    // so the arguments passed must match the flag.
    struct Layout {
        float spacing;
        const char* withValues;
        const char* withDashes;
    } layouts[] = {
        {1.0f, "%s %s    %s %s", "%s ---    %s ---"}, {0.92f, "%s %s   %s %s", "%s ---   %s ---"},
        {0.87f, "%s %s  %s %s", "%s ---  %s ---"},   {0.82f, "%s%s  %s%s", "%s---  %s---"},
        {0.8f, "%s%s %s%s", "%s--- %s---"},
    };
    for (const Layout& l : layouts) {
        EXPECT_STREQ(DashCollection::TemperatureLayout(l.spacing, true), l.withValues) << l.spacing;
        EXPECT_STREQ(DashCollection::TemperatureLayout(l.spacing, false), l.withDashes) << l.spacing;
    }

    // Session 5 has a text of its own and 6 to 8 share one; the sessions tried on either side of
    // them get "JK".
    EXPECT_STREQ(DashCollection::ModeIconText(5), "HI");
    for (int session : {6, 7, 8})
        EXPECT_STREQ(DashCollection::ModeIconText(session), "CD");
    for (int session : {0, 4, 9})
        EXPECT_STREQ(DashCollection::ModeIconText(session), "JK");
}

TEST_F(InstrumentsTest, DashMaterialsCarryTheCarsNamesAndCountsStayWithinTheirArrays)
{
    EXPECT_EQ(DashCollection::LedMaterialName(0, "Team", "123"), "LEDSL_Team_123");
    EXPECT_EQ(DashCollection::LedMaterialName(1, "Team", "123"), "LEDSL_2_Team_123");
    // A name from a car file that does not fit finds nothing.
    EXPECT_EQ(DashCollection::LedMaterialName(0, std::string(80, 'x').c_str(), "123"), "");

    VehicleInfo car;
    std::snprintf(car.team, sizeof car.team, "Team");
    std::snprintf(car.description, sizeof car.description, "Car");
    // Load looks for names made of the team and this checksum, so the materials below have to be
    // built from the same description the car carries.
    const std::string checksum = ChecksumText(car.description, 3);
    cubeMaterial* bar = nullptr;
    ASSERT_EQ(cubeMaterialLib::Get().CreateMaterial(("RPMBAR1_Team_" + checksum).c_str(), &bar, 0, 0, nullptr), 0);
    cubeMaterial* led = nullptr;
    ASSERT_EQ(cubeMaterialLib::Get().CreateMaterial(("LEDSL_Team_" + checksum).c_str(), &led, 0, 0, nullptr), 0);

    // One dash has too many bars and a negative number of lights, the other the reverse, so both
    // fields are tried with both kinds of count.
    car.digitalDisplays = 2;
    car.displays[0].rpmBars = 40;
    car.displays[0].rpmLights = -3;
    car.displays[1].rpmBars = -3;
    car.displays[1].rpmLights = 40;
    DashCollection::Load(&car);
    ASSERT_EQ(DashCollection::GetDashCount(), 2);
    const DashCollection::DashDisplay first = DashCollection::GetDash(0);
    EXPECT_EQ(first.rpmBarCount, 40);
    ASSERT_EQ(first.rpmBar.size(), 40u);
    // The number in the material's name is the index in the array, so RPMBAR1 lands in entry 1.
    // The array has the full 40 entries and those without a material are null, so a user must test
    // an entry. A negative count becomes 0 with an empty array.
    EXPECT_EQ(first.rpmBar[1], bar);
    EXPECT_EQ(first.rpmBar[0], nullptr);
    EXPECT_EQ(first.leds[DashCollection::kLedOverheat], led);
    EXPECT_EQ(first.rpmLightCount, 0);
    EXPECT_TRUE(first.rpmLight.empty());
    const DashCollection::DashDisplay second = DashCollection::GetDash(1);
    EXPECT_EQ(second.rpmBarCount, 0);
    EXPECT_EQ(second.rpmLight.size(), 40u);
    EXPECT_EQ(second.leds[DashCollection::kLedOverheat], nullptr); // "LEDSL_2_..." is not there
    // The missing fonts and faces leave the dash without texts, and its step draws nothing.
    EXPECT_EQ(first.faceTexture, nullptr);
    DashCollection::Update();

    DashCollection::Release();
    EXPECT_FALSE(DashCollection::IsEnabled());
    EXPECT_EQ(DashCollection::GetDashCount(), 0);
}

TEST_F(InstrumentsTest, EachFrameThreeDashesTakeAFreshFaceAndDrawTheirTextsOnIt)
{
    // Three dashes of the player's car, each with its four fonts and its two faces, its
    // speed shown large at its own place and its gear on the second face.
    VehicleInfo car;
    std::snprintf(car.team, sizeof car.team, "Team");
    std::snprintf(car.description, sizeof car.description, "Car");
    car.digitalDisplays = 3;
    std::vector<cubeTexture*> faces;
    for (int n = 0; n < 3; ++n) {
        const std::string suffix = n == 0 ? "" : std::to_string(n + 1);
        for (const char* font : {"fntcmotl", "fntcmotm", "fntcmots", "FNTCMOTL_R"})
            WriteContentFile("UIData/Fonts/" + std::string(font) + suffix + ".BMP", hud_screen::FontSheet());
        // The faces are registered under the names Load asks for, so no picture files are needed
        // for them. The first dash has no number in its names, the others 2 and 3.
        faces.push_back(cubeEngine::CreateRenderTexture(128, 64, ("MOTECNL" + suffix + ".TGA").c_str()));
        faces.push_back(cubeEngine::CreateRenderTexture(128, 64, ("MOTECNL_R" + suffix + ".TGA").c_str()));
        DisplayField& speed = car.displays[n].fields[DashCollection::kSpeedElement];
        speed.valueOn = 1;
        speed.valueSize = 2;
        speed.valueX = 10 + 20 * n;
        speed.valueY = 30;
    }
    DashCollection::Load(&car);
    ASSERT_EQ(DashCollection::GetDashCount(), 3);

    // The settings from here to the view mode set the scene for drawing: the player's option, the
    // player's own car in view under local control, and a cockpit seen from inside.
    gPlayerFile[pf::ShowMoTeCInCockpit].Set(true);
    gDynMan.SetPlayerVehicle(0);
    gDynMan.SetViewedVehicle(0);
    Vehicle& player = gDynMan.GetSlot(0).GetVehicle();
    player.SetController(kControllerLocalPlayer, false);
    cubeScene scene;
    cubeInstance cockpit(&scene);
    // The car belongs to the global manager and outlives this local instance, so the pointer is
    // set back to null before the test ends.
    player.GetGraphics().cockpit = &cockpit;
    player.GetGraphics().viewMode = VehGraphics::kViewModeCockpit;

    for (const bool headlights : {false, true}) {
        SCOPED_TRACE(headlights ? "headlights on" : "headlights off");
        player.GetGraphics().headlightsOn = headlights;
        device_->ClearCalls();
        DashCollection::Update();
        const std::vector<testing_support::DeviceCall> copies = device_->CallsOf("CopyRect");
        for (int n = 0; n < 3; ++n) {
            SCOPED_TRACE(testing::Message() << "dash " << n);
            const DashCollection::DashDisplay dash = DashCollection::GetDash(n);
            ASSERT_NE(dash.largeFont, nullptr);
            ASSERT_NE(dash.secondLargeFont, nullptr);
            ASSERT_NE(dash.faceTexture, nullptr);
            ASSERT_NE(dash.secondTarget, nullptr);
            // The headlights choose which of two targets gets this frame's face and texts; the
            // other must receive no copy at all.
            const cubeTexture* drawn = headlights ? dash.litTarget : dash.unlitTarget;
            const cubeTexture* idle = headlights ? dash.unlitTarget : dash.litTarget;
            int faceCopies = 0, secondFaceCopies = 0, speedGlyphs = 0, gearGlyphs = 0, idleCopies = 0;
            for (const testing_support::DeviceCall& call : copies) {
                const void* destination = call.pointers[0];
                const void* source = call.pointers[1];
                // The order of these tests matters. A face copy is known by its source and has to
                // be sorted out first, or the second face would be counted as a gear glyph. Speed
                // glyphs are known by their row, 30, and by starting no further left than the
                // element, at 10, 30 or 50.
                if (destination == drawn && source == dash.faceTexture)
                    ++faceCopies;
                else if (destination == dash.secondTarget && source == dash.secondFaceTexture)
                    ++secondFaceCopies;
                else if (destination == drawn && call.ints[1] == 30 && call.ints[0] >= 10 + 20 * n)
                    ++speedGlyphs;
                else if (destination == dash.secondTarget)
                    ++gearGlyphs;
                // Stands outside the chain so that a copy onto the idle target is caught whatever
                // its source.
                if (destination == idle)
                    ++idleCopies;
            }
            EXPECT_EQ(faceCopies, 1);
            EXPECT_EQ(secondFaceCopies, 1);
            EXPECT_EQ(speedGlyphs, 3); // "000"
            EXPECT_EQ(gearGlyphs, 1);
            EXPECT_EQ(idleCopies, 0);
            // The first speed glyph stands at the element's place.
            const auto first = std::find_if(copies.begin(), copies.end(), [&](const testing_support::DeviceCall& call) {
                // The copies are in the order they were made, so the first one that is not the
                // face is the leading digit of the speed.
                return call.pointers[0] == drawn && call.pointers[1] != dash.faceTexture;
            });
            ASSERT_NE(first, copies.end());
            EXPECT_EQ(first->ints[0], 10 + 20 * n);
        }
    }
    player.GetGraphics().cockpit = nullptr;
    // The collection lets go of its dashes before the faces they were loaded with are released.
    DashCollection::Release();
    for (cubeTexture* face : faces)
        cubeEngine::ReleaseTexture(face);
}

} // namespace
