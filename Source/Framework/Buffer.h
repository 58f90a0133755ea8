#pragma once
// The general byte sinks and sources of the framework. Files, bit buffers, string
// buffers and sockets implement them, so that a writer or reader need not know where
// its bytes go or come from. Both are held through SafePointer references.
#include <cstdint>
#include <string>

#include "Framework/SafePointer.h"

namespace tarn {

class OutBuffer : public SafePointerTarget<OutBuffer> {
public:
    // Writes the string's bytes, without length or terminator; returns the count written.
    virtual uint64_t WriteString(const std::string& text) = 0;
    // Returns the number of bytes the buffer really took.
    virtual uint64_t Write(const void* data, uint64_t length) = 0;
    virtual void Flush() = 0;
    // The bytes written so far.
    virtual uint64_t GetSize() = 0;
};

class InBuffer : public SafePointerTarget<InBuffer> {
public:
    virtual bool IsAtEnd() = 0;
    // Returns the number of bytes really read.
    virtual uint64_t Read(void* data, uint64_t length) = 0;
    // Moves the read position by a number of bytes; false when that is not possible.
    virtual bool Skip(int64_t count) = 0;
};

} // namespace tarn
