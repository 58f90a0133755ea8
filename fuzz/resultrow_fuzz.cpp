// A results row drawn over arbitrary column layouts, row texts (tabs, long columns) and
// font bytes, the logo column inserted into arbitrary rows, and the place pictures' base
// name of an arbitrary "Track File" text. The input is split at the first two zero bytes
// into the layout, the row text and the rest (four font bytes, then the track file).
// Besides not crashing: the inserted row stays within a row's size, a cell's font is the
// row's own or a named font slot, and a base name is never longer than the text.
#include <cstdint>
#include <cstring>
#include <string>

#include "App/Source/Menu/navbuttons.h"
#include "App/Source/Menu/resultslists.h"
#include "fuzz_check.h"

using fuzz_check::Check;
using namespace tarn;

namespace {
std::string Piece(const uint8_t*& data, size_t& size)
{
    // An empty input may come as a null pointer, which memchr must not be given.
    const void* end = size > 0 ? std::memchr(data, 0, size) : nullptr;
    const size_t length = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - data) : size;
    std::string piece(reinterpret_cast<const char*>(data), length);
    const size_t used = end ? length + 1 : length;
    data += used;
    size -= used;
    return piece;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string layout = Piece(data, size);
    const std::string text = Piece(data, size);
    int8_t flags[4] = {-1, -1, -1, -1};
    for (int i = 0; i < 4 && size > 0; ++i, ++data, --size)
        flags[i] = static_cast<int8_t>(*data);
    const std::string trackFile(reinterpret_cast<const char*>(data), size);

    const std::string row = Options_SelboxResults::InsertLogoColumn(text);
    Check(row.size() <= std::max<size_t>(text.size(), Options_SelboxRaceGrid::kRowSize - 1));

    Options_ResultEntry entry;
    entry.SetDrawFont("ROW");
    entry.SetFontName(1, "ONE");
    entry.SetCaption1Text(row.c_str());
    entry.SetCaption2Text(layout.c_str());
    entry.SetRect(0, 42, 10, 700);
    for (int i = 0; i < 4; ++i) {
        entry.SetCellFont(i, flags[i]);
        const std::string font = entry.CellFont(i);
        Check(font == "ROW" || font == "ONE");
    }
    int32_t t = 768, b = 0, l = 1024, r = 0;
    entry.DrawContent(t, b, l, r);

    const std::string base = Options_RaceResultsBackground::BaseName(trackFile.c_str());
    Check(base.size() <= 127 && base.size() <= std::strlen(trackFile.c_str()));
    const int32_t index = Options_RaceResultsBackground::PlaceIndexOf(flags[0], flags[1], flags[2]);
    Check(index >= -1 && index <= Options_RaceResultsBackground::kTopTen);
    return 0;
}
