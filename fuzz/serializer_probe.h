// A resource type for the serializer fuzz targets: it reads one value of every kind, a
// container of mixed items, a nested object and references to objects of its own type,
// so that any input drives every read of a serializer. Objects it refers to are owned by
// the probe that read them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "Framework/InSerializer.h"
#include "Framework/ResourceManager.h"

namespace fuzz_probe {

class Probe : public tarn::ResourceObject {
public:
    static constexpr const char* kTypeName = "fuzz::Probe";
    // Nested objects (not references, which the reader bounds itself) stop here.
    static constexpr int kMaxInline = 4;

    explicit Probe(int inlineDepth = 0) : inlineDepth_(inlineDepth) {}

    void Read(tarn::InSerializer& s) override
    {
        std::string text;
        tarn::ResourceId id;
        float f = 0;
        int64_t i64 = 0;
        uint64_t u64 = 0;
        int32_t i32 = 0;
        uint16_t u16 = 0;
        int16_t i16 = 0;
        uint8_t u8 = 0;
        int8_t i8 = 0;
        uint32_t size = 0;
        bool flag = false;
        Quaternion q;
        tarn::Vector2 v2;
        Vec3 v3;
        tarn::Matrix m;
        tarn::Color c;
        std::vector<uint8_t> blob;
        char bytes[16];
        s.SetFieldName("text").ReadString(text).ReadId(id).ReadFloat(f).ReadInt64(i64).ReadUInt64(u64);
        s.ReadInt32(i32).ReadUInt16(u16).ReadInt16(i16).ReadUInt8(u8).ReadInt8(i8).ReadSize(size).ReadBool(flag);
        s.ReadQuaternion(q).ReadVector2(v2).ReadVector(v3).ReadMatrix(m).ReadColor(c).ReadBlob(blob);
        s.ReadBinary(bytes, sizeof(bytes));
        s.BeginContainer();
        for (int item = 0; item < 1000 && s.HasMoreItems(); ++item) {
            if (s.IsNextString()) {
                s.ReadString(text);
            } else {
                tarn::ResourceObject* object = nullptr;
                s.ReadReference(object);
                Keep(object);
            }
        }
        s.EndContainer();
        if (inlineDepth_ < kMaxInline) {
            Probe child(inlineDepth_ + 1);
            s.ReadObject(child);
        }
        tarn::ResourceObject* object = nullptr;
        s.ReadReference(object);
        Keep(object);
    }

private:
    void Keep(tarn::ResourceObject* object)
    {
        if (object && !object->GetProxy())
            owned_.emplace_back(object);
    }

    int inlineDepth_;
    std::vector<tarn::ResourcePointer<tarn::ResourceObject>> owned_;
};

inline tarn::ResourceObject* CreateProbe()
{
    return new Probe;
}

inline void RegisterProbe()
{
    tarn::ResourceManager::Instance().RegisterFactory(Probe::kTypeName, &CreateProbe);
}

// A fresh temporary folder made the current one (the storages take names under their
// root, the current folder) with the probe type registered; removed at the end of the run.
struct WorkFolder {
    std::string path;
    explicit WorkFolder(const char* tag)
    {
        path = (std::filesystem::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
        if (!mkdtemp(path.data()))
            std::abort();
        path += '/';
        if (chdir(path.c_str()) != 0)
            std::abort();
        RegisterProbe();
    }
    ~WorkFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace fuzz_probe
