#pragma once
// The binary form of the serializer: ".tnrc" resource files, read value by value through
// a BinaryInStream. The file holds nothing but the values, in the order the reading
// objects ask for them; a file that does not match its reader yields wrong values, not an
// error. References are three strings (type name, id, one unused) followed by the
// referenced object's fields; containers put a bool byte before each item and a zero
// byte at their end; a choice of string or other value is a bool byte in front.
#include "Framework/InSerializer.h"
#include "Framework/InStream.h"

namespace tarn {

class StreamInSerializer final : public InSerializer {
public:
    StreamInSerializer(SafePointer<InStream> stream, ResourceManager* context)
        : InSerializer(context), stream_(std::move(stream))
    {
    }

    InSerializer& ReadReference(ResourceObject*& object) override;
    InSerializer& ReadObject(InSerializable& object) override;
    InSerializer& ReadBlob(std::vector<uint8_t>& blob) override;
    InSerializer& ReadQuaternion(Quaternion& value) override { return Forward(&InStream::ReadQuaternion, value); }
    InSerializer& ReadVector2(Vector2& value) override { return Forward(&InStream::ReadVector2, value); }
    InSerializer& ReadVector(Vec3& value) override { return Forward(&InStream::ReadVector, value); }
    InSerializer& ReadMatrix(Matrix& value) override { return Forward(&InStream::ReadMatrix, value); }
    InSerializer& ReadColor(Color& value) override { return Forward(&InStream::ReadColor, value); }
    InSerializer& SetFieldName(const std::string&) override { return *this; }
    InSerializer& ReadString(std::string& value) override { return Forward(&InStream::ReadString, value); }
    InSerializer& ReadFloat(float& value) override { return Forward(&InStream::ReadFloat, value); }
    InSerializer& ReadInt64(int64_t& value) override { return Forward(&InStream::ReadInt64, value); }
    InSerializer& ReadUInt64(uint64_t& value) override { return Forward(&InStream::ReadUInt64, value); }
    InSerializer& ReadInt32(int32_t& value) override { return Forward(&InStream::ReadInt32, value); }
    InSerializer& ReadUInt16(uint16_t& value) override { return Forward(&InStream::ReadUInt16, value); }
    InSerializer& ReadInt16(int16_t& value) override { return Forward(&InStream::ReadInt16, value); }
    InSerializer& ReadUInt8(uint8_t& value) override { return Forward(&InStream::ReadUInt8, value); }
    InSerializer& ReadInt8(int8_t& value) override { return Forward(&InStream::ReadInt8, value); }
    InSerializer& ReadSize(uint32_t& value) override { return Forward(&InStream::ReadSize, value); }
    InSerializer& ReadBool(bool& value) override { return Forward(&InStream::ReadBool, value); }
    InSerializer& ReadBinary(void* data, uint64_t size) override;
    InSerializer& BeginContainer() override { return *this; }
    bool HasMoreItems() override;
    bool IsNextString() override;

    // Hands a reference read from the file to the resource utility.
    void ResolveReference(ResourceObject*& object, const std::string& typeName, const std::string& id);

private:
    template <class T>
    InSerializer& Forward(InStream& (InStream::*read)(T&), T& value)
    {
        if (stream_)
            (stream_.Get()->*read)(value);
        return *this;
    }

    SafePointer<InStream> stream_;
};

} // namespace tarn
