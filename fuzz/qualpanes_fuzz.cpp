// Arbitrary sequences of the host's edits of the qualifying order: the panes filled from
// the field, entries moved between them by double click, dropped before a row or after the
// last, and removed. Each input byte pair is one step (the operation, then a pane and a
// place). Besides not crashing or reading past a pane: no pane ever holds more than its
// 104 entries, every entry is a slot index, and a pane that is not full ends with -1.
#include <cstdint>

#include "App/Source/Menu/racegrid.h"
#include "fuzz_check.h"

using fuzz_check::Check;
using namespace tarn;

namespace {
using Panes = Options_SelBoxMPQualOrder;

void CheckPanes()
{
    for (int pane = 0; pane < 2; ++pane) {
        const int count = Panes::Count(pane);
        Check(count >= 0 && count <= Panes::kPaneSize);
        for (int i = 0; i < count; ++i)
            Check(Panes::panes[pane][i] >= 0 && Panes::panes[pane][i] < Options_SelboxRaceGrid::kMaxSlots);
        if (count < Panes::kPaneSize)
            Check(Panes::panes[pane][count] == -1);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Panes::ClearPanes();
    for (size_t i = 0; i + 1 < size; i += 2) {
        const int pane = data[i + 1] & 1;
        const int place = data[i + 1] >> 1; // 0..127: past the end as well
        switch (data[i] % 5) {
        case 0: // the field: every slot in use goes to the left pane in slot order
            Panes::ClearPanes();
            for (int slot = 0; slot < (data[i] >> 3) * 4 && slot < Panes::kPaneSize; ++slot)
                Panes::InsertAt(1, Panes::Count(1), slot);
            break;
        case 1: { // a double click moves an entry to the other pane's end
            const int32_t slot = Panes::RemoveAt(pane, place);
            if (slot >= 0)
                Panes::InsertAt(1 - pane, Panes::Count(1 - pane), slot);
            break;
        }
        case 2: { // a drop before a row of the other pane
            const int32_t slot = Panes::RemoveAt(pane, place % 8);
            if (slot >= 0)
                Panes::InsertAt(1 - pane, place, slot);
            break;
        }
        case 3: // an entry whose driver left
            Panes::RemoveAt(pane, place);
            break;
        default: // a stray entry pushed in front of a full pane
            Panes::InsertAt(pane, place, data[i] % Options_SelboxRaceGrid::kMaxSlots);
            break;
        }
        CheckPanes();
    }
    return 0;
}
