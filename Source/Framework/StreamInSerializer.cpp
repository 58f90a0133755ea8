/*
 * Reads the composite values of the binary resource form by combining the simple reads; nothing in
 * the data marks a value's type, so the order of the calls must match the file.
 */
#include "Framework/StreamInSerializer.h"

#include "Framework/ResourceManager.h"
#include "Framework/ResourceStorage.h"

namespace tarn {

InSerializer& StreamInSerializer::ReadReference(ResourceObject*& object)
{
    std::string typeName;
    std::string id;
    std::string unused;
    ReadString(typeName);
    ReadString(id);
    ReadString(unused);
    // All three strings are consumed before this test, so a null reference still leaves the stream
    // at the next value. The object pointer then keeps what it held.
    if (typeName != "_Null_")
        ResolveReference(object, typeName, id);
    return *this;
}

void StreamInSerializer::ResolveReference(ResourceObject*& object, const std::string& typeName, const std::string& id)
{
    GetContext().GetUtility().ReadObject(*this, object, typeName, id);
}

InSerializer& StreamInSerializer::ReadObject(InSerializable& object)
{
    object.Read(*this);
    return *this;
}

InSerializer& StreamInSerializer::ReadBlob(std::vector<uint8_t>& blob)
{
    uint64_t size = 0;
    // The byte count comes first, as 8 raw bytes; if it is cut short, the blob is left as it was.
    if (stream_ && stream_->ReadRaw(&size, sizeof(size)) == sizeof(size))
        stream_->ReadByteArray(blob, size);
    return *this;
}

InSerializer& StreamInSerializer::ReadBinary(void* data, uint64_t size)
{
    if (stream_)
        stream_->ReadBytes(data, size);
    return *this;
}

bool StreamInSerializer::HasMoreItems()
{
    // Starting from false makes a missing stream look like the end of the container, so item loops
    // stop.
    bool more = false;
    ReadBool(more);
    return more;
}

bool StreamInSerializer::IsNextString()
{
    bool isString = false;
    ReadBool(isString);
    return isString;
}

} // namespace tarn
