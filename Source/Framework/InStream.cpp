/*
 * Implements a byte reader over an InBuffer and, on top of it, the string and bool reads of the
 * binary form. Sized data goes through ReadSized, which checks the claimed size against the
 * source, or grows the target in steps when the source cannot tell.
 */
#include "Framework/InStream.h"

#include <algorithm>

namespace tarn {

namespace {

// Bytes taken per step from a source that cannot tell how much it holds, so that the
// target grows only as bytes arrive.
constexpr uint64_t kChunk = 65536;

} // namespace

bool BufferedInStream::IsAtEnd()
{
    return !source_ || source_->IsAtEnd();
}

InStream& BufferedInStream::ReadBytes(void* data, uint64_t size)
{
    ReadRaw(data, size);
    return *this;
}

uint64_t BufferedInStream::ReadRaw(void* data, uint64_t size)
{
    return source_ && size != 0 ? source_->Read(data, size) : 0;
}

bool BufferedInStream::Skip(uint64_t count)
{
    // A count beyond INT64_MAX would turn negative in the cast, so it is refused first.
    return source_ && count <= static_cast<uint64_t>(INT64_MAX) && source_->Skip(static_cast<int64_t>(count));
}

bool BufferedInStream::ReadByteArray(std::vector<uint8_t>& bytes, uint64_t size)
{
    return ReadSized(bytes, size);
}

template <class Bytes>
bool BufferedInStream::ReadSized(Bytes& target, uint64_t size)
{
    target.clear();
    if (size == 0)
        return true;
    if (!source_)
        return false;
    if (auto* seekable = dynamic_cast<SeekableInBuffer*>(source_.Get())) {
        const uint64_t end = seekable->GetSize();
        const uint64_t position = seekable->Tell();
        // A position past the end counts as nothing left; the unsigned subtraction would wrap to a
        // huge number.
        const uint64_t left = position < end ? end - position : 0;
        if (size > left) {
            seekable->Seek(end);
            return false;
        }
        target.resize(size);
        ReadRaw(target.data(), size);
        return true;
    }
    // For a claim of 100000 bytes with 70000 present, the second step asks for 34464, gets 4464,
    // and the target is emptied.
    uint64_t done = 0;
    while (done < size) {
        const uint64_t step = std::min(kChunk, size - done);
        target.resize(done + step);
        const uint64_t got = ReadRaw(target.data() + done, step);
        done += got;
        if (got < step) {
            target.clear();
            return false;
        }
    }
    return true;
}

InStream& BinaryInStream::ReadString(std::string& value)
{
    uint32_t length = 0;
    if (ReadRaw(&length, sizeof(length)) == sizeof(length))
        ReadSized(value, length);
    return *this;
}

InStream& BinaryInStream::ReadBool(bool& value)
{
    // Read through a byte, because a bool must not be given a pattern other than its own two.
    uint8_t byte = 0;
    if (ReadRaw(&byte, 1) == 1)
        value = byte != 0;
    return *this;
}

} // namespace tarn
