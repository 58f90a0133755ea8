/*
 * Supplies the base behaviour of a resource reader: ids and blobs are built from ReadString,
 * ReadUInt64 and ReadBinary, which a derived class provides, while references, inline objects and
 * container ends read nothing unless overridden.
 */
#include "Framework/InSerializer.h"

#include "Framework/ResourceManager.h"

namespace tarn {

InSerializer& InSerializer::ReadId(ResourceId& id)
{
    // Starting from the id's own text keeps the id as it was when nothing can be read.
    std::string text = id.GetText();
    ReadString(text);
    id.Assign(text);
    return *this;
}

InSerializer& InSerializer::ReadReference(ResourceObject*&)
{
    return *this;
}

InSerializer& InSerializer::ReadObject(InSerializable&)
{
    return *this;
}

InSerializer& InSerializer::EndContainer()
{
    return *this;
}

InSerializer& InSerializer::ReadBlob(std::vector<uint8_t>& blob)
{
    uint64_t size = 0;
    ReadUInt64(size);
    blob.resize(size);
    if (size != 0)
        ReadBinary(blob.data(), size);
    return *this;
}

ResourceManager& InSerializer::GetContext() const
{
    return context_ ? *context_ : ResourceManager::Instance();
}

std::string FieldNameFromMember(const std::string& member, bool dropPrefix)
{
    // A member shorter than two characters gives an empty name, as substr throws for a start past
    // the end. With dropPrefix, "m_axis2" gives "axis_".
    std::string name = dropPrefix ? member.substr(member.size() < 2 ? member.size() : 2) : member;
    for (char& c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            c = '_';
    return name;
}

} // namespace tarn
