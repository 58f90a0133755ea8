// The engine's line reader: normalisation and classification of each line, and the key
// look-ups over the current line. The look-ups cut a copy of the line (the work buffer)
// into pieces in place, so nothing is allocated per line or per look-up.
#include "Engine/cubeTextReader.h"

#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "Framework/StringUtil.h"

namespace tarn {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A piece as a text value: upper-cased and cut at the first ")", then cut to fit.
void StoreCleaned(const cubeTextOut& out, const char* piece)
{
    if (!out.text || out.size == 0)
        return;
    size_t length = std::strcspn(piece, ")");
    if (length > out.size - 1)
        length = out.size - 1;
    for (size_t i = 0; i < length; ++i)
        out.text[i] = AsciiUpper(piece[i]);
    out.text[length] = '\0';
}

void StoreEmpty(const cubeTextOut& out)
{
    if (out.text && out.size > 0)
        out.text[0] = '\0';
}

// Upper-cases the key names of a content line. A value keeps its case up to its first
// blank (a quoted value up to its closing quote and then to the next blank); the scan
// upper-cases again from there, so text after a blank inside a value reads like a key.
void UpperCaseKeys(char* text)
{
    char* p = text;
    while (*p) {
        if (*p != '=') {
            *p = AsciiUpper(*p);
            ++p;
            continue;
        }
        ++p;
        if (*p == '"') {
            char* close = std::strchr(p + 1, '"');
            p = close ? close : p + std::strlen(p);
        }
        while (*p && *p != ' ')
            ++p;
    }
}

// "(1.0, 2.0, 3.0)" reads as "(1.0,2.0,3.0)": blanks after a comma go, one before stays.
void RemoveBlanksAfterCommas(char* text)
{
    char* out = text;
    bool afterComma = false;
    for (const char* in = text; *in; ++in) {
        if (*in == ' ' && afterComma)
            continue;
        afterComma = *in == ',';
        *out++ = *in;
    }
    *out = '\0';
}

// A line whose key look-ups take the whole rest of the line as the value: exactly one "="
// counted from the second character.
bool IsSingleKeyLine(const char* text)
{
    if (!text[0])
        return false;
    int count = 0;
    for (const char* p = text + 1; *p; ++p)
        count += *p == '=' ? 1 : 0;
    return count == 1;
}

// A decimal number as the C library reads it, but no hexadecimal, infinity or NaN
// spellings: those read as a number that does not parse.
double ParseDouble(const char* start, const char** end)
{
    const char* p = start;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
    if (!IsDigit(*digits) && !(*digits == '.' && IsDigit(digits[1]))) {
        *end = start;
        return 0.0;
    }
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        *end = digits + 1;
        return 0.0;
    }
    char* stop = nullptr;
    const double result = std::strtod(start, &stop);
    *end = stop;
    return result;
}

// Base 10, held to the 32-bit range.
int32_t ParseInt(const char* start, const char** end)
{
    char* stop = nullptr;
    const long result = std::strtol(start, &stop, 10);
    *end = stop;
    if (result > INT32_MAX)
        return INT32_MAX;
    if (result < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(result);
}

} // namespace

cubeTextReader::cubeTextReader()
{
    std::memset(line, 0, sizeof line);
    std::memset(work, 0, sizeof work);
    workEnd_ = work;
}

int32_t cubeTextReader::ReadLine()
{
    if (!data || position < 0 || position >= size) {
        status = kEndOfData;
        return status;
    }

    // The line runs up to the next line feed, or to the end of the block where none
    // follows. A longer line than the buffer holds keeps its start; the rest is dropped.
    const char* start = data + position;
    const size_t left = static_cast<size_t>(size - position);
    const char* feed = static_cast<const char*>(std::memchr(start, '\n', left));
    const size_t length = feed ? static_cast<size_t>(feed - start) : left;
    position += static_cast<int32_t>(feed ? length + 1 : length);
    const size_t kept = length < static_cast<size_t>(kLineSize - 2) ? length : static_cast<size_t>(kLineSize - 2);
    std::memcpy(line, start, kept);
    line[kept] = '\0';

    size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\r')
        line[--n] = '\0';
    size_t lead = 0;
    while (line[lead] == ' ' || line[lead] == '\t')
        ++lead;
    if (lead > 0) {
        std::memmove(line, line + lead, n - lead + 1);
        n -= lead;
    }
    if (char* comment = std::strstr(line, "//")) {
        *comment = '\0';
        n = static_cast<size_t>(comment - line);
    }
    while (n > 0 && line[n - 1] == ' ')
        line[--n] = '\0';

    if (n == 0) {
        status = kSkip;
    } else if (line[n - 1] == '}') {
        status = kBlockEnd;
    } else {
        status = kContent;
        UpperCaseKeys(line);
        RemoveBlanksAfterCommas(line);
    }
    return status;
}

char* cubeTextReader::FindValue(const char* key, bool singleKeyVariant)
{
    value = nullptr;
    const size_t n = std::strlen(line);
    std::memcpy(work, line, n + 1);
    workEnd_ = work + n;
    if (!key)
        return nullptr;

    char* save = nullptr;
    char* piece = strtok_r(work, "=", &save);
    if (singleKeyVariant) {
        if (piece && strcasecmp(piece, key) == 0)
            value = strtok_r(nullptr, "", &save);
        return value;
    }
    while (piece) {
        if (strcasecmp(piece, key) == 0) {
            value = strtok_r(nullptr, " ", &save);
            return value;
        }
        if (!strtok_r(nullptr, " ", &save))
            return nullptr;
        piece = strtok_r(nullptr, "=", &save);
    }
    return nullptr;
}

int cubeTextReader::FindKey(const char* key) { return FindValue(key, false) ? 1 : 0; }

int cubeTextReader::StoreTextPieces(char* from, const char* firstDelimiters, const cubeTextOut* outs, int count)
{
    char* save = nullptr;
    char* piece = strtok_r(from, firstDelimiters, &save);
    int stored = 0;
    while (piece && stored < count && outs[stored].text) {
        StoreCleaned(outs[stored], piece);
        ++stored;
        piece = strtok_r(nullptr, ",", &save);
    }
    return stored;
}

const char* cubeTextReader::NumberStart(const char* previousEnd) const
{
    // Reading one past a piece's end may step over the terminator that a look-up put at
    // a blank (so "(1.5 ,2)" reads its second number from ","), but never past the line.
    return previousEnd < workEnd_ ? previousEnd + 1 : workEnd_;
}

int cubeTextReader::GetValues(const char* key, cubeTextOut first, cubeTextOut second, cubeTextOut third,
                              cubeTextOut fourth, cubeTextOut fifth, cubeTextOut sixth, cubeTextOut seventh,
                              cubeTextOut eighth)
{
    char* found = FindValue(key, IsSingleKeyLine(line));
    if (!found)
        return 0;
    const cubeTextOut outs[kMaxTextOutputs] = {first, second, third, fourth, fifth, sixth, seventh, eighth};
    return StoreTextPieces(found, "(,", outs, kMaxTextOutputs);
}

int cubeTextReader::GetFloats(const char* key, float* first, float* second, float* third, float* fourth)
{
    const char* end = FindValue(key, false);
    if (!end)
        return 0;
    float* const outs[] = {first, second, third, fourth};
    int result = 1;
    for (float* out : outs) {
        if (!out)
            break;
        const double number = ParseDouble(NumberStart(end), &end);
        if (number > FLT_MAX)
            *out = HUGE_VALF;
        else if (number < -FLT_MAX)
            *out = -HUGE_VALF;
        else
            *out = static_cast<float>(number);
        ++result;
    }
    return result;
}

int cubeTextReader::GetInts(const char* key, int32_t* first, int32_t* second, int32_t* third, int32_t* fourth)
{
    const char* end = FindValue(key, false);
    if (!end)
        return 0;
    int32_t* const outs[] = {first, second, third, fourth};
    int result = 1;
    for (int32_t* out : outs) {
        if (!out)
            break;
        *out = ParseInt(NumberStart(end), &end);
        ++result;
    }
    return result;
}

int cubeTextReader::GetQuoted(const char* key, cubeTextOut out)
{
    const char* rest = FindValue(key, true);
    if (!rest)
        return 0;
    const char* text = rest;
    size_t length = std::strlen(rest);
    if (const char* open = std::strchr(rest, '"')) {
        text = open + 1;
        const char* close = std::strchr(text, '"');
        length = close ? static_cast<size_t>(close - text) : std::strlen(text);
    }
    if (out.text && out.size > 0) {
        if (length > out.size - 1)
            length = out.size - 1;
        std::memcpy(out.text, text, length);
        out.text[length] = '\0';
    }
    return 1;
}

int cubeTextReader::GetMixedValues(const char* key, cubeTextOut firstText, cubeTextOut secondText,
                                   int32_t* firstInt, int32_t* secondInt, cubeTextOut thirdText,
                                   cubeTextOut fourthText)
{
    char* found = FindValue(key, IsSingleKeyLine(line));
    if (!found)
        return 0;
    char* save = nullptr;
    const char* end = nullptr;

    if (!firstText.text)
        return 1;
    char* piece = strtok_r(found, "(,", &save);
    if (!piece)
        return 1;
    StoreCleaned(firstText, piece);

    if (!secondText.text || !(piece = strtok_r(nullptr, ",", &save)))
        return 1;
    StoreCleaned(secondText, piece);

    if (!firstInt || !(piece = strtok_r(nullptr, ",", &save)))
        return 1;
    *firstInt = ParseInt(piece, &end);

    if (!secondInt)
        return 1;
    *secondInt = 0;
    if (!(piece = strtok_r(nullptr, ",", &save)))
        return 1;
    *secondInt = ParseInt(piece, &end);

    for (const cubeTextOut& out : {thirdText, fourthText}) {
        if (!out.text)
            return 1;
        StoreEmpty(out);
        if (!(piece = strtok_r(nullptr, ",", &save)))
            return 1;
        StoreCleaned(out, piece);
    }
    return 1;
}

int cubeTextReader::GetIntAndValues(const char* key, int32_t* number, cubeTextOut first, cubeTextOut second,
                                    cubeTextOut third, cubeTextOut fourth, cubeTextOut fifth, cubeTextOut sixth,
                                    cubeTextOut seventh, cubeTextOut eighth)
{
    char* found = FindValue(key, false);
    if (!found)
        return 0;
    // The number sits right after the "(", the pieces start one past its end; the pieces
    // belong to this key's value, so they stop where the value does.
    const char* end = nullptr;
    const int32_t parsed = ParseInt(NumberStart(found), &end);
    if (number)
        *number = parsed;
    char* const valueEnd = found + std::strlen(found);
    char* items = found + (NumberStart(end) - found);
    if (items > valueEnd)
        return 1;
    const cubeTextOut outs[kMaxTextOutputs] = {first, second, third, fourth, fifth, sixth, seventh, eighth};
    return 1 + StoreTextPieces(items, ",", outs, kMaxTextOutputs);
}

} // namespace tarn
