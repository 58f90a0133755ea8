/*
 * Checks the Blowfish cipher and the Fletcher checksum against known values, round trips and
 * awkward lengths. Every cipher here gets its schedule from SetKey before it processes a block,
 * and the tests share no state. Two routes into the cipher are covered: Encrypt and Decrypt work
 * on byte buffers and pad to whole blocks, while EncryptBlock and DecryptBlock change two 32-bit
 * halves in place. The checksum tests compare fixed results for short texts, then compare long
 * inputs with a slower reference sum.
 */
#include "Framework/Blowfish.h"
#include "Framework/Fletcher.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes the block by value, so enciphering it in place leaves the caller's array alone and the
// copy can be returned.
std::array<uint8_t, 8> EncryptOneBlock(const BlowfishCipher& cipher, std::array<uint8_t, 8> block)
{
    EXPECT_EQ(cipher.Encrypt(block.data(), block.data(), 8), 8u);
    return block;
}

} // namespace

TEST(Blowfish, ZeroKeyZeroBlockGivesTheByteSwappedPublishedVector)
{
    BlowfishCipher cipher;
    const uint8_t key[8] = {};
    cipher.SetKey(0, key, sizeof(key));
    const std::array<uint8_t, 8> expected = {0x45, 0x97, 0xF9, 0x4E, 0x78, 0xDD, 0x98, 0x61};
    EXPECT_EQ(EncryptOneBlock(cipher, {}), expected);

    // The same block passed as numbers shows the byte order of the buffer route: each half is
    // stored low byte first, so 0x4EF99745 appears above as 45 97 F9 4E.
    uint32_t l = 0, r = 0;
    cipher.EncryptBlock(l, r);
    EXPECT_EQ(l, 0x4EF99745u);
    EXPECT_EQ(r, 0x6198DD78u);
    cipher.DecryptBlock(l, r);
    EXPECT_EQ(l, 0u);
    EXPECT_EQ(r, 0u);
}

TEST(Blowfish, PublishedVectorsWithNonZeroKeys)
{
    // Published test vectors (big-endian halves), checked here through the block
    // operation, which takes the halves as numbers.
    struct Case {
        std::array<uint8_t, 8> key;
        uint32_t plainL, plainR, cipherL, cipherR;
    };
    const Case cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF, 0xFFFFFFFF, 0x51866FD5, 0xB85ECB8A},
        {{0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0x10000000, 0x00000001, 0x7D856F9A, 0x613063F2},
        {{0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}, 0x01234567, 0x89ABCDEF, 0x0ACEAB0F, 0xC6A0A28D},
    };
    for (const Case& c : cases) {
        BlowfishCipher cipher;
        cipher.SetKey(0, c.key.data(), c.key.size());
        uint32_t l = c.plainL, r = c.plainR;
        cipher.EncryptBlock(l, r);
        EXPECT_EQ(l, c.cipherL);
        EXPECT_EQ(r, c.cipherR);
        // Deciphers the result just produced, so l and r must come back to the plain halves under
        // the same schedule.
        cipher.DecryptBlock(l, r);
        EXPECT_EQ(l, c.plainL);
        EXPECT_EQ(r, c.plainR);
    }
}

TEST(Blowfish, SBoxSetsGiveDistinctSchedulesAndOutOfRangeMeansSetTwo)
{
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::array<uint8_t, 8> out[6];
    // The first three entries are the valid sets; 7, -1 and 3 lie outside them on both sides and
    // must all match out[2].
    const int sets[6] = {0, 1, 2, 7, -1, 3};
    for (int i = 0; i < 6; ++i) {
        BlowfishCipher cipher;
        cipher.SetKey(sets[i], key, sizeof(key));
        out[i] = EncryptOneBlock(cipher, {});
    }
    EXPECT_NE(out[0], out[1]);
    EXPECT_NE(out[0], out[2]);
    EXPECT_NE(out[1], out[2]);
    EXPECT_EQ(out[3], out[2]);
    EXPECT_EQ(out[4], out[2]);
    EXPECT_EQ(out[5], out[2]);
}

TEST(Blowfish, ThirteenBytesPadToSixteenAndDecryptWithZeroFill)
{
    BlowfishCipher cipher;
    const uint8_t key[5] = {'s', 'e', 'c', 'r', 't'};
    cipher.SetKey(1, key, sizeof(key));
    const uint8_t plain[13] = {'T', 'h', 'i', 'r', 't', 'e', 'e', 'n', ' ', 'b', 'y', 't', 'e'};

    // Out of place: the source holds only the 13 bytes.
    uint8_t out[16];
    // A known filler makes any of the 16 output bytes that Encrypt fails to write show up in the
    // comparison below.
    std::memset(out, 0xAA, sizeof(out));
    EXPECT_EQ(cipher.Encrypt(plain, out, sizeof(plain)), 16u);

    // In place, with junk where the fill goes: same result, because the fill is zero.
    uint8_t inPlace[16];
    std::memcpy(inPlace, plain, 13);
    std::memset(inPlace + 13, 0x77, 3);
    EXPECT_EQ(cipher.Encrypt(inPlace, inPlace, 13), 16u);
    EXPECT_EQ(0, std::memcmp(out, inPlace, 16));

    uint8_t back[16];
    // A count of 13 is rounded up here too: 16 bytes are written, so the destination needs room
    // for the padded length, and the last three are the recovered zero fill.
    cipher.Decrypt(out, back, 13);
    EXPECT_EQ(0, std::memcmp(back, plain, 13));
    EXPECT_EQ(back[13], 0);
    EXPECT_EQ(back[14], 0);
    EXPECT_EQ(back[15], 0);

    cipher.Decrypt(inPlace, inPlace, 16);
    EXPECT_EQ(0, std::memcmp(inPlace, back, 16));
}

TEST(Blowfish, ZeroCountWritesNothing)
{
    BlowfishCipher cipher;
    const uint8_t key[4] = {1, 2, 3, 4};
    cipher.SetKey(0, key, sizeof(key));
    uint8_t buffer[8];
    std::memset(buffer, 0x5C, sizeof(buffer));
    EXPECT_EQ(cipher.Encrypt(buffer, buffer, 0), 0u);
    cipher.Decrypt(buffer, buffer, 0);
    for (uint8_t b : buffer)
        EXPECT_EQ(b, 0x5C);
    // Lengths round up to a multiple of 8, and zero stays zero instead of becoming a full block.
    EXPECT_EQ(BlowfishCipher::PaddedLength(0), 0u);
    EXPECT_EQ(BlowfishCipher::PaddedLength(1), 8u);
    EXPECT_EQ(BlowfishCipher::PaddedLength(8), 8u);
    EXPECT_EQ(BlowfishCipher::PaddedLength(9), 16u);
}

TEST(Blowfish, EmptyKeyIsUsableAndDiffersFromAKeyedSchedule)
{
    BlowfishCipher unkeyed;
    // A null key pointer is accepted together with length 0.
    unkeyed.SetKey(0, nullptr, 0);
    BlowfishCipher keyed;
    const uint8_t key[1] = {0x42};
    keyed.SetKey(0, key, 1);
    EXPECT_NE(EncryptOneBlock(unkeyed, {}), EncryptOneBlock(keyed, {}));
}

TEST(Fletcher, UsualTestValuesAndShortInputs)
{
    struct Case {
        std::string text;
        uint32_t expected;
    };
    // Words are read low byte first and an odd last byte is ignored, so "abcde" equals "abcd" and
    // "a" equals "". For "abcd" the words are 0x6261 and 0x6463: the low half is their sum,
    // 0xC6C4, and the high half is 0x6261 + 0xC6C4 = 0x12925, folded to 0x2926.
    const Case cases[] = {
        {"abcdef", 0x56502D2Au}, {"abcdefgh", 0xEBE19591u}, {"abcde", 0x2926C6C4u},
        {"abcd", 0x2926C6C4u},   {"", 0xFFFFFFFFu},         {"a", 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tarn::FletcherChecksum::Compute(c.text.data(), c.text.size()), c.expected) << c.text;
}

TEST(Fletcher, LongInputsFoldWithoutOverflow)
{
    // All-0xFF words drive both sums to their largest values; blocks of 360 words must
    // fold before the 32-bit sums wrap. Compare with a reference that folds after every
    // word, which cannot overflow and gives the same residues.
    for (size_t words : {359u, 360u, 361u, 720u, 5000u}) {
        // The word counts fall just below, at and just above one block, then at two full blocks,
        // then at 13 blocks plus 320 words.
        std::vector<uint8_t> data(words * 2, 0xFF);
        // Both sums start at 0xFFFF, which is why empty input gives 0xFFFFFFFF.
        uint64_t s1 = 0xFFFF, s2 = 0xFFFF;
        for (size_t i = 0; i < words; ++i) {
            s1 += 0xFFFF;
            s2 += s1;
            // Adding the high part to the low part keeps the value modulo 65535, because 65536
            // leaves remainder 1. Here 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF.
            s1 = (s1 & 0xFFFF) + (s1 >> 16);
            s2 = (s2 & 0xFFFF) + (s2 >> 16);
        }
        // One fold can still leave a carry, as 0x1FFFF gives 0x10000, so a second one brings the
        // sum within 16 bits.
        s1 = (s1 & 0xFFFF) + (s1 >> 16);
        s2 = (s2 & 0xFFFF) + (s2 >> 16);
        const uint32_t got = tarn::FletcherChecksum::Compute(data.data(), data.size());
        // Folding at different times gives the same value modulo 65535; only the
        // representation of a zero residue (0 or 0xFFFF) may differ.
        EXPECT_EQ((got & 0xFFFF) % 0xFFFF, s1 % 0xFFFF) << words;
        EXPECT_EQ((got >> 16) % 0xFFFF, s2 % 0xFFFF) << words;
    }
}
