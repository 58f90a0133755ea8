#pragma once
// The line reader of the engine's text formats (scene files, shader descriptions,
// animation lists). It steps through a block of text that the caller owns (usually a
// cubeFileData), normalises each line, classifies it and extracts values written as
// KEY=(first,second,...). Several such pairs may stand on one line, separated by blanks;
// a line whose last character is "}" closes a block.
//
// Typical use:
//   cubeTextReader reader;
//   reader.data = file->data.get();
//   reader.size = file->size;
//   while (reader.ReadLine() != cubeTextReader::kEndOfData) { ... reader.GetValues("KEY", name) ... }
//
// Every look-up works on the current line only and never changes it. Text outputs carry
// their size and are cut to fit; a null output ends the output list. A missing key is
// never an error: the getter returns 0 and leaves its outputs alone.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn {

// A text destination and its size in bytes (terminator included). A char array converts
// with its own size; a default or null one ends a getter's output list.
struct cubeTextOut {
    cubeTextOut() = default;
    cubeTextOut(std::nullptr_t) {}
    cubeTextOut(char* buffer, size_t bytes) : text(buffer), size(buffer ? bytes : 0) {}
    template <size_t N>
    cubeTextOut(char (&buffer)[N]) : text(buffer), size(N) {}

    char* text = nullptr;
    size_t size = 0;
};

class cubeTextReader {
public:
    // Line status values.
    static constexpr int32_t kContent = 0;   // may hold keys
    static constexpr int32_t kBlockEnd = 1;  // the last character is "}"
    static constexpr int32_t kSkip = 2;      // empty once blanks and comments are gone
    static constexpr int32_t kEndOfData = 3; // nothing was left to read
    // The line and work buffers; a line keeps at most kLineSize - 2 characters of text
    // and the rest of a longer line is dropped.
    static constexpr int kLineSize = 1024;
    static constexpr int kMaxTextOutputs = 8;

    // Status, position and size 0, both buffers cleared, no block.
    cubeTextReader();

    // Reads the next line and classifies it; kEndOfData once the block is used up.
    int32_t ReadLine();

    // Nonzero when the current line holds the key with a value; sets value.
    int FindKey(const char* key);

    // Pieces split at "(" and ",", each upper-cased and cut at ")": the number stored
    // (up to eight), 0 when the key is absent.
    int GetValues(const char* key, cubeTextOut first, cubeTextOut second = {}, cubeTextOut third = {},
                  cubeTextOut fourth = {}, cubeTextOut fifth = {}, cubeTextOut sixth = {},
                  cubeTextOut seventh = {}, cubeTextOut eighth = {});
    // Numbers each read one character past the end of the previous one: nonzero when the
    // key is present.
    int GetFloats(const char* key, float* first, float* second = nullptr, float* third = nullptr,
                  float* fourth = nullptr);
    int GetInts(const char* key, int32_t* first, int32_t* second = nullptr, int32_t* third = nullptr,
                int32_t* fourth = nullptr);
    // The text between the double quotes after the line's first key, case kept: 1 when
    // found, else 0.
    int GetQuoted(const char* key, cubeTextOut out);
    // Pieces text, text, integer, integer, text, text: 1 when the key is present, else 0.
    int GetMixedValues(const char* key, cubeTextOut firstText, cubeTextOut secondText, int32_t* firstInt,
                       int32_t* secondInt, cubeTextOut thirdText, cubeTextOut fourthText);
    // An integer right after the "(", then up to eight text pieces: 1 plus the number of
    // pieces, 0 when the key is absent.
    int GetIntAndValues(const char* key, int32_t* number, cubeTextOut first = {}, cubeTextOut second = {},
                        cubeTextOut third = {}, cubeTextOut fourth = {}, cubeTextOut fifth = {},
                        cubeTextOut sixth = {}, cubeTextOut seventh = {}, cubeTextOut eighth = {});

    const char* GetLine() const { return line; }

    int32_t status = kContent;
    int32_t position = 0;
    int32_t size = 0;
    // The current line, normalised.
    char line[kLineSize];
    // Scratch for the look-ups, which cut it into pieces.
    char work[kLineSize];
    // The value text of the key last found (inside work), or null.
    char* value = nullptr;
    // The block being read (not owned).
    const char* data = nullptr;
    // The name of the file being read, for the caller's messages.
    std::string fileName;

private:
    // Copies the line into work and finds the key as FindKey does, or, when the line
    // holds a single "=", compares the line's first key and takes the whole rest of the
    // line as the value. The value, or null.
    char* FindValue(const char* key, bool singleKeyVariant);
    int StoreTextPieces(char* from, const char* firstDelimiters, const cubeTextOut* outs, int count);
    // Where a number read should start: one past the previous end, but never beyond the
    // end of the current line's text in work.
    const char* NumberStart(const char* previousEnd) const;

    // The end of the current line's copy in work (its terminator).
    const char* workEnd_ = nullptr;
};

} // namespace tarn
