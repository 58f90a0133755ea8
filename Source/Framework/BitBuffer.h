#pragma once
// Bit-packed messages of the network protocol. A writer appends fields of 1 to 32 bits,
// most significant bit first, and the message goes out as whole bytes: the first bit
// written is the top bit of byte 0, and n bits take the first (n + 7) / 8 bytes. The
// buffers work on 32-bit words in host order and keep memory in network order, so the
// memory image is exactly that byte stream.
//
// Input comes from the network, so every read and every position is checked against the
// message: a field that runs past the end reads as 0 and sets the overflow flag, and no
// byte outside the message is ever touched.
#include <cstdint>
#include <memory>
#include <string>

#include "Framework/Buffer.h"
#include "Framework/SafePointer.h"

namespace tarn {

class InBitBuffer;

class OutBitBuffer : public OutBuffer {
public:
    uint64_t WriteString(const std::string& text) override;
    // Writes each byte as an 8-bit field; returns the bytes that fitted completely.
    uint64_t Write(const void* data, uint64_t length) override;

    // Appends the low bitCount (1 to 32) bits of value; other counts are refused as an
    // overflow. Nothing is written once the overflow flag is set.
    virtual void WriteBits(uint32_t value, int bitCount) = 0;
    // Moves bitCount bits from the source's read position to this buffer, in blocks of
    // at most 1024 bytes; returns the bits really written here.
    virtual uint32_t CopyBits(SafePointer<InBitBuffer> source, uint32_t bitCount);
    // Moves the write position (and so the size); later writes replace the bits there.
    // A position beyond the capacity is refused and sets the overflow flag.
    virtual void SetBitPosition(uint64_t position) = 0;
    virtual uint32_t GetBitPosition() const = 0;
    virtual bool IsOverflow() const = 0;
    virtual uint32_t GetSizeInBits() const = 0;
    virtual uint32_t GetFreeBits() const;
    virtual uint32_t GetCapacityInBits() const = 0;
};

class InBitBuffer : public InBuffer {
public:
    // Reads whole bytes while the message has them; the rest of data is zeroed and the
    // overflow flag set. Returns the bytes really read.
    uint64_t Read(void* data, uint64_t length) override;
    // Moves the read position by whole bytes; false (and the overflow flag) when the new
    // position would lie outside the message.
    bool Skip(int64_t count) override;

    // Reads a field of bitCount (1 to 32) bits, zero-extended. A field that runs past the
    // end of the message (or another count) reads as 0, sets the overflow flag and
    // leaves the position where it was. A count of 0 reads nothing and gives 0.
    virtual uint32_t ReadBits(int bitCount) = 0;
    // A position beyond the message is refused and sets the overflow flag.
    virtual void SetBitPosition(uint64_t position) = 0;
    virtual uint32_t GetBitPosition() const = 0;
    // Set by any read or positioning outside the message, for the object's lifetime.
    virtual bool IsOverflow() const = 0;
    virtual void SkipBits(uint32_t bitCount);
    // Bytes in the message: (length in bits + 7) / 8.
    virtual uint64_t GetSize() const = 0;
    virtual uint32_t GetSizeInBits() const = 0;
    virtual uint32_t ReadValue(int bitCount);
};

// Writes a message into an array of 32-bit words, its own or the caller's.
class MemoryOutBitBuffer final : public OutBitBuffer {
public:
    MemoryOutBitBuffer() = default;
    ~MemoryOutBitBuffer() override;
    MemoryOutBitBuffer(const MemoryOutBitBuffer&) = delete;
    MemoryOutBitBuffer& operator=(const MemoryOutBitBuffer&) = delete;

    // Takes (bits + 31) / 32 zeroed words of its own and starts a new message. With 0
    // bits (or when memory runs out) the buffer has no storage and every write overflows.
    void Allocate(uint32_t capacityInBits);
    // Writes into the caller's array of wordCount words, which it zeroes, and starts a
    // new message. The array must outlive the buffer's use of it.
    void Attach(uint32_t* words, uint32_t wordCount);
    // Stores the word being filled and returns the array; its first GetSize() bytes are
    // the message.
    uint32_t* GetData();
    // Stores the word being filled, so that the array can be read directly.
    void StoreCurrentWord();

    uint64_t Write(const void* data, uint64_t length) override;
    void Flush() override {}
    uint64_t GetSize() override;

    void WriteBits(uint32_t value, int bitCount) override;
    void SetBitPosition(uint64_t position) override;
    uint32_t GetBitPosition() const override { return bitsWritten_; }
    bool IsOverflow() const override { return overflow_; }
    uint32_t GetSizeInBits() const override { return bitsWritten_; }
    uint32_t GetCapacityInBits() const override { return wordCount_ * 32u; }

private:
    void Reset(uint32_t* words, uint32_t wordCount);
    void Put(uint32_t value, int bitCount);
    uint32_t LoadWord(uint32_t index) const;

    uint32_t* words_ = nullptr;
    uint32_t current_ = 0; // index of the word being filled
    uint32_t wordCount_ = 0;
    // Position in the current word of the next bit (31 = most significant); -1 when
    // the word is full.
    int32_t bitIndex_ = -1;
    uint32_t bitsWritten_ = 0;
    uint32_t currentWord_ = 0; // host order; memory holds a stale copy until stored
    bool overflow_ = false;
    std::unique_ptr<uint32_t[]> owned_;
    uint32_t ownedCount_ = 0;
};

// Reads a message from the caller's array, which it never owns or changes.
class MemoryInBitBuffer final : public InBitBuffer {
public:
    MemoryInBitBuffer() = default;
    MemoryInBitBuffer(const MemoryInBitBuffer&) = delete;
    MemoryInBitBuffer& operator=(const MemoryInBitBuffer&) = delete;

    // Reads lengthInBits bits from words and moves to bit 0. Only the first
    // (lengthInBits + 7) / 8 bytes of the array are ever read, so a received datagram
    // can be attached as it is. The overflow flag is kept.
    void Attach(const uint32_t* words, uint32_t lengthInBits);

    bool IsAtEnd() override { return readPosition_ >= lengthInBits_; }
    uint64_t Read(void* data, uint64_t length) override;

    uint32_t ReadBits(int bitCount) override;
    void SetBitPosition(uint64_t position) override;
    uint32_t GetBitPosition() const override { return readPosition_; }
    bool IsOverflow() const override { return overflow_; }
    uint64_t GetSize() const override { return (uint64_t{lengthInBits_} + 7) / 8; }
    uint32_t GetSizeInBits() const override { return lengthInBits_; }

private:
    uint32_t Take(int bitCount);
    uint32_t LoadWord(uint32_t index) const;

    const unsigned char* bytes_ = nullptr;
    uint32_t current_ = 0; // index of the word being read
    uint32_t wordCount_ = 0;
    uint32_t lengthInBits_ = 0;
    // Position in the current word of the next bit (31 = most significant); -1 when
    // all of it was read.
    int32_t bitIndex_ = -1;
    uint32_t readPosition_ = 0;
    uint32_t currentWord_ = 0; // host order
    bool overflow_ = false;
};

} // namespace tarn
