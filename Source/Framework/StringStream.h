#pragma once
// Text output. StringOutStream formats every value with printf formats and appends it
// to an OutBuffer; StringStream owns a StringOutBuffer and hands out the text. The
// framework builds its generated texts this way: default resource ids, log lines and
// time stamps, storage and parser messages, dotted network addresses.
#include <cstdint>
#include <string>

#include "Framework/Buffer.h"
#include "Framework/OutStream.h"
#include "Framework/SafePointer.h"

namespace tarn {

// An output buffer that appends to a string; it only grows.
class StringOutBuffer final : public OutBuffer {
public:
    uint64_t WriteString(const std::string& text) override;
    uint64_t Write(const void* data, uint64_t length) override;
    void Flush() override {}
    uint64_t GetSize() override { return text_.size(); }

    const std::string& GetText() const { return text_; }

private:
    std::string text_;
};

class StringOutStream : public BufferedOutStream {
public:
    // A formatted value is cut to this many characters.
    static constexpr int kMaxFormatted = 511;

    explicit StringOutStream(SafePointer<OutBuffer> buffer);

    // A format stays in force for all later writes on the stream. Each must take the
    // one value its writers pass: the int format an int, the float format a double,
    // the string format a string. The long format is kept but no writer uses it.
    OutStream& SetLongFormat(const std::string& format) override;
    OutStream& SetFloatFormat(const std::string& format) override;
    OutStream& SetIntFormat(const std::string& format) override;
    OutStream& SetStringFormat(const std::string& format) override;

    // Values through WriteFloat, separated by ", ".
    OutStream& WriteQuaternion(float x, float y, float z, float w) override;
    OutStream& WriteVector2(float x, float y) override;
    OutStream& WriteVector(float x, float y, float z) override;
    OutStream& WriteColor(float r, float g, float b, float a) override;
    // "{" rows separated by ", ", values in a row by " ", "}".
    OutStream& WriteMatrix(const float* values) override;
    // With the string format "%s" the whole string, whatever its length; with another
    // format the formatted text, cut like every formatted value and at an embedded NUL.
    OutStream& WriteString(const std::string& text) override;
    OutStream& WriteDouble(double value) override;
    OutStream& WriteFloat(float value) override;
    // Plain decimal, independent of the int format.
    OutStream& WriteInt64(int64_t value) override;
    OutStream& WriteUInt64(uint64_t value) override;
    // Through the int format.
    OutStream& WriteInt32(int32_t value) override;
    OutStream& WriteUInt16(uint16_t value) override;
    OutStream& WriteInt16(int16_t value) override;
    OutStream& WriteUInt8(uint8_t value) override;
    OutStream& WriteInt8(int8_t value) override;
    OutStream& WriteSize(uint32_t value) override;
    // "%c", whatever the int format.
    OutStream& WriteChar(char value) override;
    OutStream& WriteBool(bool value) override;
    // Two upper-case hexadecimal digits per byte; returns the length asked for.
    uint64_t WriteBytes(const void* data, uint64_t length) override;

private:
    // Prints one value into a work area of kMaxFormatted + 1 characters and appends
    // what was printed, up to the first NUL.
    template <typename T>
    void AppendFormatted(const std::string& format, T value);
    void AppendText(const char* text, size_t length);

    std::string stringFormat_ = "%s";
    std::string floatFormat_ = "%f";
    std::string intFormat_ = "%d";
    std::string longFormat_ = "%ld";
};

// A string output stream with its own buffer; the stream's reference is the only one,
// so the stream owns its text.
class StringStream : public StringOutStream {
public:
    StringStream();
    // A copy of the text so far; later writes append to it.
    std::string GetString() const;
};

} // namespace tarn
