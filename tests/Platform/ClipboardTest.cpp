// The clipboard's text in the program's character set, over the headless back end.
#include <gtest/gtest.h>

#include <string>

#include "Platform/Window/Window.h"

namespace {

class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes first so that the headless back end is selected from a clean state,
        // whatever an earlier test left behind.
        plat::ResetWindowSystem();
        ASSERT_TRUE(plat::SelectWindowBackend(plat::WindowBackend::Headless));
    }
    void TearDown() override { plat::ResetWindowSystem(); }
};

TEST(Utf8ToCp1252, KeepsWhatTheCodePageHoldsAndDropsTheRest)
{
    // The expected strings are single bytes of the code page: the two UTF-8 bytes C3 A9 become the
    // one byte E9, and the three bytes E2 82 AC become 80.
    struct Case {
        const char* what;
        std::string utf8;
        std::string expected;
    } cases[] = {
        {"plain text", "Player 1", "Player 1"},
        {"Latin-1 letters", "h\xC3\xA9llo", "h\xE9llo"},
        {"the code page's own high bytes", "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xC5\xA0",
         "\x80 \x93q\x94 \x8A"},
        {"a character outside the code page", "a\xE2\x9C\x93" "b\xF0\x9F\x98\x80" "c", "abc"},
        {"a lone continuation byte and a cut sequence", "a\x80" "b\xC3", "ab"},
        {"an over-long form of a letter", "\xC1\x81x", "x"},
        {"a lead byte followed by no continuation", "\xE2(z", "(z"},
        {"an embedded zero", std::string("a\0b", 3), "ab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::Utf8ToCp1252(c.utf8), c.expected) << c.what;
}

TEST_F(ClipboardTest, GivesTheTextInTheCodePageOrNothing)
{
    // Starting from "stale" shows that a failed read empties the string instead of leaving it
    // alone.
    std::string text = "stale";
    EXPECT_FALSE(plat::GetClipboardText(&text));
    EXPECT_EQ(text, "");

    plat::SetHeadlessClipboardText("h\xC3\xA9llo \xE2\x9C\x93");
    ASSERT_TRUE(plat::GetClipboardText(&text));
    // Only the check mark is dropped; the blank before it stays.
    EXPECT_EQ(text, "h\xE9llo ");

    // An empty text counts as text and succeeds, while a null pointer means that there is none.
    plat::SetHeadlessClipboardText("");
    EXPECT_TRUE(plat::GetClipboardText(&text));
    EXPECT_EQ(text, "");
    plat::SetHeadlessClipboardText(nullptr);
    EXPECT_FALSE(plat::GetClipboardText(&text));
}

} // namespace
