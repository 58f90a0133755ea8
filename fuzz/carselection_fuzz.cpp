// Arbitrary bytes as the byte form of a car selection, as a session's settings or a
// server list bring it from a peer: decoded over a fixed class tree, normalised, encoded
// again (never more than its 256 bytes) and the result decoded, which must then resolve
// everything it names. The first byte sets how many of the bytes the form is said to hold.
#include <cstdint>
#include <vector>

#include "carclass_tree.h"
#include "fuzz_check.h"

using fuzz_check::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    carclass_tree::Load("carselection-fuzz");
    if (size == 0)
        return 0;
    const std::vector<uint8_t> form = fuzz_check::Copy(data + 1, size - 1);
    const int length = data[0] == 0xFF ? static_cast<int>(form.size()) : std::min<int>(data[0], static_cast<int>(form.size()));

    tarn::CarSelection selection;
    int resolved = -1;
    selection.DecodeBytes(form.data(), length, &resolved);
    Check(resolved >= 0);
    tarn::CarClassManager::NormalizeSelection(selection);
    const int allowed = tarn::CarClassManager::CountVehicles(selection);
    Check(allowed >= 0 && allowed <= tarn::RaceSetup::GetVehicleCount());

    const uint8_t* bytes = selection.EncodeBytes();
    Check(selection.GetByteLength() >= 0 && selection.GetByteLength() <= tarn::CarSelection::kMaxBytes);
    if (!bytes)
        return 0;
    const std::vector<uint8_t> encoded = fuzz_check::Copy(bytes, static_cast<size_t>(selection.GetByteLength()));
    tarn::CarSelection again;
    const std::vector<tarn::UnresolvedItem> unresolved =
        again.DecodeBytes(encoded.data(), static_cast<int>(encoded.size()), nullptr);
    Check(unresolved.empty());
    return 0;
}
