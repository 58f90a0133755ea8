// The engine's line reader: line classification and normalisation, and every getter on
// the value forms the scene and shader files use.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/cubeTextReader.h"

using tarn::cubeTextOut;
using tarn::cubeTextReader;

namespace {

// A reader over a text the test keeps alive.
class TextReaderTest : public ::testing::Test {
protected:
    // Copies the text into the fixture before pointing the reader at it, so a caller may pass a
    // temporary or a literal. The result refers to the fixture's single reader_, so the next call
    // moves that same reader on to another text.
    cubeTextReader& Over(const std::string& text)
    {
        // The copy has to come first: assigning to text_ can move its buffer, which would leave an
        // earlier data pointer dangling.
        text_ = text;
        reader_.data = text_.data();
        reader_.size = static_cast<int32_t>(text_.size());
        // reader_ is reused within a test, so without the rewind a second text would be read from
        // where the first one stopped.
        reader_.position = 0;
        return reader_;
    }

    // The reader positioned on the only line of the text.
    cubeTextReader& OnLine(const std::string& text)
    {
        // The result of ReadLine is dropped here; a test that needs it can still look at the
        // reader's status field.
        Over(text).ReadLine();
        return reader_;
    }

    std::string text_;
    cubeTextReader reader_;
};

TEST_F(TextReaderTest, NewReaderIsEmptyAndReportsEndOfData)
{
    cubeTextReader reader;
    EXPECT_EQ(reader.status, 0);
    EXPECT_EQ(reader.position, 0);
    EXPECT_EQ(reader.size, 0);
    EXPECT_STREQ(reader.GetLine(), "");
    EXPECT_EQ(reader.ReadLine(), cubeTextReader::kEndOfData);
    EXPECT_EQ(reader.FindKey("A"), 0);
}

TEST_F(TextReaderTest, ClassifiesAndNormalisesLines)
{
    struct Case {
        const char* text;
        int32_t status;
        const char* line;
    };
    // The rows fix how the rules combine. A double slash starts a comment even inside a value, so
    // the url row ends at "HTTP:" with its parenthesis gone. A brace at the end of a line makes it
    // a block end, whatever stands before it. Blanks after a comma go, but a blank before one
    // stays. A value keeps its case only up to the first blank unless it is quoted: "(Hello
    // World)" becomes "(Hello WORLD)", because the text after the blank is upper-cased like a key.
    const Case cases[] = {
        {"   // only a comment", cubeTextReader::kSkip, ""},
        {"\n", cubeTextReader::kSkip, ""},
        {" \t  \r", cubeTextReader::kSkip, ""},
        {"   }   ", cubeTextReader::kBlockEnd, "}"},
        {"  KEY=(1) }", cubeTextReader::kBlockEnd, "KEY=(1) }"},
        {"{", cubeTextReader::kContent, "{"},
        {"\t  name=(a) // said twice\r", cubeTextReader::kContent, "NAME=(a)"},
        {"size=(1, 2,  3) ", cubeTextReader::kContent, "SIZE=(1,2,3)"},
        {"size=(1 , 2)", cubeTextReader::kContent, "SIZE=(1 ,2)"},
        {"url=(http://x)", cubeTextReader::kContent, "URL=(http:"},
        {"name=\"Mixed Case\" kind=(Spot)", cubeTextReader::kContent, "NAME=\"Mixed Case\" KIND=(Spot)"},
        {"b=(Hello World) c=x", cubeTextReader::kContent, "B=(Hello WORLD) C=x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Over(c.text).ReadLine(), c.status);
        EXPECT_STREQ(reader_.GetLine(), c.line);
    }
}

TEST_F(TextReaderTest, StepsThroughLinesAndReadsALastLineWithoutLineFeed)
{
    // The text is 15 characters long: a line ended by CR LF, an empty line, a brace and a last
    // line that runs straight into the end of the data.
    cubeTextReader& reader = Over("A=(1)\r\n\n}\nB=(2)");
    EXPECT_EQ(reader.ReadLine(), cubeTextReader::kContent);
    EXPECT_STREQ(reader.GetLine(), "A=(1)");
    EXPECT_EQ(reader.ReadLine(), cubeTextReader::kSkip);
    EXPECT_EQ(reader.ReadLine(), cubeTextReader::kBlockEnd);
    EXPECT_EQ(reader.ReadLine(), cubeTextReader::kContent);
    EXPECT_STREQ(reader.GetLine(), "B=(2)");
    EXPECT_EQ(reader.position, reader.size);
    EXPECT_EQ(reader.ReadLine(), cubeTextReader::kEndOfData);
    EXPECT_STREQ(reader.GetLine(), "B=(2)"); // the end changes nothing else
    // Asking again after the end is harmless and gives the same answer.
    EXPECT_EQ(reader.ReadLine(), cubeTextReader::kEndOfData);
}

TEST_F(TextReaderTest, CutsALongLineAndReadsTheNextLineWhole)
{
    const std::string longValue(3000, 'x');
    cubeTextReader& reader = Over("LONG=(" + longValue + ")\nNEXT=(1)\n");
    EXPECT_EQ(reader.ReadLine(), cubeTextReader::kContent);
    // The kept part is two characters shorter than kLineSize.
    EXPECT_EQ(std::strlen(reader.GetLine()), size_t{cubeTextReader::kLineSize - 2});
    char text[256];
    // A value whose line was cut is still found, and is then cut a second time to the 255
    // characters and terminator that fit the output.
    EXPECT_EQ(reader.GetValues("LONG", text), 1);
    EXPECT_EQ(std::string(text), std::string(255, 'X'));
    // The rest of the long line must be consumed along with it; otherwise this call would return
    // its tail of x characters instead of NEXT.
    EXPECT_EQ(reader.ReadLine(), cubeTextReader::kContent);
    EXPECT_STREQ(reader.GetLine(), "NEXT=(1)");
}

TEST_F(TextReaderTest, StopsAtTheBlockSizeNotAtItsTerminator)
{
    const char block[] = "A=(1)\nB=(2)\n";
    cubeTextReader reader;
    reader.data = block;
    // Five characters and the line feed make 6, so the second line is present in memory but must
    // not be read.
    reader.size = 6; // only the first line
    EXPECT_EQ(reader.ReadLine(), cubeTextReader::kContent);
    EXPECT_EQ(reader.ReadLine(), cubeTextReader::kEndOfData);
}

TEST_F(TextReaderTest, ReadsFloatsOneCharacterPastThePreviousNumber)
{
    // Starting from -1 tells an output that was set to 0 from one that was never written.
    float a = -1, b = -1, c = -1;
    EXPECT_NE(OnLine("pos=(1.5, -2, 3e2)").GetFloats("POS", &a, &b, &c), 0);
    EXPECT_FLOAT_EQ(a, 1.5f);
    EXPECT_FLOAT_EQ(b, -2.0f);
    EXPECT_FLOAT_EQ(c, 300.0f);

    // A blank before the comma ends the value: the second number is read from the comma.
    EXPECT_NE(OnLine("pos=(1.5 , -2, 3e2)").GetFloats("pos", &a, &b), 0);
    // The key was passed in lower case here, so look-ups do not depend on the case of the name
    // asked for.
    EXPECT_FLOAT_EQ(a, 1.5f);
    EXPECT_FLOAT_EQ(b, 0.0f);

    // Reading on past the value stops at the end of the line, never in an older line.
    Over("OLD=(7,8,9,10,11,12)\nP=(1)\n");
    // The longer line is read first so that, if its characters were left in the line buffer behind
    // the shorter one, reading too far would pick up its numbers.
    reader_.ReadLine();
    reader_.GetFloats("OLD", &a, &b, &c);
    reader_.ReadLine();
    float d = -1;
    // The result is one more than the number of outputs, not the number of numbers in the text: P
    // holds one number, yet four outputs give 5.
    EXPECT_EQ(reader_.GetFloats("P", &a, &b, &c, &d), 5);
    EXPECT_FLOAT_EQ(a, 1.0f);
    EXPECT_FLOAT_EQ(b, 0.0f);
    EXPECT_FLOAT_EQ(c, 0.0f);
    EXPECT_FLOAT_EQ(d, 0.0f);
}

TEST_F(TextReaderTest, NumbersThatDoNotParseReadAsZero)
{
    float f[4] = {-1, -1, -1, -1};
    // The key is present, so the result is non-zero although nothing parses; a caller cannot tell
    // such a value from a written 0.
    EXPECT_NE(OnLine("V=(abc,inf,0x10,nan)").GetFloats("V", &f[0], &f[1], &f[2], &f[3]), 0);
    for (float value : f)
        EXPECT_EQ(value, 0.0f);

    int32_t big = 0, small = 0;
    // Integers out of range stop at the nearest limit. Wrapping to 32 bits would turn 99999999999
    // into 1215752191 instead.
    EXPECT_EQ(OnLine("N=(99999999999,-99999999999)").GetInts("N", &big, &small), 3);
    EXPECT_EQ(big, INT32_MAX);
    EXPECT_EQ(small, INT32_MIN);

    float huge = 0;
    EXPECT_NE(OnLine("H=(1e300)").GetFloats("H", &huge), 0);
    // Floats have no such limit: a number too large for the type becomes infinity.
    EXPECT_TRUE(std::isinf(huge));
}

TEST_F(TextReaderTest, IntsReportPresenceAndLeaveOutputsAloneWhenAbsent)
{
    int32_t a = 5, b = 6;
    EXPECT_EQ(OnLine("COLOR=(10,20,30)").GetInts("COLOR", &a, &b), 3);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 20);
    a = b = 5;
    // An absent key returns 0 and leaves the outputs as they were, so a caller can set its
    // defaults before the call.
    EXPECT_EQ(reader_.GetInts("COLOUR", &a, &b), 0);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 5);
}

TEST_F(TextReaderTest, FindsEveryKeyOfAMeshLine)
{
    cubeTextReader& reader = OnLine("meshfile=(body.ymk) lodin=(0.0) lodout=(120.0)");
    EXPECT_EQ(reader.status, cubeTextReader::kContent);
    EXPECT_NE(reader.FindKey("MESHFILE"), 0);
    // After a successful FindKey, value holds just that key's text, with its parentheses and its
    // own case and without the pairs that follow.
    EXPECT_STREQ(reader.value, "(body.ymk)");
    EXPECT_NE(reader.FindKey("LodIn"), 0);
    EXPECT_NE(reader.FindKey("LODOUT"), 0);
    EXPECT_STREQ(reader.value, "(120.0)");
    // Keys match as a whole: LOD is only the beginning of LODIN and LODOUT, so it is not found. A
    // null key is simply not found either.
    EXPECT_EQ(reader.FindKey("LOD"), 0);
    EXPECT_EQ(reader.FindKey(nullptr), 0);

    char mesh[256] = "unchanged";
    EXPECT_EQ(reader.GetValues("MESHFILE", mesh), 1);
    EXPECT_STREQ(mesh, "BODY.YMK");
    float lodOut = 0;
    EXPECT_NE(reader.GetFloats("LODOUT", &lodOut), 0);
    EXPECT_FLOAT_EQ(lodOut, 120.0f);
    EXPECT_STREQ(reader.GetLine(), "MESHFILE=(body.ymk) LODIN=(0.0) LODOUT=(120.0)");
}

TEST_F(TextReaderTest, KeyWithAnEmptyValueCountsAsAbsent)
{
    char text[16] = "kept";
    // The key is there, but with nothing after the equals sign FindKey reports 0, and GetValues
    // then leaves its output alone.
    EXPECT_EQ(OnLine("A=").FindKey("A"), 0);
    EXPECT_EQ(reader_.GetValues("A", text), 0);
    EXPECT_STREQ(text, "kept");
}

TEST_F(TextReaderTest, ValuesAreUpperCasedAndCutAtTheParenthesis)
{
    char type[256];
    EXPECT_EQ(OnLine("Type=(Spot)").GetValues("TYPE", type), 1);
    EXPECT_STREQ(type, "SPOT");

    char a[32], b[32], c[32];
    // The result counts the pieces stored, and the pair X=1 after the closing parenthesis adds
    // none.
    EXPECT_EQ(OnLine("LIST=(one,Two,three) X=1").GetValues("LIST", a, b, c), 3);
    EXPECT_STREQ(a, "ONE");
    EXPECT_STREQ(b, "TWO");
    EXPECT_STREQ(c, "THREE");

    // Without parentheses the value reads the same way; more pieces than outputs stop at
    // the last output.
    EXPECT_EQ(OnLine("K=plain,more,extra").GetValues("K", a, b), 2);
    EXPECT_STREQ(a, "PLAIN");
    EXPECT_STREQ(b, "MORE");
}

TEST_F(TextReaderTest, SingleKeyLineTakesTheWholeRestOfTheLine)
{
    char text[256];
    // With one key on the line a blank is part of the value; once a second pair is present, as in
    // the next case, the value ends at the blank and only HELLO is left.
    EXPECT_EQ(OnLine("B=(Hello World)").GetValues("B", text), 1);
    EXPECT_STREQ(text, "HELLO WORLD");
    EXPECT_EQ(OnLine("A=(1) B=(Hello World)").GetValues("B", text), 1);
    EXPECT_STREQ(text, "HELLO");
    // The single-key form compares only the line's first key.
    EXPECT_EQ(OnLine("ZB=(Hello World)").GetValues("B", text), 0);
}

TEST_F(TextReaderTest, TextOutputsAreCutToTheirSize)
{
    // The array starts without a terminator, so the comparison holds only if the getter writes
    // one: three letters and the terminator fill the 4 bytes.
    char small[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(OnLine("NAME=(abcdefgh)").GetValues("NAME", small), 1);
    EXPECT_STREQ(small, "ABC");

    char quoted[5];
    EXPECT_EQ(OnLine("FILE=\"Long Name.txt\"").GetQuoted("FILE", quoted), 1);
    EXPECT_STREQ(quoted, "Long");

    char one[1] = {'#'};
    // A size of 1 leaves room for the terminator alone, and the key still counts as found.
    EXPECT_EQ(reader_.GetQuoted("FILE", one), 1);
    EXPECT_EQ(one[0], '\0');

    // A zero-sized destination is never written.
    char untouched = '#';
    EXPECT_EQ(reader_.GetQuoted("FILE", cubeTextOut(&untouched, 0)), 1);
    EXPECT_EQ(untouched, '#');

    char a[3], b[3], c[3], d[3];
    int32_t i = 0, j = 0;
    // Cutting an output does not shift the pieces after it: "first" is stored as FI, and the next
    // output still starts at "second".
    EXPECT_EQ(OnLine("M=(first,second,1,2,third,fourth)").GetMixedValues("M", a, b, &i, &j, c, d), 1);
    EXPECT_STREQ(a, "FI");
    EXPECT_STREQ(b, "SE");
    EXPECT_STREQ(c, "TH");
    EXPECT_STREQ(d, "FO");
    EXPECT_EQ(OnLine("I=(3,alpha,beta)").GetIntAndValues("I", &i, a, b), 3);
    EXPECT_STREQ(a, "AL");
    EXPECT_STREQ(b, "BE");
}

TEST_F(TextReaderTest, QuotedTextKeepsItsCase)
{
    char text[256] = "unchanged";
    EXPECT_EQ(OnLine("includescene=\"Tracks\\Main Scene.scn\"").GetQuoted("INCLUDESCENE", text), 1);
    EXPECT_STREQ(text, "Tracks\\Main Scene.scn");

    // Quotes are optional, and a missing closing quote, as in the next case, lets the text run to
    // the end of the line.
    EXPECT_EQ(OnLine("SEARCHPATH=Maps\\Day").GetQuoted("SEARCHPATH", text), 1);
    EXPECT_STREQ(text, "Maps\\Day");

    EXPECT_EQ(OnLine("NAME=\"open ended").GetQuoted("NAME", text), 1);
    EXPECT_STREQ(text, "open ended");

    // Only the line's first key counts.
    std::strcpy(text, "unchanged");
    EXPECT_EQ(OnLine("A=(1) NAME=\"x\"").GetQuoted("NAME", text), 0);
    EXPECT_STREQ(text, "unchanged");
}

TEST_F(TextReaderTest, MixedValuesStopAtTheFirstMissingPiece)
{
    char a[32] = "a", b[32] = "b", c[32] = "c", d[32] = "d";
    int32_t i = 7, j = 7;
    // Here 1 means that the key was found; unlike GetIntAndValues, this getter does not count
    // pieces.
    EXPECT_EQ(OnLine("ANIM=(walk,Loop,12,24,next,Last)").GetMixedValues("ANIM", a, b, &i, &j, c, d), 1);
    EXPECT_STREQ(a, "WALK");
    EXPECT_STREQ(b, "LOOP");
    EXPECT_EQ(i, 12);
    EXPECT_EQ(j, 24);
    EXPECT_STREQ(c, "NEXT");
    EXPECT_STREQ(d, "LAST");

    // The second integer and the last texts are cleared before they are read: with the
    // value running out after the first integer, the second integer becomes 0 and the
    // texts after it are never reached.
    std::strcpy(c, "c");
    std::strcpy(d, "d");
    EXPECT_EQ(OnLine("ANIM=(run,once,5)").GetMixedValues("ANIM", a, b, &i, &j, c, d), 1);
    EXPECT_STREQ(a, "RUN");
    EXPECT_EQ(i, 5);
    EXPECT_EQ(j, 0);
    EXPECT_STREQ(c, "c");

    // The value runs out after the fifth piece, so the last output is emptied instead of keeping
    // the LAST stored earlier.
    EXPECT_EQ(OnLine("ANIM=(run,once,5,6,only)").GetMixedValues("ANIM", a, b, &i, &j, c, d), 1);
    EXPECT_STREQ(c, "ONLY");
    EXPECT_STREQ(d, "");

    // A null output ends the list; an absent key changes nothing.
    j = 9;
    EXPECT_EQ(OnLine("ANIM=(jump,fast,1,2)").GetMixedValues("ANIM", a, b, &i, nullptr, c, d), 1);
    EXPECT_STREQ(a, "JUMP");
    EXPECT_EQ(j, 9);
    EXPECT_EQ(reader_.GetMixedValues("OTHER", a, b, &i, &j, c, d), 0);
    EXPECT_STREQ(a, "JUMP");
}

TEST_F(TextReaderTest, IntAndValuesCountsThePieces)
{
    int32_t n = -1;
    char a[32], b[32], c[32];
    // Three pieces are counted, the number among them, although four outputs were offered.
    EXPECT_EQ(OnLine("STAGE=(2,Diffuse,clamp)").GetIntAndValues("STAGE", &n, a, b, c), 3);
    EXPECT_EQ(n, 2);
    EXPECT_STREQ(a, "DIFFUSE");
    EXPECT_STREQ(b, "CLAMP");

    // Without its output the number is skipped all the same.
    EXPECT_EQ(reader_.GetIntAndValues("STAGE", nullptr, a), 2);
    EXPECT_STREQ(a, "DIFFUSE");

    n = -1;
    EXPECT_EQ(OnLine("STAGE=(4)").GetIntAndValues("STAGE", &n, a), 1);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(reader_.GetIntAndValues("NONE", &n, a), 0);

    // The pieces are this key's: they do not run on into the next pair.
    std::strcpy(a, "kept");
    // The parenthesis is left open on purpose, so only the blank before NEXT can end the value.
    EXPECT_EQ(OnLine("STAGE=(4 NEXT=(x)").GetIntAndValues("STAGE", &n, a), 1);
    EXPECT_STREQ(a, "kept");
}

TEST_F(TextReaderTest, LookUpsNeverChangeTheLine)
{
    cubeTextReader& reader = OnLine("A=(x,y) B=\"q\" C=(1,2)");
    // A std::string copy is needed, since a kept pointer could refer to the reader's own buffer
    // and would then compare equal to itself after a change.
    const std::string before = reader.GetLine();
    char t[8];
    int32_t i;
    float f;
    // The getters are deliberately used on values written for other forms, such as floats from
    // (x,y), because the line has to survive failed reads too.
    reader.GetValues("B", t);
    reader.GetQuoted("A", t);
    reader.GetInts("C", &i);
    reader.GetFloats("A", &f);
    reader.GetMixedValues("A", t, t, &i, &i, t, t);
    reader.GetIntAndValues("C", &i, t);
    EXPECT_EQ(before, reader.GetLine());
}

} // namespace
