/*
 * Writes values as text, either into a buffer the caller supplies or, with StringStream, into a
 * string that can be read back. Numbers are turned into characters by a stored printf format or by
 * to_chars, and the composite writers build on WriteFloat and add separators. The text passes
 * through AppendText to the base stream's Append. The format setters affect later writes only and
 * return the stream, so calls can be chained.
 */
#include "Framework/StringStream.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace tarn {

// ---------------------------------------------------------------------------------
// StringOutBuffer

uint64_t StringOutBuffer::WriteString(const std::string& text)
{
    return Write(text.data(), text.size());
}

uint64_t StringOutBuffer::Write(const void* data, uint64_t length)
{
    if (data == nullptr || length == 0)
        return 0;
    text_.append(static_cast<const char*>(data), static_cast<size_t>(length));
    return length;
}

// ---------------------------------------------------------------------------------
// StringOutStream

StringOutStream::StringOutStream(SafePointer<OutBuffer> buffer) : BufferedOutStream(std::move(buffer)) {}

OutStream& StringOutStream::SetLongFormat(const std::string& format)
{
    longFormat_ = format;
    return *this;
}

// The format serves WriteFloat and WriteDouble, and through WriteFloat the vectors, colors and
// matrices too. It must hold a single conversion that takes a double, as nothing checks it.
OutStream& StringOutStream::SetFloatFormat(const std::string& format)
{
    floatFormat_ = format;
    return *this;
}

// The 8-, 16- and 32-bit writers share this format and pass one int, except WriteSize, which
// passes an unsigned. A 64-bit conversion such as "%lld" would not match the argument.
OutStream& StringOutStream::SetIntFormat(const std::string& format)
{
    intFormat_ = format;
    return *this;
}

// The format must take one C string; "%s" gets special treatment in WriteString.
OutStream& StringOutStream::SetStringFormat(const std::string& format)
{
    stringFormat_ = format;
    return *this;
}

template <typename T>
void StringOutStream::AppendFormatted(const std::string& format, T value)
{
    // snprintf always terminates inside the work area, so a longer text is cut at
    // kMaxFormatted characters and never runs past it.
    char work[kMaxFormatted + 1];
    // A negative result means the formatting failed, and then nothing is appended.
    if (std::snprintf(work, sizeof(work), format.c_str(), value) < 0)
        return;
    // The length is measured again because snprintf returns what the whole text would have needed,
    // which exceeds the work area when the text was cut.
    AppendText(work, std::strlen(work));
}

void StringOutStream::AppendText(const char* text, size_t length)
{
    Append(text, length);
}

OutStream& StringOutStream::WriteQuaternion(float x, float y, float z, float w)
{
    WriteFloat(x);
    AppendText(", ", 2);
    WriteFloat(y);
    AppendText(", ", 2);
    WriteFloat(z);
    AppendText(", ", 2);
    return WriteFloat(w);
}

OutStream& StringOutStream::WriteVector2(float x, float y)
{
    WriteFloat(x);
    AppendText(", ", 2);
    return WriteFloat(y);
}

OutStream& StringOutStream::WriteVector(float x, float y, float z)
{
    WriteFloat(x);
    AppendText(", ", 2);
    WriteFloat(y);
    AppendText(", ", 2);
    return WriteFloat(z);
}

OutStream& StringOutStream::WriteColor(float r, float g, float b, float a)
{
    return WriteQuaternion(r, g, b, a);
}

OutStream& StringOutStream::WriteMatrix(const float* values)
{
    AppendText("{", 1);
    for (int row = 0; row < 4; ++row) {
        if (row > 0)
            AppendText(", ", 2);
        for (int column = 0; column < 4; ++column) {
            if (column > 0)
                AppendText(" ", 1);
            // The 16 values are taken row by row, so row 1, column 2 is values[6]. Columns are
            // parted by a space and rows by a comma and a space.
            WriteFloat(values[row * 4 + column]);
        }
    }
    AppendText("}", 1);
    return *this;
}

OutStream& StringOutStream::WriteString(const std::string& text)
{
    // Plain "%s" skips the work area, so long texts are not cut at kMaxFormatted and embedded NULs
    // survive. With another format the text ends at its first NUL and the cut applies.
    if (stringFormat_ == "%s")
        AppendText(text.data(), text.size());
    else
        AppendFormatted(stringFormat_, text.c_str());
    return *this;
}

OutStream& StringOutStream::WriteDouble(double value)
{
    AppendFormatted(floatFormat_, value);
    return *this;
}

OutStream& StringOutStream::WriteFloat(float value)
{
    // printf conversions take a double, so one format serves both floating-point writers.
    AppendFormatted(floatFormat_, static_cast<double>(value));
    return *this;
}

OutStream& StringOutStream::WriteInt64(int64_t value)
{
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room. It writes no terminator, which is why the length comes from result.ptr.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof(digits), value);
    AppendText(digits, static_cast<size_t>(result.ptr - digits));
    return *this;
}

OutStream& StringOutStream::WriteUInt64(uint64_t value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof(digits), value);
    AppendText(digits, static_cast<size_t>(result.ptr - digits));
    return *this;
}

OutStream& StringOutStream::WriteInt32(int32_t value)
{
    AppendFormatted(intFormat_, static_cast<int>(value));
    return *this;
}

OutStream& StringOutStream::WriteUInt16(uint16_t value)
{
    AppendFormatted(intFormat_, static_cast<int>(value));
    return *this;
}

OutStream& StringOutStream::WriteInt16(int16_t value)
{
    AppendFormatted(intFormat_, static_cast<int>(value));
    return *this;
}

OutStream& StringOutStream::WriteUInt8(uint8_t value)
{
    // The value is written as a number: under "%d", 65 gives "65", while WriteChar(65) gives "A".
    AppendFormatted(intFormat_, static_cast<int>(value));
    return *this;
}

OutStream& StringOutStream::WriteInt8(int8_t value)
{
    AppendFormatted(intFormat_, static_cast<int>(value));
    return *this;
}

OutStream& StringOutStream::WriteSize(uint32_t value)
{
    AppendFormatted(intFormat_, static_cast<unsigned>(value));
    return *this;
}

OutStream& StringOutStream::WriteChar(char value)
{
    // What "%c" prints: the character itself, and nothing for a NUL, which ends the text.
    if (value != '\0')
        AppendText(&value, 1);
    return *this;
}

OutStream& StringOutStream::WriteBool(bool value)
{
    if (value)
        AppendText("true", 4);
    else
        AppendText("false", 5);
    return *this;
}

uint64_t StringOutStream::WriteBytes(const void* data, uint64_t length)
{
    static const char kDigits[] = "0123456789ABCDEF";
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Holds the digits of 256 bytes, which saves an Append call per byte. The size is even and
    // digits arrive in pairs, so the equality test below cannot step over the end.
    char work[512];
    size_t used = 0;
    for (uint64_t i = 0; i < length && bytes != nullptr; ++i) {
        // The high half comes first: 0x3C gives "3" and then "C".
        work[used++] = kDigits[bytes[i] >> 4];
        work[used++] = kDigits[bytes[i] & 0x0F];
        if (used == sizeof(work)) {
            AppendText(work, used);
            used = 0;
        }
    }
    // Sends the rest after the last full block: 300 bytes make 600 digits, 512 sent in the loop
    // and 88 here.
    AppendText(work, used);
    // Counts the input bytes, not the characters written, which are twice as many.
    return length;
}

// ---------------------------------------------------------------------------------
// StringStream

StringStream::StringStream() : StringOutStream(SafePointer<OutBuffer>(new StringOutBuffer)) {}

std::string StringStream::GetString() const
{
    // The buffer is the one the constructor made; nothing else can replace it.
    const auto* buffer = static_cast<const StringOutBuffer*>(GetBuffer().Get());
    return buffer ? buffer->GetText() : std::string();
}

} // namespace tarn
