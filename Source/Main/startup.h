#pragma once
// The program's start-up, main loop and shut-down.
#include <string>

namespace tarn {

// Runs the whole program with its command line: start-up, the main loop over the game
// object and shut-down. 0 after a clean run; -1 when start-up, the game's own start or
// shut-down failed.
int WinMain(const char* commandLine);

// WinMain in two halves around the main loop, for runs that drive the game's phases
// themselves. StartProgram is everything before the loop (instance lock, content mount,
// configuration, command line): 0, or -1 with the reason shown or traced and nothing
// left held. EndProgram is everything after it, given Enter's result: 0 after a clean
// run, -1 when Enter or the content's release failed.
int StartProgram(const char* commandLine);
int EndProgram(int entered);

// The main loop: Enter, then sessions until the menus quit, then Exit (which runs even
// when Enter failed). Returns Enter's result.
int RunMainLoop();

// The command line as one text, the arguments joined by single blanks.
std::string JoinCommandLine(int argc, char** argv);

} // namespace tarn
