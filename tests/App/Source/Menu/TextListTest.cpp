// Styled text lists on the device: the markup, the pieces drawn side by side in their
// fonts, the menu breadcrumb of each game mode, the session breadcrumb and the input line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/textlist.h"
#include "App/Source/Profile/plrfile.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Net/netcomm.h"
#include "support/FontSheet.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"

#include "FontSheetScreensTest.h"

using namespace tarn;

namespace {

using menu_test::GlyphRun;
using menu_test::kFonts;

// The texts and styles of a list, as "text/style" pieces.
std::vector<std::string> Pieces(const Options_TextList& list)
{
    std::vector<std::string> pieces;
    // Texts and styles are read with the same index, which relies on no text being kept without
    // its style. The markup test below checks that rule.
    for (size_t i = 0; i < list.GetTexts().size(); ++i)
        pieces.push_back(list.GetTexts()[i] + "/" + std::to_string(list.GetStyles()[i]));
    return pieces;
}

using TextListTest = menu_test::FourFontScreensTest;

// The caption is split at each bar into alternating texts and style numbers. A piece that stands
// where a number belongs but is none counts as style 0, which is how "Time|Best|2" becomes
// "Time/0".
TEST_F(TextListTest, MarkupPairsTextsWithStylesAndKeepsOnlyWholePairs)
{
    // 505 letters and "|1|" make 508 characters, so a cut after 511 leaves just "Bes" of the
    // second text.
    const std::string longText(505, 'A');
    const struct {
        std::string caption;
        std::vector<std::string> pieces;
    } kCases[] = {
        {"Time|1|Best|2", {"Time/1", "Best/2"}},
        {"Time||1|Best|2", {"Time/1", "Best/2"}}, // the empty piece is lost
        {"Time|1||Best|2|", {"Time/1", "Best/2"}},
        {"Time|Best|2", {"Time/0"}},              // the pairing shifts; "2" has no style
        {"Time|1|Best", {"Time/1"}},              // a text without its style is not drawn
        {longText + "|1|Best|2", {longText + "/1"}}, // cut after 511: "Bes" has no style
        {"", {}},
    };
    // All cases share one list, so Init has to replace the pieces of the case before. The empty
    // caption at the end must leave none.
    auto* list = Show(new Options_TextList(), "PAGE");
    for (const auto& c : kCases) {
        // The trace shows at most 40 characters, which keeps the 505-letter caption out of the
        // failure message.
        SCOPED_TRACE(c.caption.substr(0, 40));
        list->SetCaption1Text(c.caption.c_str());
        list->Init();
        EXPECT_EQ(Pieces(*list), c.pieces);
        Draw(list); // never reads past the lists
    }
}

TEST_F(TextListTest, PiecesAreDrawnSideBySideInTheirFontsAndTheBoxGrowsToFit)
{
    auto* list = Show(new Options_TextList(), "PAGE");
    // The styles 1, 2 and 4 leave out 3, so the test can tell a font picked by style from one
    // picked by position.
    list->SetCaption1Text("Time|1|Best|2|Gap|4");
    list->OnPageEnter(); // the plain list reads its caption on entry
    std::vector<GlyphRun> runs = Draw(list);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].font, 1);
    // A glyph is 5 pixels wide and each of the first two texts has four, so the pieces start at
    // 200, 220 and 240.
    EXPECT_EQ(runs[0].left, 200);
    EXPECT_EQ(runs[1].font, 2);
    EXPECT_EQ(runs[1].left, 220);
    EXPECT_EQ(runs[2].font, 4);
    EXPECT_EQ(runs[2].left, 240);
    // The text is 8 high, so (20 - 8) / 2 = 6 pixels are left above it and it starts at 106.
    EXPECT_EQ(runs[0].top, 106); // centred in the 20-high box
    EXPECT_EQ(runs[1].top, 106);

    // Too narrow: the box becomes as wide as the texts and as high as the tallest,
    // centred on the old box.
    auto* narrow = Show(new Options_TextList(), "NARROW", 100, 130, 200, 210);
    narrow->SetCaption1Text("Time|1|Best|2");
    narrow->Init();
    runs = Draw(narrow);
    // Two texts of 20 pixels need 40, so the left edge stays at 200 and the right one moves from
    // 210 to 240. The old box ran from 100 to 130 with its middle at 115, and a height of 8 around
    // that gives 111 to 119.
    EXPECT_EQ(narrow->GetRight(), 240);
    EXPECT_EQ(narrow->GetTop(), 111);
    EXPECT_EQ(narrow->GetBottom(), 119);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].top, 111);
}

// The step of the current page stands alone in style 1, and the steps before and after it are
// joined into one style 2 piece each. Mode, custom championship and host decide which steps the
// line has: a multiplayer client sees only class and car, while the host also gets track and
// realism. Where no line applies, the list is empty.
TEST_F(TextListTest, MenuBreadcrumbFollowsTheModeAndThePage)
{
    const struct {
        int mode;
        bool custom, host;
        const char* page;
        std::vector<std::string> pieces;
    } kCases[] = {
        {kModeQuickRace, false, false, "QR_PAGE_SELECT_DRIVER",
         {"TRACK > CLASS > MANUFACTURER > /2", "CAR & DRIVER/1", " > REALISM SETTINGS/2"}},
        {kModePractice, false, false, "PAGE_SELECT_TRACK",
         {"TRACK/1", " > CLASS > MANUFACTURER > CAR & DRIVER > REALISM SETTINGS/2"}},
        {kModeTimeTrial, false, false, "page_select_class_tt",
         {"TRACK > /2", "CLASS /1", "> MANUFACTURER > CAR & DRIVER > REALISM SETTINGS/2"}},
        {kModeRaceWeekend, false, false, "RW_PAGE_SETTINGS_1",
         {"TRACK > CLASS > MANUFACTURER > CAR & DRIVER > /2", "REALISM SETTINGS/1"}},
        {kModeChampionship, true, false, "CHAMPIONSHIP_PAGE_RULES",
         {"RULES/1", " > CALENDAR > CLASS > MANUFACTURER > CAR & DRIVER > REALISM SETTINGS/2"}},
        {kModeChampionship, true, false, "CH_TRACKS",
         {"RULES > /2", "CALENDAR /1", "> CLASS > MANUFACTURER > CAR & DRIVER > REALISM SETTINGS/2"}},
        {kModeChampionship, false, false, "CH_PAGE_SELECT_CAR",
         {"RULES > /2", "MANUFACTURER /1", "> CAR & DRIVER > REALISM SETTINGS/2"}},
        {kModeChampionship, false, false, "CH_TRACKS", {}},
        {kModeMultiplayer, false, false, "MP_PAGE_SELECT_DRIVER", {"CLASS > /2", "CAR & DRIVER /1"}},
        {kModeMultiplayer, false, true, "MP_PAGE_SELECT_DRIVER_PYLOX",
         {"TRACK > CLASS > /2", "CAR & DRIVER /1", "> REALISM SETTINGS/2"}},
        {kModeDriverDuel, false, false, "PAGE_SELECT_DUEL", {"DUEL/1", " > MANUFACTURER > CAR & DRIVER > REALISM SETTINGS/2"}},
        {kModeArcade, false, false, "ARC_REALISM_SETTINGS", {"TRACK > MANUFACTURER > CAR & DRIVER > /2", "SETTINGS/1"}},
        {kModeReplay, false, false, "PAGE_SELECT_TRACK", {}},
        {kModeDrivingSchool, false, false, "PAGE_SELECT_TRACK", {}},
        {kModeCurrent, false, false, "PAGE_SELECT_TRACK", {}},
    };
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.page);
        gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(c.mode));
        gPlayerFile[pf::CustomChampionship].Set(c.custom);
        // The network mode is set in every case, so a host case does not leak into the next one.
        NetComm::SetMode(c.host ? kNetPlayerHost : kNetOff);
        // Each case gets a page of its own by a number in front, such as
        // "1_QR_PAGE_SELECT_DRIVER". The step is still found, so the page name is searched for a
        // known part and not compared whole. The lower-case page in the table shows that case does
        // not count.
        const std::string page = std::to_string(++n) + "_" + c.page;
        auto* list = Show(new Options_TextListMenuNavigation(), page.c_str());
        // If page entry left the caption alone, "stale/1" would show up, most clearly in the cases
        // that expect no pieces.
        list->SetCaption1Text("stale|1");
        list->OnPageEnter();
        EXPECT_EQ(Pieces(*list), c.pieces);
    }
}

TEST_F(TextListTest, SessionBreadcrumbHighlightsTheRunningSessionAndFollowsIt)
{
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeRaceWeekend));
    // All six sessions are switched off before three are switched on, so defaults in the player
    // file cannot add names to the line.
    for (auto id : {pf::RunPractice1, pf::RunPractice2, pf::RunQualify, pf::RunWarmup, pf::RunRace, pf::RunSecondRace})
        gPlayerFile.Mode(id, kModeRaceWeekend).Set(false);
    for (auto id : {pf::RunPractice1, pf::RunQualify, pf::RunRace})
        gPlayerFile.Mode(id, kModeRaceWeekend).Set(true);
    gGame.SetSessionType(kSessionQualify);
    auto* list = Show(new Options_TextListSessionNavigation(), "SESSIONS");
    list->OnPageEnter();
    EXPECT_EQ(Pieces(*list),
              (std::vector<std::string>{"PRACTICE 1 > /2", "QUALIFYING/1", " > RACE 1 > EVENT RESULTS/2"}));

    // A session not among them leaves every name in style 2; the line follows the game.
    gGame.SetSessionType(kSessionWarmup);
    // Update alone rebuilds the line here, without a new page entry, as the session can change
    // while the page is open.
    list->Update();
    EXPECT_EQ(list->GetShownSessionType(), kSessionWarmup);
    EXPECT_EQ(Pieces(*list), (std::vector<std::string>{"PRACTICE 1 > QUALIFYING > RACE 1 > EVENT RESULTS/2"}));
    gGame.SetSessionType(kSessionPractice1);
    list->Update();
    // With the first name highlighted there is no style 2 piece in front of it.
    EXPECT_EQ(Pieces(*list), (std::vector<std::string>{"PRACTICE 1/1", " > QUALIFYING > RACE 1 > EVENT RESULTS/2"}));

    // The quick race always runs both races; practice shows nothing.
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeQuickRace));
    // Switched off on purpose: page entry in quick race mode writes the flag back to true in the
    // player file, which is checked below.
    gPlayerFile.Mode(pf::RunSecondRace, kModeQuickRace).Set(false);
    gGame.SetSessionType(kSessionRace2);
    list->OnPageEnter();
    EXPECT_TRUE(gPlayerFile.Mode(pf::RunSecondRace, kModeQuickRace).Get());
    EXPECT_EQ(Pieces(*list), (std::vector<std::string>{"RACE 1 > /2", "RACE 2/1", " > EVENT RESULTS/2"}));
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModePractice));
    list->OnPageEnter();
    // The quick race pieces from the entry before must be gone, not just left undrawn.
    EXPECT_TRUE(list->GetTexts().empty());
}

TEST_F(TextListTest, InputLineLightsWhileABindingUsesItsControllerAndBlanksWhenUnplugged)
{
    plat::input::ControllerInfo info;
    std::snprintf(info.productName, sizeof(info.productName), "%s", "Pedal Box");
    HWInput::GetInputDevice(1)->SetInstance(InputDevice::kTypeGameController, info);
    ControlSet set;
    // With every control on a key, no controller is in use, so the line starts unlit in style 1
    // and disabled.
    for (PFController& binding : set.controls)
        binding.Set(kSourceKey, 30);
    // The player file holds only a pointer to the set, so the later changes to set.controls reach
    // the line at its next Update.
    gPlayerFile.controlSet = &set;

    auto* line = Show(new Options_TextValueInput(), "INPUT");
    // Caption 2 picks the device: "0" is the keyboard, and "2" is the second controller, which
    // sits at device index 1.
    line->SetCaption2("2");
    line->OnPageEnter();
    line->Update();
    EXPECT_EQ(Pieces(*line), (std::vector<std::string>{"Pedal Box/1"}));
    EXPECT_TRUE(line->IsDisabled());

    // Sources are numbered through across controllers: 0 to 64 belong to the first and 65 begins
    // the second. The two values on either side of that border catch a comparison that is off by
    // one.
    set.controls[5].Set(kSourceController, 64); // controller 1's last source
    line->Update();
    EXPECT_TRUE(line->IsDisabled());
    set.controls[5].Set(kSourceController, 65); // controller 2's first
    line->Update();
    EXPECT_EQ(Pieces(*line), (std::vector<std::string>{"Pedal Box/2"}));
    EXPECT_FALSE(line->IsDisabled());

    // Control 5 is still bound to source 65, yet the line goes blank and back to style 1, because
    // the device itself is gone.
    HWInput::GetInputDevice(1)->Release();
    line->OnPageEnter();
    EXPECT_EQ(Pieces(*line), (std::vector<std::string>{" /1"}));

    auto* keyboard = Show(new Options_TextValueInput(), "KEYS");
    keyboard->SetCaption2("0");
    keyboard->OnPageEnter();
    keyboard->Update();
    // The keyboard line is lit because the controls other than number 5 are still bound to keys.
    EXPECT_EQ(Pieces(*keyboard), (std::vector<std::string>{"Keyboard/2"}));
    EXPECT_FALSE(keyboard->IsDisabled());
}

} // namespace
