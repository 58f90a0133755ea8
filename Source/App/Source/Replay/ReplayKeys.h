#pragma once
// The key numbers (keyboard scan codes) that drive a replay being watched, read by the
// playback of a saved replay and by the instant replay alike.

namespace tarn::replay_keys {

constexpr int kEscape = 1;
constexpr int kX = 45;
constexpr int kSpace = 57;
constexpr int kPad0 = 82;
constexpr int kPadPoint = 83;
constexpr int kUp = 200;
constexpr int kLeft = 203;
constexpr int kRight = 205;
constexpr int kDown = 208;
constexpr int kDelete = 211;

// The keys held for a playback command, the first held in this order winning.
struct KeyCommand {
    int key;
    int command;
};
inline constexpr KeyCommand kHeldCommands[] = {{kUp, 0},   {kLeft, 1},  {kDown, 2}, {kPad0, 4},
                                               {kPadPoint, 5}, {kSpace, 3}, {kRight, 6}};

} // namespace tarn::replay_keys
