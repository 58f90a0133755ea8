/*
 * Cuts paths, copies and formats into bounded buffers, and converts, searches and splits text. The
 * char* helpers edit the caller's buffer or return a pointer into the caller's text, so that text
 * must outlive the result. No state is kept between calls, though StringToUpper follows the
 * current locale. FileStem, FindTextNoCase, FileNamePart and the pointer form of AsciiUpperInPlace
 * accept null; the path cutters and StrCopyN need valid pointers.
 */
#include "Framework/StringUtil.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
} // namespace

void StripFileName(char* path)
{
    for (size_t i = std::strlen(path); i > 0; --i) {
        if (IsSeparator(path[i - 1]))
            return;
        path[i - 1] = '\0';
    }
}

const char* GetFileNamePart(const char* path)
{
    // A separator in first place is not seen: "/a" comes back whole, while "x/a" gives "a" and
    // "a/" gives an empty text.
    for (size_t i = std::strlen(path); i > 1; --i) {
        if (IsSeparator(path[i - 1]))
            return path + i;
    }
    return path;
}

char* GetFileNamePart(char* path)
{
    return const_cast<char*>(GetFileNamePart(static_cast<const char*>(path)));
}

void StripExtension(char* path)
{
    for (size_t i = std::strlen(path); i > 1; --i) {
        if (path[i - 1] == '.') {
            path[i - 1] = '\0';
            return;
        }
    }
}

std::string FileStem(const char* path)
{
    std::string name(path ? path : "");
    const size_t folder = name.find_last_of("/\\");
    if (folder != std::string::npos)
        name.erase(0, folder + 1);
    // Searched after the folder is gone, so a dot in a folder name cannot count: "a.b/c" gives
    // "c".
    const size_t extension = name.rfind('.');
    if (extension != std::string::npos && extension > 0)
        name.erase(extension);
    return name;
}

void StrCopyN(char* dest, const char* source, int n)
{
    if (n < 0)
        return;
    int i = 0;
    for (; i < n && source[i] != '\0'; ++i)
        dest[i] = source[i];
    // A short source still has the rest of dest zeroed, so n + 1 bytes are written whatever its
    // length.
    for (; i < n; ++i)
        dest[i] = '\0';
    dest[n] = '\0';
}

int FormatTextBounded(char* dest, int n, const char* format, ...)
{
    if (n < 0)
        return -1;
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(dest, static_cast<size_t>(n) + 1, format, args);
    va_end(args);
    dest[n] = '\0';
    if (written < 0) {
        dest[0] = '\0';
        return written;
    }
    // vsnprintf reports the length it wanted: with n = 4, "hello" reports 5, leaves "hell" and
    // returns -1, while "four" returns 4.
    return written > n ? -1 : written;
}

const char* FindTextNoCase(const char* text, const char* word)
{
    if (!text || !word)
        return nullptr;
    for (const char* start = text;; ++start) {
        size_t i = 0;
        // The text's own NUL ends the match, since it differs from any character of word still to
        // be matched.
        while (word[i] != '\0' && AsciiUpper(start[i]) == AsciiUpper(word[i]))
            ++i;
        if (word[i] == '\0')
            return start;
        if (*start == '\0')
            return nullptr;
    }
}

std::string StringToUpper(const std::string& text)
{
    std::string upper(text);
    // toupper is undefined for negative values other than EOF, hence the unsigned cast.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

std::vector<std::string> SplitString(const std::string& text, const std::string& separators)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (separators.find(text[i]) != std::string::npos) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void AsciiUpperInPlace(char* text)
{
    if (text)
        for (; *text; ++text)
            *text = AsciiUpper(*text);
}

void AsciiUpperInPlace(std::string& text)
{
    for (char& c : text)
        c = AsciiUpper(c);
}

std::string FileNamePart(const char* text, size_t maxBytes)
{
    std::string part;
    for (const char* p = text ? text : ""; *p && part.size() < maxBytes; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                          c == '_' || c == '-';
        // Decided byte by byte, so a two-byte UTF-8 letter becomes "__".
        part += kept ? static_cast<char>(c) : '_';
    }
    return part.empty() ? "_" : part;
}
