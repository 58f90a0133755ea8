#pragma once
// Keyed byte-stream ciphers for files that are read and written front to back, such as
// the career progress file. Enciphering and deciphering stay in step only while both
// sides process the same bytes from the same start, so positioning is not possible.
#include <cstddef>
#include <cstdint>

namespace KovUtility {

// The byte-stream cipher interface.
class Encryption {
public:
    virtual ~Encryption() = default;
    virtual void Init(uint32_t key) = 0;
    virtual int GetKind() const = 0;
    virtual const char* GetName() const = 0;
    // Restarts the stream with the key given to Init.
    virtual void Reset() = 0;
    // Enciphers count bytes (at most kMaxBytes) into the cipher's output buffer and
    // returns it; null, with the stream unchanged, for a larger count.
    virtual const uint8_t* Encrypt(const uint8_t* bytes, size_t count) = 0;
    // Deciphers likewise. In line mode a deciphered '\n' is stored as a zero byte (the
    // stream advances as for the '\n').
    virtual const uint8_t* Decrypt(const uint8_t* bytes, size_t count, bool lineMode) = 0;

    static constexpr size_t kMaxBytes = 1024;
};

class Encryptomatic final : public Encryption {
public:
    static constexpr int kKind = 711;

    Encryptomatic() = default;

    void Init(uint32_t key) override;
    int GetKind() const override { return kKind; }
    const char* GetName() const override { return "Encryptomatic V1.0"; }
    void Reset() override { Init(m_key); }
    const uint8_t* Encrypt(const uint8_t* bytes, size_t count) override;
    const uint8_t* Decrypt(const uint8_t* bytes, size_t count, bool lineMode) override;

    uint32_t GetKey() const { return m_key; }

private:
    uint32_t m_key = 0;
    uint8_t m_counter = 0;
    uint32_t m_state = 0;
    uint8_t m_output[kMaxBytes] = {};
};

} // namespace KovUtility
