#pragma once
// What the camera blocks and the movement path share of the camera text format: the line
// walk over a file, the readers of a key's values, and the number texts of the writers.
// Only the engine camera files include it.
#include <cstdint>

#include "Framework/LineParser.h"
#include "Framework/Vec3.h"

namespace KovUtility {
class SmartFile;
}

namespace cameratext {

// No further line: the file ended.
constexpr int kEndOfFile = -1;

// Reads the next line (at most LineParser::kLineSize - 1 characters) into the parser and
// classifies it; kEndOfFile when there is none.
int NextLine(KovUtility::SmartFile& file, LineParser& parser);

// A key's values are taken only when every one of them was read and is a finite number;
// otherwise the key counts as absent and the destination keeps what it held. Camera files
// come from players, and a "nan" or "inf" that reached a view, a path or an activation
// test would spread through every sum made with it (the parser traces the refusal).
bool ReadFloats(LineParser& parser, const char* key, float* values, int count);
bool ReadVec3(LineParser& parser, const char* key, Vec3& value);
bool ReadInts(LineParser& parser, const char* key, int32_t* values, int count);

// "%f" of value with a '.' as decimal point whatever the process's locale, as the files
// are shared between players.
class Fixed {
public:
    explicit Fixed(float value);
    const char* c_str() const { return text_; }

private:
    // The longest float printed fixed with six decimals: 39 digits, sign, point, decimals.
    char text_[64];
};

// The blanks that start every line written at indent; none below 1, and never more than
// a block could hold.
class Indent {
public:
    explicit Indent(int indent);
    const char* c_str() const { return text_; }

private:
    static constexpr int kMax = 64;
    char text_[kMax + 1];
};

} // namespace cameratext
