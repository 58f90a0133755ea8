// The replay list: the replay files without their extension, type-ahead that adds to the
// search text only while keys come quickly, no rescan while the button is held, and the
// chosen name kept to the replay-name buffer's size on page leave.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "App/Source/Frame/config.h"
#include "App/Source/Menu/menutextbuffers.h"
#include "App/Source/Menu/replaylist.h"
#include "WidgetTestSupport.h"

namespace {
using namespace tarn;
namespace fs = std::filesystem;

// Runs the list on real files in the user's replay folder, which SetUp writes before Init and the
// page entry so that the first rows come from them. Time passes only through the frame time set on
// the screens and the calls to Update, which drive both the pause in typing and the countdown to
// the next scan.
constexpr uint16_t kKeyA = 0x1E, kKeyB = 0x30, kKeyC = 0x2E, kKeyMinus = 0x0C;

class ReplayListTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        for (const char* name : {"c1.Vcr", "abd.Vcr", "abc.Vcr", "notes.txt"})
            AddFile(name);
        list_ = Place(new Options_ReplayList(), 0, 120, 0, 200);
        list_->Init();
        list_->OnPageEnter();
    }

    void AddFile(const std::string& name)
    {
        std::ofstream(fs::path(gConfig.GetUserPath(1)) / name) << "replay";
    }

    bool Type(uint16_t code) { return list_->OnKeys(&code, 1); }

    // Frames of the list's update, each dt long.
    void Wait(float seconds)
    {
        screens_->SetFrameDelta(0.1f);
        // The small tolerance keeps rounding in the sum from adding a frame: Wait(0.2f) runs
        // exactly two.
        for (float t = 0.0f; t < seconds - 1e-4f; t += 0.1f)
            list_->Update();
    }

    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (int i = 0; i < list_->GetRowCount(); ++i)
            rows.emplace_back(list_->GetRowText(i));
        return rows;
    }

    Options_ReplayList* list_ = nullptr;
};

TEST_F(ReplayListTest, ListsTheReplaysByNameWithoutTheirExtension)
{
    EXPECT_EQ(Rows(), (std::vector<std::string>{"abc", "abd", "c1"}));
}

TEST_F(ReplayListTest, QuickKeysAddToTheSearchAndAPauseStartsItAgain)
{
    EXPECT_TRUE(Type(kKeyA));
    Wait(0.2f);
    EXPECT_TRUE(Type(kKeyB));
    EXPECT_EQ(list_->GetSearchText(), "ab");
    // Both "abc" and "abd" match, and the first of them is selected.
    EXPECT_STREQ(list_->GetSelectedText(), "abc");

    // A pause of 0.6 seconds drops the "ab", where 0.2 seconds above kept the "a".
    Wait(0.6f);
    EXPECT_TRUE(Type(kKeyC));
    EXPECT_EQ(list_->GetSearchText(), "c");
    EXPECT_STREQ(list_->GetSelectedText(), "c1");

    EXPECT_FALSE(Type(kKeyMinus));
    EXPECT_STREQ(list_->GetSelectedText(), "c1");
}

TEST_F(ReplayListTest, RescansAfterItsCountdownButNotWhileTheButtonIsHeld)
{
    // SelectRow counts from one, so this is "abd", whereas GetRowText counts from zero.
    list_->SelectRow(2, false);
    AddFile("aaa.Vcr");
    // Forty frames of 0.1 seconds outlast the countdown of about three, so only the held button
    // prevents a scan.
    for (int frame = 0; frame < 40; ++frame) {
        Frame(500, 500, 1);
        screens_->SetFrameDelta(0.1f);
        list_->Update();
    }
    ASSERT_GT(screens_->GetHeldTime(), Options_ReplayList::kHeldSeconds);
    EXPECT_EQ(list_->GetRowCount(), 3);

    Frame(500, 500, 0);
    Wait(2.9f);
    EXPECT_EQ(list_->GetRowCount(), 3);
    Wait(0.2f);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"aaa", "abc", "abd", "c1"}));
    // "aaa" has moved the rows down by one, so the selection is kept by name and not by number.
    EXPECT_STREQ(list_->GetSelectedText(), "abd");
}

TEST_F(ReplayListTest, LeavingThePageKeepsTheNameToTheBuffersSize)
{
    const std::string longName(40, 'r');
    AddFile(longName + ".Vcr");
    list_->Scan();
    list_->SelectRowByName(longName.c_str(), false);
    list_->OnPageLeave();
    // Of the 40 letters 31 are kept, followed by the terminating null.
    EXPECT_EQ(std::string(MenuTextBuffers::replayName), longName.substr(0, 31));

    // A short name after a long one must leave no rest of the old text behind.
    list_->SelectRowByName("abc", false);
    list_->OnPageLeave();
    EXPECT_STREQ(MenuTextBuffers::replayName, "abc");
}

} // namespace
