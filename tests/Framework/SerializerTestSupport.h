#pragma once
// What the serializer tests share: a byte builder for ".tnrc" files, laid out value by
// value as the binary form reads them, and a resource type that reads one field of each
// kind and may refer to another of its kind.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Framework/InSerializer.h"
#include "Framework/ResourceManager.h"
#include "Framework/SafePointer.h"

namespace serializer_test {

struct Bytes {
    std::string data;

    template <class T>
    Bytes& Raw(T value)
    {
        char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        data.append(bytes, sizeof(T));
        return *this;
    }
    Bytes& U8(uint8_t v) { return Raw(v); }
    Bytes& U32(uint32_t v) { return Raw(v); }
    Bytes& U64(uint64_t v) { return Raw(v); }
    Bytes& F(float v) { return Raw(v); }
    Bytes& Str(const std::string& text)
    {
        U32(static_cast<uint32_t>(text.size()));
        data += text;
        return *this;
    }
};

// A resource with a name, a size, a position and an optional reference to another.
class Part : public tarn::ResourceObject {
public:
    static constexpr const char* kTypeName = "test::Part";

    void Read(tarn::InSerializer& s) override
    {
        s.SetFieldName("name").ReadString(name);
        s.SetFieldName("size").ReadInt32(size);
        s.SetFieldName("position").ReadVector(position);
        tarn::ResourceObject* raw = nullptr;
        s.SetFieldName("next").ReadReference(raw);
        next = static_cast<Part*>(raw);
        // A new object is ours; a registered one belongs to its registry entry.
        if (raw && !raw->GetProxy())
            owned = tarn::ResourcePointer<tarn::ResourceObject>(raw);
        ++reads;
    }

    std::string name;
    int32_t size = 0;
    Vec3 position;
    Part* next = nullptr;
    tarn::ResourcePointer<tarn::ResourceObject> owned;
    int reads = 0;
};

inline tarn::ResourceObject* CreatePart()
{
    return new Part;
}

} // namespace serializer_test
