// Arbitrary text as a scripted player's file. Whatever the text, the reader either takes
// every step or names a line of the text, and each step it takes is one of the six kinds
// with a name or a number within its bounds; the text of a "type" step is all characters
// that a key gives.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "App/Source/Menu/inputscript.h"

namespace {

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using tarn::InputScript;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<InputScript::Step> steps;
    const int bad = InputScript::Parse(text, &steps);
    int lines = 1;
    for (char c : text)
        lines += c == '\n' ? 1 : 0;
    Check(bad >= 0 && bad <= lines);
    int previous = 0;
    for (const InputScript::Step& step : steps) {
        Check(step.line > previous && step.line <= lines);
        previous = step.line;
        Check(!step.text.empty() && step.text[0] != '#');
        switch (step.kind) {
        case InputScript::kPage:
        case InputScript::kClick:
            Check(!step.name.empty());
            break;
        case InputScript::kKey:
            Check(step.number > 0 && step.number < 256);
            break;
        case InputScript::kPhase:
        case InputScript::kFrames:
            Check(step.number >= 0);
            break;
        case InputScript::kType:
            Check(!step.name.empty());
            for (char c : step.name) {
                int keyCode = 0;
                bool shift = false;
                Check(InputScript::KeyForChar(c, &keyCode, &shift) && keyCode > 0 && keyCode < 256);
            }
            break;
        default:
            Check(false);
        }
    }
    if (bad != 0)
        Check(bad > previous);
    return 0;
}
