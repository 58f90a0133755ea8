#pragma once
// The general byte sinks and sources of the framework. Files, bit buffers, string
// buffers and sockets implement them, so that a writer or reader need not know where
// its bytes go or come from. All are held through SafePointer references. The seekable
// and file forms add positioning, which files offer and streams of bytes do not. A
// Buffer is both a sink and a source, as a socket is; every object is one target
// whichever of these interfaces its references were made from.
#include <cstdint>
#include <string>

#include "Framework/SafePointer.h"

namespace tarn {

class OutBuffer : public SharedSafePointerTarget<OutBuffer> {
public:
    // Writes the string's bytes, without length or terminator; returns the count written.
    virtual uint64_t WriteString(const std::string& text) = 0;
    // Returns the number of bytes the buffer really took.
    virtual uint64_t Write(const void* data, uint64_t length) = 0;
    virtual void Flush() = 0;
    // The bytes written so far.
    virtual uint64_t GetSize() = 0;
};

class InBuffer : public SharedSafePointerTarget<InBuffer> {
public:
    virtual bool IsAtEnd() = 0;
    // Returns the number of bytes really read.
    virtual uint64_t Read(void* data, uint64_t length) = 0;
    // Moves the read position by a number of bytes; false when that is not possible.
    virtual bool Skip(int64_t count) = 0;
};

// Bytes that go both ways over one object.
class Buffer : public OutBuffer, public InBuffer {};

class SeekableInBuffer : public InBuffer {
public:
    // The read position; 0 on failure.
    virtual uint64_t Tell() = 0;
    // Sets the read position from the start; false on failure.
    virtual bool Seek(uint64_t position) = 0;
    // 0 on failure.
    virtual uint64_t GetSize() = 0;
};

class InFile : public SeekableInBuffer {
public:
    virtual std::string GetDescription() = 0;
};

class SeekableOutBuffer : public OutBuffer {
public:
    // The same bytes for reading, positioning and measuring.
    virtual SafePointer<SeekableInBuffer> GetSeekableInBuffer() = 0;
    // Makes size the end of the data; a position beyond it moves to the new end. False
    // when the end cannot be set.
    virtual bool SetSize(uint64_t size) = 0;
};

class OutFile : public SeekableOutBuffer {
public:
    virtual SafePointer<InFile> GetInFile() = 0;
};

} // namespace tarn
