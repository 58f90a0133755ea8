#pragma once
// The engine's one last-error record and the text helper every engine object shares.
//
// Every engine call reports failure by its return value and leaves a message here; the
// caller reads it right after the failure. One record serves the whole engine, so the
// classes that "have" it (devices, surfaces, readers) only reach this shared state.
// A callback, when set, hears of failures by severity level.
#include <cstddef>

namespace tarn {

// The engine's common base: text copying with a bound.
class cubeBase {
public:
    // Copies at most n characters of source and always terminates destination (at n when
    // the source is longer), so destination holds n + 1 bytes. Returns the length of the
    // source. A null source copies an empty text and returns 0.
    static int CopyText(char* destination, const char* source, int n);
};

class cubeErrorTrack {
public:
    // Error codes.
    static constexpr int kNone = 0;
    static constexpr int kFailure = -1;
    static constexpr int kNotFound = -2; // a file that cannot be opened, or a lost device
    static constexpr int kWarning = -3;  // low video memory

    // Callback levels: -128 hears -1, -2 and -3; -64 hears -1 and -2; -32 hears -1 only;
    // any other level hears nothing.
    static constexpr int kLevelAll = -128;
    static constexpr int kLevelErrors = -64;
    static constexpr int kLevelFailures = -32;

    // The text's size with its terminator; longer messages are cut.
    static constexpr int kTextSize = 1056;

    using Callback = void (*)(int code, const char* text);

    // Stores the code and the formatted text, then reports it to the callback. The format
    // is always one of the engine's own: outside text passes only as an argument.
    static void SetError(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Copies the code and the text (each output optional; textSize is the text buffer's
    // size, and the text is cut to fit).
    static void GetError(int* code, char* text, size_t textSize = kTextSize);
    // Code 0 and an empty text; every engine object's construction runs it.
    static void ClearError();
    // Calls the callback with the current code and text when its level admits the code.
    static void ReportError();

    static int GetCode();
    static const char* GetText();

    static void SetCallback(Callback callback, int level);
    static Callback GetCallback();
    static int GetCallbackLevel();

    // Back to program start: no error, no callback (tests).
    static void Reset();
};

} // namespace tarn
