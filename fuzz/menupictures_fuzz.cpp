// Arbitrary bytes as a track's corner-spot file and as a credits file, which both come
// with tracks and add-ons: the first byte chooses the reader. Every spot read is one the
// file declared, every credits line fits its buffer and holds no carriage return.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "App/Source/Menu/credits.h"
#include "App/Source/Menu/gamepictures.h"

namespace {

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    size_t lineCount = 1;
    for (size_t i = 0; i < length; ++i)
        lineCount += text[i] == '\n';
    if (data[0] & 1) {
        PtrList<tarn::DictString> lines;
        tarn::Options_Credits::ParseLines(text, length, lines);
        Check(static_cast<size_t>(lines.GetCount()) <= lineCount);
        for (int i = 0; i < lines.GetCount(); ++i) {
            const char* line = lines.GetAt(i)->GetText();
            Check(line != nullptr);
            Check(std::strlen(line) <= static_cast<size_t>(tarn::Options_Credits::kMaxLine));
            Check(std::strchr(line, '\r') == nullptr);
        }
    } else {
        PtrList<tarn::TrackHotSpot> spots;
        tarn::Options_TrackDisplay::ParseHotSpots(text, length, spots);
        Check(static_cast<size_t>(spots.GetCount()) <= lineCount);
    }
    return 0;
}
