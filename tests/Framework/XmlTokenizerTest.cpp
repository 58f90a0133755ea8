/*
 * Feeds short XML documents to the tokenizer and to the parser class and compares what comes back
 * with lists of strings. For the tokenizer, callbacks write each event into the Outcome passed as
 * user data, and Tokenize adds the last status and the message. TokenizeEveryWay repeats this with
 * other chunk sizes, so a result that depends on where the input is cut fails the test. For the
 * parser, a TextSource supplies the bytes and a RecordingParser notes the calls it gets.
 */
#include "Framework/XmlParser.h"
#include "Framework/XmlTokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What a document gave: its events in order, the last result and the message.
struct Outcome {
    // A start reads "<name@line key=value", an end "</name" and a text "kind:text", where the
    // cases below show kind 0 for an instruction, 1 for a comment, 2 for plain text and 3 for
    // CDATA.
    std::vector<std::string> events;
    // A feed gives 1 while it wants more input, 0 for a document that ended well and 2 for one it
    // refused; -1 is none of these.
    int status = -1;
    std::string message;

    bool operator==(const Outcome&) const = default;
};

void OnStart(void* user, const char* name, const char** attributes, int line)
{
    std::string event = "<" + std::string(name) + "@" + std::to_string(line);
    for (; attributes[0]; attributes += 2)
        event += " " + std::string(attributes[0]) + "=" + attributes[1];
    static_cast<Outcome*>(user)->events.push_back(event);
}

void OnEnd(void* user, const char* name, int)
{
    static_cast<Outcome*>(user)->events.push_back("</" + std::string(name));
}

void OnText(void* user, const char* text, int length, int kind, int)
{
    static_cast<Outcome*>(user)->events.push_back(std::to_string(kind) + ":" + std::string(text, static_cast<size_t>(length)));
}

// Feeds the document in chunks of the given size (0: whole) and the final flag with the
// last chunk.
Outcome Tokenize(const std::string& document, size_t chunk = 0)
{
    Outcome outcome;
    XmlTokenizer* tokenizer = XmlTokenizerCreate(nullptr, nullptr);
    tokenizer->onStart = &OnStart;
    tokenizer->onEnd = &OnEnd;
    tokenizer->onText = &OnText;
    tokenizer->userData = &outcome;
    if (chunk == 0)
        chunk = document.size() + 1;
    size_t at = 0;
    // The condition comes after the feed so that an empty document is still fed once, with length
    // 0 and the final flag. "<a/>" in chunks of 3 goes as 3 bytes, then as 1 byte with the flag.
    do {
        const size_t length = std::min(chunk, document.size() - at);
        outcome.status = XmlTokenizerFeed(tokenizer, document.data() + at, length, at + length == document.size());
        at += length;
    } while (outcome.status == 1 && at < document.size());
    outcome.message = XmlTokenizerGetError(tokenizer);
    XmlTokenizerDestroy(tokenizer);
    return outcome;
}

// The same outcome whole, in 4096-byte chunks and byte by byte.
Outcome TokenizeEveryWay(const std::string& document)
{
    const Outcome whole = Tokenize(document);
    // The 4096-byte run differs from the whole one only for longer documents; the run by single
    // bytes cuts inside each tag, entity and multi-byte character.
    EXPECT_EQ(Tokenize(document, 4096), whole) << document;
    EXPECT_EQ(Tokenize(document, 1), whole) << document;
    return whole;
}

} // namespace

TEST(XmlTokenizer, AcceptsTheSubsetItReads)
{
    struct Case {
        std::string document;
        std::vector<std::string> events;
    };
    // In the B0 case the stray byte becomes the two-byte form C2 B0, while E9 takes the next two
    // bytes along with 0x80 set in them: 01 02 comes out as 81 82. Character numbers beyond
    // 0x10FFFF and negative ones give U+FFFD, and "  +66xyz" still counts as 66, "B". That "B" is
    // a literal of its own because it would otherwise be read as part of the hex escape before it.
    const Case cases[] = {
        {"<a/>", {"<a@1", "</a"}},
        {"<a></A>", {"<a@1", "</A"}},
        {"\xEF\xBB\xBF <a x=\"1\" y = \"&lt;&#65;&#x41;\"/>", {"2: ", "<a@1 x=1 y=<AA", "</a"}},
        {"<?xml version=\"1.0\"?>\n<!-- c --><a>t&amp;u<![CDATA[<x>]]]>]]></a>",
         {"0:xml version=\"1.0\"", "2:\n", "1: c ", "<a@2", "2:t&u", "3:<x>]]]>", "</a"}},
        {"<a><!--a--b--><!--x---></a>", {"<a@1", "1:a--b", "1:x-", "</a"}},
        {"<a/> tail <!--after--> <?pi?> ", {"<a@1", "</a", "2: tail ", "1:after", "2: ", "0:pi"}},
        {"<a>x\xB0y\xE9\x01\x02z</a>", {"<a@1", "2:x\xC2\xB0y\xE9\x81\x82z", "</a"}},
        {"<a>&#x110000;&#99999999999;&#-3;&#  +66xyz;</a>", {"<a@1", "2:\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "B", "</a"}},
        {"<a><b k=\"1\" k=\"2\"></b>\n<c/></a>", {"<a@1", "<b@1 k=1 k=2", "</b", "2:\n", "<c@2", "</c", "</a"}},
    };
    for (const Case& c : cases) {
        const Outcome outcome = TokenizeEveryWay(c.document);
        EXPECT_EQ(outcome.status, 0) << c.document << ": " << outcome.message;
        EXPECT_EQ(outcome.events, c.events) << c.document;
    }
}

TEST(XmlTokenizer, RefusesWhatItCannotReadWithWhereItStopped)
{
    // The column is one past the last character read: in "x<a/>" the x is column 1 and the message
    // says 2, and the four characters of "</b>" on the second line give column 5. The last case is
    // refused too, but with an empty message.
    const std::pair<std::string, std::string> cases[] = {
        {"x<a/>", "expecting '<' line 1, col 2"},
        {"<a/><b/>", "already parsed document root element line 1, col 7"},
        {"<!DOCTYPE a><a/>", "expecting '-' or '[' line 1, col 4"},
        {"<!-x-><a/>", "expecting '-' line 1, col 5"},
        {"<![CDATA[x]]><a/>", "expecting element line 1, col 4"},
        {"<a><![CDATx[y]]></a>", "invalid CDATA line 1, col 12"},
        {"<a x='1'/>", "expecting '\"' line 1, col 7"},
        {"<a x/>", "expecting '=' line 1, col 6"},
        {"<1/>", "invalid name start '1' line 1, col 3"},
        {"<a %/>", "unexpected character '%' line 1, col 5"},
        {"<a></ b>", "unexpected char ' ' line 1, col 7"},
        {"<a></a x>", "unexpected char 'x' line 1, col 9"},
        {"<a/ >", "expecting '>' line 1, col 5"},
        {"<a>\n</b>", "end tag does not match start tag, line 2, col 5"},
        {"<a/></a>", "end tag does not match start tag, line 1, col 9"},
        {"<a>&AMP;</a>", "unrecognized escape sequence line 1, col 9"},
        {"<a>&#;</a>", "invalid character escape  sequence line 1, col 7"},
        {"<a>&#x;</a>", "invalid character escape  sequence line 1, col 8"},
        {"<a><b>", "expecting '<' line 1, col 7"},
        {"<a>&#0;</a>", ""},
    };
    for (const auto& [document, message] : cases) {
        const Outcome outcome = TokenizeEveryWay(document);
        EXPECT_EQ(outcome.status, 2) << document;
        EXPECT_EQ(outcome.message, message) << document;
    }
}

TEST(XmlTokenizer, AFinalChunkAfterTheRootEndsWellEvenInsideACommentOrInstruction)
{
    for (const char* document : {"<a/><!-- open", "<a/><?pi", "<a/> text"})
        EXPECT_EQ(Tokenize(document).status, 0) << document;
    EXPECT_EQ(Tokenize("<a/>", 2).status, 0);
}

TEST(XmlTokenizer, ChunkingNeverChangesTheOutcomeOfALargeDocument)
{
    std::string document = "<root>";
    for (int i = 0; i < 800; ++i)
        document += "<item n=\"" + std::to_string(i) + "\">caf\xC3\xA9 &amp; \xE2\x82\xAC</item>\n";
    document += "</root>";
    const Outcome outcome = TokenizeEveryWay(document);
    EXPECT_EQ(outcome.status, 0);
    // Each item gives four events: its start, its text in one piece despite the entity, its end
    // and the newline after it. With the start and end of the root that makes 3202.
    EXPECT_EQ(outcome.events.size(), 2u + 800 * 4);
}

namespace {

// Records the parser's events.
class RecordingParser : public tarn::io::XmlParser {
public:
    void OnStartElement(const char* name, const char**, int line) override
    {
        events.push_back("<" + std::string(name) + "@" + std::to_string(line));
        if (stopAt == name)
            Stop();
    }
    void OnEndElement(const char* name, int) override { events.push_back("</" + std::string(name)); }
    void OnAttribute(const char* name, const char* value) override
    {
        events.push_back(std::string(name) + "=" + value);
    }
    void OnText(const char* text, int length, int) override
    {
        events.push_back("t:" + std::string(text, static_cast<size_t>(length)));
    }

    std::vector<std::string> events;
    std::string stopAt;
};

// A source that hands out a text, at most step bytes per read; with stall it claims
// more is to come once the text is gone.
class TextSource : public tarn::InBuffer {
public:
    TextSource(std::string text, size_t step, bool stall = false) : text_(std::move(text)), step_(step), stall_(stall) {}
    bool IsAtEnd() override { return !stall_ && at_ >= text_.size(); }
    uint64_t Read(void* data, uint64_t length) override
    {
        // The smallest of the caller's room, the step and what is left. at_ never passes the size,
        // so the subtraction cannot wrap, and a spent source gives 0.
        const size_t count = std::min({static_cast<size_t>(length), step_, text_.size() - at_});
        std::memcpy(data, text_.data() + at_, count);
        at_ += count;
        return count;
    }
    bool Skip(int64_t) override { return false; }

private:
    std::string text_;
    size_t step_;
    bool stall_;
    size_t at_ = 0;
};

tarn::SafePointer<tarn::InBuffer> Source(const std::string& text, size_t step = 1 << 20, bool stall = false)
{
    return tarn::SafePointer<tarn::InBuffer>(new TextSource(text, step, stall));
}

} // namespace

TEST(XmlParser, TurnsEventsIntoCallsAndDropsComments)
{
    RecordingParser parser;
    EXPECT_EQ(parser.GetBufferSize(), 262144);
    EXPECT_TRUE(parser.ParseBuffer(Source("<a k=\"v\">x<!--c--><b/></a>"), ""));
    EXPECT_EQ(parser.events, (std::vector<std::string>{"<a@1", "k=v", "t:x", "<b@1", "</b", "</a"}));
    EXPECT_EQ(parser.GetErrorText(), "");

    RecordingParser fromStream;
    std::istringstream stream("<a>\n<b/></a>");
    EXPECT_TRUE(fromStream.ParseStream(stream));
    EXPECT_EQ(fromStream.GetLine(), 2);
}

TEST(XmlParser, ReportsErrorsEmptySourcesAndStalledSources)
{
    RecordingParser parser;
    EXPECT_FALSE(parser.ParseBuffer(Source("<a>"), ""));
    EXPECT_EQ(parser.GetErrorText(), "expecting '<' line 1, col 4");
    EXPECT_FALSE(parser.ParseBuffer(Source(""), ""));
    EXPECT_EQ(parser.GetErrorText(), "");
    // After three one-byte reads the source gives 0 bytes but denies being at its end; the parser
    // has to fail here instead of reading on forever.
    EXPECT_FALSE(parser.ParseBuffer(Source("<a>", 1, true), ""));
}

TEST(XmlParser, StopIgnoresLaterEventsAndFails)
{
    RecordingParser parser;
    parser.stopAt = "b";
    // Stop is called from inside the start event of b, and from then on neither its attribute, its
    // end nor c arrives. The second parse shows that a stop does not outlast its own parse.
    EXPECT_FALSE(parser.ParseBuffer(Source("<a><b x=\"1\"/><c/></a>"), ""));
    EXPECT_EQ(parser.events, (std::vector<std::string>{"<a@1", "<b@1"}));
    parser.events.clear();
    parser.stopAt.clear();
    EXPECT_TRUE(parser.ParseBuffer(Source("<a/>"), ""));
}

TEST(XmlParser, AnInitialTextLongerThanTheBufferGoesInPieces)
{
    RecordingParser parser;
    parser.SetBufferSize(8);
    parser.SetBufferSize(0);
    EXPECT_EQ(parser.GetBufferSize(), 8);
    // The second argument goes in ahead of the source. Its trailing "<c" and the source's "ccc/>"
    // join into one element cccc, so that tag is cut between the two texts and again by the 3-byte
    // reads.
    EXPECT_TRUE(parser.ParseBuffer(Source("ccc/></a>", 3), "<a><bbbbbbbbbbbbbbbbbbbbbbbb/><c"));
    EXPECT_EQ(parser.events.back(), "</a");
}
