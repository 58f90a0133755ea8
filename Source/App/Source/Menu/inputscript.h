#pragma once
// The scripted player: a text file of steps, named by VORANTE_INPUT_SCRIPT, that the
// program plays as a player would, so that a run through the menus into a race and back
// needs no display and no hands. Its events go to the game's window as the display's
// would (mouse messages, key events), so they take the player's path through the input.
//
// One step a line; blank lines and lines beginning with "#" are skipped:
//   page NAME    waits until the screens are built, NAME is the current page (any case)
//                and no page switch or fade is under way
//   click NAME   presses the left button over the centre of the gizmo NAME of the current
//                page, and releases it on the next frame
//   key CODE     presses the key of that key number, and releases it on the next frame
//   type TEXT    types TEXT into the box that has the keyboard, a character every other
//                frame, each with the key (and Shift) that gives it on the US layout
//   phase N      waits until the race phase is N
//   pit N        waits until the player's car is in pit state N (0 on the track, 1 a stop
//                requested, 2 in the pit lane, 3 at its box, 4 leaving)
//   frames N     lets N frames pass
// A page, click, phase or pit step that waits longer than two minutes of real time, or a
// click on a gizmo the page does not have, ends the program (through its normal
// shut-down) with status 3, and the trace and standard error name the step's line. The
// frames and type steps have no limit: they count frames, however slowly those are drawn.
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

class InputScript {
public:
    // The program's status when the script failed.
    static constexpr int kFailureStatus = 3;
    static constexpr double kWaitLimitSeconds = 120.0;

    enum StepKind : int32_t { kPage, kClick, kKey, kPhase, kFrames, kType, kPit };
    struct Step {
        StepKind kind = kPage;
        std::string name;
        int32_t number = 0;
        // The line's number in the file (from 1) and its text, for the trace.
        int32_t line = 0;
        std::string text;
    };

    // The steps of a script's text; 0, or the number of the first line that cannot be
    // read (the steps are then incomplete).
    static int Parse(const std::string& text, std::vector<Step>* steps);
    // The key number and Shift that type a character on the US layout; false for a
    // character no key gives.
    static bool KeyForChar(char c, int* keyCode, bool* shift);

    // Reads the script VORANTE_INPUT_SCRIPT names; true without the variable. A script
    // that cannot be read, or has a bad line, is reported in the trace and on standard
    // error, the status becomes kFailureStatus, and the result is false: the program
    // ends before its first frame.
    static bool Start();
    // Runs the current step: once in every menu frame between sessions and once in every
    // race frame.
    static void RunFrame();
    static bool IsActive();
    // 0, or kFailureStatus once the script failed.
    static int GetExitStatus();
    // The number of steps done.
    static int GetStepsDone();
    // How long a page, click or phase step may wait (kWaitLimitSeconds until changed;
    // Reset restores it).
    static void SetWaitLimit(double seconds);
    static void Reset();
};

} // namespace tarn
