#pragma once
// Typing with letters that also drive the car: "a" and "n" steer by default, and the
// keyboard reads a key bound to a driving control as held, reporting an event in every
// frame the key is down. A text field must still take a short press of one as one letter.
#include <functional>
#include <utility>
#include <vector>

#include "App/Source/Input/hwinput.h"
#include "Platform/Input/Input.h"

namespace testing_support {

constexpr int kKeyA = 0x1E, kKeyN = 0x31, kKeyO = 0x18;

// The keyboard started with "a" and "n" bound to the first two driving controls.
inline void BindSteeringLetters()
{
    using namespace tarn;
    HWInput::InitKeyboard(nullptr, false);
    HWInput::GetControl(0).BindKey(kKeyA, 2);
    HWInput::GetControl(1).BindKey(kKeyN, 2);
}

// "nona" typed in short presses (four frames down, one up). frame runs each frame: it
// polls the keyboard and hands the events on as the text field's owner does.
inline void TypeNonaInShortPresses(const std::function<void()>& frame)
{
    const std::vector<std::pair<int, char>> letters{{kKeyN, 'n'}, {kKeyO, 'o'}, {kKeyN, 'n'}, {kKeyA, 'a'}};
    for (const auto& [code, c] : letters) {
        plat::PostKeyEvent(code, true, static_cast<unsigned char>(c));
        for (int n = 0; n < 4; ++n)
            frame();
        plat::PostKeyEvent(code, false);
        frame();
    }
}

} // namespace testing_support
