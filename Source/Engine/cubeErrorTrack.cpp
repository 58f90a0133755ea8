// The engine's last-error record: one per program, shared by every engine object.
#include "Engine/cubeErrorTrack.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tarn {

namespace {

// The default values are the start state that Reset brings back; level 0 admits no code.
struct ErrorRecord {
    int code = cubeErrorTrack::kNone;
    char text[cubeErrorTrack::kTextSize] = {};
    cubeErrorTrack::Callback callback = nullptr;
    int level = 0;
};

ErrorRecord gError;

// Levels match by equality, not by range: -64 admits -2, but -65 admits nothing. Code 0 passes at
// no level.
bool LevelAdmits(int level, int code)
{
    switch (level) {
    case cubeErrorTrack::kLevelAll:
        return code == -1 || code == -2 || code == -3;
    case cubeErrorTrack::kLevelErrors:
        return code == -1 || code == -2;
    case cubeErrorTrack::kLevelFailures:
        return code == -1;
    default:
        return false;
    }
}

} // namespace

// With n = 3, "abcde" is stored as "abc" plus the terminator and 5 is returned, so a result above
// n means the text was cut. A negative n writes nothing.
int cubeBase::CopyText(char* destination, const char* source, int n)
{
    if (!source)
        source = "";
    const size_t length = std::strlen(source);
    if (destination && n >= 0) {
        const size_t copied = length < static_cast<size_t>(n) ? length : static_cast<size_t>(n);
        std::memcpy(destination, source, copied);
        destination[copied] = '\0';
    }
    return static_cast<int>(length);
}

void cubeErrorTrack::SetError(int code, const char* format, ...)
{
    gError.code = code;
    // Emptied first so that a null format leaves no message from an earlier error.
    gError.text[0] = '\0';
    if (format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(gError.text, sizeof gError.text, format, args);
        va_end(args);
    }
    // Runs last because the callback gets the stored code and a pointer to the stored text.
    ReportError();
}

void cubeErrorTrack::GetError(int* code, char* text, size_t textSize)
{
    if (code)
        *code = gError.code;
    // The "%s" keeps percent signs in the stored message from being read as conversions.
    if (text && textSize > 0)
        std::snprintf(text, textSize, "%s", gError.text);
}

// The callback and its level stay set, and nothing is reported.
void cubeErrorTrack::ClearError()
{
    gError.code = kNone;
    gError.text[0] = '\0';
}

void cubeErrorTrack::ReportError()
{
    if (gError.callback && LevelAdmits(gError.level, gError.code))
        gError.callback(gError.code, gError.text);
}

int cubeErrorTrack::GetCode() { return gError.code; }
// Points into the shared record, so the next SetError or ClearError changes what the caller sees.
const char* cubeErrorTrack::GetText() { return gError.text; }

void cubeErrorTrack::SetCallback(Callback callback, int level)
{
    gError.callback = callback;
    gError.level = level;
}

cubeErrorTrack::Callback cubeErrorTrack::GetCallback() { return gError.callback; }
int cubeErrorTrack::GetCallbackLevel() { return gError.level; }

void cubeErrorTrack::Reset() { gError = ErrorRecord{}; }

} // namespace tarn
