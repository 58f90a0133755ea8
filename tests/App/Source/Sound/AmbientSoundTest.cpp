// The track's ambient emitters: which instances get which emitter, what each one loads
// and plays when its timer runs out in view, and the crowd level the session drives.
#include <memory>
#include <string>
#include <typeinfo>

#include "App/Source/Presentation/camman.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Sound/SoundManagerFixture.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Framework/LittleEndian.h"

namespace sound_manager_test {
namespace {

using namespace tarn;

// Fixture that gives the ambient sounds a scene and a view of their own. It owns both; gVidMan and
// CamMan hold plain pointers to them, so SetUp and TearDown must install and remove those pointers
// around each test.
class AmbientSoundTest : public SoundManagerTest {
protected:
    void SetUp() override
    {
        SoundManagerTest::SetUp();
        gVidMan.SetTrackScene(&scene_);
        // The eye: the free-flight view, which sees every group unless told otherwise.
        camera_ = std::make_unique<FreeFlightCamera>(&scene_);
        CamMan::freeCamera = camera_.get();
        CamMan::edit.mode = 2;
        gGame.SetPaused(true); // the clock stays where the test puts it
    }

    // Undoes SetUp in reverse. The emitters go first, while the instances they point to still
    // exist, and CamMan::freeCamera is cleared before the camera it refers to is destroyed.
    void TearDown() override
    {
        AmbientSounds::Reset();
        CamMan::freeCamera = nullptr;
        camera_.reset();
        gVidMan.SetTrackScene(nullptr);
        SoundManagerTest::TearDown();
    }

    // A top-level instance of the track scene marked with a SPECIAL2 value (0: unmarked).
    cubeInstance* Marked(const char* name, int32_t type)
    {
        cubeInstance* instance = nullptr;
        EXPECT_EQ(scene_.CreateEmptyInstance(&instance, name, 0), 0);
        if (instance && type != 0)
            instance->SetSpecialValue(type, kInstanceSecondValue);
        return instance;
    }

    // Puts placeholder samples under Ambient/. Call it before AmbientSounds::Setup(), which is
    // when the emitters look for their files.
    void WriteAmbient(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            WriteSound(std::string("Ambient/") + name);
    }

    // Every emitter's timer runs out at the next update.
    static void Update(float step)
    {
        gVidMan.SetFrameTimeStep(step);
        AmbientSounds::Update();
        Sound::GetSystem()->Update();
    }
    // A missing sample counts as not playing, so tests can ask about slots that may never have
    // loaded. Whatever status is not stopped counts as playing.
    static bool IsPlaying(const AmbientSoundPtr& sound)
    {
        return sound && sound->GetStatus() != beepSound::kStatusStopped;
    }
    // Indexes the live list without checks: the list is null when no instance got an emitter, and
    // the reference dies with Release() or Reset().
    static AmbientSoundEmitterBase& Emitter(size_t i) { return *(*AmbientSounds::GetEmitters())[i]; }
    // Zero is enough to make an emitter due, since the next update subtracts a positive step and
    // takes the timer below it. Ticking sets the timer again, so call this before each update that
    // should tick.
    static void Due(AmbientSoundEmitterBase& emitter) { emitter.timer = 0.0f; }

    cubeScene scene_;
    std::unique_ptr<FreeFlightCamera> camera_;
};

TEST_F(AmbientSoundTest, EachMarkedInstanceGetsTheEmittersOfItsType)
{
    // A null kind means that the type value creates no emitter. Unused values inside the range (3,
    // 4) are tried as well as ones outside it (0, 8, 1000).
    const struct {
        unsigned type;
        const std::type_info* kind;
    } cases[] = {{1, &typeid(AmbientSoundCrowd)},     {2, &typeid(AmbientSoundAirHorns)},
                 {5, &typeid(AmbientSoundReverb)},    {6, &typeid(AmbientSoundAnnouncer)},
                 {7, &typeid(AmbientSoundPitHorn)},   {0, nullptr},
                 {3, nullptr},                        {4, nullptr},
                 {8, nullptr},                        {1000, nullptr}};
    for (const auto& c : cases) {
        std::unique_ptr<AmbientSoundEmitterBase> emitter(CreateAmbientEmitter(c.type));
        if (!c.kind) {
            EXPECT_EQ(emitter, nullptr) << c.type;
            continue;
        }
        ASSERT_NE(emitter, nullptr) << c.type;
        EXPECT_EQ(typeid(*emitter), *c.kind) << c.type;
        // Attach must cope with having no instance and still return 1.
        EXPECT_EQ(emitter->Attach(nullptr), 1) << c.type;
    }

    WriteAmbient({"fans_normal_2.wav", "fans_normal_3.wav", "fans_normal_4.wav", "announcer_1.wav", "announcer_2.wav", "announcer_3.wav", "pithorn.wav"});
    Enter();
    Marked("CROWD", 1);
    Marked("HORNS", 2);
    Marked("ODD", 3);
    Marked("PLAIN", 0);
    Marked("ECHO", 5);
    Marked("PA", 6);
    cubeInstance* light = Marked("PTLIT01", 0);
    ASSERT_TRUE(Steward::GetPitExitLight().Find("PTLIT01", "PTGLOW01"));
    AmbientSounds::Setup();

    // The light was created unmarked, so the 7 read here was written by the pit exit light's
    // Find() or by Setup(). That mark is what earns it a pit horn.
    int32_t lightType = 0;
    light->GetSpecialValue(&lightType, kInstanceSecondValue);
    EXPECT_EQ(lightType, 7);
    const AmbientSounds::EmitterList* list = AmbientSounds::GetEmitters();
    ASSERT_NE(list, nullptr);
    // Six emitters from seven instances, in creation order: CROWD yields a crowd and air horns,
    // HORNS yields the second air horns, ECHO, PA and the light yield one each, and ODD and PLAIN
    // yield none.
    const std::type_info* expected[] = {&typeid(AmbientSoundCrowd), &typeid(AmbientSoundAirHorns),
                                        &typeid(AmbientSoundAirHorns), &typeid(AmbientSoundReverb),
                                        &typeid(AmbientSoundAnnouncer), &typeid(AmbientSoundPitHorn)};
    // Fatal on purpose: a longer list would make the loop below read past the end of expected.
    ASSERT_EQ(list->size(), std::size(expected));
    for (size_t i = 0; i < list->size(); ++i)
        EXPECT_EQ(typeid(*(*list)[i]), *expected[i]) << i;
    EXPECT_EQ(Emitter(5).instance, light);
    // Missing horns stay silent but the emitters are kept.
    EXPECT_EQ(static_cast<AmbientSoundAirHorns&>(Emitter(1)).horns[0], nullptr);

    AmbientSounds::Release();
    EXPECT_EQ(AmbientSounds::GetEmitters(), nullptr);
}

TEST_F(AmbientSoundTest, ACrowdOrAnnouncerThatCannotLoadAllItsSamplesIsNotKept)
{
    // The game has four crowd noises: a crowd varies between the last three.
    WriteAmbient({"fans_normal_2.wav", "fans_normal_3.wav", "announcer_1.wav", "announcer_2.wav"});
    // Each set is one file short: the crowd lacks fans_normal_4 and the announcer lacks
    // announcer_3. Two samples out of three are not enough to keep either emitter.
    Enter();
    Marked("CROWD", 1);
    Marked("PA", 6);
    AmbientSounds::Setup();
    ASSERT_NE(AmbientSounds::GetEmitters(), nullptr);
    ASSERT_EQ(AmbientSounds::GetEmitters()->size(), 1u); // only the crowd's air horns
    EXPECT_EQ(typeid(Emitter(0)), typeid(AmbientSoundAirHorns));

    // The marks stay on the instances, so once the missing files exist a second Setup() builds the
    // full list: crowd, its air horns, announcer.
    AmbientSounds::Release();
    WriteAmbient({"fans_normal_4.wav", "announcer_3.wav"});
    AmbientSounds::Setup();
    ASSERT_EQ(AmbientSounds::GetEmitters()->size(), 3u);
    const auto& crowd = static_cast<const AmbientSoundCrowd&>(Emitter(0));
    for (const AmbientSoundPtr& sound : crowd.sounds)
        EXPECT_NE(sound, nullptr);
    EXPECT_EQ(typeid(Emitter(2)), typeid(AmbientSoundAnnouncer));
}

TEST_F(AmbientSoundTest, WithoutMarkedInstancesUpdateTouchesNothing)
{
    Enter();
    Marked("PLAIN", 0);
    AmbientSounds::Setup();
    EXPECT_EQ(AmbientSounds::GetEmitters(), nullptr);
    // The 0.5 s step is longer than the 0.1 s left on the level timer, so a level update would be
    // due. Both values staying put shows that Update() leaves early when there is no emitter list.
    AmbientSounds::SetLevelTimer(0.1f);
    AmbientSounds::SetCrowdLevel(0.3f);
    gGame.SetSessionType(kSessionRace1);
    Update(0.5f);
    EXPECT_FLOAT_EQ(AmbientSounds::GetLevelTimer(), 0.1f);
    EXPECT_FLOAT_EQ(AmbientSounds::GetCrowdLevel(), 0.3f);
}

TEST_F(AmbientSoundTest, ACrowdOutsideTheViewsGroupsNeitherStartsNorStops)
{
    WriteAmbient({"fans_normal_2.wav", "fans_normal_3.wav", "fans_normal_4.wav"});
    Enter();
    gGame.SetSessionType(kSessionRace1);
    AmbientSounds::SetCrowdLevel(0.5f);
    cubeInstance* stand = Marked("CROWD", 1);
    // An instance is in view when its group bits and the view's share a bit. 0x4 against ~0x4
    // shares none; against 0xFFFFFFFF it shares bit 2.
    stand->visGroups = 0x4;
    AmbientSounds::Setup();
    auto& crowd = static_cast<AmbientSoundCrowd&>(Emitter(0));

    camera_->view->visGroups = ~0x4u;
    Due(crowd);
    Update(0.01f);
    EXPECT_FALSE(IsPlaying(crowd.sounds[crowd.variant]));
    // The period is assigned rather than added: 0 minus 0.01 becomes exactly 1.0, not 0.99. Being
    // out of view therefore delays the crowd to its next tick instead of leaving it due.
    EXPECT_FLOAT_EQ(crowd.timer, 1.0f); // the tick passed all the same

    camera_->view->visGroups = 0xFFFFFFFFu;
    Due(crowd);
    Update(0.01f);
    EXPECT_TRUE(IsPlaying(crowd.sounds[crowd.variant]));

    camera_->view->visGroups = ~0x4u;
    crowd.requestedKind = 1; // would stop the loop at a tick in view
    Due(crowd);
    Update(0.01f);
    // The loop keeps playing because the request to stop is looked at in a tick, and a tick out of
    // view skips that work too.
    EXPECT_TRUE(IsPlaying(crowd.sounds[crowd.variant]));
}

TEST_F(AmbientSoundTest, ATestDaySilencesCrowdAndHornsButNotTheAnnouncer)
{
    WriteAmbient({"fans_normal_2.wav", "fans_normal_3.wav", "fans_normal_4.wav", "air_horns_1.wav", "air_horns_2.wav", "air_horns_3.wav", "announcer_1.wav",
                  "announcer_2.wav", "announcer_3.wav"});
    Enter();
    gGame.SetSessionType(kSessionOpenPractice);
    AmbientSounds::SetCrowdLevel(1.0f);
    Marked("CROWD", 1);
    Marked("PA", 6);
    AmbientSounds::Setup();
    ASSERT_EQ(AmbientSounds::GetEmitters()->size(), 3u);
    auto& crowd = static_cast<AmbientSoundCrowd&>(Emitter(0));
    auto& horns = static_cast<AmbientSoundAirHorns&>(Emitter(1));
    auto& announcer = static_cast<AmbientSoundAnnouncer&>(Emitter(2));
    // Horns blow by chance, so one silent tick would prove little. Twenty forced ticks at full
    // crowd level make the silence meaningful.
    for (int tick = 0; tick < 20; ++tick) {
        for (size_t i = 0; i < 3; ++i)
            Due(Emitter(i));
        Update(0.01f);
    }
    for (const AmbientSoundPtr& sound : crowd.sounds)
        EXPECT_FALSE(IsPlaying(sound));
    for (const AmbientSoundPtr& horn : horns.horns)
        EXPECT_FALSE(IsPlaying(horn));
    EXPECT_TRUE(IsPlaying(announcer.clips[announcer.current]));

    // In a race the crowd is heard, and at full level a horn blows within a few ticks.
    gGame.SetSessionType(kSessionRace1);
    bool hornBlown = false;
    // The loop ends at the first horn heard; the limit of 200 ticks just keeps a failure from
    // running forever. The announcer is not forced here, as its part is already checked.
    for (int tick = 0; tick < 200 && !hornBlown; ++tick) {
        for (size_t i = 0; i < 2; ++i)
            Due(Emitter(i));
        Update(0.01f);
        for (const AmbientSoundPtr& horn : horns.horns)
            hornBlown = hornBlown || IsPlaying(horn);
    }
    EXPECT_TRUE(IsPlaying(crowd.sounds[crowd.variant]));
    EXPECT_TRUE(hornBlown);
}

TEST_F(AmbientSoundTest, ThePitHornSoundsAtTheLightsNextUpdateInView)
{
    WriteAmbient({"pithorn.wav"});
    Enter();
    Marked("PTLIT01", 0);
    ASSERT_TRUE(Steward::GetPitExitLight().Find("PTLIT01", "PTGLOW01"));
    AmbientSounds::Setup();
    auto& pitHorn = static_cast<AmbientSoundPitHorn&>(Emitter(0));
    // A step of 1000 s would run out an ordinary timer such as the crowd's 1 s one, so silence
    // here means the horn waits for its trigger.
    Update(1000.0f);
    EXPECT_FALSE(IsPlaying(pitHorn.horn)); // never by itself
    // Due() is not used: the trigger alone must make the following 0.01 s update sound the horn.
    AmbientSounds::TriggerPitHorn();
    Update(0.01f);
    EXPECT_TRUE(IsPlaying(pitHorn.horn));
}

TEST_F(AmbientSoundTest, AReverbNearTheListenerIsOnForThatFrameOnly)
{
    Enter();
    Marked("ECHO", 5);
    AmbientSounds::Setup();
    auto* system = static_cast<beepObjectMiles*>(Sound::GetSystem());
    // The distance is the square root of 9 + 81, about 9.49, just inside the range.
    const Vec3 near(3.0f, 0.0f, 9.0f); // 9.5 m from the emitter at the origin
    system->SetListener(&near, nullptr);
    Due(Emitter(0));
    Update(0.01f);
    EXPECT_FLOAT_EQ(system->GetReverb()[0], 0.35f);
    EXPECT_FLOAT_EQ(system->GetReverb()[2], 1.0f);
    // The first tick restarted the emitter's timer, so this frame does not ask for reverb. The
    // setting is not carried over, and element 2 drops from 1 to 0.
    Update(0.01f); // no tick this frame: off again
    EXPECT_FLOAT_EQ(system->GetReverb()[2], 0.0f);

    // 36 + 64 = 100, so the listener is exactly 10 m away. That already counts as out of range:
    // the limit itself is excluded.
    const Vec3 far(6.0f, 0.0f, 8.0f); // 10 m
    system->SetListener(&far, nullptr);
    Due(Emitter(0));
    Update(0.01f);
    EXPECT_FLOAT_EQ(system->GetReverb()[2], 0.0f);
}

TEST_F(AmbientSoundTest, TheCrowdFollowsTheSession)
{
    // During a green race the target depends on the laps of whoever holds position 0, so slot 7 is
    // put there and its lap count is varied by the cases.
    Slot& leader = gDynMan.GetSlot(7);
    leader.GetVehicle().SetController(kControllerComputer, false);
    Steward::SetPositionTableEntry(0, 7);
    StewardSaveRecord saved; // a race of 11 laps
    // Saving first and changing one field lets RestoreState() set the race length while the rest
    // of the steward's state stays as it was.
    Steward::SaveState(saved);
    saved.raceLaps = 11;
    ASSERT_TRUE(Steward::RestoreState(saved));
    // The start lights come on at 100 s.
    NetMessage lights;
    ASSERT_TRUE(lights.Init(kFamilyRaceControl, kNoticeStartCountdown, 8, NetMessage::kNoSlot, 0.0f, kClassGuaranteed));
    // The payload is two little-endian floats, at offsets 0 and 4, which fill the 8 bytes given to
    // Init().
    le::PutFloat(lights.Payload(), 100.0f);
    le::PutFloat(lights.Payload() + 4, 110.0f);
    Steward::OnStartLightsMessage(lights);
    struct Case {
        const char* what;
        int32_t session, phase;
        float t;
        int32_t leaderLaps;
        float target;
    };
    // In the countdown the lights go out at 105 s, and the target is 1 minus 0.03 for each second
    // left: 15 s gives 0.55, 1 s gives 0.97. Under green, 11 laps run from 0 to 10, so 5 is the
    // exact middle, where the target dips to 0.5. The last three rows are also green on lap 0, yet
    // their session overrides the 1.0 a race would give.
    const Case cases[] = {
        {"countdown, 15 s before the lights go out", kSessionRace1, kPhaseCountdown, 90.0f, 0, 0.55f},
        {"countdown, 1 s before", kSessionRace2, kPhaseCountdown, 104.0f, 0, 0.97f},
        {"green, at the start", kSessionRace1, kPhaseGreen, 0.0f, 0, 1.0f},
        {"green, halfway", kSessionRace1, kPhaseGreen, 0.0f, 5, 0.5f},
        {"green, last lap", kSessionRace1, kPhaseGreen, 0.0f, 10, 1.0f},
        {"formation", kSessionRace1, kPhaseFormation, 0.0f, 0, 0.5f},
        {"walkthrough", kSessionRace1, kPhaseWalkthrough, 0.0f, 0, 0.44f},
        {"warm-up", kSessionWarmup, kPhaseGreen, 0.0f, 0, 0.32f},
        {"practice", kSessionPractice1, kPhaseGreen, 0.0f, 0, 0.25f},
        {"results", kSessionEventResults, kPhaseGreen, 0.0f, 0, 0.38f},
    };
    for (const Case& c : cases) {
        gGame.SetSessionType(c.session);
        gGame.SetRacePhase(c.phase);
        gVidMan.ResetClock(c.t);
        leader.GetRaceStatus().laps = c.leaderLaps;
        EXPECT_NEAR(AmbientSounds::GetCrowdTarget(), c.target, 1e-5f) << c.what;
    }
}

TEST_F(AmbientSoundTest, TheCrowdLevelMovesAFortiethAtATimeWithoutPassingItsTarget)
{
    gGame.SetSessionType(kSessionEventResults); // target 0.38
    AmbientSounds::SetCrowdLevel(0.0f);
    // The step is proportional to the period, at 0.125 per second: 0.4 s moves the level by 0.05,
    // and 0.16 s by 0.02.
    for (float expected : {0.05f, 0.1f, 0.15f}) {
        AmbientSounds::UpdateCrowdLevel(0.4f);
        EXPECT_FLOAT_EQ(AmbientSounds::GetCrowdLevel(), expected);
    }
    AmbientSounds::UpdateCrowdLevel(0.16f); // a shorter period, a smaller step
    EXPECT_FLOAT_EQ(AmbientSounds::GetCrowdLevel(), 0.17f);
    // From 0.17, four steps reach 0.37 and the fifth would give 0.42, so it is cut to 0.38. The
    // remaining calls must leave the level there.
    for (int i = 0; i < 10; ++i)
        AmbientSounds::UpdateCrowdLevel(0.4f);
    EXPECT_FLOAT_EQ(AmbientSounds::GetCrowdLevel(), 0.38f);
    // The same limit holds on the way down: a full step from 0.4 would land on 0.35, below the
    // target.
    AmbientSounds::SetCrowdLevel(0.4f);
    AmbientSounds::UpdateCrowdLevel(0.4f);
    EXPECT_FLOAT_EQ(AmbientSounds::GetCrowdLevel(), 0.38f);

    // In the frame, the level moves once every 0.4 s of simulation time.
    Enter();
    // Some emitter must exist or Update() would not touch the level. A reverb does the job without
    // sample files.
    Marked("ECHO", 5);
    AmbientSounds::Setup();
    AmbientSounds::SetCrowdLevel(0.0f);
    AmbientSounds::SetLevelTimer(0.0f);
    Update(0.1f); // the timer falls below 0: one step, and 0.3 s until the next
    EXPECT_FLOAT_EQ(AmbientSounds::GetCrowdLevel(), 0.05f);
    EXPECT_FLOAT_EQ(AmbientSounds::GetLevelTimer(), 0.3f);
    // 0.3 minus 0.25 leaves 0.05 s, so no step yet. The next 0.1 s takes the timer to -0.05 and
    // the level moves again.
    Update(0.25f);
    EXPECT_FLOAT_EQ(AmbientSounds::GetCrowdLevel(), 0.05f);
    Update(0.1f);
    EXPECT_FLOAT_EQ(AmbientSounds::GetCrowdLevel(), 0.1f);
}

} // namespace
} // namespace sound_manager_test
