/*
 * Feeds small texts in memory to a KeywordParser and checks what reaches the registered targets
 * and callbacks. A test builds a table by opening a section and adding keywords with the addresses
 * of local variables or with callback objects, then parses one or more texts against it. Targets
 * start at values the text would not produce, so an untouched target can be told from a stored
 * one. Callbacks write to a shared CallLog, which also shows order and missing calls. Two tests
 * turn on tracing, reset it and then read the trace file to check the reported line and keyword.
 */
#include "Framework/KeywordParser.h"
#include "Framework/Trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

using tarn::KeywordParser;

namespace {

// Passes the length explicitly, so the text needs no line end or terminator of its own. The name
// given here is the one that turns up in the trace lines checked further down.
void ParseText(KeywordParser& parser, const std::string& text)
{
    parser.Parse(text.data(), text.size(), "test.txt");
}

// Records every call, so that tests can see order, counts and values.
struct CallLog {
    std::vector<std::string> calls;
};

// Logs a call as its tag followed by the values, of which it prints only the first count_. The log
// is held by reference, so it must outlive any parse that can reach the callback.
class LogDouble : public KeywordParser::Callback_Double {
public:
    LogDouble(CallLog& log, int count, std::string tag) : log_(log), count_(count), tag_(std::move(tag)) {}
    int GetValueCount() override { return count_; }
    int OnValues(double v0, double v1, double v2, double v3) override
    {
        // Room for the four values a callback can take, so count_ may not exceed four when this
        // runs.
        const double v[4] = {v0, v1, v2, v3};
        std::string text = tag_;
        // std::to_string prints a double with six decimals, which is why the expected entries read
        // like "first 4.000000".
        for (int i = 0; i < count_; ++i)
            text += " " + std::to_string(v[i]);
        log_.calls.push_back(text);
        return count_;
    }

private:
    CallLog& log_;
    int count_;
    std::string tag_;
};

class LogLong : public KeywordParser::Callback_Long {
public:
    LogLong(CallLog& log, int count) : log_(log), count_(count) {}
    int GetValueCount() override { return count_; }
    // The test with a count of five relies on the parser not making this call at all, since the
    // loop would run past the four values.
    int OnValues(int32_t v0, int32_t v1, int32_t v2, int32_t v3) override
    {
        const int32_t v[4] = {v0, v1, v2, v3};
        std::string text = "long";
        for (int i = 0; i < count_; ++i)
            text += " " + std::to_string(v[i]);
        log_.calls.push_back(text);
        return count_;
    }

private:
    CallLog& log_;
    int count_;
};

class LogBool : public KeywordParser::Callback_Bool {
public:
    LogBool(CallLog& log, int count) : log_(log), count_(count) {}
    int GetValueCount() override { return count_; }
    // Values are logged as 1 or 0, so the pair (1,0) becomes "bool 1 0".
    int OnValues(bool v0, bool v1, bool v2, bool v3) override
    {
        const bool v[4] = {v0, v1, v2, v3};
        std::string text = "bool";
        for (int i = 0; i < count_; ++i)
            text += v[i] ? " 1" : " 0";
        log_.calls.push_back(text);
        return count_;
    }

private:
    CallLog& log_;
    int count_;
};

class LogString : public KeywordParser::Callback_String {
public:
    explicit LogString(CallLog& log) : log_(log) {}
    // Copies the text into the log during the call, so nothing depends on how long the pointer
    // stays valid.
    void OnString(const char* text) override { log_.calls.push_back(std::string("string ") + text); }

private:
    CallLog& log_;
};

// A section "GENERAL" with two doubles, as a physics file has.
struct GeneralFile {
    // The table keeps the addresses of mass and inertia in this same object, so a GeneralFile is
    // used where it was built: a copied table would still write to the first object's members.
    KeywordParser parser;
    double mass = -1;
    double inertia = -1;
    GeneralFile()
    {
        parser.AddSection("GENERAL");
        parser.AddDouble("Mass", &mass);
        parser.AddDouble("Inertia", &inertia);
        parser.EndSection();
    }
};

} // namespace

TEST(KeywordParser, SectionsEndAtEmptyLinesAndBadLinesChangeNothing)
{
    struct Case {
        const char* name;
        const char* text;
        double mass;    // -1: not stored
        double inertia; // -1: not stored
    };
    // Most rows pair a doubtful line with a plain one, to show whether the section survived it. In
    // the unregistered section row, Mass=1 is stored, Inertia=2 falls under [ENGINE] and is
    // dropped, and the return to [GENERAL] lets Mass=3 overwrite the 1. In the last row the plus
    // ends the value, leaving "1e", which reads as 1.
    const Case cases[] = {
        {"an empty line ends the section", "[GENERAL]\nMass=1\n\nInertia=2\n", 1, -1},
        {"CR LF ends one line", "[GENERAL]\r\nMass=1\r\nInertia=2\r\n", 1, 2},
        {"LF CR ends one line", "[GENERAL]\n\rMass=1\n\rInertia=2", 1, 2},
        {"CR alone ends one line", "[GENERAL]\rMass=1\rInertia=2", 1, 2},
        {"two CR are an empty line", "[GENERAL]\r\rMass=1", -1, -1},
        {"CR LF CR LF is an empty line", "[GENERAL]\r\n\r\nMass=1", -1, -1},
        {"no line end after the last line", "[GENERAL]\nMass=1", 1, -1},
        {"keywords before the first header", "Mass=1\n[GENERAL]\nInertia=2", -1, 2},
        {"leading blanks drop only that line", "[GENERAL]\n  Mass=1\nInertia=2", -1, 2},
        {"blanks around = drop only that line", "[GENERAL]\nMass = 1\nInertia=2", -1, 2},
        {"a comment keeps the section", "[GENERAL]\n// mass in kg\nMass=1\n//\nInertia=2", 1, 2},
        {"a value followed by a comment", "[GENERAL]\nMass=1150.5 // kg\n", 1150.5, -1},
        {"a single slash ends the section", "[GENERAL]\n/\nMass=1", -1, -1},
        {"a slash before a keyword is dropped", "[GENERAL]\n/Mass=1", 1, -1},
        {"empty brackets end the section", "[GENERAL]\n[]\nMass=1", -1, -1},
        {"an unregistered section drops its lines",
         "[GENERAL]\nMass=1\n[ENGINE]\nInertia=2\n[GENERAL]\nMass=3", 3, -1},
        {"section names are case-sensitive", "[general]\nMass=1", -1, -1},
        {"a blank inside brackets keeps the section", "[GENERAL]\n[GEN ERAL]\nMass=1", 1, -1},
        {"an underscore in a header does not fit", "[GENERAL]\n[GEN_ERAL]\nMass=1", 1, -1},
        {"text after the header is ignored", "[GENERAL] trailing\nMass=1", 1, -1},
        {"an unclosed header does not fit", "[GENERAL\nMass=1", -1, -1},
        {"unknown keywords are skipped", "[GENERAL]\nWheelbase=2.6\nMass=1", 1, -1},
        {"keyword names are case-sensitive", "[GENERAL]\nmass=1\nInertia=2", -1, 2},
        {"a keyword without a value does not fit", "[GENERAL]\nMass=\nInertia=2", -1, 2},
        {"a plus sign does not fit", "[GENERAL]\nMass=+5\nInertia=1e-3", -1, 0.001},
        {"a plus sign ends an exponent", "[GENERAL]\nMass=1e+3\nInertia=1e3", 1, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new table and new targets for each row, so that no value or open section carries over
        // from the row before.
        GeneralFile file;
        ParseText(file.parser, c.text);
        EXPECT_EQ(file.mass, c.mass);
        EXPECT_EQ(file.inertia, c.inertia);
    }
}

TEST(KeywordParser, ValuesAreBareWordsQuotedStringsOrTuples)
{
    struct Case {
        const char* value;
        std::vector<double> expected; // the four targets after the line; -1 untouched
    };
    // Fewer values than targets is accepted: the values fill the targets from the left and the
    // rest keep their -1. A tuple that is not well formed stores nothing, not even the values
    // before the fault, as "(1; 2)" shows. Text after a closing parenthesis is ignored.
    const Case cases[] = {
        {"2.5", {2.5, -1, -1, -1}},
        {"\"2.5\"", {2.5, -1, -1, -1}},
        {"(1,2,3)", {1, 2, 3, -1}},
        {"( 1 , 2 ,\t3 )", {1, 2, 3, -1}},
        {"(1 2, 3)", {12, 3, -1, -1}}, // blanks inside a tuple value are skipped
        {"()", {0, -1, -1, -1}},       // one empty value, which reads as 0
        {"(1,,3)", {1, 0, 3, -1}},
        {"(1, 2", {-1, -1, -1, -1}},   // no closing parenthesis: dropped
        {"(1; 2)", {-1, -1, -1, -1}},  // ';' is no word character
        {"\"2.5", {-1, -1, -1, -1}},   // unterminated quote
        {"-0.25e-2", {-0.0025, -1, -1, -1}},
        {"(1,2,3,4) rest", {1, 2, 3, 4}},
        {"7xyz", {7, -1, -1, -1}},    // converted like atof
        {"abc", {0, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        KeywordParser parser;
        double t[4] = {-1, -1, -1, -1};
        parser.AddSection("S");
        // Four targets under one keyword, so each row can show both how many values were read and
        // where they went.
        parser.AddDouble("V", &t[0], &t[1], &t[2], &t[3]);
        ParseText(parser, std::string("[S]\nV=") + c.value + "\n");
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(t[i], c.expected[i]) << "target " << i;
    }
}

TEST(KeywordParser, BoolTargetsTakeOnlyZeroOrOneAndKeepWhatWasStoredBeforeAFailure)
{
    KeywordParser parser;
    bool a = false, b = false;
    CallLog log;
    parser.AddSection("S");
    parser.AddBool("Flags", &a, &b);
    // The bool keyword runs first for a Flags line, so this callback is reached only when the bool
    // targets took the whole line.
    parser.AddLongCallback("Flags", new LogLong(log, 1)); // same name, registered second
    parser.AddBool("Word", &a);
    ParseText(parser, "[S]\nFlags=(1, 2)\n");
    EXPECT_TRUE(a);                       // stored before the failure
    EXPECT_FALSE(b);                      // "2" is not a bool
    EXPECT_TRUE(log.calls.empty());       // the failure stops the dispatch of the line

    // Set to true so that the two zeros visibly arrive before the third value makes the line fail.
    a = b = true;
    ParseText(parser, "[S]\nFlags=(0, 0, 1)\n"); // a third value has no target
    EXPECT_FALSE(a);
    EXPECT_FALSE(b);
    EXPECT_TRUE(log.calls.empty());

    // One value is enough for the two bool targets: a takes it, the line succeeds and the callback
    // of the same name gets its turn.
    ParseText(parser, "[S]\nFlags=1\n");
    EXPECT_EQ(log.calls, std::vector<std::string>{"long 1"});

    // The line before left a true. Cleared here, it would turn true again if "true" or "01" were
    // accepted as a bool.
    a = false;
    ParseText(parser, "[S]\nWord=true\nWord=01\n");
    EXPECT_FALSE(a);
}

TEST(KeywordParser, LongsConvertLikeAtolAndSaturateAt32Bits)
{
    const std::pair<const char*, int32_t> cases[] = {
        {"42", 42},
        {"-17", -17},
        {"12.9", 12},
        {"abc", 0},
        {"\" 8\"", 8}, // a quoted value may start with a blank, which atol skips
        {"99999999999", std::numeric_limits<int32_t>::max()},
        {"-99999999999", std::numeric_limits<int32_t>::min()},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        KeywordParser parser;
        // Starts at 5, which no row expects, so a value that was not stored can't pass as a zero.
        int32_t value = 5;
        parser.AddSection("S");
        parser.AddLong("N", &value);
        // The N line ends with the text, without a line end, and is still parsed.
        ParseText(parser, std::string("[S]\nN=") + text);
        EXPECT_EQ(value, expected);
    }
}

TEST(KeywordParser, FloatKeywordsTakeUpToEightValues)
{
    KeywordParser parser;
    float f[8];
    // The targets start at -1, so each of the eight has to be written for the loop below to pass.
    std::fill(std::begin(f), std::end(f), -1.0f);
    parser.AddSection("S");
    parser.AddFloat("F", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7]);
    ParseText(parser, "[S]\nF=(1,2,3,4,5,6,7,8)\n");
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(f[i], static_cast<float>(i + 1));

    // The first value differs from the 1 stored before, so f[0] shows that the line stored its
    // values although it failed at the ninth.
    ParseText(parser, "[S]\nF=(0.5,0,0,0,0,0,0,0,9)\n"); // a ninth value fails after eight
    EXPECT_EQ(f[0], 0.5f);
}

TEST(KeywordParser, NumbersThatAreNotFiniteAreNeverStored)
{
    // The closing slash matters, because the file name is appended directly when the trace is read
    // back. The process id keeps parallel test runs out of each other's folder.
    const std::string logFolder =
        (std::filesystem::temp_directory_path() / ("vorante-keyword-" + std::to_string(::getpid()))).string() + "/";
    Trace::SetLevelFromCommandLine("trace=1", logFolder);
    KeywordParser parser;
    float f = 2.5f;
    double d = 7.0;
    double scaled = 3.0;
    parser.AddSection("S");
    parser.AddFloat("F", &f);
    parser.AddDouble("D", &d);
    // The multiplying callback must refuse such values too: had it taken "inf", scaled would be
    // infinite instead of 3.
    parser.AddDoubleCallback("M", new KeywordParser::Callback_Double_Multiply(&scaled, 2.0));
    // "1e999" is written as a plain number but overflows a double to infinity, so the check has to
    // look at the converted value and not at the spelling.
    for (const char* value : {"nan", "inf", "-inf", "1e999", "(nan)"}) {
        ParseText(parser, std::string("[S]\nF=") + value + "\nD=" + value + "\nM=" + value + "\n");
        EXPECT_EQ(f, 2.5f) << value;
        EXPECT_EQ(d, 7.0) << value;
        EXPECT_EQ(scaled, 3.0) << value;
    }
    // A float ends near 3.4e38, so 1e60 turns infinite only when narrowed. F keeps its old value,
    // while D stores the number.
    ParseText(parser, "[S]\nF=1e60\nD=1e60\n"); // beyond the float range, within the double one
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(d, 1e60);
    // Tracing is switched by static calls and so is shared by the whole process. It is reset
    // before the file is read and its folder removed.
    Trace::Reset();
    std::ifstream in(logFolder + "trace.txt");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("\"test.txt\" line 2: keyword F: \"nan\" is not a finite number"), std::string::npos) << log;
    EXPECT_NE(log.find("\"test.txt\" line 4: keyword M: \"1e999\" is not a finite number"), std::string::npos) << log;
    std::error_code ec;
    std::filesystem::remove_all(logFolder, ec);
}

// A line that does not fit is traced with its place only when its name reached a keyword
// the parse would have stored: other lines of a shared file are not this table's business.
TEST(KeywordParser, AMalformedValueOfARegisteredKeywordIsTracedWithItsLine)
{
    const std::string logFolder =
        (std::filesystem::temp_directory_path() / ("vorante-keyword-bad-" + std::to_string(::getpid()))).string() + "/";
    struct Case {
        const char* line;   // the third line of the text, after "[S]" and a comment
        const char* traced; // expected in the trace, or null for nothing
    };
    // Columns count from 1 over the whole line: in "V=(1; 2; 3)" the first semicolon is character
    // 5, and in "V=+1" the plus is character 3. For the open quote, the doubled quote mark in the
    // message is the trace's own mark followed by the one from the value.
    const Case cases[] = {
        {"V=(1, 2, 3", "\"car.hdv\" line 3: keyword V: \"(1, 2, 3\" is not a well-formed value (the line ends inside it)"},
        {"V=(1; 2; 3)", "\"car.hdv\" line 3: keyword V: \"(1; 2; 3)\" is not a well-formed value (column 5)"},
        {"V=+1", "\"car.hdv\" line 3: keyword V: \"+1\" is not a well-formed value (column 3)"},
        {"Name=\"open", "\"car.hdv\" line 3: keyword Name: \"\"open\" is not a well-formed value"},
        {"Other=(1, 2", nullptr},  // no such keyword
        {"Locked=(1, 2", nullptr}, // kept out by the filter
        {"V =(1, 2)", nullptr},    // the name never reached its "="
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Turned on anew for each row, because every row ends by resetting the trace and deleting
        // the folder, so that one row's message can't satisfy the next.
        Trace::SetLevelFromCommandLine("trace=1", logFolder);
        KeywordParser parser;
        double v[3] = {7.0, 7.0, 7.0};
        double locked = 7.0;
        char name[16] = "none";
        parser.AddSection("S");
        parser.AddDouble("V", &v[0], &v[1], &v[2]);
        parser.AddDouble("Locked", &locked);
        parser.AddString("Name", name, sizeof name, 2);
        // Only V and Name pass the filter. Locked is registered but not listed, which makes its
        // bad line as silent as that of an unknown keyword.
        parser.AddKeywordFilter("V");
        parser.AddKeywordFilter("Name");
        parser.SetFilterEnabled(true);
        const std::string text = std::string("[S]\n// values\n") + c.line + "\n";
        parser.Parse(text.data(), text.size(), "car.hdv");
        EXPECT_EQ(v[0], 7.0); // a line that does not fit stores nothing
        EXPECT_STREQ(name, "none");
        Trace::Reset();
        std::ifstream in(logFolder + "trace.txt");
        const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Rows that expect no message look for the file name alone, so any complaint about car.hdv
        // fails them, whatever its wording.
        if (c.traced)
            EXPECT_NE(log.find(c.traced), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("car.hdv"), std::string::npos) << log;
        std::error_code ec;
        std::filesystem::remove_all(logFolder, ec);
    }
}

TEST(KeywordParser, CallbacksGetExactlyTheirValueCount)
{
    KeywordParser parser;
    CallLog log;
    double front = 0, rear = 0;
    parser.AddSection("S");
    parser.AddDoubleCallback("Three", new LogDouble(log, 3, "three"));
    parser.AddBoolCallback("Pair", new LogBool(log, 2));
    parser.AddDoubleCallback("Scaled", new KeywordParser::Callback_Double_Multiply(&front, 10.0, &rear, 0.5));
    // The parser takes over callbacks handed to it with new, so the test deletes none of them.
    parser.AddLongCallback("Many", new LogLong(log, 5)); // beyond the four a callback can take

    // Each line misses its callback in another way: too few values, too many, a second value that
    // is no bool, and a count the parser can't deliver. None may lead to a partial call.
    ParseText(parser, "[S]\nThree=(1,2)\nThree=(1,2,3,4)\nPair=(1,x)\nMany=(1,2,3,4,5)\n");
    EXPECT_TRUE(log.calls.empty());

    // Scaled multiplies each value by its own factor: 2 times 10.0 goes to front and 3 times 0.5
    // to rear. That callback writes to its targets, so the log holds only the other two.
    ParseText(parser, "[S]\nThree=(1,2,3)\nPair=(1,0)\nScaled=(2,3)\n");
    EXPECT_EQ(log.calls, (std::vector<std::string>{"three 1.000000 2.000000 3.000000", "bool 1 0"}));
    EXPECT_EQ(front, 20.0);
    EXPECT_EQ(rear, 1.5);

    // The multiplier counts its leading pairs with a target.
    KeywordParser::Callback_Double_Multiply gap(&front, 1.0, nullptr, 1.0, &rear, 1.0);
    // The null second target ends the count at 1, although a third pair with a target follows.
    EXPECT_EQ(gap.GetValueCount(), 1);
}

TEST(KeywordParser, KeywordsSharingANameRunInRegistrationOrder)
{
    KeywordParser parser;
    CallLog log;
    parser.AddSection("S");
    parser.AddDoubleCallback("X", new LogDouble(log, 1, "first"));
    parser.AddDoubleCallback("X", new LogDouble(log, 1, "second"));
    // Wanting two values, this one fails on X=4 and ends the dispatch, so the fourth is not called
    // although it would fit. The two calls already made stay in the log.
    parser.AddDoubleCallback("X", new LogDouble(log, 2, "third")); // fails on one value
    parser.AddDoubleCallback("X", new LogDouble(log, 1, "fourth"));
    ParseText(parser, "[S]\nX=4\n");
    EXPECT_EQ(log.calls, (std::vector<std::string>{"first 4.000000", "second 4.000000"}));
}

TEST(KeywordParser, StringKeywordsFollowTheirCaseModeAndCapacity)
{
    struct Case {
        const char* value;
        int caseMode;
        const char* buffer;   // the 8-byte buffer after the line
        const char* callback; // what the callback keyword received
    };
    // Mode 0 turns a bare word to upper case but leaves a quoted one alone, mode 1 also raises the
    // quoted one, and mode 2 keeps the text as written. Within quotes, blanks, commas, slashes and
    // brackets are plain characters. The last row has 12 of them, too many for the buffer but not
    // for the callback.
    const Case cases[] = {
        {"Soft", 0, "SOFT", "SOFT"},
        {"\"Soft\"", 0, "Soft", "Soft"},
        {"\"Soft\"", 1, "SOFT", "SOFT"},
        {"Soft", 2, "Soft", "Soft"},
        {"(Front, Rear)", 2, "Front", "Front"}, // a tuple passes its first element
        {"\"\"", 2, "", ""},
        {"\"1234567\"", 2, "1234567", "1234567"}, // seven characters and the terminator fit
        {"\"12345678\"", 2, "old", "12345678"},   // eight do not: the buffer is left as it was
        {"\"a b,c // [d]\"", 0, "old", "a b,c // [d]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        KeywordParser parser;
        // The old content shows whether a text that is too long was refused outright or cut to
        // fit.
        char buffer[8] = "old";
        CallLog log;
        parser.AddSection("S");
        parser.AddString("Name", buffer, sizeof(buffer), c.caseMode);
        parser.AddStringCallback("Label", new LogString(log), c.caseMode);
        // Name and Label are separate keywords on separate lines, so a text too long for the
        // buffer does not keep the callback from getting it.
        ParseText(parser, std::string("[S]\nName=") + c.value + "\nLabel=" + c.value);
        EXPECT_STREQ(buffer, c.buffer);
        EXPECT_EQ(log.calls, std::vector<std::string>{std::string("string ") + c.callback});
    }
}

TEST(KeywordParser, ExistsChecksAreClearedOnEachParseUnlessKept)
{
    KeywordParser parser;
    bool seen = false, kept = false;
    parser.AddSection("S");
    // The second argument decides what a new parse does with the flag: 0 clears it at the start, 1
    // leaves it as it was.
    parser.AddExistsCheck("Turbo", 0, &seen);
    parser.AddExistsCheck("Kept", 1, &kept);

    // The check asks only whether the keyword appears with a well-formed value, so words and
    // numbers may be mixed in the tuple.
    ParseText(parser, "[S]\nTurbo=(any, -thing, 2.5)\nKept=x\n");
    EXPECT_TRUE(seen);
    EXPECT_TRUE(kept);

    // Neither keyword appears here, so any change in a flag comes from the clearing alone.
    ParseText(parser, "[S]\n");
    EXPECT_FALSE(seen);
    EXPECT_TRUE(kept);

    // One Turbo stands before the first header and the other after the empty line that closed [S].
    ParseText(parser, "Turbo=1\n[S]\n\nTurbo=1\n"); // outside any section: not seen
    EXPECT_FALSE(seen);
}

TEST(KeywordParser, TheFilterLetsOnlyMatchingNamesThrough)
{
    KeywordParser parser;
    int32_t setting = 0, fuelSetting = 0, settings = 0, notes = 0, rearWing = 0, other = 0;
    parser.AddSection("FRONT");
    parser.AddLong("Setting", &setting);
    parser.AddLong("FuelSetting", &fuelSetting);
    parser.AddLong("Settings", &settings);
    // Adding a section makes it the current one, so FRONT needs no EndSection before REAR starts.
    parser.AddSection("REAR");
    parser.AddLong("Notes", &notes);
    parser.AddLong("RearWingSetting", &rearWing);
    parser.AddLong("Other", &other);
    parser.EndSection();
    // The star may stand for nothing, so "Setting" itself passes as well as "FuelSetting", while
    // "Settings" fails on its last letter. Patterns look at the keyword name alone and hold in
    // every section, as RearWingSetting in REAR shows.
    parser.AddKeywordFilter("*Setting");
    parser.AddKeywordFilter("Notes");
    parser.SetFilterEnabled(true);

    const std::string text = "[FRONT]\nSetting=1\nFuelSetting=1\nSettings=1\n"
                             "[REAR]\nNotes=1\nRearWingSetting=1\nOther=1\n";
    ParseText(parser, text);
    EXPECT_EQ(setting, 1);
    EXPECT_EQ(fuelSetting, 1);
    EXPECT_EQ(settings, 0);
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(rearWing, 1);
    EXPECT_EQ(other, 0);

    // The patterns stay in the table but are no longer applied. Only settings and other can show
    // this, since the remaining targets already hold 1.
    parser.SetFilterEnabled(false);
    ParseText(parser, text);
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(other, 1);
}

TEST(KeywordParser, ATableThatIgnoresCaseMatchesNamesInAnyCase)
{
    // Registered in mixed case, filtered with a pattern in yet another case.
    KeywordParser parser;
    // Set before the first name is registered, so sections, keywords and filter patterns are all
    // added to a table that ignores case.
    parser.SetIgnoreCase(true);
    double mass = -1;
    int32_t fuelSetting = 0, other = 0;
    parser.AddSection("General");
    parser.AddDouble("Mass", &mass);
    parser.AddLong("FuelSetting", &fuelSetting);
    parser.AddLong("Other", &other);
    // Finds the section added as "General"; if it did not, the next keyword would have no section
    // to go to.
    parser.SelectSection("GENERAL");
    parser.AddLong("OTHER", &other); // the same name: a second binding
    parser.EndSection();
    parser.AddKeywordFilter("*SETTING");
    EXPECT_TRUE(parser.HasKeyword("general", "mASS"));
    EXPECT_FALSE(parser.HasKeyword("general", "Mas"));

    ParseText(parser, "[gEnErAl]\nmass=2\nFUELSETTING=3\nother=4\n");
    EXPECT_EQ(mass, 2.0);
    EXPECT_EQ(fuelSetting, 3);
    EXPECT_EQ(other, 4);

    // With the filter on, "*SETTING" lets only fuelsetting through. Mass and Other keep the 2 and
    // 4 of the parse before, instead of taking 5 and 7.
    parser.SetFilterEnabled(true);
    ParseText(parser, "[GENERAL]\nMASS=5\nfuelsetting=6\nOther=7\n");
    EXPECT_EQ(mass, 2.0);
    EXPECT_EQ(fuelSetting, 6);
    EXPECT_EQ(other, 4);

    // Folding is the table owner's choice; a default table compares exactly.
    GeneralFile exact;
    // The first two lines differ from the registered names in case alone and are skipped, so mass
    // ends at 3 and inertia keeps its -1.
    ParseText(exact.parser, "[GENERAL]\nmass=1\nINERTIA=2\nMass=3\n");
    EXPECT_EQ(exact.mass, 3.0);
    EXPECT_EQ(exact.inertia, -1.0);
    EXPECT_FALSE(exact.parser.HasKeyword("general", "Mass"));
}

TEST(KeywordParser, FilterPatternsMatchPrefixSuffixAndLength)
{
    const char* names[] = {"Ab", "AbXb", "Xb", "A"};
    struct Case {
        const char* pattern;
        int passed[4]; // for each of the names above
    };
    // The first star splits a pattern into a prefix and a suffix, and a name must be long enough
    // to hold both without overlap. "Ab*b" needs three characters: "Ab" has two and fails, while
    // "AbXb" starts with "Ab", ends with "b" and passes. For "A*b" two characters are enough, so
    // "Ab" passes there.
    const Case cases[] = {
        {"A*", {1, 1, 0, 1}},
        {"*b", {1, 1, 1, 0}},
        {"A*b", {1, 1, 0, 0}},
        {"Ab*b", {0, 1, 0, 0}}, // "Ab" is shorter than the pattern minus its star
        {"A**b", {0, 0, 0, 0}}, // the second star is part of the suffix "*b"
        {"*", {1, 1, 1, 1}},
        {"Xb", {0, 0, 1, 0}},
        {"Unregistered", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        KeywordParser parser;
        int32_t values[4] = {};
        parser.AddSection("S");
        std::string text = "[S]\n";
        for (int i = 0; i < 4; ++i) {
            parser.AddLong(names[i], &values[i]);
            // Each name gets the value 1, so a target holds 1 if the filter passed its name and 0
            // if not, which compares directly with the row.
            text += std::string(names[i]) + "=1\n";
        }
        parser.AddKeywordFilter(c.pattern);
        parser.SetFilterEnabled(true);
        ParseText(parser, text);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(values[i], c.passed[i]) << names[i];
    }
}

TEST(KeywordParser, RegistrationSelectsSectionsAndKeepsTheirKeywords)
{
    KeywordParser parser;
    double mass = 0, drag = 0;
    float lift = 0;
    parser.AddSection("BODY");
    parser.AddDouble("Mass", &mass);
    parser.EndSection();
    parser.AddSection("BODY"); // adding it again keeps its keywords
    parser.AddDouble("Drag", &drag);
    parser.EndSection();

    EXPECT_TRUE(parser.HasKeyword("BODY", "Mass"));
    EXPECT_TRUE(parser.HasKeyword("BODY", "Drag"));
    EXPECT_FALSE(parser.HasKeyword("BODY", "mass"));
    EXPECT_FALSE(parser.HasKeyword("WING", "Mass"));

    // Add a keyword only when it is not there yet.
    parser.SelectSection("BODY");
    // HasKeyword takes the section by name and doesn't depend on the selected one, but AddFloat
    // does, so BODY has to be selected first.
    if (!parser.HasKeyword("BODY", "Lift"))
        parser.AddFloat("Lift", &lift);
    parser.EndSection();

    // Without a current section a registration goes nowhere (and its callback is freed).
    CallLog log;
    // WING was not added, so selecting it leaves no current section; it does not create one or
    // fall back to BODY.
    parser.SelectSection("WING");
    parser.AddDoubleCallback("Mass", new LogDouble(log, 1, "lost"));
    parser.EndSection();
    parser.AddDoubleCallback("Mass", new LogDouble(log, 1, "lost"));

    // Mass appears under BODY, so a "lost" callback that had ended up there would show in the log.
    const std::string text = "[BODY]\nMass=1\nDrag=2\nLift=3\n";
    ParseText(parser, text);
    ParseText(parser, text); // one table serves many texts
    EXPECT_EQ(mass, 1);
    EXPECT_EQ(drag, 2);
    EXPECT_EQ(lift, 3.0f);
    EXPECT_TRUE(log.calls.empty());
}

TEST(KeywordParser, ArbitraryBytesAreSafe)
{
    GeneralFile file;
    // Three Mass lines follow the header: a zero byte as value, a quoted string with a byte above
    // 127 and a zero byte in it, and a tuple cut off by the end of the data.
    const char bytes[] = {'[', 'G', 'E', 'N', 'E', 'R', 'A', 'L', ']', '\n', 'M', 'a', 's', 's',
                          '=', '\0', '\n', 'M', 'a', 's', 's', '=', '"', '\xE9', '\0', '"', '\n',
                          'M', 'a', 's', 's', '=', '(', '\xFF'};
    // The array has no terminator, so the size passed here is the only thing that marks its end.
    file.parser.Parse(bytes, sizeof(bytes), "bytes");
    file.parser.Parse(nullptr, 0, "nothing");
    // Mass began at -1, so the 0 proves that the quoted line was stored and that neither the
    // cut-off tuple nor the empty parse changed it.
    EXPECT_EQ(file.mass, 0); // only the quoted line fits: atof of "\xE9" is 0
}
