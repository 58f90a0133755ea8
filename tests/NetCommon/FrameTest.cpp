/*
 * Tests how PacketTranslator wraps payloads into frames and unwraps them again. A writer hands its
 * bytes to a Loop, and the tests feed those bytes, whole, in pieces or altered, to a second
 * translator whose Loop collects the packets. The expectations fix the layout: a 12-byte header
 * with a checksum and flag, a length and a payload checksum, then the payload padded with zeros to
 * a multiple of eight. A key has to be set before an enciphered frame can be written or read.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Framework/Fletcher.h"
#include "NetCommon/PacketTranslator.h"

using tarn::PacketTranslator;

namespace {

// Callback target for either direction: a writer fills the byte vector, a reader fills the packets
// and their flags. Bytes are appended, so a frame may arrive through several calls.
struct Loop : tarn::PacketTranslatorCallbackHandler {
    std::vector<uint8_t> written;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<bool> encrypted;
    void WriteBytes(const uint8_t* bytes, uint32_t length) override { written.insert(written.end(), bytes, bytes + length); }
    void OnPacket(const uint8_t* payload, uint32_t length, bool flag) override
    {
        packets.emplace_back(payload, payload + length);
        encrypted.push_back(flag);
    }
};

// Builds one frame with a new translator, so no state carries over between frames. The key is
// measured with strlen, without its closing zero, which makes "key one" the same 7 bytes that the
// reader is given later.
std::vector<uint8_t> Frame(const std::vector<uint8_t>& payload, bool encrypted = false, const char* key = nullptr)
{
    Loop loop;
    PacketTranslator writer(&loop, 10240);
    if (key)
        writer.SetKey(reinterpret_cast<const uint8_t*>(key), std::strlen(key));
    EXPECT_TRUE(writer.WriteFrame(payload.data(), static_cast<uint32_t>(payload.size()), encrypted));
    return loop.written;
}

} // namespace

TEST(Frames, TheGoodbyeIsTwentyKnownBytesAndReadsBackAsEightBytes)
{
    // The payload sums are 0x0011 and 4 * 0x11 = 0x0044, one step for each 16-bit word. The header
    // sums to 0xF2005600, and clearing the top bit for the flag leaves 0x72.
    const std::vector<uint8_t> expected = {0x72, 0x00, 0x56, 0x00, 0x00, 0x01, 0x00, 0x44, 0x00, 0x11,
                                           0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const std::vector<uint8_t> frame = Frame({17});
    EXPECT_EQ(frame, expected);
    Loop loop;
    PacketTranslator reader(&loop, 10240);
    ASSERT_TRUE(reader.ReadFrame(frame.data(), frame.size()));
    ASSERT_EQ(loop.packets.size(), 1u);
    EXPECT_EQ(loop.packets[0], (std::vector<uint8_t>{17, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Frames, AChunkWithTwoFramesAndPartOfAThirdKeepsThePartAndCompletesItInAnyPieces)
{
    std::vector<uint8_t> third(300);
    for (size_t i = 0; i < third.size(); ++i)
        third[i] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<uint8_t> stream = Frame({16, 1, 2});
    const auto second = Frame({16, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    stream.insert(stream.end(), second.begin(), second.end());
    const auto last = Frame(third);
    // 20 + 28 = 48 bytes: payloads of 3 and 10 bytes are padded to 8 and 16, each behind 12 header
    // bytes.
    const size_t twoFrames = stream.size();
    stream.insert(stream.end(), last.begin(), last.end());

    for (size_t piece : {1u, 3u, 13u, 128u, 1000u}) {
        Loop loop;
        PacketTranslator reader(&loop, 10240);
        // Five bytes are less than a header, so the third frame has to wait before even its length
        // is known.
        ASSERT_TRUE(reader.ReadFrame(stream.data(), twoFrames + 5));
        EXPECT_EQ(loop.packets.size(), 2u);
        EXPECT_EQ(reader.GetCollectedCount(), 5u);
        for (size_t at = twoFrames + 5; at < stream.size(); at += piece)
            ASSERT_TRUE(reader.ReadFrame(stream.data() + at, std::min(piece, stream.size() - at)));
        ASSERT_EQ(loop.packets.size(), 3u) << piece;
        EXPECT_TRUE(std::equal(third.begin(), third.end(), loop.packets[2].begin()));
        // The reader delivers the padded size, 300 rounded up to 304, so only the first 300 bytes
        // can be compared with the original.
        EXPECT_EQ(loop.packets[2].size(), 304u);
    }
}

TEST(Frames, OversizedAndEmptyPayloadsAreNeverWritten)
{
    Loop loop;
    PacketTranslator writer(&loop, 10240);
    std::vector<uint8_t> big(10240, 1);
    // The maximum is exclusive: 10240 is refused and 10239 accepted.
    EXPECT_FALSE(writer.WriteFrame(big.data(), 10240, false));
    EXPECT_FALSE(writer.WriteFrame(big.data(), 0, false));
    EXPECT_FALSE(writer.WriteFrame(big.data(), 8, true)); // no key yet
    EXPECT_TRUE(loop.written.empty());
    EXPECT_TRUE(writer.WriteFrame(big.data(), 10239, false));
}

TEST(Frames, DamagedFramesAreRefused)
{
    const std::vector<uint8_t> good = Frame({16, 1, 2, 3});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Returns a copy of the good frame with the given bits toggled, so the cases do not affect one
    // another.
    auto flip = [&](size_t at, uint8_t bit) {
        auto bytes = good;
        bytes[at] ^= bit;
        return bytes;
    };
    cases.push_back({"header checksum", flip(3, 0x01)});
    cases.push_back({"payload checksum", flip(9, 0x01)});
    // The payload starts at byte 12, so this is its second byte.
    cases.push_back({"payload byte", flip(13, 0x80)});
    cases.push_back({"encrypted flag without a key", flip(0, 0x80)});
    // Headers whose checksums match but whose length is 0 or the maximum packet size.
    for (uint32_t length : {0u, 10240u}) {
        Loop loop;
        // The higher limit lets this writer produce a frame of 10240 bytes, which the readers
        // below have to refuse.
        PacketTranslator writer(&loop, 65535);
        // An empty payload cannot be written, so the case for length 0 starts from a frame of one
        // byte.
        std::vector<uint8_t> payload(std::max<uint32_t>(length, 1), 0);
        writer.WriteFrame(payload.data(), static_cast<uint32_t>(payload.size()), false);
        auto bytes = loop.written;
        if (length == 0) {
            // Rebuild the header for a length of 0 with a matching checksum.
            uint8_t sub[8] = {0, 0, bytes[6], bytes[7], bytes[8], bytes[9], 0, 0};
            // The sum covers the length, the payload checksum and two zero bytes. Its top bit is
            // dropped because that place holds the encrypted flag.
            const uint32_t sum = tarn::FletcherChecksum::Compute(sub, 8) & 0x7FFFFFFFu;
            bytes[0] = static_cast<uint8_t>(sum >> 24);
            bytes[1] = static_cast<uint8_t>(sum >> 16);
            bytes[2] = static_cast<uint8_t>(sum >> 8);
            bytes[3] = static_cast<uint8_t>(sum);
            bytes[4] = bytes[5] = 0;
        }
        cases.push_back({length ? "length 10240" : "length 0", bytes});
    }
    for (const Case& c : cases) {
        Loop loop;
        PacketTranslator reader(&loop, 10240);
        EXPECT_FALSE(reader.ReadFrame(c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_TRUE(loop.packets.empty()) << c.what;
        // A refused frame leaves nothing collected that could be joined to later bytes.
        EXPECT_EQ(reader.GetCollectedCount(), 0u) << c.what;
    }
}

TEST(Frames, AnEncipheredFrameKeepsItsLeadWordPlainAndReadsOnlyUnderItsKey)
{
    const std::vector<uint8_t> payload = {16, 'h', 'e', 'l', 'l', 'o', '!', '!', '!', 5};
    const auto plain = Frame(payload);
    const auto secret = Frame(payload, true, "key one");
    EXPECT_EQ(secret[0] & 0x80, 0x80);
    // The checksums are over the plain bytes, so the lead word differs only in its flag.
    EXPECT_EQ(secret[0] & 0x7F, plain[0] & 0x7F);
    EXPECT_TRUE(std::equal(plain.begin() + 1, plain.begin() + 4, secret.begin() + 1));
    // Everything after the lead word is compared as one block, since single enciphered bytes may
    // happen to equal the plain ones.
    EXPECT_FALSE(std::equal(plain.begin() + 4, plain.end(), secret.begin() + 4));

    Loop right;
    PacketTranslator reader(&right, 10240);
    reader.SetKey(reinterpret_cast<const uint8_t*>("key one"), 7);
    ASSERT_TRUE(reader.ReadFrame(secret.data(), secret.size()));
    ASSERT_EQ(right.packets.size(), 1u);
    EXPECT_TRUE(right.encrypted[0]);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), right.packets[0].begin()));

    Loop wrong;
    PacketTranslator other(&wrong, 10240);
    other.SetKey(reinterpret_cast<const uint8_t*>("key two"), 7);
    // The wrong key yields other bytes, which no longer fit the checksums, and no packet is
    // delivered.
    EXPECT_FALSE(other.ReadFrame(secret.data(), secret.size()));
    EXPECT_TRUE(wrong.packets.empty());
}
