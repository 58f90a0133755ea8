/*
 * Tests how the loose object manager sorts a track scene into loose objects, triggers and scenery,
 * and how it moves, records and resets the loose ones. A test fills its own scene first and then
 * builds the grid and the manager from it, so the order is instances, build, checks. Entries are
 * then driven by impulses, received messages or time steps, and the results are read from the grid
 * lists, the active list and the outgoing message pool. The grid, manager, player settings and
 * message pool are shared program state, which is why the fixture tears the built parts down after
 * each test.
 */
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/World/searchgrid.h"
#include "Framework/LittleEndian.h"
#include "Framework/Quaternion.h"
#include "SceneFixture.h"
#include "support/EffectReactions.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::AddBoxInstance;
using testing_support::ProgramTest;

namespace {

// The wheel array opens with four entries for each of 105 car slots, 4 x 105 = 420, so wheels
// found in the scene start at index 420. The wing and part totals follow the same slots: 2 x 105 =
// 210 and 12 x 105 = 1260.
constexpr int kCarWheels = 420;

class LooseObjectTest : public ProgramTest {
protected:
    // The wall is in each test's scene before the test adds anything, so a scenery count starts at
    // one rather than zero.
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The ground the grid measures: 100 m square around the origin.
        AddBoxInstance(scene_, "WALL", false, true, 0.0f, 0.0f, 0.0f, 50.0f);
    }

    // Undoes the build in reverse order: the manager's entries sit in the grid's lists, so they go
    // before the grid, and the base fixture goes last. Both calls also run after a test that never
    // called BuildWorld, so they must accept a state in which nothing was built.
    void TearDown() override
    {
        LooseObjectManager::Release();
        SearchGrid::Destroy();
        ProgramTest::TearDown();
    }

    // Call this once all instances and timing registrations are in place, because the build sorts
    // what it finds at that moment. The scene is set first since the grid is measured from it, and
    // the grid must exist before the manager puts resting entries into it.
    void BuildWorld()
    {
        gVidMan.SetTrackScene(&scene_);
        SearchGrid::Build();
        LooseObjectManager::Build();
    }

    // Searches the resting lists themselves instead of relying on the entry's own record. An entry
    // that is in the grid but on another list, such as one that is moving, gives false.
    static bool IsResting(const CollisionEntry* entry)
    {
        if (entry->gridSlot == CollisionEntry::kNotInGrid)
            return false;
        // The overflow lists are held apart from the cells, so the loop over the cells below would
        // miss an entry kept there.
        if (SearchGrid::GetOverflow().lists[SearchGridCell::kResting].Contains(entry))
            return true;
        for (int ix = 0; ix < SearchGrid::GetCellCountX(); ++ix)
            for (int iz = 0; iz < SearchGrid::GetCellCountZ(); ++iz)
                if (SearchGrid::GetCell(ix, iz)->lists[SearchGridCell::kResting].Contains(entry))
                    return true;
        return false;
    }

    // Rewinds the pool and copies each message over the previous one, so the last one written
    // remains in out. Returns false when the pool is empty, and leaves the pool's read position at
    // the end.
    static bool LastOutgoing(NetMessage& out)
    {
        MessagePool& pool = OutgoingMessages();
        pool.Rewind();
        bool any = false;
        while (pool.NextCopy(out))
            any = true;
        return any;
    }

    // Builds a state record by hand: the index in bytes 0 and 1, low byte first, the position from
    // byte 2 and the orientation from byte 10. The velocity bytes are not filled in. An index of
    // -1 becomes 0xFF 0xFF, and a shorter length makes a truncated record whose written fields are
    // still valid.
    static NetMessage LooseState(int type, int index, int length = LooseObjectManager::kPayloadSize)
    {
        NetMessage message;
        message.Init(kFamilyVehicleState, type, length, 0, 1.0f, 1);
        message.Payload()[0] = static_cast<uint8_t>(index);
        message.Payload()[1] = static_cast<uint8_t>(index >> 8);
        const float position[3] = {12.0f, 3.0f, -7.5f};
        StateCodec::PackPosition(position, message.Payload() + 2);
        StateCodec::PackOrientation(Quaternion(), message.Payload() + 10);
        return message;
    }

    static void InstancePosition(const cubeInstance* instance, float out[3])
    {
        float angles[3];
        instance->GetPose(out, angles);
    }

    // As a member it lives until after TearDown, so the instances outlast the manager entries that
    // point to them.
    cubeScene scene_;
};

// Covers each way an instance can be sorted: by its name, by being registered for timing, or as
// plain scenery.
TEST_F(LooseObjectTest, TheSceneIsSortedIntoLooseKindsTriggersAndScenery)
{
    cubeInstance* cone = AddBoxInstance(scene_, "CONE1", true, true, 1.0f, 0.0f, 1.0f);
    AddBoxInstance(scene_, "DSCONE1", true, true, 2.0f, 0.0f, 2.0f);
    AddBoxInstance(scene_, "SHARP", true, true, 3.0f, 0.0f, 3.0f);
    AddBoxInstance(scene_, "POST7", true, true, 4.0f, 0.0f, 4.0f);
    AddBoxInstance(scene_, "DSPOLY1", true, true, 5.0f, 0.0f, 5.0f);
    AddBoxInstance(scene_, "DSINDICATOR2", false, false, 6.0f, 0.0f, 6.0f);
    cubeInstance* finish = AddBoxInstance(scene_, "FINISH", false, true, 7.0f, 0.0f, 7.0f);
    cubeInstance* sector = AddBoxInstance(scene_, "SECTOR", false, false, 8.0f, 0.0f, 8.0f);
    cubeInstance* wheel = AddBoxInstance(scene_, "WHEEL9", true, true, 9.0f, 0.0f, 9.0f);
    AddBoxInstance(scene_, "ROCK", true, true, 10.0f, 0.0f, 10.0f);
    // FINISH is added with the same flags as WALL, so only this registration makes it a trigger
    // instead of scenery. Both registrations must come before BuildWorld.
    Steward::SetTimingInstance(0, finish);
    Steward::SetTimingGroupInstance(1, 2, sector);
    BuildWorld();

    EXPECT_EQ(LooseObjectManager::GetKindCount(kKindCone), 2);
    EXPECT_EQ(LooseObjectManager::GetKindCount(kKindShard), 1);
    EXPECT_EQ(LooseObjectManager::GetKindCount(kKindPost), 1);
    EXPECT_EQ(LooseObjectManager::GetKindCount(kKindSign), 0);
    // The extra one is WHEEL9 from the scene, which takes the first index after the car wheels.
    EXPECT_EQ(LooseObjectManager::GetKindCount(kKindWheel), kCarWheels + 1);
    EXPECT_EQ(LooseObjectManager::GetKindCount(kKindWing), 210);
    EXPECT_EQ(LooseObjectManager::GetKindCount(kKindPart), 1260);
    EXPECT_EQ(LooseObjectManager::GetTriggerCount(), 4); // DSPOLY1, DSINDICATOR2, FINISH, SECTOR
    ASSERT_EQ(LooseObjectManager::GetSceneryCount(), 1);  // the wall; the finish is a timing instance
    EXPECT_EQ(LooseObjectManager::GetSceneryEntry(0)->GetInstance()->GetName(), std::string("WALL"));

    CollisionEntry* coneEntry = LooseObjectManager::GetKindEntry(kKindCone, 0);
    EXPECT_EQ(coneEntry->GetInstance(), cone);
    EXPECT_FALSE(cone->IsActiveCollisionTarget(0)); // loose objects do not collide as scenery
    EXPECT_TRUE(IsResting(coneEntry));
    EXPECT_EQ(LooseObjectManager::GetKindEntry(kKindWheel, kCarWheels)->GetInstance(), wheel);
    EXPECT_EQ(LooseObjectManager::GetKindEntry(kKindWheel, kCarWheels)->index, kCarWheels);

    // Every trigger rests in the grid, where a car's query reaches it, also after a reset.
    for (int pass = 0; pass < 2; ++pass) {
        for (int t = 0; t < LooseObjectManager::GetTriggerCount(); ++t) {
            CollisionEntry* trigger = LooseObjectManager::GetTriggerEntry(t);
            SCOPED_TRACE(trigger->GetInstance()->GetName());
            EXPECT_TRUE(IsResting(trigger));
            // Read the counter before the query: the query stamps the entries it reaches with the
            // value the counter had when it began. A matching stamp proves that this trigger was
            // reached, while the returned count alone could come from a neighbour.
            const int32_t stamp = SearchGrid::GetQueryCounter();
            EXPECT_GE(SearchGrid::QueryObjects(nullptr, trigger->position[0], trigger->position[2], 0.5f), 1);
            EXPECT_EQ(trigger->queryStamp, stamp);
        }
        LooseObjectManager::ResetAll();
    }
}

// Car parts have fixed places computed from slot and part number: wheel 4 x 3 + 2 = 14, wing 2 x 3
// + 1 = 7 and body part 12 x 3 + 11 = 47. The manager takes the instances from the vehicle's
// graphics, so these must be set before attaching.
TEST_F(LooseObjectTest, ASlotsPartsAreItsOwnEntriesOfTheWheelWingAndPartArrays)
{
    cubeInstance* wheel = AddBoxInstance(scene_, "CARWHEEL", true, false, 0.0f, 0.0f, 0.0f);
    cubeInstance* wing = AddBoxInstance(scene_, "CARWING", true, false, 0.0f, 0.0f, 0.0f);
    cubeInstance* part = AddBoxInstance(scene_, "CARPART", true, false, 0.0f, 0.0f, 0.0f);
    BuildWorld();
    VehGraphics& graphics = gDynMan.GetSlot(3).GetVehicle().GetGraphics();
    graphics.wheels[2].tyre.instance = wheel;
    graphics.rearWing.instance = wing;
    graphics.bodyParts[11].instance = part;
    LooseObjectManager::AttachVehicleParts(3, true);
    EXPECT_EQ(LooseObjectManager::GetKindEntry(kKindWheel, 4 * 3 + 2)->GetInstance(), wheel);
    EXPECT_EQ(LooseObjectManager::GetKindEntry(kKindWing, 2 * 3 + 1)->GetInstance(), wing);
    EXPECT_EQ(LooseObjectManager::GetKindEntry(kKindPart, 12 * 3 + 11)->GetInstance(), part);
    // Wheel 1 of the same slot was given no instance, so its entry stays empty and shows that the
    // neighbouring index is not touched.
    EXPECT_EQ(LooseObjectManager::GetKindEntry(kKindWheel, 4 * 3 + 1)->GetInstance(), nullptr);
    LooseObjectManager::AttachVehicleParts(3, false);
    EXPECT_EQ(LooseObjectManager::GetKindEntry(kKindWheel, 4 * 3 + 2)->GetInstance(), nullptr);
}

// The interval is 400 divided by the rate, rounded down to a multiple of ten and never below 10. A
// rate of 3 gives 133, hence 130; a rate of 100 gives 4, hence 10; a rate of 0 gives the same 400
// as a rate of 1 instead of dividing by zero.
TEST_F(LooseObjectTest, TheComputerPairIntervalFollowsTheCollisionRate)
{
    const struct {
        int32_t rate;
        int32_t ticks;
    } cases[] = {{20, 20}, {1, 400}, {40, 10}, {3, 130}, {0, 400}, {100, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(LooseObjectManager::RemotePairIntervalFor(c.rate), c.ticks) << c.rate;
    // The rate is stored before the build, and the manager then reports 400 / 40 = 10.
    gPlayerFile[pf::AIToAICollisionRate].Set(40);
    BuildWorld();
    EXPECT_EQ(LooseObjectManager::GetRemotePairInterval(), 10);
}

TEST_F(LooseObjectTest, ResetAllPutsSceneObjectsBackAtRestAndLeavesCarPartsOutOfTheGrid)
{
    cubeInstance* cone = AddBoxInstance(scene_, "CONE1", true, true, 1.0f, 0.5f, 2.0f);
    BuildWorld();
    CollisionEntry* entry = LooseObjectManager::GetKindEntry(kKindCone, 0);
    // A contact impulse wakes the entry: it gains a place in the active list and leaves the
    // resting list of the grid.
    entry->ApplyContactImpulse(10.0f, Vec3(), Vec3(1.0f, 0.0f, 0.0f), 1.0f);
    EXPECT_NE(entry->activeIndex, CollisionEntry::kNotActive);
    EXPECT_FALSE(IsResting(entry));
    // Moves the drawn instance far off, so the reset has to restore the pose from the build and
    // cannot merely keep the current one.
    cone->SetPosition(30.0f, 0.0f, 30.0f);

    LooseObjectManager::ResetAll();
    EXPECT_EQ(entry->activeIndex, CollisionEntry::kNotActive);
    EXPECT_EQ(LooseObjectManager::GetActiveCount(), 0);
    EXPECT_TRUE(IsResting(entry));
    float position[3];
    InstancePosition(cone, position);
    EXPECT_FLOAT_EQ(position[0], 1.0f);
    EXPECT_FLOAT_EQ(position[1], 0.5f);
    EXPECT_FLOAT_EQ(position[2], 2.0f);
    EXPECT_FLOAT_EQ(entry->position[0], 1.0f);
    // Without a car part attached these entries have nothing to collide with, so a reset must not
    // file them in the grid. The assertion stops at the first wrong index rather than reporting up
    // to 420.
    for (int i = 0; i < kCarWheels; ++i)
        ASSERT_EQ(LooseObjectManager::GetKindEntry(kKindWheel, i)->gridSlot, CollisionEntry::kNotInGrid) << i;
}

// The 26 bytes are the index (0 to 1), position (2 to 9), orientation (10 to 13), velocity (14 to
// 19) and angular velocity (20 to 25). The type is the kind plus one, and the time is that of the
// object's last step.
TEST_F(LooseObjectTest, AStateMessageCarriesKindIndexPoseAndClampedVelocities)
{
    AddBoxInstance(scene_, "CONE1", true, true, 1.0f, 0.0f, 1.0f);
    AddBoxInstance(scene_, "CONE2", true, true, 2.0f, 0.0f, 2.0f);
    AddBoxInstance(scene_, "SHARD1", true, true, 3.0f, 0.0f, 3.0f);
    BuildWorld();
    CollisionEntry* cone = LooseObjectManager::GetKindEntry(kKindCone, 1);
    LooseObject* object = cone->Loose();
    // Velocities are stored as 16-bit numbers at 64 per unit, so 1.0 becomes 64, while 600 would
    // be 38400 and is clamped to 32767.
    object->body.velocity = Vec3d(600.0, 1.0, -1.0);
    // The angular scale must be larger than 64, at which 300 would give 19200 and still fit. The
    // clamp is symmetric: the negative end is -32767, not -32768.
    object->body.angularVelocity = Vec3d(300.0, 0.0, -300.0);
    object->lastStepTime = 2.5f;
    cone->sendState = CollisionEntry::kChanged;
    cone->SendState();
    EXPECT_EQ(cone->sendState, CollisionEntry::kWritten);

    NetMessage message;
    ASSERT_TRUE(LastOutgoing(message));
    EXPECT_EQ(message.GetFamily(), kFamilyVehicleState);
    EXPECT_EQ(message.GetType(), kKindCone + 1);
    EXPECT_EQ(message.GetPayloadLength(), 26);
    // The message class carries the send state as it was before sending; SendState then moves the
    // entry on to kWritten.
    EXPECT_EQ(message.GetClass(), CollisionEntry::kChanged);
    EXPECT_EQ(message.GetTime(), 2.5f);
    const uint8_t* p = message.Payload();
    // Joins two bytes, low byte first, and goes through uint16_t so that the top bit becomes the
    // sign.
    const auto field = [p](int at) { return static_cast<int16_t>(static_cast<uint16_t>(p[at] | (p[at + 1] << 8))); };
    EXPECT_EQ(field(0), 1);
    EXPECT_EQ(field(14), 32767);
    EXPECT_EQ(field(16), 64);
    EXPECT_EQ(field(18), -64);
    EXPECT_EQ(field(20), 32767);
    EXPECT_EQ(field(22), 0);
    EXPECT_EQ(field(24), -32767);
    float position[3];
    StateCodec::UnpackPosition(p + 2, position);
    EXPECT_FLOAT_EQ(position[0], 2.0f);

    // Shards write nothing.
    const int before = OutgoingMessages().GetCount();
    LooseObjectManager::GetKindEntry(kKindShard, 0)->SendState();
    EXPECT_EQ(OutgoingMessages().GetCount(), before);
}

// A received state changes the pose of the drawn instance and leaves the simulated body where it
// was.
TEST_F(LooseObjectTest, AReceivedStateMovesOnlyTheInstanceOfAValidObject)
{
    cubeInstance* cone = AddBoxInstance(scene_, "CONE1", true, true, 1.0f, 0.0f, 1.0f);
    cubeInstance* carWheel = AddBoxInstance(scene_, "CARWHEEL", true, false, 0.0f, 0.0f, 0.0f);
    BuildWorld();
    const Vec3d bodyBefore = LooseObjectManager::GetKindEntry(kKindCone, 0)->Loose()->body.position;

    LooseObjectManager::ApplyReceivedState(LooseState(kKindCone + 1, 0));
    float position[3];
    InstancePosition(cone, position);
    EXPECT_FLOAT_EQ(position[0], 12.0f);
    EXPECT_FLOAT_EQ(position[1], 3.0f);
    EXPECT_FLOAT_EQ(position[2], -7.5f);
    EXPECT_EQ(LooseObjectManager::GetKindEntry(kKindCone, 0)->Loose()->body.position, bodyBefore);

    // Records that do not name a valid object are dropped.
    cone->SetPosition(1.0f, 0.0f, 1.0f);
    // With one cone in the scene, index 1 is one past the end and -1 lies before the start. The
    // last record names the valid cone 0 but is one byte short of 26, so only its length can
    // reject it. Had one been applied, x would read 12 instead of 1.
    for (const NetMessage& bad : {LooseState(kKindCone + 1, 1), LooseState(kKindCone + 1, -1),
                                  LooseState(7, 0), LooseState(0, 0), LooseState(kKindCone + 1, 0, 25)}) {
        LooseObjectManager::ApplyReceivedState(bad);
        InstancePosition(cone, position);
        EXPECT_FLOAT_EQ(position[0], 1.0f);
    }

    // A car's wheel moves only while it is off the car.
    VehGraphics& graphics = gDynMan.GetSlot(5).GetVehicle().GetGraphics();
    graphics.wheels[1].tyre.instance = carWheel;
    LooseObjectManager::AttachVehicleParts(5, true);
    // Wheel 1 of slot 5 is entry 4 x 5 + 1 = 21. The same message is sent twice, and clearing the
    // attached flag is the only change in between.
    LooseObjectManager::ApplyReceivedState(LooseState(kKindWheel + 1, 4 * 5 + 1));
    InstancePosition(carWheel, position);
    EXPECT_FLOAT_EQ(position[0], 0.0f);
    graphics.wheels[1].tyre.attached = false;
    LooseObjectManager::ApplyReceivedState(LooseState(kKindWheel + 1, 4 * 5 + 1));
    InstancePosition(carWheel, position);
    EXPECT_FLOAT_EQ(position[0], 12.0f);
}

// FrameStep writes the messages here, and its time argument alone decides when the full write is
// due.
TEST_F(LooseObjectTest, WhileRecordingEveryActiveObjectIsWrittenEveryThreeTenthsOtherwiseOnlyChangedOnes)
{
    AddBoxInstance(scene_, "CONE1", true, true, 1.0f, 0.0f, 1.0f);
    AddBoxInstance(scene_, "CONE2", true, true, 2.0f, 0.0f, 2.0f);
    BuildWorld();
    CollisionEntry* a = LooseObjectManager::GetKindEntry(kKindCone, 0);
    CollisionEntry* b = LooseObjectManager::GetKindEntry(kKindCone, 1);
    a->Activate();
    b->Activate();

    ReplayManager::SetState(ReplayManager::kStateRecord);
    const struct {
        double time;
        bool changeOne;
        int written;
    } frames[] = {{0.2, false, 0}, {0.31, false, 2}, {0.5, false, 0}, {0.55, true, 1}, {0.62, false, 2}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.time);
        // Cleared on each pass so that the count covers this frame only.
        OutgoingMessages().Clear();
        if (f.changeOne)
            a->Displace(Vec3(0.0f, 1.0f, 0.0f), 0.0f);
        LooseObjectManager::FrameStep(f.time);
        EXPECT_EQ(OutgoingMessages().GetCount(), f.written);
    }

    ReplayManager::SetState(ReplayManager::kStateOff);
    OutgoingMessages().Clear();
    // Far more than 0.3 has passed, yet nothing is written, because the timed write belongs to
    // recording and neither object has changed.
    LooseObjectManager::FrameStep(5.0);
    EXPECT_EQ(OutgoingMessages().GetCount(), 0);
    b->Displace(Vec3(0.0f, 1.0f, 0.0f), 0.0f);
    LooseObjectManager::FrameStep(5.1);
    EXPECT_EQ(OutgoingMessages().GetCount(), 1);
}

// Removing an entry from the active list moves another into its place. With two entries, a loop
// that simply advanced after removing the first would skip the second, which the step times below
// would reveal.
TEST_F(LooseObjectTest, AnObjectComingToRestLeavesTheListAndTheOneMovedIntoItsPlaceIsSteppedToo)
{
    AddBoxInstance(scene_, "CONE1", true, true, 1.0f, 0.0f, 1.0f);
    AddBoxInstance(scene_, "POST1", true, true, 2.0f, 0.0f, 2.0f);
    BuildWorld();
    CollisionEntry* cone = LooseObjectManager::GetKindEntry(kKindCone, 0);
    CollisionEntry* post = LooseObjectManager::GetKindEntry(kKindPost, 0);
    cone->Activate();
    post->Activate();
    // Both were found at rest at 1 s; once settled they leave the list on their step.
    cone->Loose()->activeUntil = 1.0f;
    post->Loose()->activeUntil = 1.0f;
    OutgoingMessages().Clear();
    LooseObjectManager::Tick(3.0f);
    EXPECT_EQ(LooseObjectManager::GetActiveCount(), 0);
    EXPECT_EQ(cone->Loose()->lastStepTime, 3.0f);
    EXPECT_EQ(post->Loose()->lastStepTime, 3.0f);
    EXPECT_TRUE(IsResting(cone));
    EXPECT_TRUE(IsResting(post));
    EXPECT_EQ(OutgoingMessages().GetCount(), 2); // each writes its state once more
}

// The wing is set in the car's graphics but not attached to an entry beforehand; DetachPart itself
// has to link the entry to the instance.
TEST_F(LooseObjectTest, APartComingOffItsCarTakesItsStateAndJoinsTheTick)
{
    cubeInstance* wing = AddBoxInstance(scene_, "CARWING", true, false, 0.0f, 0.0f, 0.0f);
    BuildWorld();
    gDynMan.GetSlot(2).GetVehicle().GetGraphics().frontWing.instance = wing;
    LoosePartState state;
    state.time = 4.0f;
    state.position[0] = 5.0f;
    state.velocity[2] = -3.0f;
    DetachablePartPhysics physics;
    physics.mass = 7.0f;
    // Front wing of slot 2, so the entry is 2 x 2 + 0 = 4.
    LooseObjectManager::DetachPart(kKindWing, physics, 2, 0, state);
    CollisionEntry* entry = LooseObjectManager::GetKindEntry(kKindWing, 4);
    EXPECT_EQ(entry->GetInstance(), wing);
    EXPECT_NE(entry->activeIndex, CollisionEntry::kNotActive);
    EXPECT_EQ(entry->sendState, CollisionEntry::kJustDetached);
    EXPECT_EQ(entry->Loose()->body.mass, 7.0);
    // The lifetime counts from the time in the handed-over state, 4.0, and not from a clock of the
    // manager.
    EXPECT_EQ(entry->Loose()->expiryTime, 4.0f + SpecialFX::detachedPartLifetime);
    EXPECT_FLOAT_EQ(entry->position[0], 5.0f);

    // Put back on the car, it leaves the simulation.
    LooseObjectManager::RemovePartEntry(wing);
    EXPECT_EQ(entry->activeIndex, CollisionEntry::kNotActive);
    EXPECT_EQ(entry->gridSlot, CollisionEntry::kNotInGrid);
    // Out-of-range requests change nothing.
    LooseObjectManager::DetachPart(kKindWing, physics, 105, 0, state);
    LooseObjectManager::DetachPart(kKindCone, physics, 2, 0, state);
    LooseObjectManager::DetachPart(kKindWing, physics, 2, 2, state);
    EXPECT_EQ(LooseObjectManager::GetActiveCount(), 0);
}

// Runs without BuildWorld, since the effect needs only the vehicle, the particle reactions and the
// detail setting.
TEST_F(LooseObjectTest, AReceivedContactShattersAtTheDrawnPointWithTheHeardVelocity)
{
    Vehicle& car = gDynMan.GetSlot(0).GetVehicle();
    const float position[3] = {10.0f, 1.0f, 20.0f};
    const float angles[3] = {};
    const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    car.GetGraphics().SetPose(position, angles, identity);
    car.GetGraphics().effectColour = 0x123456;
    gPlayerFile[pf::ParticleDetail].Set(4);
    testing_support::EffectReactions effects;
    Reaction& shards = effects.Add(kReactionShards1, 256);
    Reaction& smoke = effects.Add(kReactionShardSmoke, 256);
    // The smoke must take its x velocity of 3 from here; the velocity passed to the call has an x
    // of 0, so the two sources cannot be confused.
    float* heard = car.GetSounds().poseVelocity;
    heard[0] = 3.0f;
    heard[1] = 4.0f;
    const Vec3 normal(0.0f, 1.0f, 0.0f);
    LooseObjectManager::EmitVehicleContactEffect(&car, Vec3(1.0f, 0.0f, 0.0f), Vec3(0.0f, 3.0f, 4.0f), normal, 1.0f, 9);
    // Strength 5.5 at the full detail: sqrt(5.5) x 24 shards, at the drawn point.
    ASSERT_EQ(shards.activeCount, 56);
    // The contact is offset by 1 from the drawn centre at x = 10, and the shards appear at 0.9 of
    // that offset.
    EXPECT_FLOAT_EQ(shards.Particle(0)->position.x, 10.9f);
    EXPECT_EQ(smoke.Particle(0)->velocity.x, 3.0f);
    // 8 x 2.345 is 18.8, cut to 18 like the shard count.
    EXPECT_EQ(smoke.activeCount, static_cast<int>(8.0f * std::sqrt(5.5f)));

    // A race that shows nothing emits neither shards nor their smoke.
    shards.KillAll();
    smoke.KillAll();
    gGame.SetResultsOnly(true);
    LooseObjectManager::EmitVehicleContactEffect(&car, Vec3(1.0f, 0.0f, 0.0f), Vec3(0.0f, 3.0f, 4.0f), normal, 1.0f, 9);
    // The flag sits in the shared game object, so it is put back before the checks.
    gGame.SetResultsOnly(false);
    EXPECT_EQ(shards.activeCount, 0);
    EXPECT_EQ(smoke.activeCount, 0);
}

} // namespace
