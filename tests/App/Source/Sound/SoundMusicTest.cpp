// What the sound manager plays on its streams: the music play-list and its fades,
// interface sounds and voices, menu music, corner comments and the pit-lane ambience.
#include <string>
#include <vector>

#include "App/Source/Sound/SoundManagerFixture.h"
#include "Platform/Content/Content.h"

namespace sound_manager_test {
namespace {

using namespace tarn;

using SoundMusicTest = SoundManagerTest;

// Lets the music stream play to its end and takes the next entry.
void FinishMusicPass()
{
    // At most 40 x 4410 = 176400 frames are mixed, so a stream that fails to end cannot hang the
    // test.
    for (int i = 0; i < 40 && Sound::IsMusicPlaying(); ++i) {
        Render(4410);
        Sound::UpdateMusic(0.1f);
    }
    // The loop leaves as soon as the stream is idle; this further update is what starts the next
    // entry.
    Sound::UpdateMusic(0.1f);
}

TEST_F(SoundMusicTest, WithoutAnyMusicTheMusicStaysOnAndRetriesEveryFrame)
{
    Enter();
    EXPECT_TRUE(Sound::GetMusicList().empty());
    Sound::StartMusic();
    // An empty list must not turn the music off, so the flag is checked after each of several
    // frames rather than once.
    for (int frame = 0; frame < 3; ++frame) {
        Sound::UpdateMusic(0.1f);
        EXPECT_TRUE(Sound::IsMusicOn());
        EXPECT_FALSE(Sound::IsMusicPlaying());
    }
}

TEST_F(SoundMusicTest, TheLaunchProfilesMusicFileIsTheOnlyEntryPlayedOncePerPass)
{
    WriteMp3("Music/Theme.mp3");
    WriteMp3("Music/Other.mp3"); // the game's music folder is not looked at then
    // The name differs from the file on disk in case and in its separator. It must still be found,
    // and the list keeps the spelling given here.
    plat::content::SetLaunchProfileMusic("music\\theme.MP3");
    Enter();
    ASSERT_EQ(Sound::GetMusicList(), std::vector<std::string>{"music\\theme.MP3"});
    Sound::StartMusic();
    // The first pass only starts the music. The second plays it to its end and must get the same
    // entry again, since the list has no other.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass > 0)
            FinishMusicPass();
        else
            Sound::UpdateMusic(0.1f);
        EXPECT_EQ(Playing(Sound::GetMusicStream()), "music\\theme.MP3") << pass;
        // Each pass is a separate start of the file with one loop, not a stream repeating by
        // itself; that is how a longer list gets to move on.
        EXPECT_EQ(LoopCount(Sound::GetMusicStream()), 1) << pass;
    }

    // A text naming a file that is not there gives an empty list.
    plat::content::SetLaunchProfileMusic("Music\\Missing.wav");
    // Enter built the list from the earlier name, so the new one shows only after a rebuild.
    Sound::BuildMusicList();
    EXPECT_TRUE(Sound::GetMusicList().empty());
}

TEST_F(SoundMusicTest, TheListStartsAtARandomEntryAndEachPassPlaysTheNext)
{
    const std::filesystem::path folder = gConfig.GetUserPath(5);
    // At 441 frames a file is over within the first 4410 frames FinishMusicPass mixes.
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        testing_support::WriteToneWav(folder / name, 441);
    WriteMp3("Music/Game.mp3"); // the user's music wins
    // Draws the number Enter is going to draw, then seeds again so that Enter gets it. This holds
    // only while the list's draw is the first one Enter makes from this generator.
    SeedRand(11);
    const int first = Rand() % 3;
    SeedRand(11);
    Enter();
    // The expected names are taken from the list itself, so the test does not depend on the order
    // in which the folder is read.
    const std::vector<std::string>& list = Sound::GetMusicList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(Sound::GetMusicCursor(), first);

    Sound::StartMusic();
    Sound::UpdateMusic(0.1f);
    for (int pass = 1; pass <= 4; ++pass) {
        // The cursor moves on before it plays, so the entry it starts at comes last. With first =
        // 2 the four passes play entries 0, 1, 2 and 0; the fourth shows the list going round
        // again.
        EXPECT_EQ(Playing(Sound::GetMusicStream()), list[static_cast<size_t>((first + pass) % 3)]) << pass;
        FinishMusicPass();
    }
}

TEST_F(SoundMusicTest, FadesMoveTheVolumeAtTheirRateAndEndWhereTheyShould)
{
    testing_support::WriteToneWav(std::filesystem::path(gConfig.GetUserPath(5)) / "long.wav", 441000);
    Enter();
    Sound::StartMusic();
    Sound::UpdateMusic(0.1f);
    ASSERT_TRUE(Sound::IsMusicPlaying());
    beepStream* music = Sound::GetMusicStream();

    // Out over 2 s from 0.8: 0.4 per second of real time, then the music stops.
    music->SetVolume(0.8f);
    Sound::FadeOutMusic(2.0f);
    for (int frame = 0; frame < 10; ++frame)
        Sound::UpdateMusic(0.1f);
    // Ten frames of 0.1 s at 0.4 per second take 0.4 off 0.8. The tolerance allows for rounding
    // that builds up over ten steps.
    EXPECT_NEAR(music->volume, 0.4f, 1e-5f);
    // Ten more frames should reach zero; the eleventh is there in case rounding leaves a small
    // remainder.
    for (int frame = 0; frame < 11 && Sound::IsMusicOn(); ++frame)
        Sound::UpdateMusic(0.1f);
    EXPECT_FALSE(Sound::IsMusicOn());
    EXPECT_FALSE(Sound::IsMusicPlaying());
    // An exact comparison: the fade must end on 0, not near it or below it.
    EXPECT_EQ(music->volume, 0.0f);
    EXPECT_EQ(Sound::GetMusicFadeState(), 0);

    // In at once (0 s) with the music volume at 0.6: 0.6 per second, up to 0.6. A frame
    // without a time takes the real one, at most 0.1 s.
    gPlayerFile[pf::MusicVolume].Set(0.6f);
    gPlayerFile[pf::MasterVolume].Set(0.5f);
    Sound::StartMusic();
    Sound::UpdateMusic(0.1f);
    ASSERT_TRUE(Sound::IsMusicPlaying());
    // Before any fade the stream starts at music volume times master volume, 0.6 x 0.5 = 0.3.
    EXPECT_FLOAT_EQ(music->volume, 0.3f);
    Sound::FadeInMusic(0.0f);
    EXPECT_FLOAT_EQ(Sound::GetMusicFadeRate(), 0.6f);
    // Half a second is cut to 0.1 s, so the volume rises by 0.06 to 0.36 and not by 0.3.
    gVidMan.SetInputTimeStep(0.5);
    Sound::UpdateMusic(-1.0f);
    EXPECT_FLOAT_EQ(music->volume, 0.36f);
    // Below the limit the step counts in full: 0.05 s adds 0.03, giving 0.39.
    gVidMan.SetInputTimeStep(0.05);
    Sound::UpdateMusic(-1.0f);
    EXPECT_FLOAT_EQ(music->volume, 0.39f);
    // The missing 0.21 takes four frames at 0.06 each, the last one cut short. The other six must
    // leave the volume where it is.
    for (int frame = 0; frame < 10; ++frame)
        Sound::UpdateMusic(0.1f);
    EXPECT_FLOAT_EQ(music->volume, 0.6f);
    EXPECT_EQ(Sound::GetMusicFadeState(), 0);
    EXPECT_TRUE(Sound::IsMusicPlaying());
}

TEST_F(SoundMusicTest, InterfaceSoundsAndVoicesPlayTheirFilesAtTheirVolumes)
{
    gPlayerFile[pf::MasterVolume].Set(0.5f);
    // WriteSound puts WAV data under the .mp3 names as well; the test looks only at which file
    // plays and how loud, not at what it sounds like.
    for (const char* name : {"options/welcome.wav", "ambient/thunder_3.wav", "drivingschool/failed.mp3",
                             "drivingschool/silver.mp3", "drivingschool/gold.mp3"})
        WriteSound(name);
    Enter();

    Sound::PlayInterfaceSound(12, 1.0f); // beyond the table
    EXPECT_EQ(Playing(Sound::GetInterfaceStream()), "");
    Sound::PlayInterfaceSound(7, 1.0f); // thunder: x "SoundFX Volume" 0.75 x master 0.5
    EXPECT_EQ(Playing(Sound::GetInterfaceStream()), SoundName("ambient\\thunder_3.wav"));
    EXPECT_FLOAT_EQ(Sound::GetInterfaceStream()->volume, 0.375f);
    Sound::PlayInterfaceSound(0, 0.8f);
    EXPECT_EQ(Playing(Sound::GetInterfaceStream()), SoundName("options\\welcome.wav"));
    // 0.8 x 0.5: unlike the thunder, this one is not scaled by the effects volume, which would
    // give 0.3.
    EXPECT_FLOAT_EQ(Sound::GetInterfaceStream()->volume, 0.4f);

    const char* const voices[] = {"drivingschool\\failed.mp3", "drivingschool\\silver.mp3",
                                  "drivingschool\\gold.mp3"};
    for (unsigned id = 0; id < 3; ++id) {
        Sound::PlayDrivingSchoolVoice(id, 1.0f);
        EXPECT_EQ(Playing(Sound::GetDrivingSchoolStream()), SoundName(voices[id])) << id;
        EXPECT_FLOAT_EQ(Sound::GetDrivingSchoolStream()->volume, 0.5f) << id;
    }
    // Without this stop the gold voice could still be playing and be taken for the answer to id 3.
    Sound::StopDrivingSchoolVoice();
    for (unsigned id = 3; id <= 10; ++id) {
        Sound::PlayDrivingSchoolVoice(id, 1.0f);
        EXPECT_EQ(Playing(Sound::GetDrivingSchoolStream()), "") << id;
    }
}

TEST_F(SoundMusicTest, MenuMusicPlaysItsChoiceForEver)
{
    gPlayerFile[pf::MusicVolume].Set(0.8f);
    gPlayerFile[pf::MasterVolume].Set(0.5f);
    WriteMp3("GameData/Sounds/Menu/menu1.mp3");
    WriteMp3("GameData/Sounds/Menu/menu2.mp3");
    Enter();
    const struct {
        int choice;
        const char* file;
    } cases[] = {{-1, "Menu\\menu2.mp3"}, {1, "Menu\\menu2.mp3"}, {2, "Menu\\menu1.mp3"}, {3, "Menu\\menu1.mp3"}};
    for (const auto& c : cases) {
        Sound::PlayMenuMusic(c.choice);
        EXPECT_EQ(Playing(Sound::GetSharedStream()), SoundName(c.file)) << c.choice;
        EXPECT_EQ(LoopCount(Sound::GetSharedStream()), 0) << c.choice;
        // 0.8 x 0.5, the music volume times the master volume.
        EXPECT_FLOAT_EQ(Sound::GetSharedStream()->volume, 0.4f) << c.choice;
    }
    // 0 and choices above 3 draw one of the three.
    for (int choice : {0, 4}) {
        // The draw is predicted and the seed put back, so PlayMenuMusic must make it as its first
        // from this generator.
        SeedRand(5);
        const int drawn = 1 + Rand() % 3;
        SeedRand(5);
        Sound::PlayMenuMusic(choice);
        // Draws 2 and 3 share a file, just as the fixed choices do, so only a draw of 1 gives
        // menu2.
        EXPECT_EQ(Playing(Sound::GetSharedStream()), SoundName(drawn == 1 ? "Menu\\menu2.mp3" : "Menu\\menu1.mp3"));
    }
}

TEST_F(SoundMusicTest, ACornerCommentReplacesThePlayingOneAndATooLongNameIsNotPlayed)
{
    gPlayerFile[pf::RadioCommsVolume].Set(0.5f);
    // Nothing is rendered in this test, so the first comment cannot have ended by itself when the
    // second is asked for.
    WriteMp3("GameData/Locations/Testring/Comments/corner3.mp3", 1.0);
    WriteMp3("GameData/Locations/Testring/Comments/corner4.mp3", 1.0);
    // The comments are looked for in a Comments folder beside this track file, so the setting
    // decides which circuit speaks.
    gPlayerFile[pf::TrackFile].Set("GameData\\Locations\\Testring\\Testring.scn");
    Enter();
    Sound::PlayCornerComment(3);
    EXPECT_EQ(Playing(Sound::GetSharedStream()), "GameData\\Locations\\Testring\\Comments\\corner3.mp3");
    Sound::PlayCornerComment(4);
    EXPECT_EQ(Playing(Sound::GetSharedStream()), "GameData\\Locations\\Testring\\Comments\\corner4.mp3");
    EXPECT_EQ(LoopCount(Sound::GetSharedStream()), 1);
    EXPECT_FLOAT_EQ(Sound::GetSharedStream()->volume, 0.5f);

    // A track file name that does not fit the 256 characters would be cut to another
    // folder: nothing is played, and the playing comment has stopped.
    gPlayerFile[pf::TrackFile].Set(("GameData\\Locations\\" + std::string(260, 'x') + "\\T.scn").c_str());
    Sound::PlayCornerComment(3);
    EXPECT_EQ(Playing(Sound::GetSharedStream()), "");
}

TEST_F(SoundMusicTest, PitLaneAmbienceTakesItsRowsFileOrItsFallback)
{
    // The ambience follows the viewed car, so the loop below sets the pit-lane flag of slot 2 and
    // of no other.
    gDynMan.SetViewedVehicle(2);
    struct Case {
        const char* what;
        int32_t session, phase;
        bool privateTestDay, inPitLane;
        // The order does not matter to the test: where two files are given, the expected one is
        // the row's first choice and the other must lose to it.
        std::vector<const char*> files; // what the sound folder holds
        const char* played;            // empty for nothing
    };
    // The phase decides within the results session: the walkthrough takes the announcer, any other
    // phase here the podium, whose own file is left out so that the fans stand in. On a test day
    // the setting picks the private sounds even when the car is not in the pit lane.
    const Case cases[] = {
        {"private test day", kSessionOpenPractice, kPhaseGreen, true, false,
         {"Pit/pitSoundsPrivate_frog.mp3", "Pit/pitSoundsPrivate.mp3"}, "Pit\\pitSoundsPrivate_frog.mp3"},
        {"private test day, fallback", kSessionOpenPractice, kPhaseGreen, true, false, {"Pit/pitSoundsPrivate.mp3"},
         "Pit\\pitSoundsPrivate.mp3"},
        {"results walkthrough", kSessionEventResults, kPhaseWalkthrough, false, false,
         {"Ambient/announcer_1.wav", "Ambient/fans_normal_1.wav"}, "Ambient\\announcer_1.wav"},
        {"podium, fallback", kSessionEventResults, kPhaseGreen, false, false, {"Ambient/fans_normal_1.wav"},
         "Ambient\\fans_normal_1.wav"},
        {"race walkthrough", kSessionRace1, kPhaseWalkthrough, false, false, {"Ambient/announcer_1.wav"},
         "Ambient\\announcer_1.wav"},
        {"viewed car in the pit lane", kSessionRace1, kPhaseGreen, false, true, {"Pit/pitSounds.mp3"},
         "Pit\\pitSounds.mp3"},
        {"viewed car on the track", kSessionRace1, kPhaseGreen, false, false, {"Pit/pitSounds.mp3"}, ""},
        {"test day without the setting", kSessionOpenPractice, kPhaseGreen, false, true,
         {"Pit/pitSounds_frog.mp3", "Pit/pitSounds.mp3"}, "Pit\\pitSounds_frog.mp3"},
    };
    Enter();
    beepStream* shared = Sound::GetSharedStream();
    for (const Case& c : cases) {
        // Files of earlier rows would otherwise satisfy a first choice that should be missing.
        // Each row writes at least one file afterwards, and WriteMp3 drops the cached folder
        // listing, so the removal is noticed too.
        std::filesystem::remove_all(std::filesystem::path(ContentDir()) / "GameData/Sounds");
        for (const char* file : c.files)
            WriteMp3(std::string("GameData/Sounds/") + file);
        gGame.SetSessionType(c.session);
        gGame.SetRacePhase(c.phase);
        gPlayerFile[pf::PrivateTestDay].Set(c.privateTestDay ? 1 : 0);
        gDynMan.GetSlot(2).GetVehicle().SetInPitLane(c.inPitLane);
        Sound::StopSharedStream();
        Sound::PlayPitSounds();
        EXPECT_EQ(Playing(shared), c.played[0] ? SoundName(c.played) : "") << c.what;
        EXPECT_FLOAT_EQ(shared->volume, 0.375f) << c.what;
        if (c.played[0]) {
            EXPECT_EQ(LoopCount(shared), 0) << c.what;
        }
    }

    // A pit volume of 0 keeps the stream stopped.
    gPlayerFile[pf::PitVolume].Set(0.0f);
    Sound::StopSharedStream();
    Sound::PlayPitSounds();
    EXPECT_FALSE(shared->IsPlaying());
}

} // namespace
} // namespace sound_manager_test
