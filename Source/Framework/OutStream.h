#pragma once
// The framework's typed writer: one operation per value type, each returning the stream
// so that calls chain. Text streams format the values (StringStream.h); binary streams
// write their bytes. BufferedOutStream is the common base of the streams that hand their
// output to an OutBuffer.
#include <cstdint>
#include <string>
#include <utility>

#include "Framework/Buffer.h"
#include "Framework/SafePointer.h"

namespace tarn {

class OutStream : public SafePointerTarget<OutStream> {
public:
    // The printf formats of the text streams; other streams ignore them.
    virtual OutStream& SetLongFormat(const std::string& format) = 0;
    virtual OutStream& SetFloatFormat(const std::string& format) = 0;
    virtual OutStream& SetIntFormat(const std::string& format) = 0;
    virtual OutStream& SetStringFormat(const std::string& format) = 0;

    virtual OutStream& WriteQuaternion(float x, float y, float z, float w) = 0;
    virtual OutStream& WriteVector2(float x, float y) = 0;
    virtual OutStream& WriteVector(float x, float y, float z) = 0;
    // Sixteen values, row after row.
    virtual OutStream& WriteMatrix(const float* values) = 0;
    virtual OutStream& WriteColor(float r, float g, float b, float a) = 0;
    virtual OutStream& WriteString(const std::string& text) = 0;
    virtual OutStream& WriteText(const char* text) = 0;
    virtual OutStream& WriteDouble(double value) = 0;
    virtual OutStream& WriteFloat(float value) = 0;
    virtual OutStream& WriteInt64(int64_t value) = 0;
    virtual OutStream& WriteUInt64(uint64_t value) = 0;
    virtual OutStream& WriteInt32(int32_t value) = 0;
    virtual OutStream& WriteUInt16(uint16_t value) = 0;
    virtual OutStream& WriteInt16(int16_t value) = 0;
    virtual OutStream& WriteUInt8(uint8_t value) = 0;
    virtual OutStream& WriteInt8(int8_t value) = 0;
    virtual OutStream& WriteChar(char value) = 0;
    virtual OutStream& WriteSize(uint32_t value) = 0;
    virtual OutStream& WriteBool(bool value) = 0;
    virtual uint64_t WriteBytes(const void* data, uint64_t length) = 0;
    virtual void Flush() = 0;
};

class BufferedOutStream : public OutStream {
public:
    // Shares the caller's buffer (one more reference on it).
    explicit BufferedOutStream(SafePointer<OutBuffer> buffer) : buffer_(std::move(buffer)) {}
    BufferedOutStream(const BufferedOutStream&) = delete;
    BufferedOutStream& operator=(const BufferedOutStream&) = delete;

    OutStream& SetLongFormat(const std::string&) override { return *this; }
    OutStream& SetFloatFormat(const std::string&) override { return *this; }
    OutStream& SetIntFormat(const std::string&) override { return *this; }
    OutStream& SetStringFormat(const std::string&) override { return *this; }
    OutStream& WriteText(const char* text) override;
    // The bytes unchanged; returns what the buffer took.
    uint64_t WriteBytes(const void* data, uint64_t length) override;
    void Flush() override;

protected:
    const SafePointer<OutBuffer>& GetBuffer() const { return buffer_; }
    // Hands bytes to the buffer; nothing happens when the stream has none.
    uint64_t Append(const void* data, uint64_t length);

private:
    SafePointer<OutBuffer> buffer_;
};

} // namespace tarn
