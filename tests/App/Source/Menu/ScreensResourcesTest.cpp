// The screens' resources: where they find their surface files, the surface records with
// their textures, and the interface sounds on the sound system's null back end.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Menu/menuskin.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Sound/beepMiles.h"
#include "Engine/cubeEngine.h"
#include "Platform/Audio/Audio.h"
#include "support/AudioFiles.h"
#include "support/MenuScreens.h"
#include "support/Pictures.h"
#include "support/RecordingDevice.h"
#include "support/TestFiles.h"
#include "support/TestFolder.h"
#include "Framework/Vfs.h"

namespace {

using tarn::MenuSkin;
using tarn::MenuSurface;
using tarn::Options_Screens;
using testing_support::RecordingDevice;

// Relative surface names resolve against the working folder, so each test works in a
// fresh one of its own. The file layer lists a folder once and trusts that listing for
// good (game content does not change), so each test starts with its listings dropped.
class SurfaceSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MenuSkin::Reset();
        saved_ = std::filesystem::current_path();
        folder_ = testing_support::FreshTestFolder();
        std::filesystem::current_path(folder_);
        VfsReset();
    }
    void TearDown() override
    {
        std::filesystem::current_path(saved_);
        VfsReset();
        std::filesystem::remove_all(folder_);
        MenuSkin::Reset();
    }
    void Touch(const std::string& relative)
    {
        const std::filesystem::path path = folder_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }
    static void UseSkinFolder(const char* folder)
    {
        tarn::MenuSkinRecord skin;
        skin.textureFolder = folder;
        MenuSkin::MakeCurrent(skin);
    }
    std::filesystem::path saved_;
    std::filesystem::path folder_;
};

TEST_F(SurfaceSearchTest, TheFoldersAreTheWorkingFolderTheSkinsAndTheMenusOwn)
{
    EXPECT_EQ(Options_Screens::GetTextureFolders(), (std::vector<std::string>{"", "UIData\\Menu\\Textures\\"}));
    UseSkinFolder("skins\\a\\");
    EXPECT_EQ(Options_Screens::GetTextureFolders(),
              (std::vector<std::string>{"", "skins\\a\\", "UIData\\Menu\\Textures\\"}));
}

TEST_F(SurfaceSearchTest, EachFolderIsTriedWithThePrefixFirstAndTheFirstFileWins)
{
    // One name per case, all files in place before the first lookup.
    for (const char* name : {"a", "b", "c", "d", "e"})
        Touch(std::string("UIData/Menu/Textures/") + name + ".tga");
    for (const char* name : {"a", "b", "c", "d"})
        Touch(std::string("skins/a/") + name + ".tga");
    for (const char* name : {"a", "b", "c"})
        Touch(std::string("skins/a/pylox_") + name + ".tga");
    for (const char* name : {"a", "b"})
        Touch(std::string(name) + ".tga");
    Touch("pylox_a.tga");
    UseSkinFolder("skins\\a\\");

    EXPECT_EQ(Options_Screens::FindSurfacePath("a.tga"), "pylox_a.tga");
    EXPECT_EQ(Options_Screens::FindSurfacePath("b.tga"), "b.tga");
    EXPECT_EQ(Options_Screens::FindSurfacePath("c.tga"), "skins\\a\\pylox_c.tga");
    EXPECT_EQ(Options_Screens::FindSurfacePath("d.tga"), "skins\\a\\d.tga");
    EXPECT_EQ(Options_Screens::FindSurfacePath("e.tga"), "UIData\\Menu\\Textures\\e.tga");
    EXPECT_EQ(Options_Screens::FindSurfacePath("f.tga"), "");
    EXPECT_EQ(Options_Screens::FindSurfacePath(""), "");
    EXPECT_EQ(Options_Screens::FindSurfacePath(nullptr), "");

    // A name with a folder is taken as given, never searched and never prefixed.
    EXPECT_EQ(Options_Screens::FindSurfacePath("skins/a/d.tga"), "skins/a/d.tga");
    EXPECT_EQ(Options_Screens::FindSurfacePath("skins\\a\\e.tga"), "");

    // Without the skin its folder drops out of the search.
    MenuSkin::Reset();
    EXPECT_EQ(Options_Screens::FindSurfacePath("d.tga"), "UIData\\Menu\\Textures\\d.tga");
}

// Screens on the engine's recording device, working in the test's own folder.
class ScreensSurfaceTest : public SurfaceSearchTest {
protected:
    void SetUp() override
    {
        SurfaceSearchTest::SetUp();
        tarn::cubeEngine::Reset();
        tarn::gVidMan.Reset();
        device_ = RecordingDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        tarn::test::SetMenuScreen(10.0f);
        screens_ = new tarn::test::TestScreens();
    }
    void TearDown() override
    {
        Options_Screens::Destroy();
        tarn::cubeEngine::Reset();
        tarn::gVidMan.Reset();
        SurfaceSearchTest::TearDown();
    }
    // A picture file the device reports at that size.
    void WritePicture(const std::string& relative, int width, int height)
    {
        const std::filesystem::path path = folder_ / relative;
        device_->ScriptImageFor(path.filename().string(), width, height, 8, 1, false);
        testing_support::Picture picture;
        picture.width = width;
        picture.height = height;
        picture.bgr.assign(static_cast<size_t>(width) * height * 3, 0x40);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << testing_support::EncodePicture(picture);
        // The screens looked for their own pictures when they were made: the file system
        // is read again so that it sees the new file.
        VfsReset();
    }
    // Runs input steps until the screens' clock has gone on by that many seconds.
    void Wait(int steps)
    {
        for (int i = 0; i < steps; ++i)
            screens_->ProcessFrameInput();
    }

    RecordingDevice* device_ = nullptr;
    tarn::test::TestScreens* screens_ = nullptr;
};

TEST_F(ScreensSurfaceTest, ASurfaceIsLoadedOnceUnderItsFoundPath)
{
    WritePicture("UIData/Menu/Textures/back.bmp", 96, 40);
    MenuSurface* surface = screens_->LoadSurface("back.bmp", true, true, false);
    ASSERT_NE(surface, nullptr);
    EXPECT_STREQ(surface->name.CStr(), "UIData\\Menu\\Textures\\back.bmp");
    EXPECT_NE(surface->texture, nullptr);
    EXPECT_EQ(surface->width, 96);
    // Loaded again under any case, it is the same record.
    EXPECT_EQ(screens_->LoadSurface("BACK.BMP", true, true, false), surface);
    EXPECT_EQ(screens_->FindSurface("uidata\\menu\\textures\\BACK.bmp"), surface);
    EXPECT_EQ(screens_->GetSurfaces().Count(), 1);
    // No file: nothing, and nothing reported.
    EXPECT_EQ(screens_->LoadSurface("none.bmp", true, true, false), nullptr);
    EXPECT_EQ(screens_->GetSurfaces().Count(), 1);

    // Releasing the texture keeps the record, which makes the texture again on use.
    EXPECT_TRUE(screens_->ReleaseSurfaceTexture(surface->name.CStr()));
    EXPECT_EQ(surface->texture, nullptr);
    EXPECT_FALSE(screens_->ReleaseSurfaceTexture("none.bmp"));
    EXPECT_NE(surface->GetTexture(0.0), nullptr);
    EXPECT_TRUE(screens_->UnloadSurface(surface->name.CStr()));
    EXPECT_EQ(screens_->GetSurfaces().Count(), 0);
    EXPECT_FALSE(screens_->UnloadSurface("UIData\\Menu\\Textures\\back.bmp"));
}

// A picture drawn every frame keeps the file its name was found at: the folders are searched
// again for a new name or once its surface is unloaded, never for a name drawn before.
TEST_F(ScreensSurfaceTest, APictureSearchesTheFoldersOnlyForANewNameOrAnUnloadedSurface)
{
    WritePicture("UIData/Menu/Textures/back.bmp", 96, 40);
    WritePicture("skin/other.bmp", 32, 16);
    tarn::ScreensPicture picture;
    ASSERT_TRUE(screens_->DrawPicture(picture, "back.bmp", 10.0f, 20.0f));
    EXPECT_EQ(picture.path, "UIData\\Menu\\Textures\\back.bmp");

    // With its file gone, the surface already loaded is drawn without a new search.
    std::filesystem::remove(folder_ / "UIData/Menu/Textures/back.bmp");
    VfsReset();
    EXPECT_TRUE(screens_->DrawPicture(picture, "back.bmp", 10.0f, 20.0f));
    // Unloaded, it is looked for again, and the file is gone.
    ASSERT_TRUE(screens_->UnloadSurface(picture.path.c_str()));
    EXPECT_FALSE(screens_->DrawPicture(picture, "back.bmp", 10.0f, 20.0f));

    // A new name is searched for, here in a skin's folder, and its surface is the one drawn.
    UseSkinFolder("skin\\");
    ASSERT_TRUE(screens_->DrawPicture(picture, "other.bmp", 10.0f, 20.0f));
    EXPECT_EQ(picture.path, "skin\\other.bmp");
    ASSERT_NE(picture.quad, nullptr);
    EXPECT_STREQ(picture.quad->name.CStr(), "skin\\other.bmp");
    EXPECT_EQ(screens_->FindSurface("skin\\other.bmp")->width, 32);
}

TEST_F(ScreensSurfaceTest, AnUnloadableSurfaceUnusedFor30SecondsLosesOnlyItsTexture)
{
    WritePicture("idle.bmp", 32, 32);
    WritePicture("kept.bmp", 32, 32);
    MenuSurface* idle = screens_->LoadSurface("idle.bmp", true, true, true);
    MenuSurface* kept = screens_->LoadSurface("kept.bmp", true, true, false);
    ASSERT_NE(idle, nullptr);
    ASSERT_NE(kept, nullptr);
    Wait(3); // 30 s: not yet over
    screens_->ReleaseIdleSurfaces();
    EXPECT_NE(idle->texture, nullptr);
    Wait(1);
    screens_->ReleaseIdleSurfaces();
    EXPECT_EQ(idle->texture, nullptr);
    EXPECT_NE(kept->texture, nullptr);
    EXPECT_EQ(screens_->FindSurface("idle.bmp"), idle);
    // Used again, it comes back and counts as used now.
    EXPECT_NE(idle->GetTexture(screens_->GetSurfaces().GetClock()), nullptr);
    screens_->ReleaseIdleSurfaces();
    EXPECT_NE(idle->texture, nullptr);
}

TEST_F(ScreensSurfaceTest, AFileThatDoesNotLoadIsKeptUnlessItMustLoad)
{
    Touch("broken.bmp");
    MenuSurface* kept = screens_->LoadSurface("broken.bmp", false, true, false);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->texture, nullptr);
    screens_->UnloadSurface("broken.bmp");
    EXPECT_EXIT(screens_->LoadSurface("broken.bmp", true, true, false), testing::ExitedWithCode(1),
                "Options Error: Unable to load surface \"broken.bmp\"");
}

TEST_F(ScreensSurfaceTest, ABlankSurfaceIsMadeOnceAndALoadedOneIsGivenBack)
{
    MenuSurface* blank = screens_->CreateBlankSurface("B_256_128", 256, 128);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(screens_->CreateBlankSurface("b_256_128", 64, 64), blank);
    EXPECT_EQ(screens_->CreateBlankSurface("", 64, 64), nullptr);
    EXPECT_EQ(screens_->CreateBlankSurface(nullptr, 64, 64), nullptr);
    EXPECT_EQ(screens_->GetSurfaces().Count(), 1);
}

std::string ToText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Interface sounds on the null audio back end.
class InterfaceSoundTest : public SurfaceSearchTest {
protected:
    void SetUp() override
    {
        SurfaceSearchTest::SetUp();
        plat::ResetAudioSystem();
        plat::SelectAudioBackend(plat::AudioBackend::Null);
        Miles::ResetInstance();
        ASSERT_EQ(Miles::Instance()->Init(nullptr), 0);
        Miles::Instance()->SetMasterVolume(1.0f);
        tarn::gPlayerFile[tarn::pf::MenuMouseSounds].Set(true);
        tarn::gPlayerFile[tarn::pf::SoundFXVolume].Set(0.5f);
        tarn::test::SetMenuScreen(0.1f);
        screens_ = new tarn::test::TestScreens();
        for (const char* name : {"click.wav", "release.wav"})
            testing_support::WriteWholeFile(folder_ / name, ToText(audio_test::ConstantWav(1000, 4410)));
    }
    void TearDown() override
    {
        // The sounds leave the sound system's list, so the screens go first.
        Options_Screens::Destroy();
        Miles::ResetInstance();
        plat::ResetAudioSystem();
        tarn::gPlayerFile[tarn::pf::MenuMouseSounds].Set(true);
        tarn::gPlayerFile[tarn::pf::SoundFXVolume].Set(0.75f);
        SurfaceSearchTest::TearDown();
    }
    using Miles = beepSoundSystem::beepObjectMiles;
    using Sound = beepSoundSystem::beepSoundMiles;
    Sound* Load(const char* name) { return static_cast<Sound*>(screens_->LoadSound(name)); }
    static bool Playing(const Sound* sound) { return sound->GetChannel() != nullptr; }

    tarn::test::TestScreens* screens_ = nullptr;
};

TEST_F(InterfaceSoundTest, ASoundIsKeptOnceAndOnlyWhenItsFileLoads)
{
    Sound* click = Load("click.wav");
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(Load("CLICK.WAV"), click);
    EXPECT_EQ(screens_->FindSound("Click.wav"), click);
    EXPECT_EQ(Load("missing.wav"), nullptr);
    EXPECT_EQ(Load(""), nullptr);
    EXPECT_EQ(screens_->GetLoadedSoundCount(), 1);
    EXPECT_FALSE(screens_->PlayInterfaceSound("missing.wav"));
}

TEST_F(InterfaceSoundTest, GizmoSoundsFollowTheMouseSoundsSettingAndAClickStopsTheOthers)
{
    Sound* click = Load("click.wav");
    Sound* release = Load("release.wav");
    ASSERT_NE(click, nullptr);
    ASSERT_NE(release, nullptr);

    screens_->PlayGizmoSound("release.wav", false);
    EXPECT_TRUE(Playing(release));
    EXPECT_FLOAT_EQ(release->effectiveVolume, 0.5f);
    // Another sound plays along; a click stops every interface sound before it plays.
    screens_->PlayGizmoSound("click.wav", false);
    EXPECT_TRUE(Playing(release));
    screens_->PlayGizmoSound("click.wav", true);
    EXPECT_FALSE(Playing(release));
    EXPECT_TRUE(Playing(click));

    screens_->StopAllSounds();
    EXPECT_FALSE(Playing(click));
    tarn::gPlayerFile[tarn::pf::MenuMouseSounds].Set(false);
    screens_->PlayGizmoSound("click.wav", true);
    screens_->PlayGizmoSound("release.wav", false);
    EXPECT_FALSE(Playing(click));
    EXPECT_FALSE(Playing(release));
    // A name not kept plays nothing and stops nothing.
    tarn::gPlayerFile[tarn::pf::MenuMouseSounds].Set(true);
    screens_->PlayGizmoSound("release.wav", false);
    screens_->PlayGizmoSound("missing.wav", true);
    EXPECT_TRUE(Playing(release));
}

} // namespace
