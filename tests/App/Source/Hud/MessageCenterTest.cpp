/*
 * Posts messages to the message centre and reads its list of records back, so filtering, wrapping,
 * order and removal are checked without a screen; no test here calls Update. The fixture puts the
 * box's timer on a counter, and At moves that counter before a post so that the post time of a
 * record is a known number. Records stand newest first, which is why expected lists read in the
 * reverse of the posting order. The ChatFormat tests need no fixture, as they only fill a buffer
 * passed to them. The last test enters through the game's handler for engine notices and looks for
 * the result in the same list.
 */
#include "App/Source/Hud/messagecenter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/StringUtil.h"
#include "support/ProgramState.h"
#include "support/ShownMessages.h"

using namespace tarn;
using testing_support::IsMessageShown;
using testing_support::ShownMessageCount;

namespace {

// The box's clock on a counter the test moves.
int64_t gTicks = 0;
int64_t ReadTicks() { return gTicks; }
// A million ticks a second makes one tick a microsecond, which is the factor At uses.
int64_t TickFrequency() { return 1000000; }

class MessageCenterTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The counter is a global and outlives a test, so it is set back before the timer is given
        // the functions that read it.
        gTicks = 0;
        HiResTimer& timer = MessageCenter::GetBox().timer;
        timer = HiResTimer(HiResTimer::Counter{&ReadTicks, &TickFrequency});
        timer.Init(1);
    }

    // Half a tick is added because the cast cuts off the fraction: a product that lands just under
    // a whole tick would otherwise lose one. At(2.0) gives 2000000.
    static void At(double seconds) { gTicks = static_cast<int64_t>(seconds * 1e6 + 0.5); }

    static std::vector<int32_t> ShownTypes()
    {
        std::vector<int32_t> types;
        for (const MessageRecord& shown : MessageCenter::GetMessages())
            types.push_back(shown.type);
        return types;
    }

    static std::vector<std::string> ShownTexts()
    {
        std::vector<std::string> texts;
        for (const MessageRecord& shown : MessageCenter::GetMessages())
            texts.push_back(shown.text);
        return texts;
    }
};

} // namespace

// Post refuses a message whose type is greater than the detail setting and says so by returning
// false. The comparison is signed, so type -3 passes even at detail 0.
TEST_F(MessageCenterTest, TheDetailSettingDropsLessImportantTypes)
{
    struct Case {
        int32_t detail;
        std::vector<int32_t> shown; // newest first
    };
    const Case cases[] = {
        {0, {-3, 0}},
        {2, {-3, 2, 1, 0}},
        {3, {-3, 3, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        // The list is emptied for each case, or the messages of the last setting would still stand
        // in it.
        MessageCenter::Clear();
        gPlayerFile[pf::MessageCenterDetail].Set(c.detail);
        // Type -3 is posted last and so comes first in the list. At detail 2 the post of type 3 is
        // refused, which leaves -3, 2, 1, 0.
        for (int type : {0, 1, 2, 3, -3})
            EXPECT_EQ(MessageCenter::Post("text", type, 0xFFFFFFFF, 5.0f), type <= c.detail);
        EXPECT_EQ(ShownTypes(), c.shown);
    }
}

// A line holds at most 59 characters. The blank at a break is replaced by the newline, while a
// break inside a word adds a newline and drops nothing.
TEST_F(MessageCenterTest, LongTextsAreWrappedAtTheLastBlankOfEachLine)
{
    const std::string x50(50, 'x'), y20(20, 'y');
    // Three lines of words, 130 characters in all.
    std::string words;
    // Each round adds five characters, so 26 rounds give exactly 130. The blank at the end then
    // becomes an 's', so the text ends in a letter.
    while (words.size() < 130)
        words += "word ";
    words.resize(130);
    words.back() = 's';
    struct Case {
        std::string text;
        std::string shown;
    };
    // A blank just after a full line still counts as its break: 59 letters and " e" give a line of
    // 59 and then "e". A blank at the very start is also taken when no later one is in reach, so
    // the text of 70 'f' begins with an empty line, followed by 59 and 11 letters.
    const Case cases[] = {
        {x50 + " " + y20, x50 + "\n" + y20},
        // Without a blank the word breaks after its 59th character and keeps every letter.
        {std::string(59, 'a') + "Z" + std::string(10, 'b'), std::string(59, 'a') + "\nZ" + std::string(10, 'b')},
        {std::string(130, 'g'), std::string(59, 'g') + "\n" + std::string(59, 'g') + "\n" + std::string(12, 'g')},
        {std::string(59, 'c'), std::string(59, 'c')},
        {std::string(58, 'c') + " e", std::string(58, 'c') + "\ne"},
        {std::string(59, 'c') + " e", std::string(59, 'c') + "\ne"},
        {std::string(1, ' ').append(70, 'f'), std::string(1, '\n').append(59, 'f').append(1, '\n').append(11, 'f')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MessageCenter::Clear();
        ASSERT_TRUE(MessageCenter::Post(c.text.c_str(), 3, 0xFF00FF00, 5.0f));
        EXPECT_EQ(testing_support::NewestMessageText(), c.shown);
    }

    MessageCenter::Clear();
    MessageCenter::Post(words.c_str(), 3, 0xFF00FF00, 5.0f);
    // The blanks stand at 4, 9, 14 and so on, so the breaks fall at 59 and 119 and the lines have
    // 59, 59 and 10 characters.
    const std::vector<std::string> lines = SplitString(testing_support::NewestMessageText(), "\n");
    ASSERT_EQ(lines.size(), 3u);
    std::string rejoined;
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(lines[i].size(), 59u);
        if (i + 1 < lines.size()) {
            // Broken at the last blank a line of 59 characters allows.
            EXPECT_EQ(words.find_last_of(' ', rejoined.size() + 59), rejoined.size() + lines[i].size());
            // The blank lost at the break is put back, so that the length of the rejoined text
            // stays the offset in the source where the next line starts.
            rejoined += lines[i] + " ";
        } else {
            rejoined += lines[i];
        }
    }
    EXPECT_EQ(rejoined, words);
}

// The post time comes from the box's timer at the moment of the call, so the clock is moved before
// the posts, not after them.
TEST_F(MessageCenterTest, APostIsKeptWithItsColourTimeAndTypeNewestFirst)
{
    At(1.0);
    const std::string text = std::string(50, 'x') + " " + std::string(20, 'y');
    ASSERT_TRUE(MessageCenter::Post(text.c_str(), 3, 0xFF00FF00, 5.0f));
    At(2.0);
    ASSERT_TRUE(MessageCenter::Post("second", 1, MessageCenter::kTypeColour, 12.0f));
    // Changing the colour of type 0 before the post tells a fallback to type 0 apart from the
    // default colour that type 1 gets.
    MessageCenter::GetBox().typeColour[0] = 0xFF0000FF;
    ASSERT_TRUE(MessageCenter::Post("engine", -3, MessageCenter::kTypeColour, 2.0f));

    const std::list<MessageRecord>& shown = MessageCenter::GetMessages();
    ASSERT_EQ(shown.size(), 3u);
    auto it = shown.begin();
    EXPECT_EQ(it->text, "engine");
    EXPECT_EQ(it->colour, 0xFF0000FFu) << "a type out of 1..3 takes the colour of type 0";
    ++it;
    EXPECT_EQ(it->text, "second");
    EXPECT_EQ(it->colour, 0xFFFFD307u);
    EXPECT_FLOAT_EQ(it->postTime, 2.0f);
    EXPECT_EQ(it->duration, 12.0f);
    EXPECT_EQ(it->type, 1);
    ++it;
    EXPECT_EQ(it->text, std::string(50, 'x') + "\n" + std::string(20, 'y'));
    EXPECT_EQ(it->colour, 0xFF00FF00u);
    EXPECT_FLOAT_EQ(it->postTime, 1.0f);
    EXPECT_EQ(it->duration, 5.0f);
    EXPECT_EQ(it->type, 3);

    // Nothing to show is not posted.
    EXPECT_FALSE(MessageCenter::Post("", 0, 0xFFFFFFFF, 5.0f));
    // Null is refused like an empty text. PostUnique is given both as well, and the count of three
    // below shows that nothing was added.
    EXPECT_FALSE(MessageCenter::Post(nullptr, 0, 0xFFFFFFFF, 5.0f));
    MessageCenter::PostUnique("", 0, 0xFFFFFFFF, 5.0f);
    MessageCenter::PostUnique(nullptr, 0, 0xFFFFFFFF, 5.0f);
    EXPECT_EQ(ShownMessageCount(), 3);
}

// PostUnique looks for a shown message with the same text. If it finds one, it sets the post time
// to now and leaves colour, duration and place in the list alone; otherwise it adds a new message.
TEST_F(MessageCenterTest, PostUniqueRestartsTheShownMessageWithoutTheDetailFilter)
{
    At(1.0);
    MessageCenter::PostUnique("Paused", 3, 0xFF00FF00, 5.0f);
    MessageCenter::Post("other", 3, 0xFF00FF00, 5.0f);
    // From here on Post would refuse type 3, so whatever PostUnique still does shows that it skips
    // the filter.
    gPlayerFile[pf::MessageCenterDetail].Set(0);
    At(4.0);
    MessageCenter::PostUnique("Paused", 3, 0xFFFFFFFF, 9.0f);
    ASSERT_EQ(ShownMessageCount(), 2);
    // The restarted message is still the last one, under "other": a restart does not move it to
    // the front.
    const MessageRecord& paused = MessageCenter::GetMessages().back();
    EXPECT_EQ(paused.text, "Paused");
    EXPECT_FLOAT_EQ(paused.postTime, 4.0f);
    EXPECT_EQ(paused.duration, 5.0f) << "only its time restarts";
    EXPECT_EQ(paused.colour, 0xFF00FF00u);

    // A new text is added above the detail setting too, and not wrapped.
    const std::string longText(70, 'z');
    // Post would break these 70 letters after the 59th.
    MessageCenter::PostUnique(longText.c_str(), 3, 0xFF00FF00, 5.0f);
    EXPECT_EQ(testing_support::NewestMessageText(), longText);
    // Only an exact text is the same message.
    MessageCenter::PostUnique("paused", 3, 0xFF00FF00, 5.0f);
    EXPECT_EQ(ShownMessageCount(), 4);
}

// The search runs from the newest message to the oldest and stops at the first match. A whole-text
// match minds upper and lower case, a search for a part does not.
TEST_F(MessageCenterTest, RemoveMessageTakesDownTheFirstMatchOnly)
{
    struct Case {
        const char* text;
        bool contains;
        std::vector<std::string> left; // newest first
    };
    // "track map" is part of two messages, and the newer, "Track Map: Static", goes. An empty text
    // removes nothing, although every string contains it.
    const Case cases[] = {
        {"Track Map: Off", false, {"Track Map: Static", "AI Control: On"}},
        {"track map", true, {"AI Control: On", "Track Map: Off"}},
        {"CONTROL", true, {"Track Map: Static", "Track Map: Off"}},
        {"Track Map", false, {"Track Map: Static", "AI Control: On", "Track Map: Off"}},
        {"ai control: on", false, {"Track Map: Static", "AI Control: On", "Track Map: Off"}},
        {"", true, {"Track Map: Static", "AI Control: On", "Track Map: Off"}},
        {nullptr, true, {"Track Map: Static", "AI Control: On", "Track Map: Off"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        MessageCenter::Clear();
        MessageCenter::Post("Track Map: Off", 3, 0xFF00FF00, 5.0f);
        MessageCenter::Post("AI Control: On", 3, 0xFF00FF00, 5.0f);
        MessageCenter::Post("Track Map: Static", 3, 0xFF00FF00, 5.0f);
        MessageCenter::RemoveMessage(c.text, c.contains);
        EXPECT_EQ(ShownTexts(), c.left);
    }
}

// The height is 0.035 for each row, with the greater of the message count and the lines asked for
// as the number of rows. Messages are counted here, not their wrapped lines: two messages of two
// lines each give 2 x 0.035.
TEST_F(MessageCenterTest, TheHeightCountsShownMessagesAndAtLeastTheLinesAskedFor)
{
    EXPECT_FLOAT_EQ(MessageCenter::GetHeight(4), 4 * 0.035f);
    EXPECT_FLOAT_EQ(MessageCenter::GetHeight(0), 0.0f);
    const std::string twoLines = std::string(50, 'a') + " " + std::string(20, 'b');
    MessageCenter::Post(twoLines.c_str(), 3, 0xFF00FF00, 5.0f);
    MessageCenter::Post(twoLines.c_str(), 3, 0xFF00FF00, 5.0f);
    EXPECT_FLOAT_EQ(MessageCenter::GetHeight(4), 4 * 0.035f);
    EXPECT_FLOAT_EQ(MessageCenter::GetHeight(1), 2 * 0.035f);
    for (int i = 0; i < 4; ++i)
        MessageCenter::Post("more", 3, 0xFF00FF00, 5.0f);
    EXPECT_FLOAT_EQ(MessageCenter::GetHeight(4), 6 * 0.035f);
    MessageCenter::Clear();
    EXPECT_EQ(ShownMessageCount(), 0);
}

// A message that is cut still returns true; false means that there was no text or no room at all.
// With no text the buffer becomes an empty string.
TEST(ChatFormat, TheSpeakerPrefixAndTextAreCutToTheBuffer)
{
    struct Case {
        const char* speaker;
        const char* text;
        size_t size;
        bool result;
        const char* written;
    };
    // "Ann: " and its terminator take 6 bytes, so a size of 6 leaves no room for "hi". A size of 1
    // holds just the terminator.
    const Case cases[] = {
        {"Ann", "hi", 6, true, "Ann: "},
        {"Ann", "hi", 64, true, "Ann: hi"},
        {nullptr, "hi", 64, true, ": hi"},
        {"Ann", "", 64, false, ""},
        {"Ann", nullptr, 64, false, ""},
        {"Ann", "hi", 1, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.speaker ? c.speaker : "(null)") + " " + (c.text ? c.text : "(null)"));
        char out[64];
        // The filler makes sure that an empty result was written by the call and was not there
        // before.
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(FormatChatMessage(c.speaker, c.text, out, c.size), c.result);
        EXPECT_STREQ(out, c.written);
    }
    char untouched = '#';
    EXPECT_FALSE(FormatChatMessage("Ann", "hi", &untouched, 0));
    EXPECT_EQ(untouched, '#');
}

// Unlike the whole message, the prefix returns false when it is cut, but what fits is still
// written and terminated: 8 bytes hold "Annabel" and the terminator.
TEST(ChatFormat, ThePrefixAloneSaysWhetherItFitted)
{
    char out[8];
    EXPECT_TRUE(FormatChatPrefix("Ann", out, sizeof out));
    EXPECT_STREQ(out, "Ann: ");
    EXPECT_TRUE(FormatChatPrefix(nullptr, out, sizeof out));
    EXPECT_STREQ(out, ": ");
    EXPECT_FALSE(FormatChatPrefix("Annabelle", out, sizeof out));
    EXPECT_STREQ(out, "Annabel");
    EXPECT_FALSE(FormatChatPrefix("Ann", nullptr, 8));
}

// Level -3 is the one shown, as a message of type 3 for 5 seconds. The same text again renews the
// first message and adds no second.
TEST_F(MessageCenterTest, EngineNoticesAreShownOnceAndErrorsAndWarningsNever)
{
    At(1.0);
    Game::OnEngineNotice(-1, "Device lost");
    Game::OnEngineNotice(-2, "Texture too large");
    EXPECT_EQ(ShownMessageCount(), 0);

    Game::OnEngineNotice(-3, "Low video memory...");
    At(3.0);
    Game::OnEngineNotice(-3, "Low video memory...");
    ASSERT_EQ(ShownMessageCount(), 1);
    const MessageRecord& notice = MessageCenter::GetMessages().front();
    EXPECT_EQ(notice.text, "Low video memory...");
    EXPECT_EQ(notice.type, 3);
    EXPECT_FLOAT_EQ(notice.postTime, 3.0f) << "the second notice restarts its time";
    EXPECT_EQ(notice.duration, 5.0f);
}
