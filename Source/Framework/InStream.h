#pragma once
// The framework's typed reader, the input side of OutStream.h: one operation per value
// type, each returning the stream so that calls chain. BufferedInStream takes its bytes
// from an InBuffer (a file, in practice); BinaryInStream reads the values of ".tnrc"
// resource files: the bytes of each value, little-endian, with IEEE-754 single floats.
//
// A read that runs past the end keeps the bytes that did arrive and leaves the rest of
// its target as it was. A string or byte array whose length claims more bytes than the
// source holds is not read at all: it is left empty and the stream moves to its end, so
// that a damaged length never allocates what the file only claims.
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "Framework/Buffer.h"
#include "Framework/InSerializer.h"
#include "Framework/SafePointer.h"

namespace tarn {

class InStream : public SafePointerTarget<InStream> {
public:
    virtual InStream& ReadColor(Color& value) = 0;
    // w, x, y, z.
    virtual InStream& ReadQuaternion(Quaternion& value) = 0;
    virtual InStream& ReadVector2(Vector2& value) = 0;
    virtual InStream& ReadVector(Vec3& value) = 0;
    virtual InStream& ReadMatrix(Matrix& value) = 0;
    // A 32-bit length, then that many bytes.
    virtual InStream& ReadString(std::string& value) = 0;
    virtual InStream& ReadFloat(float& value) = 0;
    virtual InStream& ReadInt64(int64_t& value) = 0;
    virtual InStream& ReadUInt64(uint64_t& value) = 0;
    virtual InStream& ReadInt32(int32_t& value) = 0;
    virtual InStream& ReadUInt16(uint16_t& value) = 0;
    virtual InStream& ReadInt16(int16_t& value) = 0;
    virtual InStream& ReadUInt8(uint8_t& value) = 0;
    virtual InStream& ReadInt8(int8_t& value) = 0;
    virtual InStream& ReadSize(uint32_t& value) = 0;
    virtual InStream& ReadBool(bool& value) = 0;
    virtual bool IsAtEnd() = 0;
    virtual InStream& ReadBytes(void* data, uint64_t size) = 0;
    // Returns the bytes really read.
    virtual uint64_t ReadRaw(void* data, uint64_t size) = 0;
    virtual bool Skip(uint64_t count) = 0;
    // Fills the array with exactly size bytes; see the note at the top. False when they
    // are not all there (the array is then empty).
    virtual bool ReadByteArray(std::vector<uint8_t>& bytes, uint64_t size) = 0;
};

class BufferedInStream : public InStream {
public:
    explicit BufferedInStream(SafePointer<InBuffer> source) : source_(std::move(source)) {}
    BufferedInStream(const BufferedInStream&) = delete;
    BufferedInStream& operator=(const BufferedInStream&) = delete;

    bool IsAtEnd() override;
    InStream& ReadBytes(void* data, uint64_t size) override;
    uint64_t ReadRaw(void* data, uint64_t size) override;
    bool Skip(uint64_t count) override;
    bool ReadByteArray(std::vector<uint8_t>& bytes, uint64_t size) override;

protected:
    // Resizes the target to size and fills it, or leaves it empty; see the top note.
    template <class Bytes>
    bool ReadSized(Bytes& target, uint64_t size);

private:
    SafePointer<InBuffer> source_;
};

class BinaryInStream final : public BufferedInStream {
public:
    static_assert(std::endian::native == std::endian::little, "resource files are little-endian");

    using BufferedInStream::BufferedInStream;

    InStream& ReadColor(Color& value) override { return ReadValue(value); }
    InStream& ReadQuaternion(Quaternion& value) override { return ReadValue(value); }
    InStream& ReadVector2(Vector2& value) override { return ReadValue(value); }
    InStream& ReadVector(Vec3& value) override { return ReadValue(value); }
    InStream& ReadMatrix(Matrix& value) override { return ReadValue(value); }
    InStream& ReadString(std::string& value) override;
    InStream& ReadFloat(float& value) override { return ReadValue(value); }
    InStream& ReadInt64(int64_t& value) override { return ReadValue(value); }
    InStream& ReadUInt64(uint64_t& value) override { return ReadValue(value); }
    InStream& ReadInt32(int32_t& value) override { return ReadValue(value); }
    InStream& ReadUInt16(uint16_t& value) override { return ReadValue(value); }
    InStream& ReadInt16(int16_t& value) override { return ReadValue(value); }
    InStream& ReadUInt8(uint8_t& value) override { return ReadValue(value); }
    InStream& ReadInt8(int8_t& value) override { return ReadValue(value); }
    InStream& ReadSize(uint32_t& value) override { return ReadValue(value); }
    // 0 false; any other byte true.
    InStream& ReadBool(bool& value) override;

private:
    // The value's bytes straight into the target: this machine keeps them in the file's
    // order, and every type read this way is made of plain numbers.
    template <class T>
    InStream& ReadValue(T& value)
    {
        ReadRaw(&value, sizeof(T));
        return *this;
    }
};

} // namespace tarn
