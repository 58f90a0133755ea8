/*
 * Puts single lines of text into a LineParser and checks the kind, the canonical text and the
 * values that come out. SetLine stores a line, ClassifyLine brings it into canonical form, and the
 * key readers then work on that form, so the order of the calls matters. The readers differ in
 * what a failed read leaves behind, so destinations are preset to values that give a stray write
 * away. The last test joins line kinds and readers in a loop that skips conditional blocks.
 */
#include "Framework/LineParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "Framework/Trace.h"

namespace {

// Sets and classifies one line; the parser then holds its canonical form.
int Classify(LineParser& parser, const char* line)
{
    parser.SetLine(line);
    return parser.ClassifyLine();
}

} // namespace

// Traced for the first case: the leading blanks, the comment and the blanks inside the parentheses
// go, and the letters are raised, which leaves "RATIO = (1,2)". The blanks around '=' lie outside
// the parentheses and stay.
TEST(LineParser, ClassifyNormalisesTheLineAndGivesItsKind)
{
    struct Case {
        const char* line;
        const char* canonical;
        int kind;
    };
    // A line that is all comment has a kind of its own, but a comment after other text makes the
    // line content, even after "}" or "#ifdef". In "V=( 1 / / 2 )" the slashes meet once the
    // blanks are gone, so the rest, with the closing parenthesis, is cut as a comment.
    const Case cases[] = {
        // A comment after content: kind 0, and the blanks before it go.
        {"  Ratio = ( 1 , 2 )  // gears", "RATIO = (1,2)", LineParser::kLineContent},
        {"Ratio=( 1 , 2 )", "RATIO=(1,2)", LineParser::kLineContent},
        {"Key=value\r\n", "KEY=VALUE", LineParser::kLineContent},
        {"a/b", "A/B", LineParser::kLineContent},
        // Quoted text keeps its case, its blanks and any "//" in it.
        {"Name=\"Alpha Beta\" Size=2", "NAME=\"Alpha Beta\" SIZE=2", LineParser::kLineContent},
        {"Path=\"a//b\" // note", "PATH=\"a//b\"", LineParser::kLineContent},
        // Blanks inside parentheses go, also nested ones; outside they stay.
        {"V=( (1, 2) , 3 ) W = 4", "V=((1,2),3) W = 4", LineParser::kLineContent},
        // Only ASCII letters change case; Windows-1252 letters stay as they are.
        {"caf\xe9=\xe9t\xe9", "CAF\xe9=\xe9T\xe9", LineParser::kLineContent},
        {"V=( 1 / / 2 )", "V=(1", LineParser::kLineContent}, // blanks in parentheses go first
        {"// only a comment", "", LineParser::kLineComment},
        {"   //", "", LineParser::kLineComment},
        {"", "", LineParser::kLineBlank},
        {"    ", "", LineParser::kLineBlank},
        {"\t \r\n", "", LineParser::kLineBlank},
        {"}", "}", LineParser::kLineBlockEnd},
        {"END }", "END }", LineParser::kLineBlockEnd},
        {"  } // end of block", "}", LineParser::kLineContent}, // a comment makes any content 0
        {"#ifdef DEMO", "#IFDEF DEMO", LineParser::kLineIfdef},
        {"  #IfDef demo", "#IFDEF DEMO", LineParser::kLineIfdef},
        {"#else", "#ELSE", LineParser::kLineElse},
        {"\t#ELSE\r\n", "#ELSE", LineParser::kLineElse},
        {"#endif", "#ENDIF", LineParser::kLineEndif},
        {"  #Endif", "#ENDIF", LineParser::kLineEndif},
        {"#ifdef DEMO // why", "#IFDEF DEMO", LineParser::kLineContent},
    };
    // One parser takes all the cases in turn, so text left over from a longer line would show in
    // the next one.
    LineParser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Classify(parser, c.line), c.kind);
        EXPECT_STREQ(parser.GetLine(), c.canonical);
    }
}

TEST(LineParser, HeldLineIsBoundedWhateverTheCallerWrites)
{
    LineParser parser;
    const std::string longLine = "KEY=" + std::string(1000, 'x');
    // 1004 characters go in; the line is cut so that the last byte of the buffer is left for the
    // terminator.
    parser.SetLine(longLine.c_str());
    EXPECT_EQ(std::strlen(parser.GetLine()), static_cast<size_t>(LineParser::kLineSize - 1));

    // A reader that fills the buffer itself and leaves no terminator.
    std::memset(parser.GetLineBuffer(), 'a', LineParser::kLineSize);
    // ClassifyLine has to end the text itself here, as strlen would otherwise run past the buffer.
    EXPECT_EQ(parser.ClassifyLine(), LineParser::kLineContent);
    EXPECT_EQ(std::strlen(parser.GetLine()), static_cast<size_t>(LineParser::kLineSize - 1));
    // The line is one run of 'A' without a '=', so it holds no key.
    EXPECT_FALSE(parser.FindKey("A"));

    // Null counts as an empty line and replaces the text held before.
    parser.SetLine(nullptr);
    EXPECT_EQ(parser.ClassifyLine(), LineParser::kLineBlank);
}

// Each search starts again at the front of the line: B is found first, and A, which stands before
// it, afterwards. GetValueToken gives the value of the key found last.
TEST(LineParser, FindKeyWalksThePairsOfTheLine)
{
    LineParser parser;
    Classify(parser, "A=1 B=(2,3)\tC=x D=");
    ASSERT_TRUE(parser.FindKey("b"));
    EXPECT_STREQ(parser.GetValueToken(), "(2,3)");
    ASSERT_TRUE(parser.FindKey("A"));
    EXPECT_STREQ(parser.GetValueToken(), "1");
    ASSERT_TRUE(parser.FindKey("C"));
    EXPECT_STREQ(parser.GetValueToken(), "X");
    EXPECT_FALSE(parser.FindKey("D")); // no value
    EXPECT_FALSE(parser.FindKey("E"));
    EXPECT_FALSE(parser.FindKey(nullptr));

    // A blank before '=' makes the key token "RATIO ", which is never found; a blank
    // after it is skipped.
    Classify(parser, "  Ratio = ( 1 , 2 )  // gears");
    EXPECT_FALSE(parser.FindKey("Ratio"));
    Classify(parser, "Ratio= (1,2)");
    ASSERT_TRUE(parser.FindKey("RATIO"));
    EXPECT_STREQ(parser.GetValueToken(), "(1,2)");
}

// The destinations before the first null decide how many values are wanted. Surplus values in the
// list are ignored, while too few make the read fail.
TEST(LineParser, ReadIntsTakesOneBareValueOrAParenthesisedList)
{
    struct Case {
        const char* line;
        int wanted;
        bool ok;
        std::vector<int> values; // what the destinations hold afterwards (preset -1)
    };
    // A failed read can leave a part behind: "(1,x)" stores 1 and then fails at x, so the first
    // destination changes although the result is false. Values outside the range of int are
    // clamped to its ends and do not fail.
    const Case cases[] = {
        {"Gear=3", 1, true, {3, -1, -1, -1}},
        {"Gear=(3)", 1, true, {3, -1, -1, -1}},
        {"Gear=(3,4)", 1, true, {3, -1, -1, -1}},
        {"Gear=( 1 , 2 )", 2, true, {1, 2, -1, -1}},
        {"Gear=(1,2,3,4,5)", 4, true, {1, 2, 3, 4}},
        {"Gear=(-7,+8)", 2, true, {-7, 8, -1, -1}},
        {"Gear=1,2", 2, false, {-1, -1, -1, -1}}, // two values need parentheses
        {"Gear=(1,2)", 3, false, {1, 2, -1, -1}},  // short list: what it gives is kept
        {"Gear=(1,x)", 2, false, {1, -1, -1, -1}},
        {"Gear=abc", 1, false, {-1, -1, -1, -1}},
        {"Gear=(99999999999,-99999999999)", 2, true, {2147483647, -2147483647 - 1, -1, -1}},
        {"Other=3", 1, false, {-1, -1, -1, -1}},
    };
    LineParser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Classify(parser, c.line);
        // No line contains -1, so a -1 afterwards means that the destination was not written.
        int v[4] = {-1, -1, -1, -1};
        int* p[4] = {};
        for (int i = 0; i < c.wanted; ++i)
            p[i] = &v[i];
        EXPECT_EQ(parser.ReadInts("gear", p[0], p[1], p[2], p[3]), c.ok);
        EXPECT_EQ(std::vector<int>(v, v + 4), c.values);
    }
    int unused = 0;
    Classify(parser, "Gear=3");
    // The null in first place ends the list at once, so the call fails although the key is there
    // and a later destination is given.
    EXPECT_FALSE(parser.ReadInts("Gear", nullptr, &unused)); // nothing wanted
}

// Unlike ReadInts, which keeps the values before a bad one, ReadBools stores its flags only when
// the whole list is good.
TEST(LineParser, ReadBoolsChangesNothingWhenTheLineDoesNotParse)
{
    LineParser parser;
    // The 2 reads as true: a value need not be 1 to set a flag.
    Classify(parser, "Aids=(1,0,2)");
    // a, b and c start as the opposite of what the line gives, so a flag that is not written fails
    // the test.
    bool a = false, b = true, c = false, d = true;
    EXPECT_TRUE(parser.ReadBools("AIDS", &a, &b, &c));
    EXPECT_TRUE(a);
    EXPECT_FALSE(b);
    EXPECT_TRUE(c);
    EXPECT_TRUE(d); // not asked for

    // The flags keep the caller's presets: one value short, a bad value, no key.
    for (const char* line : {"Aids=(0,0)", "Aids=(0,x,0)", "Other=(0,0,0)"}) {
        SCOPED_TRACE(line);
        Classify(parser, line);
        // The lines hold 0 in first place, so with presets of true a store made before the failure
        // would turn a false.
        a = b = c = true;
        EXPECT_FALSE(parser.ReadBools("Aids", &a, &b, &c));
        EXPECT_TRUE(a && b && c);
    }
}

TEST(LineParser, ReadFloatsAndDoubles)
{
    LineParser parser;
    Classify(parser, "Pos=(1,2)");
    float f[8] = {};
    EXPECT_FALSE(parser.ReadFloats("POS", &f[0], &f[1], &f[2]));

    Classify(parser, "Curve=( 0.5, -1.25, 3e2, 4, 5, 6, 7, 8.5 )");
    // The canonical line holds "3E2" by now, which still reads as 300.
    ASSERT_TRUE(parser.ReadFloats("curve", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7]));
    const float expected[8] = {0.5f, -1.25f, 300.0f, 4, 5, 6, 7, 8.5f};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(f[i], expected[i]) << i;

    Classify(parser, "Mass=1234.5678901234");
    double d = 0;
    ASSERT_TRUE(parser.ReadDoubles("MASS", &d));
    // The value has more digits than a float can hold, so a detour through float would fail this
    // check.
    EXPECT_DOUBLE_EQ(d, 1234.5678901234);
    double e[4] = {};
    Classify(parser, "Inertia=(1.5,2.5,3.5,4.5)");
    ASSERT_TRUE(parser.ReadDoubles("Inertia", &e[0], &e[1], &e[2], &e[3]));
    EXPECT_DOUBLE_EQ(e[3], 4.5);
}

TEST(LineParser, NumbersThatAreNotFiniteAreNeverStored)
{
    // The process id keeps simultaneous runs apart. The slash at the end is needed because the
    // file name is simply appended below.
    const std::string logFolder =
        (std::filesystem::temp_directory_path() / ("vorante-lineparser-" + std::to_string(::getpid()))).string() + "/";
    // Comes before the reads, so that what they report reaches the trace file.
    Trace::SetLevelFromCommandLine("trace=1", logFolder);
    LineParser parser;
    // "1e999" is written as a number but lies beyond the range of double, so it converts to
    // infinity and is refused like "inf".
    for (const char* value : {"nan", "inf", "-INF", "1e999"}) {
        float f = 2.5f;
        double d = 7.0;
        Classify(parser, (std::string("Mass=") + value).c_str());
        EXPECT_FALSE(parser.ReadFloats("MASS", &f)) << value;
        EXPECT_FALSE(parser.ReadDoubles("MASS", &d)) << value;
        EXPECT_EQ(f, 2.5f) << value;
        EXPECT_EQ(d, 7.0) << value;
    }
    // A list keeps the values before the bad one, and the bad one's field its old value.
    float f[3] = {-1, -1, -1};
    Classify(parser, "Pos=(1,nan,3)");
    EXPECT_FALSE(parser.ReadFloats("POS", &f[0], &f[1], &f[2]));
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[1], -1.0f);
    Trace::Reset();
    std::ifstream in(logFolder + "trace.txt");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The message shows "1E999" because the reader sees the canonical line and not the text passed
    // in.
    EXPECT_NE(log.find("Key MASS: \"1E999\" is not a finite number"), std::string::npos) << log;
    // With an error code the removal reports a failure without throwing, so it cannot change the
    // result of the test.
    std::error_code ec;
    std::filesystem::remove_all(logFolder, ec);
}

TEST(LineParser, ReadQuotedKeepsCaseAndIsCutToTheDestination)
{
    LineParser parser;
    Classify(parser, "Name=\"Alpha Beta\" Size=2");
    char text[32];
    ASSERT_TRUE(parser.ReadQuoted("name", text, sizeof text));
    EXPECT_STREQ(text, "Alpha Beta");
    int size = 0;
    EXPECT_TRUE(parser.ReadInts("SIZE", &size));
    EXPECT_EQ(size, 2);
    EXPECT_FALSE(parser.ReadQuoted("Size", text, sizeof text)); // only the first key counts

    // Five letters and the terminator fill the six bytes, so the cut falls right after "Alpha".
    char small[6] = "xxxxx";
    ASSERT_TRUE(parser.ReadQuoted("NAME", small, sizeof small));
    EXPECT_STREQ(small, "Alpha");
    char untouched = 'z';
    // A size of 0 leaves no room even for a terminator: the key is found and the call succeeds,
    // but nothing is written.
    EXPECT_TRUE(parser.ReadQuoted("NAME", &untouched, 0));
    EXPECT_EQ(untouched, 'z');

    // An empty pair of quotes counts as no value.
    Classify(parser, "Name=\"\"");
    EXPECT_FALSE(parser.ReadQuoted("Name", text, sizeof text));
    EXPECT_FALSE(parser.ReadQuoted("Name", nullptr, 4));
}

TEST(LineParser, ReadStringsSplitsAtCommasAndUpperCases)
{
    LineParser parser;
    // The blank ends the value, so Other=1 is not part of the list. Classifying leaves "Swing" in
    // mixed case because it is quoted; ReadStrings is what raises it.
    Classify(parser, "LocalCam=\"Swing\",cockpit Other=1");
    char first[16] = "", second[16] = "";
    ASSERT_TRUE(parser.ReadStrings("LOCALCAM", first, sizeof first, second, sizeof second));
    // The quotes stay as part of the item here, while ReadQuoted takes them off.
    EXPECT_STREQ(first, "\"SWING\"");
    EXPECT_STREQ(second, "COCKPIT");

    char cut[4];
    ASSERT_TRUE(parser.ReadStrings("localcam", cut, sizeof cut));
    EXPECT_STREQ(cut, "\"SW");

    Classify(parser, "Cam=one");
    // A list with fewer items than destinations is no failure here, and a destination without an
    // item keeps its text.
    std::strcpy(second, "kept");
    ASSERT_TRUE(parser.ReadStrings("CAM", first, sizeof first, second, sizeof second));
    EXPECT_STREQ(first, "ONE");
    EXPECT_STREQ(second, "kept");
    EXPECT_TRUE(parser.ReadStrings("CAM", nullptr, 0)); // the key alone
    EXPECT_FALSE(parser.ReadStrings("NONE", first, sizeof first));
}

TEST(LineParser, ConditionalMarkersDriveTheCallersStack)
{
    // The parser reports the markers; the caller keeps the conditions. This is how the
    // readers skip the lines of a symbol that is not defined.
    const char* const lines[] = {
        "Mass=1",   "#ifdef DEMO", "Mass=2", "#ifdef Extra // not a marker", "#else",
        "Mass=3",   "#endif",      "  #ifdef extra", "Mass=4", "#else",
        "Mass=6",   "#endif",      "Mass=5 ",
    };
    // Upper case, because the symbol is read from the canonical line, where "extra" has become
    // EXTRA.
    const char* defined = "EXTRA";
    // The bottom entry stands for the text outside every conditional and stays true.
    std::vector<bool> active{true};
    std::vector<int> seen;
    LineParser parser;
    // Traced: 1 is read outside any block; DEMO is not defined, so 2 is skipped and its "#else"
    // lets 3 through; EXTRA is defined, so 4 is read and 6 skipped; 5 is outside again.
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        switch (Classify(parser, line)) {
        case LineParser::kLineIfdef: {
            char symbol[16];
            ASSERT_TRUE(parser.ReadIfdefSymbol(symbol, sizeof symbol));
            // A block inside a skipped one is skipped whatever its symbol.
            active.push_back(active.back() && std::strcmp(symbol, defined) == 0);
            break;
        }
        case LineParser::kLineElse: {
            // The entry below the top is the surrounding condition, which exists because the
            // "#ifdef" pushed one above the bottom entry. Without this test an "#else" inside a
            // skipped block would switch reading on.
            const bool outer = active[active.size() - 2];
            active.back() = outer && !active.back();
            break;
        }
        case LineParser::kLineEndif:
            active.pop_back();
            break;
        case LineParser::kLineContent: {
            int mass = 0;
            if (active.back() && parser.ReadInts("MASS", &mass))
                seen.push_back(mass);
            break;
        }
        default:
            break;
        }
    }
    // "#ifdef Extra // ..." carries a comment, so it is content and not a marker: the
    // "#else" after it belongs to "#ifdef DEMO".
    EXPECT_EQ(seen, (std::vector<int>{1, 3, 4, 5}));
    EXPECT_EQ(active.size(), 1u);

    char symbol[4];
    Classify(parser, "#ifdef LONGSYMBOL");
    ASSERT_TRUE(parser.ReadIfdefSymbol(symbol, sizeof symbol));
    EXPECT_STREQ(symbol, "LON");
    Classify(parser, "#ifdef");
    EXPECT_FALSE(parser.ReadIfdefSymbol(symbol, sizeof symbol));
    Classify(parser, "Mass=1");
    EXPECT_FALSE(parser.ReadIfdefSymbol(symbol, sizeof symbol));
}
