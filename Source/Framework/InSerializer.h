#pragma once
// The reading side of resource files. An object that can be loaded reads its fields in a
// fixed order, one typed call per field, each after SetFieldName with the field's name;
// the same calls read the binary form (StreamInSerializer.h, ".tnrc" files) and the XML
// form (XmlInSerializer.h). Reads are positional: names only document the fields. Every
// read returns the serializer, so calls chain; a read that finds nothing (past the end,
// or a value that does not parse) leaves its target as it was.
#include <cstdint>
#include <string>
#include <vector>

#include "Framework/Quaternion.h"
#include "Framework/Resource.h"
#include "Framework/Vec3.h"

namespace tarn {

class ResourceManager;

struct Vector2 {
    float x = 0.0f;
    float y = 0.0f;
};

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

// Sixteen values in memory order; a translation sits at 3, 7 and 11.
struct Matrix {
    float m[16] = {};
};

class InSerializer {
public:
    // The manager that references are resolved through; null: the process's manager.
    explicit InSerializer(ResourceManager* context = nullptr) : context_(context) {}
    InSerializer(const InSerializer&) = delete;
    InSerializer& operator=(const InSerializer&) = delete;
    virtual ~InSerializer() = default;

    // A string, stored with ResourceId::Assign.
    virtual InSerializer& ReadId(ResourceId& id);
    // A reference to another resource by type name and id: the object is created (or,
    // when one is registered under the id, read again) and its fields follow. A new
    // object is not registered; the caller owns it. object is left as it was when the
    // reference is empty or cannot be read.
    virtual InSerializer& ReadReference(ResourceObject*& object);
    // An object whose fields follow inline.
    virtual InSerializer& ReadObject(InSerializable& object);
    // A 64-bit size and that many bytes. Both forms override it so that a size larger
    // than the source holds is refused (the blob is left empty) instead of allocated.
    virtual InSerializer& ReadBlob(std::vector<uint8_t>& blob);
    virtual InSerializer& ReadQuaternion(Quaternion& value) = 0;
    virtual InSerializer& ReadVector2(Vector2& value) = 0;
    virtual InSerializer& ReadVector(Vec3& value) = 0;
    virtual InSerializer& ReadMatrix(Matrix& value) = 0;
    virtual InSerializer& ReadColor(Color& value) = 0;
    virtual InSerializer& SetFieldName(const std::string& name) = 0;
    virtual InSerializer& ReadString(std::string& value) = 0;
    virtual InSerializer& ReadFloat(float& value) = 0;
    virtual InSerializer& ReadInt64(int64_t& value) = 0;
    virtual InSerializer& ReadUInt64(uint64_t& value) = 0;
    virtual InSerializer& ReadInt32(int32_t& value) = 0;
    virtual InSerializer& ReadUInt16(uint16_t& value) = 0;
    virtual InSerializer& ReadInt16(int16_t& value) = 0;
    virtual InSerializer& ReadUInt8(uint8_t& value) = 0;
    virtual InSerializer& ReadInt8(int8_t& value) = 0;
    virtual InSerializer& ReadSize(uint32_t& value) = 0;
    virtual InSerializer& ReadBool(bool& value) = 0;
    virtual InSerializer& ReadBinary(void* data, uint64_t size) = 0;
    // A container: BeginContainer, then for each item HasMoreItems (false ends it) and
    // the item's reads, then EndContainer.
    virtual InSerializer& BeginContainer() = 0;
    virtual bool HasMoreItems() = 0;
    virtual InSerializer& EndContainer();
    // Whether a string or another value follows.
    virtual bool IsNextString() = 0;

    ResourceManager& GetContext() const;

private:
    ResourceManager* context_;
};

// The field name of a member: with dropPrefix the first two characters ("m_") go, then
// every character that is not a letter becomes '_'.
std::string FieldNameFromMember(const std::string& member, bool dropPrefix);

} // namespace tarn
