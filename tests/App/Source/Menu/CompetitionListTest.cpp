// The competition list page: the list filled from the registration replies, the status
// line's texts and the detail page of a chosen competition.
#include <gtest/gtest.h>

#include <string>

#include "NetCommon/Competitions.h"
#include "WidgetTestSupport.h"

using namespace tarn;

namespace {

// A gizmo that can stand on a page under a name and hold captions. Its drawing, Init and Update
// are empty, so what a test reads from it was put there by the competition code.
class Label : public Options_PassiveGizmo {
public:
    void DrawContent(int32_t&, int32_t&, int32_t&, int32_t&) override {}
    void Init() override {}
    void Update() override {}
};

// Both a gizmo that can be found by name and a detail widget that receives the chosen competition.
// It stores what it is told, and -1 in a field means that its setter was not called; registration
// is therefore an int, so that "disabled" (0) differs from "never told" (-1).
class DetailLabel : public Label, public CompetitionDetailWidget {
public:
    void SetCompetitionId(int32_t id) override { competitionId = id; }
    void SetRegistrationEnabled(bool enabled) override { registration = enabled ? 1 : 0; }
    void SetMessageNumber(int32_t id) override { messageId = id; }
    int32_t competitionId = -1;
    int32_t messageId = -1;
    int registration = -1;
};

// The competition code finds its widgets by name, so each test creates just the named widgets it
// wants found. Renaming one later makes it missing.
class CompetitionListTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        widget_test::WidgetTest::SetUp();
        // The status label is created after the base SetUp, which provides the page it is placed
        // on.
        status_ = Named(new Label(), "COMPETITION_STATUS_TEXT");
    }
    // The widgets all share one rectangle, as no test here depends on where they are.
    template <typename G>
    G* Named(G* gizmo, const char* name)
    {
        Place(gizmo, 0, 20, 0, 200);
        gizmo->SetName(name);
        return gizmo;
    }
    std::string Status() const { return status_->GetCaption1().GetText(); }

    Label* status_ = nullptr;
};

} // namespace

TEST_F(CompetitionListTest, TheListShowsThisProductsCompetitionsInUpperCase)
{
    auto* list = Named(new O_ListAdvanced(), "COMPETITIONLIST");
    list->Init();
    Named(new Label(), "BASECOMPETITIONLISTITEM");
    CompetitionManager& manager = CompetitionManager::Instance();
    // The last argument counts the replies still to come: 2, 1 and then 0. Product 0 is listed as
    // well as the program's own product id.
    manager.OnCompetition(5, 50, "Spring cup", "Sprint", "", false, 0, 0, 2);
    // The Ä is already a capital and must come through unchanged while the letters around it are
    // raised.
    manager.OnCompetition(6, 60, "night ÄRace", "Endurance", "", true, kProductId, 0, 1);
    // One reply is still missing, so the status line has not been written yet.
    EXPECT_EQ(Status(), "");
    // The last entry belongs to another product: not listed, but the list is loaded.
    manager.OnCompetition(7, 70, "Other", "Sprint", "", false, kProductId + 1, 0, 0);
    EXPECT_EQ(Status(), "COMPETITIONS LOADED");
    ASSERT_EQ(list->GetRowCount(), 2);
    // The rows are held as general list items; the cast checks that competition rows were made and
    // gives access to their ids.
    auto* first = dynamic_cast<Options_SelectOnlineCompetitionListItem*>(list->GetRow(0));
    auto* second = dynamic_cast<Options_SelectOnlineCompetitionListItem*>(list->GetRow(1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(first->GetCaption1().GetText(), "SPRING CUP");
    EXPECT_STREQ(first->GetCaption2().GetText(), "SPRINT");
    EXPECT_EQ(first->competitionId, 5);
    EXPECT_EQ(first->messageId, 50);
    EXPECT_STREQ(second->GetCaption1().GetText(), "NIGHT ÄRACE");
    EXPECT_EQ(second->registrationClosed, 1);

    // Without the list widget nothing is added, and nothing breaks.
    list->SetName("ELSEWHERE");
    manager.OnCompetition(8, 80, "Late", "Sprint", "", false, 0, 0, 0);
    EXPECT_EQ(list->GetRowCount(), 2);
}

TEST_F(CompetitionListTest, TheStatusLineNamesEveryFailureAndKeepsASteamFailure)
{
    CompetitionConnectionCallbacks& link = CompetitionManager::Instance().GetConnectionCallbacks();
    link.OnConnectFailed(ClientConnection::kFailNoResponse);
    EXPECT_EQ(Status(), "Failed: No response");
    // A reason without a text of its own falls back to the general message.
    link.OnConnectFailed(17);
    EXPECT_EQ(Status(), "Failed: Unknown Error");
    struct Case {
        int kind;
        int reason;
        const char* api;
        const char* text;
    };
    // For kind 0 the reason picks the text: none gives the general failure, 6 has its own text and
    // 99 is shown as a number. Kind 1 uses the API text instead, and kind 7 is not a known kind.
    for (const Case& c : {Case{0, -1, nullptr, "Steam failed: Authentication failed"},
                          Case{0, 6, nullptr, "Steam failed: Logged in elsewhere"},
                          Case{0, 99, nullptr, "Steam failed: Unknown steam error code 99"},
                          Case{1, -1, "no library", "Steam failed: API failure / API: no library"},
                          Case{7, -1, nullptr, "Steam failed: Unknown error"}}) {
        const uint32_t reason = static_cast<uint32_t>(c.reason);
        // The callback takes the reason by pointer, so -1 in the table becomes a null pointer,
        // meaning that no reason was given.
        link.OnAuthenticationFailed(c.kind, c.reason >= 0 ? &reason : nullptr, c.api);
        EXPECT_EQ(Status(), c.text);
    }
    // The lost link leaves the Steam failure in place; after a new login it is shown.
    link.OnConnectionLost();
    EXPECT_EQ(Status(), "Steam failed: Unknown error");
    // A new login attempt drops the remembered Steam failure, so the same lost link can now write
    // its own message.
    link.OnAuthenticating();
    EXPECT_EQ(Status(), "AUTHENTICATING");
    link.OnConnectionLost();
    EXPECT_EQ(Status(), "CONNECTION LOST");
    CompetitionManager::Instance().OnReady();
    EXPECT_EQ(Status(), "LOADING COMPETITIONS...");
}

TEST_F(CompetitionListTest, AChosenCompetitionFillsTheDetailPageOnlyWhenItIsWhole)
{
    auto* title = Named(new Label(), "COMPETITION_TOP_TEXT");
    auto* subtitle = Named(new Label(), "COMPETITION_TOP_SUBTEXT");
    auto* url = Named(new DetailLabel(), "COMPETITION_URL_BUTTON");
    auto* select = Named(new DetailLabel(), "COMPETITION_SELECT_BUTTON");
    auto* motd = Named(new DetailLabel(), "COMPETITION_MOTD");
    // With one of the five widgets renamed the page is incomplete. The widgets are all looked up
    // before any is filled, so the title stays empty and no id is passed on.
    motd->SetName("NOT_THE_MOTD");
    CompetitionManager::Instance().ShowCompetition(5, 50, "SPRING CUP", "SPRINT", true);
    EXPECT_STREQ(title->GetCaption1().GetText(), "");
    EXPECT_EQ(url->competitionId, -1);

    motd->SetName("COMPETITION_MOTD");
    // The row is not part of any list: its release needs only its own fields and captions to fill
    // the page.
    Options_SelectOnlineCompetitionListItem item;
    item.competitionId = 5;
    item.messageId = 50;
    item.registrationClosed = 1;
    item.SetCaption1Text("SPRING CUP");
    item.SetCaption2Text("SPRINT");
    item.OnReleaseHook();
    EXPECT_STREQ(title->GetCaption1().GetText(), "SPRING CUP");
    EXPECT_STREQ(subtitle->GetCaption1().GetText(), "SPRINT");
    EXPECT_EQ(url->competitionId, 5);
    EXPECT_EQ(select->competitionId, 5);
    // A closed registration reaches the select button as "not enabled", which is stored as 0 and
    // differs from the untouched -1.
    EXPECT_EQ(select->registration, 0);
    EXPECT_EQ(motd->messageId, 50);
}
