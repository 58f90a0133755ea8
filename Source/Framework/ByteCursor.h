/*
 * Moves a position through an array that the caller owns and must keep alive, since only its
 * pointer is held. The typed calls convert between values and bytes, and all of them end in Put or
 * Take, where the bounds check, the copy and the advance happen. Because a failure sticks, a
 * caller can process a whole record and test IsGood once at the end. Nothing in the bytes marks a
 * field, so a reader must ask for the same widths in the same order as they were written.
 */
#pragma once
// Field-by-field writing and reading of wire and file records over a byte array of a
// known size: little-endian unless a call says network order. Neither ever touches a
// byte outside the array: a write that does not fit is not made, a read past the end
// gives zeros, and either clears IsGood for good.
#include <cstdint>
#include <cstring>

#include "Framework/LittleEndian.h"

namespace tarn {

class ByteWriter {
public:
    // A null array counts as size 0, so the first write of one byte or more fails instead of
    // reaching the pointer.
    ByteWriter(uint8_t* data, int size) : data_(data), size_(data ? size : 0) {}

    void U8(uint8_t value) { Put(&value, 1); }
    void U16(uint16_t value)
    {
        const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        Put(bytes, 2);
    }
    void U16Network(uint16_t value)
    {
        const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        Put(bytes, 2);
    }
    void U32(uint32_t value)
    {
        uint8_t bytes[4];
        le::PutUInt32(bytes, value);
        Put(bytes, 4);
    }
    void U32Network(uint32_t value)
    {
        // The high byte goes first: 0x01020304 is stored as 01 02 03 04, where U32 stores 04 03 02
        // 01.
        const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                                  static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        Put(bytes, 4);
    }
    void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
    void Float32(float value)
    {
        uint32_t bits;
        // Copying the bits keeps the exact pattern, NaN payloads and negative zero included, with
        // no numeric conversion.
        std::memcpy(&bits, &value, 4);
        U32(bits);
    }
    void Float64(double value)
    {
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        // Low half first, which makes the eight bytes one little-endian value: 1.0 ends in F0 3F.
        U32(static_cast<uint32_t>(bits));
        U32(static_cast<uint32_t>(bits >> 32));
    }
    void Bytes(const void* bytes, int count) { Put(bytes, count); }

    int GetPosition() const { return position_; }
    bool IsGood() const { return good_; }

private:
    void Put(const void* bytes, int count)
    {
        // Subtracting keeps the test free of int overflow, which position_ + count could hit. With
        // size 10 and position 8, a count of 4 exceeds 2 and fails, and the position stays at 8.
        if (!good_ || count < 0 || count > size_ - position_) {
            good_ = false;
            return;
        }
        if (count > 0)
            std::memcpy(data_ + position_, bytes, static_cast<size_t>(count));
        position_ += count;
    }

    uint8_t* data_;
    int size_;
    int position_ = 0;
    bool good_ = true;
};

class ByteReader {
public:
    ByteReader(const uint8_t* data, int size) : data_(data), size_(data && size > 0 ? size : 0) {}

    uint8_t U8()
    {
        uint8_t bytes[1] = {};
        Take(bytes, 1);
        return bytes[0];
    }
    uint16_t U16()
    {
        uint8_t b[2] = {};
        Take(b, 2);
        return static_cast<uint16_t>(b[0] | (b[1] << 8));
    }
    uint16_t U16Network()
    {
        uint8_t b[2] = {};
        Take(b, 2);
        return static_cast<uint16_t>((b[0] << 8) | b[1]);
    }
    uint32_t U32()
    {
        uint8_t b[4] = {};
        Take(b, 4);
        return le::GetUInt32(b);
    }
    uint32_t U32Network()
    {
        uint8_t b[4] = {};
        Take(b, 4);
        return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) | (static_cast<uint32_t>(b[2]) << 8) |
               static_cast<uint32_t>(b[3]);
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float Float32()
    {
        const uint32_t bits = U32();
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    double Float64()
    {
        // The low half is read in a statement of its own, because the operands of | have no fixed
        // evaluation order.
        const uint64_t low = U32();
        const uint64_t bits = low | (static_cast<uint64_t>(U32()) << 32);
        double value;
        std::memcpy(&value, &bits, 8);
        return value;
    }
    // Copies count bytes; zeros when they are not all there.
    void Bytes(void* out, int count) { Take(out, count); }
    // A null target makes Take check and advance without copying.
    void Skip(int count) { Take(nullptr, count); }

    int GetPosition() const { return position_; }
    int GetRemaining() const { return size_ - position_; }
    // GetRemaining bytes can be read from here; after a failed read it still points at the field
    // that did not fit.
    const uint8_t* GetCurrent() const { return data_ + position_; }
    bool IsGood() const { return good_; }

private:
    void Take(void* out, int count)
    {
        // A zero or negative count is ignored and leaves IsGood as it was, so Skip cannot move
        // backwards; Put, in contrast, fails on a negative count.
        if (count <= 0)
            return;
        if (!good_ || count > size_ - position_) {
            good_ = false;
            if (out)
                std::memset(out, 0, static_cast<size_t>(count));
            return;
        }
        if (out)
            std::memcpy(out, data_ + position_, static_cast<size_t>(count));
        position_ += count;
    }

    const uint8_t* data_;
    int size_;
    int position_ = 0;
    bool good_ = true;
};

} // namespace tarn
