/*
 * Gives protocol clients their way out to the connection and the shared encodings for text and
 * time fields. Send and SendEncrypted differ only in the flag they pass to the transmitter. Each
 * writer has a reader that takes the same widths in the same order, so the two must be changed
 * together, and TextBits must follow any change to WriteText because callers size their buffers
 * with it.
 */
#include "NetCommon/ProtocolClient.h"

#include <chrono>
#include <ctime>

#include "Framework/BitBuffer.h"

namespace tarn {

bool ProtocolClient::Send(MemoryOutBitBuffer& message)
{
    return transmitter_ && transmitter_->SendMessage(message, false);
}

bool ProtocolClient::SendEncrypted(MemoryOutBitBuffer& message)
{
    return transmitter_ && transmitter_->SendMessage(message, true);
}

uint32_t TextBits(const std::string& text)
{
    // The prefix is the flag bit plus 7 or 15 length bits: 127 bytes take 8 + 1016 = 1024 bits,
    // 128 bytes take 16 + 1024 = 1040.
    return (text.size() > 127 ? 16u : 8u) + static_cast<uint32_t>(text.size()) * 8u;
}

void WriteText(OutBitBuffer& out, const std::string& text)
{
    if (text.size() > kMaxTextBytes) {
        // A length the field cannot hold would make the reader take other fields for
        // text; a bit count above 32 is refused by the writer as an overflow.
        out.WriteBits(0, 33);
        return;
    }
    const uint32_t length = static_cast<uint32_t>(text.size());
    if (length > 127) {
        out.WriteBits(1, 1);
        out.WriteBits(length, 15);
    } else {
        out.WriteBits(0, 1);
        out.WriteBits(length, 7);
    }
    for (unsigned char c : text)
        out.WriteBits(c, 8);
}

void ReadText(InBitBuffer& in, std::string& text)
{
    text.clear();
    const bool longForm = in.ReadBits(1) != 0;
    const uint32_t length = in.ReadBits(longForm ? 15 : 7);
    for (uint32_t i = 0; i < length; ++i) {
        // Checked for each byte, since the length comes from the sender: without it a short
        // message claiming 32767 bytes would fill the text with zeros.
        if (in.GetSizeInBits() - in.GetBitPosition() < 8) {
            in.ReadBits(8); // sets the overflow flag
            return;
        }
        text.push_back(static_cast<char>(in.ReadBits(8)));
    }
}

void WriteTimeStamp(OutBitBuffer& out, const TimeStamp& stamp)
{
    // Seven bits hold the years 2000 to 2127; 2024 is sent as 24.
    out.WriteBits(static_cast<uint32_t>(stamp.year - 2000), 7);
    out.WriteBits(static_cast<uint32_t>(stamp.month), 4);
    out.WriteBits(static_cast<uint32_t>(stamp.day), 5);
    out.WriteBits(static_cast<uint32_t>(stamp.hour), 5);
    out.WriteBits(static_cast<uint32_t>(stamp.minute), 6);
    out.WriteBits(static_cast<uint32_t>(stamp.second), 6);
    out.WriteBits(static_cast<uint32_t>(stamp.millisecond), 10);
}

void ReadTimeStamp(InBitBuffer& in, TimeStamp& stamp)
{
    stamp.year = static_cast<int32_t>(in.ReadBits(7)) + 2000;
    stamp.month = static_cast<int32_t>(in.ReadBits(4));
    stamp.day = static_cast<int32_t>(in.ReadBits(5));
    stamp.hour = static_cast<int32_t>(in.ReadBits(5));
    stamp.minute = static_cast<int32_t>(in.ReadBits(6));
    stamp.second = static_cast<int32_t>(in.ReadBits(6));
    stamp.millisecond = static_cast<int32_t>(in.ReadBits(10));
}

TimeStamp CurrentTimeStamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    TimeStamp stamp;
    // The C library counts years from 1900 and months from 0.
    stamp.year = parts.tm_year + 1900;
    stamp.month = parts.tm_mon + 1;
    stamp.day = parts.tm_mday;
    stamp.dayOfWeek = parts.tm_wday;
    stamp.hour = parts.tm_hour;
    stamp.minute = parts.tm_min;
    stamp.second = parts.tm_sec;
    stamp.millisecond =
        static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    return stamp;
}

} // namespace tarn
