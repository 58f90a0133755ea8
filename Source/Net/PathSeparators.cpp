#include "Net/PathSeparators.h"

#include <cstring>

char* CopyPathWithBackslashes(char (&destination)[kSearchPathCapacity], const char* source)
{
    if (source == nullptr) {
        return nullptr;
    }
    // Measured with a bound, so that an unterminated source is not read past the point
    // where it is already too long.
    const std::size_t length = strnlen(source, kSearchPathCapacity);
    if (length >= kSearchPathCapacity) {
        return nullptr;
    }
    std::memcpy(destination, source, length + 1);
    for (std::size_t i = 0; i < length; ++i) {
        if (destination[i] == '/') {
            destination[i] = '\\';
        }
    }
    return destination;
}
