#pragma once
// Texts in the fixed-size fields of the records that machines of a session exchange: a
// text ends at its first zero, and the last byte of its field is always that zero when
// the record was written here. A field that came from a peer may hold no zero at all;
// these readers never look past the field.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>

namespace tarn::fixedtext {

// The text of a field of size bytes: up to the first zero, at most size - 1 characters.
inline std::string Read(const uint8_t* field, int size)
{
    if (size <= 0)
        return {};
    const void* end = std::memchr(field, 0, static_cast<size_t>(size - 1));
    const size_t length = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - field)
                              : static_cast<size_t>(size - 1);
    return std::string(reinterpret_cast<const char*>(field), length);
}

// Writes at most size - 1 characters and a zero after them; the last byte of the field
// is zero whatever the text's length. Bytes after the zero are left as they were.
inline void Write(uint8_t* field, int size, const std::string& text)
{
    if (size <= 0)
        return;
    const size_t length = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(field, text.data(), length);
    field[length] = 0;
    field[size - 1] = 0;
}

inline void Terminate(uint8_t* field, int size)
{
    if (size > 0)
        field[size - 1] = 0;
}

} // namespace tarn::fixedtext
