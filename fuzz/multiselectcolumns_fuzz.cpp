// Arbitrary bytes as caption 2 of a class or model list: the column offsets a menu file
// gives, which add-on menus bring as they are. The text is read into at most 14 offsets
// and the column under a spread of cursor positions found. Besides not crashing: the
// column is -1 or one of the offsets read, its offset lies left of the cursor, and no
// later offset does.
#include <cstdint>
#include <string>

#include "App/Source/Menu/multiselect.h"
#include "fuzz_check.h"

using fuzz_check::Check;
using tarn::Options_MultiScrollingSelect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    int offsets[Options_MultiScrollingSelect::kMaxColumns] = {};
    const int count = Options_MultiScrollingSelect::ParseColumnOffsets(text.c_str(), offsets);
    Check(count >= 0 && count <= Options_MultiScrollingSelect::kMaxColumns);

    Options_MultiScrollingSelect list;
    list.SetRect(100, 400, 200, 600);
    list.SetCaption2(text.c_str());
    for (int x = -300; x <= 1400; x += 7) {
        const int column = list.ColumnAt(x);
        Check(column >= -1 && column < count);
        if (column >= 0)
            Check(200 + offsets[column] < x);
        for (int j = column + 1; j < count; ++j)
            Check(200 + offsets[j] >= x);
    }
    return 0;
}
