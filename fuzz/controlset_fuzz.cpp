// Arbitrary bytes as a control-set file ".rcs", which players share: read as the program
// reads every set at start (defaults, the file over them, the port remap). Every value
// must then lie in its field's range, and what the set writes must read back to the same
// text, so that saving a shared set never changes it again.
#include <cstdint>
#include <cstdlib>

#include "App/Source/Input/ControlSet.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzz_files::ScratchFile("controlset-fuzz", ".rcs");
    if (!fuzz_files::Write(path, data, size))
        return 0;
    tarn::ControlSet set(path.c_str());
    if (set.optionsNumControls.Get() != 79 || set.ffb.rumbleStripWaveType.GetNumber() > 5 ||
        set.ffb.steerVibeWaveType.GetNumber() > 4 || set.keyboardSteering.Get() < 0.0f ||
        set.keyboardSteering.Get() > 1.0f)
        std::abort();

    tarn::PFTextOutput first;
    set.WriteText(&first);
    tarn::ControlSet again;
    again.Fields().ReadText(first.text.data(), first.text.size());
    tarn::PFTextOutput second;
    again.WriteText(&second);
    if (first.text != second.text)
        std::abort();
    return 0;
}
