#include "Framework/Dictionary.h"

#include <gtest/gtest.h>

#include <locale.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Framework/DictString.h"
#include "VfsTestFolder.h"

namespace {

// Little-endian UTF-16 bytes, as the dictionary files are stored.
std::string Utf16(const std::u16string& text)
{
    std::string bytes;
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

class DictionaryTest : public VfsFolder {
protected:
    void SetUp() override
    {
        VfsFolder::SetUp();
        Dictionary::Reset();
    }

    void TearDown() override
    {
        Dictionary::Reset();
        VfsFolder::TearDown();
    }

    // A fresh dictionary in the language, loaded from one file of these bytes.
    void LoadBytes(const std::string& bytes, int language = 0)
    {
        Dictionary::Reset();
        Dictionary::SetLanguage(language);
        Write(local / "dict.txt", bytes);
        ASSERT_TRUE(Dictionary::LoadFile("dict.txt"));
    }

    void LoadText(const std::u16string& text, int language = 0) { LoadBytes(Utf16(text), language); }
};

using DictionaryFile = DictionaryTest;
using DictionaryLookup = DictionaryTest;
using DictionaryFolder = DictionaryTest;
using DictStringTest = DictionaryTest;

TEST_F(DictionaryFile, ReadsTheLanguageColumnAndFallsBackToEnglish)
{
    struct Case {
        const char16_t* file;
        int language;
        const char* expected; // null: the id is absent and shows as itself
    };
    const Case cases[] = {
        {u"key\tx\tHello\tHallo\n", 1, "Hallo"},
        {u"key\tx\tHello\tHallo\n", 0, "Hello"},
        {u"key\tx\tHello\tHallo\n", 2, "Hello"},   // French column missing
        {u"key\tx\t\tHallo\n", 2, nullptr},        // no English to fall back on
        {u"key\tx\t\tHallo\n", 1, "Hallo"},
        {u"key\tx\t\tHallo\n", 0, nullptr},
        {u"key\tx\tHello\t\tBonjour\n", 1, "Hello"}, // empty German column
        {u"key\tx\tHello\tHallo\tBonjour\tCiao\tHola\tX\tX\tX\tX\tOl\u00e1\n", 9, "Ol\xe1"},
        {u"key\tx\tHello\tHallo\n", 12, "Hello"},  // outside the table: English
        {u"key\tx\tHello\tHallo\n", -1, "Hello"},  // never the unused column or the key
        // Comments, line ends and the columns that make no entry.
        {u"key\tx\tHello // a note for translators\n", 0, "Hello "},
        {u"key\tx\tHello//\tHallo\n", 1, "Hello"},
        {u"// key\tx\tHello\n", 0, nullptr},
        {u"key\tx\tHello\r\n", 0, "Hello"},
        {u"key\tx\tHello\rkey2\tx\tLost\n", 0, "Hello"},
        {u"key\tx\tHello", 0, "Hello"},            // last line without a line end
        {u"key\n", 0, nullptr},                     // only a key
        {u"key\tHello\n", 0, nullptr},              // the second column is never a text
        {u"\tx\tHello\n", 0, nullptr},              // no key
        {u"\n\n\r\n", 0, nullptr},
        // No escapes: backslashes and quotes are text.
        {u"key\tx\tOne\\nTwo \\t \"quoted\" \\\\\n", 0, "One\\nTwo \\t \"quoted\" \\\\"},
        {u"key\tx\tHello \t Hallo \n", 1, " Hallo "}, // blanks are kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "language " << c.language << ", case "
                                        << (&c - cases));
        LoadText(c.file, c.language);
        EXPECT_STREQ(Dictionary::Translate("key"), c.expected ? c.expected : "key");
        EXPECT_EQ(Dictionary::Find("key") != nullptr, c.expected != nullptr);
    }
}

TEST_F(DictionaryFile, ColumnsAreConvertedToTheCodePageOfTheLanguage)
{
    struct Case {
        int language;
        const char16_t* text;
        const char* bytes;
    };
    const Case cases[] = {
        {1, u"Gr\u00fc\u00dfe", "Gr\xfc\xdf" "e"},                                      // 1252
        {0, u"\u20ac 5", "\x80 5"},                                                      // 1252 euro
        {5, u"\u041f\u0440\u0438\u0432\u0435\u0442", "\xcf\xf0\xe8\xe2\xe5\xf2"},        // 1251
        {6, u"Za\u017c\u00f3\u0142\u0107", "Za\xbf\xf3\xb3\xe6"},                        // 1250
        {7, u"\u017dlu\u0165", "\x8elu\x9d"},                                            // 1250
        {8, u"\u0151", "\xf5"},                                                          // 1250
        {2, u"\u00e9t\u00e9", "\xe9t\xe9"},                                              // 1252
        // What the code page lacks becomes '?': a character, a surrogate pair, a broken half.
        {0, u"\u65e5\u672c", "??"},
        {0, u"a\U0001F600b", "a?b"},
        {0, u"a\xD800" u"b", "a?b"},
        {0, u"end\xDBFF", "end?"},
        {5, u"\u00fc", "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "language " << c.language << ", case " << (&c - cases));
        // The text stands in the language's own column, with a different English text.
        std::u16string line = u"key\tx\t";
        if (c.language == 0) {
            line += c.text;
        } else {
            line += u"English";
            for (int column = 3; column < c.language + 2; ++column)
                line += u"\tother";
            line += u"\t";
            line += c.text;
        }
        LoadText(line + u"\n", c.language);
        EXPECT_EQ(std::string(Dictionary::Translate("key")), std::string(c.bytes));
    }

    // Keys go through the same code page.
    LoadText(u"\u041a\u043b\u044e\u0447\tx\tKey\tX\tX\tX\tX\t\u041a\u043b\n", 5);
    EXPECT_STREQ(Dictionary::Translate("\xca\xeb\xfe\xf7"), "\xca\xeb");
}

TEST_F(DictionaryFile, ByteOrderMarkStaysPartOfTheFirstKey)
{
    LoadText(u"\ufefffirst\tx\tOne\nsecond\tx\tTwo\n");
    EXPECT_STREQ(Dictionary::Translate("first"), "first");
    ASSERT_NE(Dictionary::Find("?first"), nullptr);
    EXPECT_STREQ(Dictionary::Translate("?first"), "One");
    EXPECT_STREQ(Dictionary::Translate("second"), "Two");
}

TEST_F(DictionaryFile, OverlongLinesContinueAsTheNextLine)
{
    // The first 8191 units form one line; the rest of it is read as a line of its own,
    // here a key with no text.
    std::u16string file = u"long\tx\t" + std::u16string(9000, u'h') + u"\tHALLO\nnext\tx\tNext\n";
    LoadText(file, 1);
    const std::string text = Dictionary::Translate("long");
    EXPECT_EQ(text, std::string(Dictionary::kTextSize - 1 - 7, 'h'));
    EXPECT_STREQ(Dictionary::Translate("next"), "Next");
    EXPECT_EQ(Dictionary::GetCount(), 2);
}

TEST_F(DictionaryFile, MalformedFilesAreReadAsFarAsTheyGo)
{
    std::string junk(1 << 16, '\0');
    uint32_t seed = 12345;
    for (char& c : junk) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    struct Case {
        const char* name;
        std::string bytes;
        int count;            // -1: whatever the junk gives
        const char* id;       // an id that must read as the text
        const char* text;
    };
    const Case cases[] = {
        {"empty", "", 0, nullptr, nullptr},
        {"odd byte count", Utf16(u"a\tx\tA\nb\tx\tB") + "\x42", 2, "b", "B"},
        {"single byte", "\x41", 0, nullptr, nullptr},
        {"no line ends", Utf16(u"a\tx\tA\tB\tC"), 1, "a", "A"},
        {"zero unit ends the text", Utf16(u"a\tx\tA") + std::string(2, '\0') + Utf16(u"junk\tx\tJ\nb\tx\tB\n"), 2,
         "b", "B"},
        {"single-byte text", "key\tx\tHello\n", -1, nullptr, nullptr},
        {"only separators", Utf16(u"\t\t\t\t\n\r\n//\t\n"), 0, nullptr, nullptr},
        {"unpaired surrogates", Utf16(u"\xDC00\tx\t\xD800\n\xFFFF\tx\t\xFFFE\n"), 2, "?", "?"},
        {"binary junk", junk, -1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int language : {0, 5, 6}) {
            LoadBytes(c.bytes, language);
            if (c.count >= 0) {
                EXPECT_EQ(Dictionary::GetCount(), c.count);
            }
            if (c.id) {
                EXPECT_STREQ(Dictionary::Translate(c.id), c.text);
            }
            EXPECT_LT(std::strlen(Dictionary::Translate("anything")), size_t{Dictionary::kTextSize});
        }
    }
}

TEST_F(DictionaryFile, LaterFilesAddToOneSortedTable)
{
    Write(local / "one.txt", Utf16(u"zeta\tx\tZ1\nmid\tx\tM1\n"));
    Write(local / "two.txt", Utf16(u"alpha\tx\tA2\nmid\tx\tM2\n"));
    ASSERT_TRUE(Dictionary::LoadFile("one.txt"));
    ASSERT_TRUE(Dictionary::LoadFile("two.txt"));
    EXPECT_EQ(Dictionary::GetCount(), 4);
    EXPECT_STREQ(Dictionary::Translate("zeta"), "Z1");
    EXPECT_STREQ(Dictionary::Translate("alpha"), "A2");
    // A key defined twice is kept twice; a lookup meets one of them.
    const std::string mid = Dictionary::Translate("mid");
    EXPECT_TRUE(mid == "M1" || mid == "M2") << mid;
    // Case-sensitive, byte-wise.
    EXPECT_STREQ(Dictionary::Translate("ZETA"), "ZETA");

    EXPECT_FALSE(Dictionary::LoadFile("missing.txt"));
    EXPECT_FALSE(Dictionary::LoadFile(nullptr));
    EXPECT_EQ(Dictionary::GetCount(), 4);
}

TEST_F(DictionaryLookup, AbsentIdsShowAsThemselvesInOneSharedBuffer)
{
    // Before any load, as in the constructors of other globals.
    EXPECT_STREQ(Dictionary::Translate("Laps"), "Laps");
    const char* first = Dictionary::Translate("CONNECTION LOST");
    const char* second = Dictionary::Translate("HUD_Best_lap");
    EXPECT_EQ(first, second);
    EXPECT_STREQ(second, "HUD_Best_lap");
    EXPECT_STREQ(Dictionary::Translate(nullptr), "");
    // A previous result passed back in.
    EXPECT_STREQ(Dictionary::Translate(Dictionary::Translate("again")), "again");

    char buffer[16] = "untouched";
    EXPECT_EQ(Dictionary::Lookup("Laps", buffer, sizeof(buffer)), -1);
    EXPECT_STREQ(buffer, "Laps");
    ASSERT_EQ(Dictionary::Add("Laps", "Runden"), 0);
    EXPECT_EQ(Dictionary::Lookup("Laps", buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, "Runden");
}

TEST_F(DictionaryLookup, CopiesAreCutToTheDestination)
{
    const std::string longText(20000, 't');
    ASSERT_EQ(Dictionary::Add("long", longText.c_str()), 0);

    // Heap buffers of the exact size, so that a write past them is caught.
    auto exact = [](size_t size) { return std::make_unique<char[]>(size); };
    auto small = exact(16);
    EXPECT_EQ(Dictionary::Lookup("long", small.get(), 16), 0);
    EXPECT_EQ(std::string(small.get()), std::string(15, 't'));
    EXPECT_EQ(Dictionary::Lookup("an absent id", small.get(), 8), -1);
    EXPECT_STREQ(small.get(), "an abse");
    auto one = exact(1);
    one[0] = 'x';
    EXPECT_EQ(Dictionary::Lookup("long", one.get(), 1), 0);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(Dictionary::Lookup("long", one.get(), 0), -1);
    EXPECT_EQ(Dictionary::Lookup("long", nullptr, 16), -1);

    EXPECT_EQ(std::string(Dictionary::Translate("long")), std::string(Dictionary::kTextSize - 1, 't'));
    const std::string longId(20000, 'i');
    EXPECT_EQ(std::string(Dictionary::Translate(longId.c_str())), std::string(Dictionary::kTextSize - 1, 'i'));
}

TEST_F(DictionaryLookup, AddRefusesEmptyPartsAndKeepsLookupsRight)
{
    EXPECT_EQ(Dictionary::Add(nullptr, "t"), -1);
    EXPECT_EQ(Dictionary::Add("k", nullptr), -1);
    EXPECT_EQ(Dictionary::Add("", "t"), -1);
    EXPECT_EQ(Dictionary::Add("k", ""), -1);
    EXPECT_EQ(Dictionary::GetCount(), 0);

    LoadText(u"b\tx\tB\nd\tx\tD\n");
    // Entries added between loads are found at once, whatever their order.
    for (const char* key : {"e", "a", "c", "\xe9"})
        ASSERT_EQ(Dictionary::Add(key, key), 0);
    for (const char* key : {"a", "c", "e", "\xe9"})
        EXPECT_NE(Dictionary::Find(key), nullptr) << key;
    EXPECT_STREQ(Dictionary::Translate("b"), "B");
    EXPECT_STREQ(Dictionary::Translate("d"), "D");
}

TEST_F(DictionaryFolder, LoadsTheNamedFileOrEveryDictionaryOfTheFolder)
{
    EXPECT_STREQ(GetBuiltInLabel(0), "");
    EXPECT_FALSE(Dictionary::Load((local / "user/").c_str(), "VoranteDictionary.txt"));
    EXPECT_FALSE(Dictionary::Load(nullptr, nullptr));
    EXPECT_STREQ(GetBuiltInLabel(0), "");

    // Start-up: the user folder's file when there is one...
    Write(local / "user" / "VoranteDictionary.txt", Utf16(u"user\tx\tU\n"));
    EXPECT_TRUE(Dictionary::Load(std::string((local / "user/").string()), "VoranteDictionary.txt"));
    EXPECT_STREQ(Dictionary::Translate("user"), "U");

    // ...else every dictionary file of the options folder, content and local disk alike.
    Dictionary::Reset();
    Write(content / "UIData" / "voranteDICTIONARY.TXT", Utf16(u"main\tx\tM\n"));
    Write(content / "UIData" / "extra.dictionary", Utf16(u"extra\tx\tE\n"));
    Write(local / "UIData" / "mod.Dictionary", Utf16(u"mod\tx\tD\n"));
    Write(content / "UIData" / "notes.txt", Utf16(u"notes\tx\tN\n"));
    Mount();
    EXPECT_TRUE(Dictionary::Load("UIData\\", nullptr));
    EXPECT_STREQ(Dictionary::Translate("main"), "M");
    EXPECT_STREQ(Dictionary::Translate("extra"), "E");
    EXPECT_STREQ(Dictionary::Translate("mod"), "D");
    EXPECT_STREQ(Dictionary::Translate("notes"), "notes");
}

TEST_F(DictionaryFolder, BuiltInLabelsFollowTheLanguageLoaded)
{
    const std::u16string file = u"GOLD\tx\tGold\tGold\tOr\n"
                                u"Soft Compound\tx\tSoft\tWeich\tTendre\n"
                                u"HUD_Lap\tx\tLap\tRunde\tTour\n";
    struct Case {
        int language;
        const char* gold;
        const char* soft;
        const char* lap;
    };
    for (const Case& c : {Case{0, "Gold", "Soft", "Lap"}, Case{1, "Gold", "Weich", "Runde"},
                          Case{2, "Or", "Tendre", "Tour"}}) {
        SCOPED_TRACE(c.language);
        Dictionary::Reset();
        Dictionary::SetLanguage(c.language);
        Write(local / "UIData" / "VoranteDictionary.txt", Utf16(file));
        ASSERT_TRUE(Dictionary::Load("UIData", nullptr));
        EXPECT_STREQ(GetBuiltInLabel(0), c.gold);
        EXPECT_STREQ(GetBuiltInLabel(6), c.soft);
        EXPECT_STREQ(GetBuiltInLabel(15), c.lap);
        EXPECT_STREQ(GetBuiltInLabel(25), "HUD_SECTOR"); // absent: its id
        EXPECT_STREQ(GetBuiltInLabel(3), "");            // never set
        EXPECT_STREQ(GetBuiltInLabel(-1), "");
        EXPECT_STREQ(GetBuiltInLabel(26), "");
        tarn::DictString lap("HUD_Lap");
        EXPECT_STREQ(lap.GetText(), c.lap);
        EXPECT_EQ(Dictionary::GetLanguage(), c.language);
    }
    EXPECT_STREQ(Dictionary::GetLanguageName(5), "Russian");
    EXPECT_STREQ(Dictionary::GetLanguageName(10), "");
}

TEST_F(DictionaryFile, LocaleEntrySetsTheCharacterTypeLocaleWhenInstalled)
{
    const std::string before = setlocale(LC_CTYPE, nullptr);
    locale_t probe = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!probe)
        GTEST_SKIP() << "no C.UTF-8 locale here";
    freelocale(probe);
    const std::string target = before == "C.UTF-8" ? "C" : "C.UTF-8";

    LoadText(u"__OSC_LOCALE_STRING\tx\t" + std::u16string(target.begin(), target.end()) + u"\n");
    EXPECT_EQ(std::string(setlocale(LC_CTYPE, nullptr)), target);
    EXPECT_EQ(std::string(Dictionary::Translate("__OSC_LOCALE_STRING")), target);
    Dictionary::Reset();
    EXPECT_EQ(std::string(setlocale(LC_CTYPE, nullptr)), before);

    // A locale this system lacks, or a name that is a path, leaves the locale alone.
    for (const char16_t* name : {u"Klingon_Qonos.1252", u"/tmp/locale", u"../C.UTF-8", u""}) {
        LoadText(u"__OSC_LOCALE_STRING\tx\tHello\t" + std::u16string(name) + u"\n", 1);
        EXPECT_EQ(std::string(setlocale(LC_CTYPE, nullptr)), before);
    }
}

TEST_F(DictStringTest, ShowsTheEntryTheIdOrThePlainText)
{
    LoadText(u"Laps\tx\tLaps\tRunden\n", 1);
    tarn::DictString s("Laps");
    EXPECT_EQ(s.GetMode(), tarn::DictString::kEntry);
    EXPECT_STREQ(s.GetText(), "Runden");
    EXPECT_STREQ(s.CStr(), "Runden");
    EXPECT_STREQ(s.GetKey(), "Laps");
    // The same key in other letter case keeps the entry (and its key's spelling).
    EXPECT_EQ(s.SetKey("LAPS"), 0);
    EXPECT_STREQ(s.GetKey(), "Laps");
    // Copies: as a text type the shown text, as a DictString the same binding.
    KovUtility::SmartString shown(s);
    EXPECT_STREQ(shown.CStr(), "Runden");
    tarn::DictString copy(s);
    EXPECT_STREQ(copy.GetText(), "Runden");
    EXPECT_STREQ(copy.GetKey(), "Laps");
    KovUtility::SmartString stored;
    stored.AssignString(s);
    EXPECT_STREQ(stored.CStr(), "");

    // An absent id is kept and shown.
    EXPECT_EQ(s.SetKey("Absent"), 0);
    EXPECT_EQ(s.GetMode(), tarn::DictString::kNotFound);
    EXPECT_STREQ(s.GetText(), "Absent");
    EXPECT_STREQ(s.GetKey(), "Absent");
    // Case-sensitive lookup: other letter case is another id.
    s.SetKey("laps");
    EXPECT_EQ(s.GetMode(), tarn::DictString::kNotFound);
    EXPECT_STREQ(s.GetText(), "laps");

    // Plain text shows as it is and has no key.
    EXPECT_EQ(s.SetPlainText("Plain"), 0);
    EXPECT_EQ(s.GetMode(), tarn::DictString::kPlain);
    EXPECT_STREQ(s.GetText(), "Plain");
    EXPECT_STREQ(s.GetKey(), "");
    s.SetKey("Laps");
    s = "Laps";
    EXPECT_EQ(s.GetMode(), tarn::DictString::kPlain);
    EXPECT_STREQ(s.GetKey(), "");
    EXPECT_EQ(s.SetPlainText(nullptr), -1);
    EXPECT_STREQ(s.GetText(), "");
    // Its own shown text handed back is kept, whether plain, an absent id or an entry's.
    s.SetPlainText("10 60l8 347 500r12 680r");
    EXPECT_EQ(s.SetPlainText(s.GetText()), 0);
    EXPECT_STREQ(s.GetText(), "10 60l8 347 500r12 680r");
    s.SetKey("Absent");
    EXPECT_EQ(s.SetPlainText(s.GetText()), 0);
    EXPECT_EQ(s.GetMode(), tarn::DictString::kPlain);
    EXPECT_STREQ(s.GetText(), "Absent");
    s.SetKey("Laps");
    EXPECT_EQ(s.SetPlainText(s.GetText()), 0);
    EXPECT_EQ(s.GetMode(), tarn::DictString::kPlain);
    EXPECT_STREQ(s.GetText(), "Runden");
    EXPECT_STREQ(s.GetKey(), "");

    // An empty id clears.
    s.SetKey("Laps");
    EXPECT_EQ(s.SetKey(""), 0);
    EXPECT_EQ(s.GetMode(), tarn::DictString::kPlain);
    EXPECT_STREQ(s.GetText(), "");
    s.SetKey("Absent");
    s.Clear();
    EXPECT_STREQ(s.GetText(), "");
    EXPECT_STREQ(s.GetKey(), "");

    tarn::DictString empty;
    EXPECT_STREQ(empty.GetText(), "");
    EXPECT_EQ(empty.GetMode(), tarn::DictString::kPlain);
}

TEST_F(DictStringTest, StaysValidWhenLaterFilesGrowTheTable)
{
    LoadText(u"held\tx\tHeld\n");
    tarn::DictString held("held");
    // Enough entries to grow the table several times over.
    std::u16string more;
    for (int i = 0; i < 1000; ++i) {
        const std::string key = "k" + std::to_string(i);
        more += std::u16string(key.begin(), key.end()) + u"\tx\tv\n";
    }
    Write(local / "more.txt", Utf16(more));
    ASSERT_TRUE(Dictionary::LoadFile("more.txt"));
    EXPECT_EQ(Dictionary::GetCount(), 1001);
    EXPECT_STREQ(held.GetText(), "Held");
    EXPECT_EQ(held.GetMode(), tarn::DictString::kEntry);
    EXPECT_STREQ(Dictionary::Translate("k999"), "v");
}

} // namespace
