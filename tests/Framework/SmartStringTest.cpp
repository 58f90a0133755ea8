/*
 * Pins down the text and the buffer size of a growable string after each operation. A capacity
 * counts the terminating null, and -1 means that no buffer exists, a state that still reads as
 * empty text. Assigning and appending grow only when the room is too small, whereas inserting
 * enlarges the buffer for any nonempty text. Failed calls return -1 and must leave both text and
 * capacity unchanged. Later tests cover sources that lie inside the string's own buffer and a
 * derived class that shows other text than it stores.
 */
#include "Framework/SmartString.h"

#include <gtest/gtest.h>

#include <string>

using KovUtility::SmartString;

namespace {

// A string that shows something other than what it stores, as a dictionary-backed
// string does.
class ShownString : public SmartString {
public:
    using SmartString::SmartString;
    const char* CStr() const override { return "shown"; }
};

} // namespace

TEST(SmartString, WithoutBufferReadsEmptyAndClearKeepsItWithout)
{
    SmartString s;
    ASSERT_NE(s.CStr(), nullptr);
    EXPECT_STREQ(s.CStr(), "");
    EXPECT_EQ(s.GetCapacity(), -1);
    s.Clear();
    EXPECT_EQ(s.GetCapacity(), -1);

    // The cast selects the constructor that takes text; a null text leaves the string without a
    // buffer.
    SmartString fromNull(static_cast<const char*>(nullptr));
    EXPECT_EQ(fromNull.GetCapacity(), -1);

    SmartString sized(8);
    EXPECT_STREQ(sized.CStr(), "");
    EXPECT_EQ(sized.GetCapacity(), 8);
}

TEST(SmartString, AssignGrowsOnlyWhenTooSmall)
{
    struct Case {
        int startCapacity; // -1: no buffer
        const char* source;
        int capacity;
    };
    // The needed size is the length plus 1 for the null: "abc" takes 4 and the ten digits take 11.
    // Even empty text allocates 1 when there is no buffer, and a larger buffer is kept.
    const Case cases[] = {
        {-1, "", 1},
        {-1, "abc", 4},
        {100, "abc", 100},
        {4, "0123456789", 11},
        {4, "abc", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " into " + std::to_string(c.startCapacity));
        SmartString s = c.startCapacity < 0 ? SmartString() : SmartString(c.startCapacity);
        EXPECT_EQ(s.Assign(c.source), 0);
        EXPECT_STREQ(s.CStr(), c.source);
        EXPECT_EQ(s.GetCapacity(), c.capacity);
    }
}

TEST(SmartString, BufferNeverShrinksAndNullSourceChangesNothing)
{
    SmartString s("a rather long text");
    const int capacity = s.GetCapacity();
    s.Assign("ab");
    s.Clear();
    EXPECT_STREQ(s.CStr(), "");
    EXPECT_EQ(s.GetCapacity(), capacity);

    s.Assign("kept");
    EXPECT_EQ(s.Assign(nullptr), -1);
    s.Append(nullptr);
    EXPECT_STREQ(s.CStr(), "kept");
    EXPECT_EQ(s.GetCapacity(), capacity);
}

TEST(SmartString, AppendGrowsToExactSize)
{
    SmartString fresh;
    fresh.Append("abc");
    EXPECT_STREQ(fresh.CStr(), "abc");
    EXPECT_EQ(fresh.GetCapacity(), 4);

    SmartString tight(4);
    tight.Assign("abc");
    tight.Append("de");
    EXPECT_STREQ(tight.CStr(), "abcde");
    // Growth is exact: 3 characters, 2 more and the null make 6, with no spare room.
    EXPECT_EQ(tight.GetCapacity(), 6);

    SmartString roomy(100);
    roomy.Assign("abc");
    roomy.Append("de");
    EXPECT_STREQ(roomy.CStr(), "abcde");
    EXPECT_EQ(roomy.GetCapacity(), 100);
}

TEST(SmartString, InsertGrowsOnEveryNonEmptyInsert)
{
    SmartString typed;
    EXPECT_EQ(typed.Insert(0, "x", 16), 0);
    EXPECT_STREQ(typed.CStr(), "x");
    // A string without a buffer counts as needing 1 for its null, and the minimum growth of 16 is
    // added to that.
    EXPECT_EQ(typed.GetCapacity(), 17);

    // Even with room to spare the buffer grows by the minimum growth.
    SmartString roomy(100);
    roomy.Assign("abc");
    EXPECT_EQ(roomy.Insert(3, "x", 1), 0);
    EXPECT_STREQ(roomy.CStr(), "abcx");
    EXPECT_EQ(roomy.GetCapacity(), 101);

    // A long insert grows by its own length when that beats the minimum.
    SmartString middle(4);
    middle.Assign("abc");
    EXPECT_EQ(middle.Insert(1, "XYZ", 2), 0);
    EXPECT_STREQ(middle.CStr(), "aXYZbc");
    // The old capacity of 4 grows by the larger of the length 3 and the minimum 2, which gives 7.
    EXPECT_EQ(middle.GetCapacity(), 7);

    SmartString empty(4);
    empty.Assign("abc");
    EXPECT_EQ(empty.Insert(0, "", 16), 0);
    EXPECT_STREQ(empty.CStr(), "abc");
    EXPECT_EQ(empty.GetCapacity(), 4);
}

TEST(SmartString, InsertOutsideTheTextFails)
{
    SmartString s("abc");
    // Positions 0 to 3 are valid in "abc", 3 being the end of the text, so 4 is already refused.
    EXPECT_EQ(s.Insert(5, "x", 16), -1);
    EXPECT_EQ(s.Insert(4, "x", 16), -1);
    EXPECT_EQ(s.Insert(-1, "x", 16), -1);
    EXPECT_EQ(s.Insert(0, nullptr, 16), -1);
    EXPECT_STREQ(s.CStr(), "abc");
    EXPECT_EQ(s.GetCapacity(), 4);

    SmartString none;
    // Without a buffer the text has length 0, so position 1 is outside it, and the refusal must
    // not allocate.
    EXPECT_EQ(none.Insert(1, "x", 16), -1);
    EXPECT_EQ(none.GetCapacity(), -1);
}

TEST(SmartString, EraseRemovesHalfOpenRange)
{
    struct Case {
        int from, to, result;
        const char* text;
    };
    // The end is exclusive and may equal the length: 1 to 3 removes "bc" and leaves "ad", while 4
    // to 4 removes nothing. A reversed range, a negative start or an end past 4 fails.
    const Case cases[] = {
        {1, 3, 0, "ad"},   {0, 4, 0, ""},     {4, 4, 0, "abcd"}, {0, 0, 0, "abcd"},
        {3, 1, -1, "abcd"}, {-1, 2, -1, "abcd"}, {0, 5, -1, "abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        SmartString s("abcd");
        EXPECT_EQ(s.Erase(c.from, c.to), c.result);
        EXPECT_STREQ(s.CStr(), c.text);
        EXPECT_EQ(s.GetCapacity(), 5);
    }

    SmartString none;
    EXPECT_EQ(none.Erase(0, 0), 0);
    EXPECT_EQ(none.Erase(0, 1), -1);
    EXPECT_EQ(none.GetCapacity(), -1);
}

TEST(SmartString, EnsureTrailingBackslash)
{
    // Empty text stays empty, as a lone backslash would turn "no folder" into a root path.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"c:\\games\\", "c:\\games\\"},
        {"data/x", "data/x\\"},
        {"data/", "data/\\"}, // a slash is not a backslash
    };
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(before);
        SmartString s(before);
        s.EnsureTrailingBackslash();
        EXPECT_STREQ(s.CStr(), after);
    }
    SmartString none;
    none.EnsureTrailingBackslash();
    EXPECT_EQ(none.GetCapacity(), -1);
}

TEST(SmartString, EqualsAndCompareAreCaseSensitiveAndNotOrdered)
{
    SmartString b("b");
    EXPECT_TRUE(b.Equals("b"));
    EXPECT_FALSE(b.Equals("B"));
    EXPECT_FALSE(b.Equals("bb"));
    EXPECT_EQ(b.Compare("b"), 0);
    EXPECT_EQ(b.Compare("a"), 1);
    // Both a smaller and a larger text give 1, so the result tells only equal from different and
    // cannot be used for sorting.
    EXPECT_EQ(b.Compare("c"), 1);

    SmartString none;
    EXPECT_TRUE(none.Equals(""));
    EXPECT_EQ(none.Compare(""), 0);
}

TEST(SmartString, CopyTakesShownTextAssignmentTakesStoredText)
{
    ShownString shown("stored");

    // The copy constructor takes its text through the virtual CStr, unlike the two assignments
    // below, which read the source's own buffer.
    SmartString copied(static_cast<const SmartString&>(shown));
    EXPECT_STREQ(copied.CStr(), "shown");

    SmartString assigned("x");
    assigned.AssignString(shown);
    EXPECT_STREQ(assigned.CStr(), "stored");

    SmartString operatorAssigned;
    operatorAssigned = shown;
    EXPECT_STREQ(operatorAssigned.CStr(), "stored");

    // A source without a buffer assigns the empty text, which allocates.
    SmartString target("abc");
    target = SmartString();
    EXPECT_STREQ(target.CStr(), "");
    // The target's buffer of 4 already has room for the empty text, so it is kept.
    EXPECT_EQ(target.GetCapacity(), 4);

    // Copies own their buffer.
    SmartString original("text");
    SmartString copy(original);
    EXPECT_NE(copy.CStr(), original.CStr());
    original.Assign("changed");
    EXPECT_STREQ(copy.CStr(), "text");
}

TEST(SmartString, SourceInsideOwnBufferSurvivesGrowth)
{
    SmartString self("abc");
    const SmartString& alias = self;
    self = alias;
    EXPECT_STREQ(self.CStr(), "abc");

    self.Append(self.CStr()); // grows: the old buffer is the source
    EXPECT_STREQ(self.CStr(), "abcabc");

    SmartString roomy(32);
    roomy.Assign("abc");
    // The first appended character overwrites the null that ends the source, so the length has to
    // be known before copying starts; otherwise the copy would not find its end.
    roomy.Append(roomy.CStr() + 1); // no growth: source and target overlap
    EXPECT_STREQ(roomy.CStr(), "abcbc");

    SmartString inserted("abc");
    // The source is the old text as a whole, so "a", "abc" and "bc" join to "aabcbc".
    inserted.Insert(1, inserted.CStr(), 1);
    EXPECT_STREQ(inserted.CStr(), "aabcbc");

    SmartString small("abcdef");
    // The source starts two characters into the target and nothing grows, so the copy must allow
    // for overlap.
    small.Assign(small.CStr() + 2);
    EXPECT_STREQ(small.CStr(), "cdef");
}

TEST(SmartString, AssigningACTextSetsItAndANullTextLeavesTheStringAsItWas)
{
    SmartString s;
    SmartString& same = (s = "setup_monza.svm");
    EXPECT_EQ(&same, &s);
    EXPECT_STREQ(s.CStr(), "setup_monza.svm");

    // A typed variable makes the assignment below take the overload for text, which ignores null
    // and still returns the string itself.
    const char* none = nullptr;
    SmartString& still = (s = none);
    EXPECT_EQ(&still, &s);
    EXPECT_STREQ(s.CStr(), "setup_monza.svm");
}
