/*
 * Turns a telemetry log's bytes into a ParsedLog, and picks single fields and channel values out
 * of an ".ld" image. A test loads the file with ReadBytes and hands the bytes to ParseLog, which
 * moves one offset forward from the fixed 12-byte start through strings, channels and setup to the
 * records. The ".ld" helpers keep no state: they find a channel's values through its record, which
 * gives their count and place.
 */
#pragma once
// The tests' own reader of the telemetry log: it walks the header and the records as the
// file's layout gives them and checks the stored checksum, independently of the export's
// reader. And the small readers of an ".ld" image.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "App/Source/Replay/TelemetryLog.h"
#include "Framework/LittleEndian.h"

namespace testing_support {

// A file that cannot be opened gives an empty vector, which ParseLog rejects as shorter than 12
// bytes.
inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct LogRecord {
    // -1 means no record read yet; a type byte is 0 to 255 and cannot collide with it.
    int type = -1;
    // A sample's 63 values; a conditions record's five floats at 1..5.
    float values[tarn::TelemetryLog::kValueCount] = {};
    // A line record's word, a conditions record's aid word.
    uint32_t word = 0;
};

struct ParsedLog {
    float period = 0.0f;
    std::string strings[4];
    std::vector<std::string> channelNames;
    // Stays true for a log without channels.
    bool allChannelsOfType4 = true;
    std::string setup; // unscrambled
    std::vector<LogRecord> records;
    size_t headerSize = 0;
    // A mismatch is only reported here; ParseLog reads on and can still return true.
    bool checksumMatches = false;
};

// False when the file does not follow the layout.
inline bool ParseLog(const std::vector<uint8_t>& bytes, ParsedLog& log)
{
    using tarn::TelemetryLog;
    // at never passes the end, since each step forward follows a length check; the unsigned
    // subtraction in need relies on that.
    size_t at = 0;
    auto need = [&](size_t n) { return bytes.size() - at >= n; };
    auto string = [&](std::string& out) {
        const void* end = std::memchr(bytes.data() + at, 0, bytes.size() - at);
        if (!end)
            return false;
        const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(end) - (bytes.data() + at));
        out.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
        at += length + 1;
        return true;
    };
    if (bytes.size() < 12)
        return false;
    // The sum runs from offset 8 to the end, leaving out the stored sum at 0 and the random bytes
    // at 4 that give the weights.
    uint32_t weights[3];
    TelemetryLog::WeightsFromRandomBytes(bytes.data() + 4, weights);
    log.checksumMatches =
        tarn::le::GetUInt32(bytes.data()) == TelemetryLog::ChecksumOf(bytes.data() + 8, bytes.size() - 8, weights);
    log.period = tarn::le::GetFloat(bytes.data() + 8);
    at = 12;
    for (std::string& s : log.strings)
        if (!string(s))
            return false;
    if (!need(4))
        return false;
    const int32_t channels = tarn::le::GetInt32(bytes.data() + at);
    at += 4;
    for (int32_t c = 0; c < channels; ++c) {
        std::string name;
        if (!need(1))
            return false;
        log.allChannelsOfType4 = log.allChannelsOfType4 && bytes[at] == 4;
        ++at;
        if (!string(name))
            return false;
        log.channelNames.push_back(name);
    }
    // One check covers the integrity words, which are skipped, and the setup length behind them.
    if (!need(TelemetryLog::kIntegrityWordCount * 4 + 4))
        return false;
    at += TelemetryLog::kIntegrityWordCount * 4;
    const int32_t setupLength = tarn::le::GetInt32(bytes.data() + at);
    at += 4;
    if (setupLength < 0 || !need(static_cast<size_t>(setupLength)))
        return false;
    // XOR with the same key restores the text; the three key bytes repeat, so byte 4 uses key byte
    // 1.
    for (int32_t i = 0; i < setupLength; ++i)
        log.setup.push_back(static_cast<char>(bytes[at + i] ^ TelemetryLog::kSetupKey[i % 3]));
    at += static_cast<size_t>(setupLength);
    log.headerSize = at;
    while (at < bytes.size()) {
        LogRecord record;
        record.type = bytes[at++];
        if (record.type == 0) {
            if (!need(252))
                return false;
            for (int i = 0; i < 63; ++i)
                record.values[i] = tarn::le::GetFloat(bytes.data() + at + 4 * i);
            at += 252;
        } else if (record.type == 4) {
            if (!need(24))
                return false;
            record.word = tarn::le::GetUInt32(bytes.data() + at);
            // The word fills bytes 0 to 3, so float i sits at 4 * i: 4 + 5 * 4 = 24 bytes.
            for (int i = 1; i < 6; ++i)
                record.values[i] = tarn::le::GetFloat(bytes.data() + at + 4 * i);
            at += 24;
        } else if (record.type == 1 || record.type == 2 || record.type == 3 || record.type == 255) {
            if (!need(4))
                return false;
            record.word = tarn::le::GetUInt32(bytes.data() + at);
            at += 4;
        } else {
            // A record carries no length, so after an unknown type the next record cannot be
            // found.
            return false;
        }
        log.records.push_back(record);
    }
    return true;
}

// ---- An ".ld" image ----

inline int32_t LdInt32(const std::vector<uint8_t>& ld, size_t at) { return tarn::le::GetInt32(ld.data() + at); }
inline int16_t LdInt16(const std::vector<uint8_t>& ld, size_t at) { return tarn::le::GetInt16(ld.data() + at); }
inline std::string LdBytes(const std::vector<uint8_t>& ld, size_t at, size_t length)
{
    return std::string(reinterpret_cast<const char*>(ld.data() + at), length);
}

// Channel k's record and values.
inline size_t LdChannelRecord(int k) { return 2000 + 124 * static_cast<size_t>(k); }
// For channel 2 the record starts at 2000 + 248 = 2248 and the count is read at 2260.
inline int32_t LdValueCount(const std::vector<uint8_t>& ld, int k) { return LdInt32(ld, LdChannelRecord(k) + 12); }
inline std::vector<int16_t> LdValues(const std::vector<uint8_t>& ld, int k, int32_t count)
{
    std::vector<int16_t> values;
    // The record's field at 8 is the offset of the values from the start of the image.
    const size_t at = static_cast<size_t>(LdInt32(ld, LdChannelRecord(k) + 8));
    for (int32_t i = 0; i < count; ++i)
        values.push_back(LdInt16(ld, at + 2 * static_cast<size_t>(i)));
    return values;
}
inline std::vector<int16_t> LdValues(const std::vector<uint8_t>& ld, int k)
{
    return LdValues(ld, k, LdValueCount(ld, k));
}

} // namespace testing_support
