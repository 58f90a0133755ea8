#include "Framework/Encryptomatic.h"

#include <array>
#include <cstring>

namespace KovUtility {

namespace {

// The stream's substitution table: a fixed permutation of the byte values, shuffled
// once by a fixed generator. It decides the bytes of every file written with this
// cipher, so it never changes. Being a compile-time constant, it is shared by all
// instances and needs no set-up.
constexpr std::array<uint8_t, 256> MakeTable()
{
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(i);
    uint32_t seed = 0x2F6B1D35u;
    for (int i = 255; i > 0; --i) {
        seed = seed * 1664525u + 1013904223u;
        const int j = static_cast<int>((seed >> 8) % static_cast<uint32_t>(i + 1));
        const uint8_t t = table[i];
        table[i] = table[j];
        table[j] = t;
    }
    return table;
}

constexpr std::array<uint8_t, 256> kTable = MakeTable();

inline uint32_t Step(uint32_t state, uint8_t counter)
{
    state = (state << 1) | (state >> 31);
    return state ^ counter;
}

} // namespace

void Encryptomatic::Init(uint32_t key)
{
    m_counter = 0;
    m_state = key;
    m_key = key;
    std::memset(m_output, 0, sizeof(m_output));
}

const uint8_t* Encryptomatic::Encrypt(const uint8_t* bytes, size_t count)
{
    if (count > kMaxBytes)
        return nullptr;
    uint8_t counter = m_counter;
    uint32_t state = m_state;
    for (size_t i = 0; i < count; ++i) {
        ++counter;
        m_output[i] = static_cast<uint8_t>(bytes[i] + kTable[state & 0xFF]);
        state = Step(state, counter);
    }
    m_counter = counter;
    m_state = state;
    return m_output;
}

const uint8_t* Encryptomatic::Decrypt(const uint8_t* bytes, size_t count, bool lineMode)
{
    if (count > kMaxBytes)
        return nullptr;
    uint8_t counter = m_counter;
    uint32_t state = m_state;
    for (size_t i = 0; i < count; ++i) {
        ++counter;
        const uint8_t plain = static_cast<uint8_t>(bytes[i] - kTable[state & 0xFF]);
        m_output[i] = (lineMode && plain == '\n') ? 0 : plain;
        state = Step(state, counter);
    }
    m_counter = counter;
    m_state = state;
    return m_output;
}

} // namespace KovUtility
