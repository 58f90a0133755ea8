// The value texts: the game mode's name, the two-line page header, the time-attack header
// with its difficulty, the driver-duel record and win message, and the version line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "App/Source/Frame/util.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/textvalues.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Net/netcomm.h"
#include "support/FontSheet.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"

using namespace tarn;

namespace {

// Every glyph of the test sheets is 5 units wide; a line is 8 high.
const char* const kFonts[] = {"UIData\\Fonts\\F1.tga", "UIData\\Fonts\\F2.tga", "UIData\\Fonts\\F3.tga",
                              "UIData\\Fonts\\F4.tga"};

// A run of glyphs as drawn: its font (1 to 4), the left of its first glyph and its top.
struct GlyphRun {
    int font;
    int left, top;
};

class TextValuesTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        device_ = testing_support::RecordingDisplayDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(cubeEngine::SetVideoMode(0, 1024, 768, 8, kModeWindowed, 0, 0), 0);
        tarn::test::SetMenuScreen(0.1f);
        testing_support::FontSheetLayout layout;
        layout.height = 100;
        layout.glyphWidth = [](int) { return 5; };
        for (const char* name : {"F1", "F2", "F3", "F4"})
            WriteContentFile(std::string("UIData/Fonts/") + name + ".tga", testing_support::FontSheetTga(layout));
        VfsReset();
        SetPlatformFileSystemActive(1);
        screens_ = new tarn::test::TestScreens();
        for (const char* font : kFonts)
            ASSERT_NE(screens_->AddFont(font), nullptr);
        layer_ = tarn::test::AddLayer(*screens_, "MAIN");
        set_.SetFont1(kFonts[0]);
        set_.SetFont2(kFonts[1]);
        set_.SetFont3(kFonts[2]);
        set_.SetFont4(kFonts[3]);
    }
    void TearDown() override
    {
        gPlayerFile.controlSet = nullptr;
        NetComm::SetMode(kNetOff);
        Options_Screens::Destroy();
        ProgramTest::TearDown();
        cubeFontVertices::Reset();
    }

    // The list on a new page of that name, shown.
    template <typename List>
    List* Show(List* list, const char* pageName, int top = 100, int bottom = 120, int left = 200, int right = 600)
    {
        Options_Page* page = tarn::test::AddPage(*screens_, layer_, pageName);
        list->SetRect(top, bottom, left, right);
        list->SetAttributeSet(&set_);
        screens_->AddGizmoToPage(list, page);
        screens_->GoToPage(pageName, false);
        return list;
    }
    std::vector<GlyphRun> Draw(Options_BaseGizmo* list)
    {
        device_->ClearCalls();
        int32_t t = 0, b = 0, l = 0, r = 0;
        list->DrawContent(t, b, l, r);
        std::vector<GlyphRun> runs;
        int lastX = -100;
        for (const testing_support::DeviceCall& copy : device_->CallsOf("CopyRect")) {
            int font = 0;
            for (int n = 0; n < 4; ++n)
                if (copy.pointers.at(1) == screens_->FindFont(kFonts[n])->font->image)
                    font = n + 1;
            const int x = copy.ints[0], y = copy.ints[1];
            if (runs.empty() || runs.back().font != font || x - lastX > 6)
                runs.push_back({font, x, y});
            lastX = x;
        }
        return runs;
    }

    testing_support::RecordingDisplayDevice* device_ = nullptr;
    tarn::test::TestScreens* screens_ = nullptr;
    Options_Layer* layer_ = nullptr;
    Options_GizmoBaseAttributes set_;
};

TEST_F(TextValuesTest, GameModeNamesFollowTheModeAtPageEntry)
{
    const struct {
        int mode;
        bool internet;
        const char* caption;
    } kCases[] = {
        {kModeCurrent, false, "MENU TEXT"}, // left as the menu file gave it
        {kModePractice, false, "PRACTICE"},
        {kModeQuickRace, false, "QUICKRACE"},
        {kModeRaceWeekend, false, "RACE EVENT"},
        {kModeChampionship, false, "CHAMPIONSHIP"},
        {kModeMultiplayer, false, "LAN GAME"},
        {kModeMultiplayer, true, "INTERNET GAME"},
        {kModeReplay, false, "REPLAY"},
        {kModeTimeTrial, false, "TIME ATTACK"},
        {kModeDriverDuel, false, "DRIVER DUEL"},
        {kModeDrivingSchool, false, "DRIVING SCHOOL"},
        {kModeArcade, false, "VELTO\x99 EXTREME"},
    };
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.caption);
        gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(c.mode));
        NetComm::EditLobbyFlags().sessionActive = c.internet;
        auto* text = Show(new Options_TextValueGameMode(), ("MODE" + std::to_string(++n)).c_str());
        EXPECT_EQ(text->GetCachedMode(), 3); // until the page is entered
        text->SetCaption1Text("MENU TEXT");
        text->OnPageEnter();
        EXPECT_EQ(text->GetCachedMode(), c.mode);
        EXPECT_STREQ(text->GetCaption1().GetText(), c.caption);
        // The mode of the moment of entry: a later change shows at the next entry.
        NetComm::EditLobbyFlags().sessionActive = !c.internet;
        EXPECT_STREQ(text->GetCaption1().GetText(), c.caption);
    }
    NetComm::EditLobbyFlags().sessionActive = false;
}

TEST_F(TextValuesTest, TimeAttackHeaderNamesTheDifficultyAfterCaptionTwo)
{
    const struct {
        int difficulty;
        const char* caption;
    } kCases[] = {{0, "Monza (NOVICE)"}, {1, "Monza (SEMI-PRO)"}, {2, "Monza (PRO)"}, {3, "Monza (CUSTOM)"}};
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeTimeTrial));
    auto* header = Show(new Options_TimeAttackOnlineHeader(), "ATTACK");
    header->SetCaption2("Monza");
    for (const auto& c : kCases) {
        gPlayerFile.Mode(pf::DifficultyType, kModeTimeTrial).Set(static_cast<DifficultyMode>(c.difficulty));
        header->OnPageEnter();
        EXPECT_STREQ(header->GetCaption1().GetText(), c.caption);
    }
}

TEST_F(TextValuesTest, HeaderDrawsItsSecondLineBelowTheFirstFromFrameZero)
{
    MenuSurface surface; // the set's frames only point to it
    surface.name = "HEAD";
    surface.width = 10;
    surface.height = 10;
    GizmoFrame* frame = set_.AddFrame(0, 0, 0, 0, &surface, true, nullptr);
    frame->left = 12;
    frame->top = 4;
    auto* header = Show(new Options_Header(), "HEADER");
    header->SetCaption1Text("Title");
    header->SetCaption2("Sub");
    const std::vector<GlyphRun> runs = Draw(header);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].font, 1);
    EXPECT_EQ(runs[0].left, 200 + 12);
    EXPECT_EQ(runs[0].top, 100 + 4);
    EXPECT_EQ(runs[1].font, 2);
    EXPECT_EQ(runs[1].left, 200 + 12);
    EXPECT_EQ(runs[1].top, 100 + 4 + 7); // 0.9 x 8, truncated
}

class DuelTextTest : public TextValuesTest {
protected:
    // The track "Ring" current, with a duel record when asked for.
    void UseRing(bool withRecord)
    {
    WriteContentFile("GameData/Locations/Ring/Ring.TRK", "SceneFile=Ring.scn\n");
    WriteContentFile("GameData/DriverDuel/Records.gdb",
                     withRecord ? "Ring\n{\nTRACK=\"Ring Circuit\"\nTRACKLENGTH=(4200.7)\nDRIVER=\"Rival\"\n"
                                  "TIME=(90.5)\nCAR=\"Vortex\"\nOCCATION=\"Spring cup\"\n}\n"
                                : "Other\n{\nDRIVER=\"Nobody\"\nTIME=(50.0)\n}\n");
    VfsReset();
    SetPlatformFileSystemActive(1);
    ASSERT_EQ(RaceSetup::LoadTrackList(), 1);
    RaceSetup::SetTrackRaceId(0, "Ring");
    RaceSetup::SetCurrentTrackIndex(0);
    GhostManager::LoadDriverDuelRecords();
    }
};

TEST_F(DuelTextTest, DuelRecordShowsSixLabelsWithTheirValuesBelow)
{
    UseRing(true);
    auto* info = Show(new Options_DriverDuelInfo(), "DUEL");
    info->OnPageEnter();
    char lapTime[64] = {};
    FormatLapTime(lapTime, sizeof lapTime, 90.5);
    const std::vector<std::string> labels = {"TRACK",           "TRACK LENGTH",      "RECORD HOLDER",
                                             "RECORD LAP TIME", "RECORD SET DURING", "CAR USED"};
    const std::vector<std::string> values = {"Ring Circuit", "4200 METERS", "Rival", lapTime, "Spring cup", "Vortex"};
    for (int row = 0; row < Options_DriverDuelInfo::kRows; ++row) {
        EXPECT_EQ(info->GetLabel(row), labels[row]);
        EXPECT_EQ(info->GetValue(row), values[row]);
    }
    const std::vector<GlyphRun> runs = Draw(info);
    ASSERT_EQ(runs.size(), 12u);
    for (int row = 0; row < Options_DriverDuelInfo::kRows; ++row) {
        EXPECT_EQ(runs[2 * row].font, 1);
        EXPECT_EQ(runs[2 * row].top, 100 + 50 * row);
        EXPECT_EQ(runs[2 * row].left, 200);
        EXPECT_EQ(runs[2 * row + 1].font, 2);
        EXPECT_EQ(runs[2 * row + 1].top, 100 + 24 + 50 * row);
    }

    // Without a record for the track the labels stay and the values are empty.
    UseRing(false);
    info->OnPageEnter();
    EXPECT_STREQ(info->GetLabel(2), "RECORD HOLDER");
    for (int row = 0; row < Options_DriverDuelInfo::kRows; ++row)
        EXPECT_EQ(info->GetValue(row), "");
}

TEST_F(DuelTextTest, WinMessageNamesTheBeatenHolderAndTheLevel)
{
    UseRing(true);
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeDriverDuel));
    gPlayerFile[pf::TrackDescription].Set("Ring");
    auto* message = Show(new Options_DriverDuelWinMessage(), "WON");
    const struct {
        int difficulty;
        const char* line;
    } kCases[] = {{0, "YOU HAVE BEATEN Rival ON NOVICE LEVEL"}, {2, "YOU HAVE BEATEN Rival ON SIMULATION LEVEL"}};
    for (const auto& c : kCases) {
        gPlayerFile.Mode(pf::DifficultyType, kModeDriverDuel).Set(static_cast<DifficultyMode>(c.difficulty));
        message->OnPageEnter();
        EXPECT_EQ(message->GetLine(), c.line);
    }
    EXPECT_STREQ(message->GetCaption1().GetText(), "CONGRATULATIONS");

    // Caption 1 centred on the left edge, the line centred below it.
    const std::vector<GlyphRun> runs = Draw(message);
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[0].font, 1);
    EXPECT_EQ(runs[0].left, 162); // 200 - 75 / 2
    EXPECT_EQ(runs[0].top, 100);
    EXPECT_EQ(runs.back().font, 2);
    EXPECT_EQ(runs.back().top, 108);

    gPlayerFile[pf::TrackDescription].Set("Elsewhere");
    message->OnPageEnter();
    EXPECT_EQ(message->GetLine(), "YOU HAVE BEATEN  ON SIMULATION LEVEL");
}

TEST_F(TextValuesTest, AWideVersionLineScrollsAfterAPauseAndComesBackFromTheRight)
{
    // The first version line of the run measures: 250 glyphs are 1250 wide.
    auto* line = new Options_TextValueAppVersion();
    line->SetCaption1Text(std::string(250, 'V').c_str());
    Show(line, "MAIN", 740, 760, 100, 150);
    line->OnPageEnter();
    ASSERT_TRUE(line->IsScrolling());
    // A second one that does not fit either never measures, so never moves.
    auto* other = new Options_TextValueAppVersion();
    other->SetCaption1Text(std::string(250, 'V').c_str());
    Show(other, "OTHER", 740, 760, 300, 350);
    other->OnPageEnter();
    EXPECT_FALSE(other->IsScrolling());
    EXPECT_EQ(other->GetLeft(), 300);
    screens_->GoToPage("MAIN", false);
    screens_->ProcessFrameInput(); // the page entry
    line->OnPageEnter();

    auto frame = [&] {
        screens_->ProcessFrameInput(); // 0.1 s
        line->Update();
        other->Update();
    };
    // 4 s of pause (the last tenth may leave a rounding residue of the clock).
    int paused = 0;
    while (paused < 50 && line->GetLeft() == 100) {
        frame();
        ++paused;
    }
    EXPECT_GE(paused - 1, 40);
    EXPECT_LE(paused - 1, 41);
    // Then 10 pixels per second more each frame up to 50: offsets 1, 3, 6, 10, 15, 20.
    EXPECT_EQ(line->GetLeft(), 99);
    const int expected[] = {97, 94, 90, 85, 80};
    for (int left : expected) {
        frame();
        EXPECT_EQ(line->GetLeft(), left);
    }
    int smallest = line->GetLeft(), rightAfterWrap = 0;
    for (int i = 0; i < 40 && rightAfterWrap == 0; ++i) {
        frame();
        if (line->GetLeft() > 1000)
            rightAfterWrap = line->GetLeft();
        else
            smallest = std::min(smallest, line->GetLeft());
    }
    EXPECT_LT(smallest, -50);         // the right edge passed 0
    EXPECT_EQ(rightAfterWrap, 100 + 1018); // offset -1024, one 5-pixel step on, rounded
    EXPECT_EQ(other->GetLeft(), 300);

    // Page entry starts over from the menu file's place.
    line->OnPageEnter();
    EXPECT_EQ(line->GetLeft(), 100);
}

} // namespace
