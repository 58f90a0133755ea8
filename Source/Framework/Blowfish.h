#pragma once
// The Blowfish block cipher (64-bit blocks, 16 rounds, the standard key schedule) with
// ECB buffer operations. It enciphers the game's data containers and network payloads.
//
// Blocks are packed as two little-endian 32-bit words: bytes 0..3 are the left word,
// bytes 4..7 the right word. Many other Blowfish programs pack big-endian, so a block
// enciphered here matches theirs only after each 4-byte half is byte-reversed.
//
// The tables live inside the object: keying fills them once (521 block encryptions),
// and enciphering a buffer then allocates nothing.
#include <cstddef>
#include <cstdint>

class BlowfishCipher {
public:
    static constexpr int kRounds = 16;
    static constexpr int kSBoxSets = 3;

    // The tables are zero until SetKey runs.
    BlowfishCipher();

    // The key schedule. sboxSet chooses the initial S-boxes: 0 is the published table,
    // 1 and 2 the program's own arrangements of the same words; any other value (a
    // negative one included, compared unsigned) means 2. A key of length 0 leaves the
    // initial P-array unmixed rather than dividing by zero; only the first 72 key bytes
    // matter.
    void SetKey(int sboxSet, const uint8_t* key, size_t length);

    void EncryptBlock(uint32_t& left, uint32_t& right) const;
    void DecryptBlock(uint32_t& left, uint32_t& right) const;

    // n rounded up to the next multiple of 8; 0 stays 0.
    static constexpr size_t PaddedLength(size_t n) { return (n + 7) & ~size_t{7}; }

    // ECB encryption of count bytes; the last partial block is zero-filled. The
    // destination receives PaddedLength(count) bytes, which is the result. Source and
    // destination may be the same buffer, which must then hold the padded length.
    size_t Encrypt(const uint8_t* source, uint8_t* destination, size_t count) const;
    // ECB decryption of ceil(count / 8) whole blocks, in place or into the destination,
    // which must hold them. A count of 0 does nothing.
    void Decrypt(const uint8_t* source, uint8_t* destination, size_t count) const;

    // Overwrites the keyed tables, so that key material does not linger in memory.
    void Wipe();

private:
    uint32_t F(uint32_t x) const
    {
        return ((m_s[0][x >> 24] + m_s[1][(x >> 16) & 0xFF]) ^ m_s[2][(x >> 8) & 0xFF]) + m_s[3][x & 0xFF];
    }

    uint32_t m_p[kRounds + 2];
    uint32_t m_s[4][256];
};
