#pragma once
// The menus' fatal error: a menu that cannot be built (a surface it must have does not
// load, a menu file is broken) leaves the player nothing to use, so the program shows why
// and ends.

namespace tarn {

// Longest text the box shows; longer texts are cut.
constexpr int kOptionsErrorMaxText = 127;

// Shows the box "Options Error" with the formatted text, writes the text to the trace and
// ends the program with exit code 1. Nothing is saved or cleaned up on the way out, so
// the player's profile and "Config.ini" stay on disk as they were.
[[noreturn]] void OptionsError(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace tarn
