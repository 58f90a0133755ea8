/*
 * Pins down the text that string streams make of typed values. A stream formats a value and passes
 * the characters to a buffer, either its own, read back with GetString, or one from the caller
 * that outlives the stream. Formats are state of the stream and apply to later writes, so the
 * order of calls matters. Further cases cover the length limit of formatted values and buffers
 * that are full or absent.
 */
#include "Framework/StringStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "Framework/BitBuffer.h"

using tarn::OutBuffer;
using tarn::OutStream;
using tarn::SafePointer;
using tarn::StringOutBuffer;
using tarn::StringOutStream;
using tarn::StringStream;

TEST(StringStream, EachWriterFormatsItsValue)
{
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const uint8_t bytes[] = {0x01, 0xAB};
    struct Case {
        const char* name;
        std::function<void(OutStream&)> write;
        const char* expected;
    };
    // A NUL character, a null text and an empty string add nothing. Bytes come out as two hex
    // digits each, while WriteBytes returns the number of bytes taken and not of characters
    // written.
    const Case cases[] = {
        {"default id", [](OutStream& s) { s.WriteText("/id_").WriteUInt64(1); }, "/id_1"},
        {"float", [](OutStream& s) { s.WriteFloat(1.5f); }, "1.500000"},
        {"double", [](OutStream& s) { s.WriteDouble(-0.25); }, "-0.250000"},
        {"vector", [](OutStream& s) { s.WriteVector(1, 2, 3); }, "1.000000, 2.000000, 3.000000"},
        {"vector2", [](OutStream& s) { s.WriteVector2(0.5f, -1); }, "0.500000, -1.000000"},
        {"quaternion", [](OutStream& s) { s.WriteQuaternion(1, 0, 0, 0); },
         "1.000000, 0.000000, 0.000000, 0.000000"},
        {"color", [](OutStream& s) { s.WriteColor(0.25f, 0.5f, 0.75f, 1); },
         "0.250000, 0.500000, 0.750000, 1.000000"},
        {"matrix", [&](OutStream& s) { s.WriteMatrix(identity); },
         "{1.000000 0.000000 0.000000 0.000000, 0.000000 1.000000 0.000000 0.000000, "
         "0.000000 0.000000 1.000000 0.000000, 0.000000 0.000000 0.000000 1.000000}"},
        {"int8", [](OutStream& s) { s.WriteInt8(static_cast<int8_t>(0xFF)); }, "-1"},
        {"uint8", [](OutStream& s) { s.WriteUInt8(0xFF); }, "255"},
        {"int16", [](OutStream& s) { s.WriteInt16(-32768); }, "-32768"},
        {"uint16", [](OutStream& s) { s.WriteUInt16(65535); }, "65535"},
        {"int32", [](OutStream& s) { s.WriteInt32(-2147483647 - 1); }, "-2147483648"},
        {"size", [](OutStream& s) { s.WriteSize(4096); }, "4096"},
        {"int64", [](OutStream& s) { s.WriteInt64(std::numeric_limits<int64_t>::min()); },
         "-9223372036854775808"},
        {"uint64", [](OutStream& s) { s.WriteUInt64(std::numeric_limits<uint64_t>::max()); },
         "18446744073709551615"},
        {"char", [](OutStream& s) { s.WriteChar('x').WriteChar('\0').WriteChar('y'); }, "xy"},
        {"bool", [](OutStream& s) { s.WriteBool(true).WriteBool(false); }, "truefalse"},
        {"bytes", [&](OutStream& s) { EXPECT_EQ(s.WriteBytes(bytes, 2), 2u); }, "01AB"},
        {"no text", [](OutStream& s) { s.WriteText(nullptr).WriteString(""); }, ""},
        {"address", [](OutStream& s) {
             // The 8-bit writer gives decimal digits and not a raw character, so an address can be
             // put together from its bytes.
             s.WriteUInt8(192).WriteText(".").WriteUInt8(168).WriteText(".").WriteUInt8(0)
                 .WriteText(".").WriteUInt8(7).WriteText(":").WriteUInt16(34297);
         }, "192.168.0.7:34297"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh stream for each case, since text and formats would carry over to the next one.
        StringStream stream;
        c.write(stream);
        EXPECT_EQ(stream.GetString(), c.expected);
    }
}

TEST(StringStream, AFormatStaysInForceForLaterWrites)
{
    StringStream stream;
    // A log time stamp: the int format switches between fields.
    stream.SetIntFormat("%02d").WriteInt32(7).WriteText(":").WriteUInt8(5).WriteText(".");
    stream.SetIntFormat("%03d").WriteInt16(42);
    stream.WriteInt64(7).WriteText(" "); // the 64-bit writers do not use the int format
    stream.SetFloatFormat("%.2f").WriteFloat(2.0f).WriteText(" ").WriteDouble(0.126);
    stream.SetStringFormat("<%s>").WriteString("a").WriteText("b");
    stream.WriteChar('c'); // "%c" whatever the int format
    // The digits 0427 are 042 from the 16-bit writer and an unpadded 7 from the 64-bit one. The
    // double follows the float format, so 0.126 rounds to 0.13, and WriteText takes the string
    // format just as WriteString does.
    EXPECT_EQ(stream.GetString(), "07:05.0427 2.00 0.13<a><b>c");

    // The long format is kept, but nothing writes with it.
    StringStream other;
    other.SetLongFormat("%05ld").WriteInt32(3);
    EXPECT_EQ(other.GetString(), "3");
}

TEST(StringStream, FormattedValuesAreCutAt511Characters)
{
    const std::string longText(600, 'a');
    {
        StringStream stream;
        stream.WriteString(longText); // "%s": the bytes unchanged, however many
        EXPECT_EQ(stream.GetString(), longText);
    }
    {
        StringStream stream;
        // The limit holds for the whole formatted text: the opening bracket takes one of the 511
        // characters, which leaves 510 for the string and none for the closing bracket.
        stream.SetStringFormat("[%s]").WriteString(longText);
        EXPECT_EQ(stream.GetString(), "[" + std::string(510, 'a'));
    }
    {
        StringStream stream;
        // In full the number would have 602 characters. It is cut to 511 and the bar still follows
        // as number 512, so the limit applies to a single write and not to the stream.
        stream.SetFloatFormat("%.600f").WriteDouble(1.5).WriteText("|");
        const std::string text = stream.GetString();
        EXPECT_EQ(text.size(), 512u);
        EXPECT_EQ(text.substr(0, 5), "1.500");
        EXPECT_EQ(text.back(), '|');
    }
    {
        StringStream stream;
        // The digit stands at the right end of a field 600 wide and is lost in the cut, which
        // leaves nothing but padding.
        stream.SetIntFormat("%600d").WriteInt32(1);
        EXPECT_EQ(stream.GetString(), std::string(511, ' '));
    }
    {
        // An embedded NUL passes with "%s" and cuts the text with any other format.
        const std::string withNul("ab\0cd", 5);
        StringStream plain;
        plain.WriteString(withNul);
        EXPECT_EQ(plain.GetString(), withNul);
        StringStream formatted;
        formatted.SetStringFormat("%s!").WriteString(withNul);
        EXPECT_EQ(formatted.GetString(), "ab!");
    }
}

TEST(StringStream, AStringOutStreamWritesToTheCallersBuffer)
{
    auto* text = new StringOutBuffer;
    SafePointer<OutBuffer> buffer(text);
    {
        StringOutStream stream(buffer);
        // One reference is buffer's and one the stream's; text is a raw pointer and does not
        // count.
        EXPECT_EQ(buffer.GetProxy()->GetCount(), 2);
        stream.WriteText("lap ").WriteInt32(3);
        stream.Flush();
        EXPECT_EQ(text->GetSize(), 5u);
    }
    // The stream's reference is gone; the buffer and its text stay with the caller.
    EXPECT_EQ(buffer.GetProxy()->GetCount(), 1);
    EXPECT_EQ(text->GetText(), "lap 3");
    // A direct write goes on behind what the stream wrote.
    EXPECT_EQ(text->WriteString("!"), 1u);
    EXPECT_EQ(text->GetText(), "lap 3!");

    // Any byte sink will do: here a bit buffer, whose overflow cuts the text.
    auto* bits = new tarn::MemoryOutBitBuffer;
    SafePointer<OutBuffer> packet(bits);
    // 32 bits hold four bytes: "pit" fills three, "stop" gets in with its first letter, and the
    // overflow flag tells of the rest.
    bits->Allocate(32);
    StringOutStream onPacket(packet);
    onPacket.WriteText("pit").WriteText("stop");
    EXPECT_EQ(bits->GetSize(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bits->GetData()), 4), "pits");
    EXPECT_TRUE(bits->IsOverflow());

    // A stream without a buffer writes nowhere, safely.
    StringOutStream nowhere{SafePointer<OutBuffer>()};
    nowhere.WriteText("x").WriteInt32(1);
    // The full count comes back although nothing is stored, so a caller cannot tell from the
    // result that there is no buffer.
    EXPECT_EQ(nowhere.WriteBytes("ab", 2), 2u);
}

TEST(StringStream, GetStringCopiesAndTheStreamKeepsAppending)
{
    StringStream stream;
    stream.WriteText("a");
    // Taken between the two writes: if it referred to the stream's own text, it would read "ab"
    // below.
    const std::string first = stream.GetString();
    stream.WriteText("b");
    EXPECT_EQ(first, "a");
    EXPECT_EQ(stream.GetString(), "ab");
}
