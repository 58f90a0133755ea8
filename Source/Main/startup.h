#pragma once
// The program's start-up, main loop and shut-down.
#include <string>

namespace tarn {

// Runs the whole program with its command line: start-up, the main loop over the game
// object and shut-down. 0 after a clean run; -1 when start-up, the game's own start or
// shut-down failed.
int WinMain(const char* commandLine);

// The main loop: Enter, then sessions until the menus quit, then Exit (which runs even
// when Enter failed). Returns Enter's result.
int RunMainLoop();

// The command line as one text, the arguments joined by single blanks.
std::string JoinCommandLine(int argc, char** argv);

} // namespace tarn
