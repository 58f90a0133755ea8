#include "Framework/LineParser.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Framework/Trace.h"

namespace {

// The data files are Windows-1252 bytes; only ASCII letters change case and only the
// C locale's white space counts, whatever locale the process runs in.
inline bool IsLineSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool KeyEqualsNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (UpperAscii(*a) != UpperAscii(*b))
            return false;
    return *a == *b;
}

bool StartsWithNoCase(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix)
        if (UpperAscii(*text) != UpperAscii(*prefix))
            return false; // also stops at the end of text, whose '\0' matches no letter
    return true;
}

// A value ends at the first blank; tabs separate pairs as spaces do.
constexpr const char* kBlanks = " \t";

void CopyWord(char* destination, size_t size, const char* source, bool upperCase)
{
    if (size == 0)
        return;
    size_t i = 0;
    for (; i + 1 < size && source[i]; ++i)
        destination[i] = upperCase ? UpperAscii(source[i]) : source[i];
    destination[i] = '\0';
}

// The conversions of "%d", "%f" and "%lf": leading white space skipped, at least one
// character converted. Integers out of range are clamped instead of wrapping.
bool ConvertValue(const char* text, char** end, int& value, const char*)
{
    const long n = std::strtol(text, end, 10);
    if (*end == text)
        return false;
    value = n > INT_MAX ? INT_MAX : (n < INT_MIN ? INT_MIN : static_cast<int>(n));
    return true;
}

// "nan", "inf" and exponents beyond the range convert to values that are not finite;
// stored, they would spread through every sum the simulation makes with them, so the
// conversion fails and the field keeps what it held.
template <typename T>
bool RefuseNonFinite(const char* text, const char* end, T value, const char* key)
{
    if (std::isfinite(value))
        return true;
    TRACE(1, "Key %s: \"%.*s\" is not a finite number, the value is not taken", key,
          static_cast<int>(end - text), text);
    return false;
}

bool ConvertValue(const char* text, char** end, float& value, const char* key)
{
    value = std::strtof(text, end);
    return *end != text && RefuseNonFinite(text, *end, value, key);
}

bool ConvertValue(const char* text, char** end, double& value, const char* key)
{
    value = std::strtod(text, end);
    return *end != text && RefuseNonFinite(text, *end, value, key);
}

// Parses count values of a value token into values[]: "(v)" or "v" for one value,
// "(v,v,...)" for more. Returns how many were converted; a list may hold more values
// than asked for, the rest is ignored.
template <typename T>
int ParseList(const char* token, int count, T* values, const char* key)
{
    const char* p = token;
    char* end = nullptr;
    if (count == 1) {
        if (*p == '(')
            ++p;
        return ConvertValue(p, &end, values[0], key) ? 1 : 0;
    }
    if (*p != '(')
        return 0;
    ++p;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            if (*p != ',')
                return i;
            ++p;
        }
        if (!ConvertValue(p, &end, values[i], key))
            return i;
        p = end;
    }
    return count;
}

// Counts the leading non-null destinations and parses that many values into them,
// storing those converted before a failure. The caller has found the key.
template <typename T, int N>
bool ReadInto(const char* token, T* const (&destinations)[N], const char* key)
{
    int count = 0;
    while (count < N && destinations[count])
        ++count;
    if (count == 0)
        return false;
    T values[N];
    const int converted = ParseList(token, count, values, key);
    for (int i = 0; i < converted; ++i)
        *destinations[i] = values[i];
    return converted == count;
}

} // namespace

LineParser::LineParser()
{
    workCopy[0] = '\0';
    heldLine[0] = '\0';
}

void LineParser::SetLine(const char* line)
{
    CopyWord(heldLine, sizeof heldLine, line ? line : "", false);
    tokenCursor = nullptr;
}

int LineParser::ClassifyLine()
{
    // Callers fill the buffer directly; never trust it to be terminated.
    heldLine[kLineSize - 1] = '\0';
    tokenCursor = nullptr;

    const char* source = heldLine;
    while (*source && IsLineSpace(*source))
        ++source;

    int code = kLineContent;
    if (StartsWithNoCase(source, "#ifdef"))
        code = kLineIfdef;
    else if (StartsWithNoCase(source, "#endif"))
        code = kLineEndif;
    else if (StartsWithNoCase(source, "#else"))
        code = kLineElse;

    // The canonical line is never longer than the source, so it is written over the
    // held line in the same pass: the write position never passes the read position.
    char* out = heldLine;
    bool inQuotes = false;
    bool comment = false;
    int depth = 0;
    for (; *source; ++source) {
        const char c = *source;
        if (c == '"') {
            inQuotes = !inQuotes;
            *out++ = c;
        } else if (inQuotes) {
            *out++ = c;
        } else if (c == '\r' || c == '\n') {
            // dropped
        } else if (c == '(' || c == ')') {
            depth += c == '(' ? 1 : -1;
            *out++ = c;
        } else if (c == '/' && out > heldLine && out[-1] == '/') {
            // Judged on the copy, so that "( / / )" is a comment as "(//)" is, and a
            // canonical line classifies to itself. The '/' before is never one from
            // inside quotes: the closing quote was copied after it.
            --out;
            comment = true;
            break;
        } else if (depth > 0 && IsLineSpace(c)) {
            // dropped: "( 1 , 2 )" becomes "(1,2)"
        } else {
            *out++ = keepCase ? c : UpperAscii(c);
        }
    }
    size_t length = static_cast<size_t>(out - heldLine);
    while (length > 1 && IsLineSpace(heldLine[length - 1]))
        --length;
    heldLine[length] = '\0';

    if (comment)
        return length == 0 ? kLineComment : kLineContent;
    if (length == 0 || IsLineSpace(heldLine[length - 1]))
        return kLineBlank;
    if (heldLine[length - 1] == '}')
        return kLineBlockEnd;
    bool word = false;
    for (size_t i = 0; i < length && !word; ++i)
        word = !IsLineSpace(heldLine[i]);
    if (!word)
        return kLineNoToken;
    return code;
}

void LineParser::BeginWalk()
{
    heldLine[kLineSize - 1] = '\0';
    std::memcpy(workCopy, heldLine, std::strlen(heldLine) + 1);
    tokenCursor = nullptr;
    tokenNext = nullptr;
}

char* LineParser::NextToken(char* start, const char* delimiters)
{
    char* s = start ? start : tokenNext;
    if (!s)
        return nullptr;
    s += std::strspn(s, delimiters);
    if (*s == '\0') {
        tokenNext = s;
        return nullptr;
    }
    char* end = s + std::strcspn(s, delimiters);
    if (*end != '\0') {
        *end = '\0';
        tokenNext = end + 1;
    } else {
        tokenNext = end;
    }
    return s;
}

char* LineParser::NextValueToken()
{
    char* s = tokenNext;
    if (!s)
        return nullptr;
    s += std::strspn(s, kBlanks);
    if (*s != '"')
        return NextToken(s, kBlanks);
    // A quoted value may hold blanks: it runs to its closing quote, so that the pairs
    // after NAME="Alpha Beta" are still found.
    const char* closing = std::strchr(s + 1, '"');
    char* end = closing ? const_cast<char*>(closing) + 1 : s + std::strlen(s);
    end += std::strcspn(end, kBlanks);
    if (*end != '\0') {
        *end = '\0';
        tokenNext = end + 1;
    } else {
        tokenNext = end;
    }
    return s;
}

bool LineParser::FindKey(const char* key)
{
    BeginWalk();
    if (!key)
        return false;
    for (char* name = NextToken(workCopy, "="); name; name = NextToken(nullptr, "=")) {
        char* value = NextValueToken();
        if (KeyEqualsNoCase(name, key)) {
            tokenCursor = value;
            return value != nullptr;
        }
    }
    return false;
}

bool LineParser::ReadQuoted(const char* key, char* destination, size_t destinationSize)
{
    BeginWalk();
    if (!key || !destination)
        return false;
    const char* name = NextToken(workCopy, "=");
    if (!name || !KeyEqualsNoCase(name, key))
        return false;
    char* text = NextToken(nullptr, "\"");
    if (!text)
        return false;
    tokenCursor = text;
    CopyWord(destination, destinationSize, text, false);
    return true;
}

bool LineParser::ReadIfdefSymbol(char* destination, size_t destinationSize)
{
    BeginWalk();
    if (!destination)
        return false;
    const char* marker = NextToken(workCopy, kBlanks);
    if (!marker || !KeyEqualsNoCase(marker, "#ifdef"))
        return false;
    char* symbol = NextToken(nullptr, kBlanks);
    if (!symbol)
        return false;
    tokenCursor = symbol;
    CopyWord(destination, destinationSize, symbol, false);
    return true;
}

bool LineParser::ReadInts(const char* key, int* v0, int* v1, int* v2, int* v3)
{
    if (!FindKey(key))
        return false;
    int* const destinations[] = {v0, v1, v2, v3};
    return ReadInto(tokenCursor, destinations, key);
}

bool LineParser::ReadBools(const char* key, bool* v0, bool* v1, bool* v2, bool* v3)
{
    if (!FindKey(key))
        return false;
    bool* const flags[] = {v0, v1, v2, v3};
    int count = 0;
    while (count < 4 && flags[count])
        ++count;
    if (count == 0)
        return false;
    // A line that does not parse leaves the caller's preset flags as they were.
    int values[4];
    if (ParseList(tokenCursor, count, values, key) != count)
        return false;
    for (int i = 0; i < count; ++i)
        *flags[i] = values[i] != 0;
    return true;
}

bool LineParser::ReadFloats(const char* key, float* v0, float* v1, float* v2, float* v3, float* v4, float* v5,
                            float* v6, float* v7)
{
    if (!FindKey(key))
        return false;
    float* const destinations[] = {v0, v1, v2, v3, v4, v5, v6, v7};
    return ReadInto(tokenCursor, destinations, key);
}

bool LineParser::ReadDoubles(const char* key, double* v0, double* v1, double* v2, double* v3)
{
    if (!FindKey(key))
        return false;
    double* const destinations[] = {v0, v1, v2, v3};
    return ReadInto(tokenCursor, destinations, key);
}

bool LineParser::ReadStrings(const char* key, char* first, size_t firstSize, char* second, size_t secondSize)
{
    if (!FindKey(key))
        return false;
    const char* word = NextToken(tokenCursor, ",");
    if (word && first)
        CopyWord(first, firstSize, word, true);
    word = word ? NextToken(nullptr, ",") : nullptr;
    if (word && second)
        CopyWord(second, secondSize, word, true);
    return true;
}
