// The race-state block as another program on the machine reads it: a second mapping of
// the same name.
#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Presentation/raceexport.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "App/Source/Frame/sessionclock.h"
#include "Platform/System/SharedBlock.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// Each test plays two programs at once: the game, writing through RaceExport, and an outside
// reader with its own handle on the same named block. The checks look only at bytes that reached
// the shared memory, never at RaceExport's own state.
class RaceExportTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        plat::SetSharedBlockBackend(plat::SharedBlockBackend::System);
        // The game's own name is machine-wide; tests run side by side use their own.
        name_ = "vorante-race-test-" + std::to_string(::getpid());
        RaceExport::SetBlockNameForTest(name_.c_str());
    }
    void TearDown() override
    {
        // The name is per process, not per test, so a view left open here could hand the next test
        // a block with old contents.
        plat::CloseSharedBlock(reader_);
        RaceExport::Close();
        ProgramTest::TearDown();
    }

    // Opens the reader's view once the game has made the block.
    void OpenReader()
    {
        // The fatal assertion leaves only this helper, so the test body would go on after a
        // failure here.
        reader_ = plat::OpenSharedBlock(name_.c_str(), RaceExport::kBlockSize);
        ASSERT_NE(reader_, nullptr);
    }
    // Builds the value byte by byte, lowest first, so neither alignment nor host byte order
    // matters. At offset 88 the bytes FE FF FF FF become 0xFFFFFFFE, which is -2.
    int32_t Int(size_t offset) const
    {
        const uint8_t* b = plat::GetSharedBlockBytes(reader_) + offset;
        return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
    }
    float Float(size_t offset) const
    {
        // The bits are copied rather than converted: 0xBF800000 has to come out as -1.0f, not as a
        // large number.
        const uint32_t bits = static_cast<uint32_t>(Int(offset));
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::string Bytes() const
    {
        // The length is passed explicitly because the block contains zero bytes, which would
        // otherwise end the string early.
        return std::string(reinterpret_cast<const char*>(plat::GetSharedBlockBytes(reader_)), RaceExport::kBlockSize);
    }

    // Slot 1 driven by the computer, slot 0 by the player; the computer car is viewed.
    Slot& SetUpCars()
    {
        gDynMan.SetPlayerVehicle(0);
        gDynMan.DetectLocalPlayer();
        gDynMan.GetSlot(0).GetVehicle().SetController(kControllerLocalPlayer, false);
        Slot& computer = gDynMan.GetSlot(1);
        computer.GetVehicle().SetController(kControllerComputer, false);
        // The viewed car is deliberately not the player's, so a test that wants the player's
        // readings has to change the view itself.
        gDynMan.SetViewedVehicle(1);
        return computer;
    }

    plat::SharedBlock* reader_ = nullptr;
    std::string name_;
};

TEST_F(RaceExportTest, OpenWritesTheValuesBetweenSessionsAndResetRestoresThem)
{
    RaceExport::Open();
    ASSERT_TRUE(RaceExport::IsOpen());
    OpenReader();
    EXPECT_EQ(Int(0), 0);
    // "No value" depends on the field: -1.0f for these floats, -1 for the integers after them, -2
    // at offset 88 and 0 at 56 and 176. A reader must know the type, since -1.0f read as an
    // integer is -1082130432.
    for (size_t offset : {24u, 28u, 32u, 44u, 68u, 72u, 76u, 92u, 136u})
        EXPECT_EQ(Float(offset), -1.0f) << offset;
    for (size_t offset : {60u, 64u, 80u, 84u, 140u})
        EXPECT_EQ(Int(offset), -1) << offset;
    EXPECT_EQ(Int(88), -2);
    EXPECT_EQ(Float(56), 0.0f);
    EXPECT_EQ(Float(176), 0.0f);
    // The whole block is kept as a reference, so Reset is held to every byte and not just to the
    // offsets listed above.
    const std::string afterOpen = Bytes();

    Slot& computer = SetUpCars();
    computer.GetVehicle().SetEngineSpeed(700.0f);
    RaceExport::Update();
    EXPECT_NE(Bytes(), afterOpen);
    RaceExport::Reset();
    EXPECT_EQ(Bytes(), afterOpen);
}

TEST_F(RaceExportTest, TheViewedCarIsPublishedAndOnlyThePlayersOwnDetailedReadings)
{
    RaceExport::Open();
    OpenReader();
    Slot& computer = SetUpCars();
    computer.GetVehicle().SetEngineSpeed(812.5f);
    RaceStatus& status = computer.GetRaceStatus();
    // Zero laps is published as 0, which differs from the -1 between sessions, while the lap time
    // at 72 still has no value.
    status.laps = 0;
    status.position = 4;
    status.penaltyCount = 2;
    // 363.16 would read as 90 after the 273.16 shift. It must stay hidden while the computer's car
    // is viewed, as must that car's penalty count of 2.
    HDVehicle::Get().waterTemperature = 363.16;
    RaceExport::Update();
    EXPECT_EQ(Float(24), 812.5f);
    EXPECT_EQ(Int(64), 0);
    EXPECT_EQ(Float(72), -1.0f); // no lap complete yet
    EXPECT_EQ(Int(80), 4);
    EXPECT_EQ(Float(44), -1.0f);
    EXPECT_EQ(Float(92), -1.0f);
    EXPECT_EQ(Int(140), -1);

    // The player's own car: its detailed readings, a reading of exactly -1 moved off.
    gDynMan.SetViewedVehicle(0);
    HDVehicle::Record& detailed = HDVehicle::Get();
    // 272.16 - 273.16 is exactly -1, the mark for no value, so the block carries -1.0001 instead.
    // The pressure is not shifted, so there a raw -1.0 meets the same rule.
    detailed.waterTemperature = 272.16;
    detailed.oilTemperature = 373.16;
    detailed.oilPressure = 410.5;
    // Wheel w and tread point t must read 10 x w + t. Wheel 2, point 1 is entry 7 at offset 92 +
    // 28 = 120 and reads 21; the twelve floats end just before offset 140.
    for (int w = 0; w < 4; ++w)
        for (int t = 0; t < 3; ++t)
            detailed.wheels[w].treadTemperature[t] = 273.16 + 10 * w + t;
    gDynMan.GetSlot(0).GetRaceStatus().penaltyCount = 1;
    RaceExport::Update();
    EXPECT_EQ(Float(44), -1.0001f);
    EXPECT_NEAR(Float(48), 100.0f, 1e-4);
    EXPECT_EQ(Float(52), 410.5f);
    detailed.oilPressure = -1.0;
    RaceExport::Update();
    EXPECT_EQ(Float(52), -1.0001f);
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(Float(92 + 4 * static_cast<size_t>(i)), 10.0f * static_cast<float>(i / 3) + static_cast<float>(i % 3), 1e-4)
            << i;
    EXPECT_EQ(Int(140), 1);
}

TEST_F(RaceExportTest, TheCurrentLapTimeShowsOnlyOnATimedLapOnTheTrack)
{
    RaceExport::Open();
    OpenReader();
    Slot& computer = SetUpCars();
    RaceStatus& status = computer.GetRaceStatus();
    // The lap began 12.5 s ago. The clock may move on before Update reads it, hence the tolerance
    // of half a second.
    status.lapStartTime = SessionClock::Seconds() - 12.5f;
    // The first row meets all three conditions and each later row breaks exactly one, so a failure
    // names the condition that was lost.
    const struct {
        int32_t phase;
        int32_t lapValidity;
        uint8_t inPit;
        bool shown;
    } cases[] = {
        {5, 2, 0, true},
        {3, 2, 0, false}, // before the race runs
        {5, 1, 0, false}, // the lap is not timed
        {5, 2, 1, false}, // in the pits
    };
    for (const auto& c : cases) {
        gGame.SetRacePhase(c.phase);
        status.lapValidity = c.lapValidity;
        status.inPit = c.inPit;
        RaceExport::Update();
        if (c.shown) {
            EXPECT_NEAR(Float(76), 12.5f, 0.5f);
        }
        else
            EXPECT_EQ(Float(76), -1.0f) << c.phase << " " << c.lapValidity << " " << int{c.inPit};
    }
}

TEST_F(RaceExportTest, WithoutABlockEveryCallDoesNothing)
{
    // The switch is global and has to be off again before OpenReader, which opens a block too.
    plat::SetSharedBlockOpenFailsForTest(true);
    RaceExport::Open();
    EXPECT_FALSE(RaceExport::IsOpen());
    SetUpCars();
    RaceExport::Update();
    RaceExport::Reset();
    RaceExport::Close();
    plat::SetSharedBlockOpenFailsForTest(false);
    // Nothing was made under the name: a reader finds an empty new object.
    OpenReader();
    // A single -1 mark written by any of the calls above would break this comparison with all
    // zeros.
    EXPECT_EQ(Bytes(), std::string(RaceExport::kBlockSize, '\0'));
}

} // namespace
