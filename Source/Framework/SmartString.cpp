/*
 * Keeps a NUL-terminated text in one owned heap buffer and edits it there. The length is not
 * stored: operations measure it with strlen, so the first NUL ends the text. Assign swaps buffers
 * itself, while Append and Insert go through Regrow and delete the old buffer last. A null buffer
 * goes with capacity -1, and the readers then give a shared empty text.
 */
#include "Framework/SmartString.h"

#include <algorithm>
#include <cstring>

namespace KovUtility {

namespace {
const char kEmptyText[] = "";

int32_t Length(const char* s) { return static_cast<int32_t>(std::strlen(s)); }
} // namespace

SmartString::SmartString() = default;

SmartString::SmartString(const char* source) { Assign(source); }

SmartString::SmartString(int n)
{
    // A zero or negative size would leave no room for the terminator we must write.
    capacity = std::max(n, 1);
    text = new char[capacity];
    text[0] = '\0';
}

SmartString::SmartString(const SmartString& other) { Assign(other.CStr()); }

SmartString& SmartString::operator=(const SmartString& other) { return AssignString(other); }

SmartString& SmartString::operator=(const char* source)
{
    Assign(source);
    return *this;
}

SmartString::~SmartString() { delete[] text; }

const char* SmartString::CStr() const { return text ? text : kEmptyText; }

const char* SmartString::RawText() const { return text ? text : kEmptyText; }

// newCapacity must cover the current text and its terminator, since the copy does not check it.
// Returns null when there was no buffer, which the callers' delete[] accepts.
char* SmartString::Regrow(int32_t newCapacity)
{
    char* fresh = new char[newCapacity];
    if (text)
        std::memcpy(fresh, text, std::strlen(text) + 1);
    else
        fresh[0] = '\0';
    char* old = text;
    text = fresh;
    capacity = newCapacity;
    return old;
}

int SmartString::Assign(const char* source)
{
    if (!source)
        return -1;
    const int32_t n = Length(source) + 1;
    if (!text || capacity < n) {
        // The source may be our own text: copy it before the old buffer goes.
        char* fresh = new char[n];
        std::memcpy(fresh, source, n);
        delete[] text;
        text = fresh;
        capacity = n;
        return 0;
    }
    // The source may be a tail of this same buffer, such as text + 2, so the ranges can overlap.
    std::memmove(text, source, n);
    return 0;
}

SmartString& SmartString::AssignString(const SmartString& other)
{
    Assign(other.RawText());
    return *this;
}

void SmartString::Append(const char* source)
{
    if (!source)
        return;
    if (!text) {
        Assign(source);
        return;
    }
    const int32_t current = Length(text);
    const int32_t added = Length(source);
    // "abc" plus "de" needs 3 + 2 + 1 = 6 bytes.
    const int32_t need = current + added + 1;
    char* old = nullptr;
    if (capacity < need)
        old = Regrow(need);
    // memmove: the source may overlap the place it is copied to.
    std::memmove(text + current, source, added + 1);
    delete[] old;
}

int SmartString::Insert(int index, const char* source, int minimumGrowth)
{
    if (!source)
        return -1;
    const int32_t len = Length(source);
    const int32_t cur = text ? Length(text) : 0;
    if (index < 0 || index > cur)
        return -1;
    char* old = nullptr;
    if (!text)
        Regrow(std::max(len, minimumGrowth) + 1);
    else if (len > 0)
        old = Regrow(capacity + std::max(len, minimumGrowth));
    // Open the gap (terminator included), then fill it. When no growth happened the
    // length is zero and this moves nothing.
    std::memmove(text + index + len, text + index, cur - index + 1);
    std::memcpy(text + index, source, len);
    delete[] old;
    return 0;
}

int SmartString::Erase(int from, int to)
{
    if (!text)
        return (from == 0 && to == 0) ? 0 : -1;
    const int32_t cur = Length(text);
    // Together these tests also keep from within the text and to at or above zero. Erasing [1, 3)
    // from "abcdef" then moves 6 - 3 + 1 = 4 bytes down and leaves "adef".
    if (from < 0 || to > cur || from > to)
        return -1;
    std::memmove(text + from, text + to, cur - to + 1);
    return 0;
}

void SmartString::Clear()
{
    // An existing buffer has at least one byte, so this assignment fits and never reallocates.
    if (text)
        Assign("");
}

void SmartString::EnsureTrailingBackslash()
{
    if (!text || text[0] == '\0')
        return;
    if (text[std::strlen(text) - 1] != '\\')
        Append("\\");
}

bool SmartString::Equals(const char* other) const { return std::strcmp(CStr(), other) == 0; }

int SmartString::Compare(const char* other) const { return Equals(other) ? 0 : 1; }

} // namespace KovUtility
