#pragma once
// The engine utility library's text type. Records hold it by value (names, file names,
// menu texts), so it stays small: one owned heap buffer and its size. Buffers only ever
// grow, which lets texts that are reassigned every frame settle on a single allocation.
#include <cstdint>

namespace KovUtility {

class SmartString {
public:
    SmartString();
    SmartString(const char* source);
    // Allocates n bytes holding the empty text.
    explicit SmartString(int n);
    // Copies the displayed text (through the virtual CStr), so a derived string that
    // shows something other than what it stores is copied as shown.
    SmartString(const SmartString& other);
    // Behaves like AssignString: the stored text, not the displayed one.
    SmartString& operator=(const SmartString& other);
    // Assigns the text; a null text leaves the string as it was (Assign's result is not
    // passed on), instead of going through the converting constructor and emptying it.
    SmartString& operator=(const char* source);
    // Virtual so that an owning container may delete a derived string through this type.
    virtual ~SmartString();

    // The text, or a shared empty text when no buffer was ever allocated.
    virtual const char* CStr() const;

    // 0 on success, -1 for a null source (the string is left as it was).
    int Assign(const char* source);
    // Assigns the other string's stored text (empty when it has no buffer).
    SmartString& AssignString(const SmartString& other);
    // A null source changes nothing. Grows to exactly the size needed.
    void Append(const char* source);
    // Inserts source at index; every non-empty insert grows the buffer by at least
    // minimumGrowth. -1 when index lies outside 0..length or source is null.
    int Insert(int index, const char* source, int minimumGrowth);
    // Removes the characters in [from, to). -1 when the range is outside the text.
    int Erase(int from, int to);
    // Empties the text but keeps the buffer; a string without a buffer stays without.
    void Clear();
    // Appends "\" to a non-empty text that does not already end in one.
    void EnsureTrailingBackslash();

    // Byte-wise, case-sensitive.
    bool Equals(const char* other) const;
    // 0 when equal, 1 when different; not an ordering.
    int Compare(const char* other) const;

    // Buffer size in bytes including the terminator; -1 without a buffer.
    int32_t GetCapacity() const { return capacity; }

protected:
    // The stored text, ignoring any override of CStr; empty without a buffer.
    const char* RawText() const;

    char* text = nullptr;
    int32_t capacity = -1;

private:
    // Replaces the buffer by a new one of newCapacity bytes holding the current text.
    // The old buffer is released by the caller once the source text is no longer
    // needed, because that source may point into it.
    char* Regrow(int32_t newCapacity);
};

} // namespace KovUtility
