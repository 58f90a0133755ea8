/*
 * Forwards text and raw bytes to the shared OutBuffer; WriteText goes through the stream's own
 * WriteString, with null as empty text.
 */
#include "Framework/OutStream.h"

namespace tarn {

OutStream& BufferedOutStream::WriteText(const char* text)
{
    return WriteString(text ? std::string(text) : std::string());
}

uint64_t BufferedOutStream::WriteBytes(const void* data, uint64_t length)
{
    return Append(data, length);
}

void BufferedOutStream::Flush()
{
    if (OutBuffer* buffer = buffer_.Get())
        buffer->Flush();
}

uint64_t BufferedOutStream::Append(const void* data, uint64_t length)
{
    OutBuffer* buffer = buffer_.Get();
    // A missing buffer or zero length counts as 0 bytes written.
    return buffer && length > 0 ? buffer->Write(data, length) : 0;
}

} // namespace tarn
