#include "App/Source/Menu/inputscript.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/osman.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Hud/tvoverlaypages.h"
#include "App/Source/Menu/O_BaseGz.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Timer.h"
#include "Framework/Trace.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/Window/Window.h"

namespace tarn {

namespace {

// A script larger than this is no list of steps.
constexpr size_t kMaxScriptBytes = 1u << 20;
// The left Shift key.
constexpr int kShiftKey = 0x2A;

// What is pressed now and must be let go on the next frame.
enum class Held { kNothing, kMouse, kKey };

struct ScriptState {
    std::vector<InputScript::Step> steps;
    size_t current = 0;
    bool active = false;
    int exitStatus = 0;
    // The current step has begun waiting (its clock runs), counted its frames or pressed.
    bool begun = false;
    int framesLeft = 0;
    Held held = Held::kNothing;
    int heldKey = 0;
    bool heldShift = false;
    int releaseX = 0;
    int releaseY = 0;
    // The real time the current step has waited, and how long it may.
    Timer waitClock;
    double waited = 0.0;
    double waitLimit = InputScript::kWaitLimitSeconds;
};

ScriptState& S()
{
    static ScriptState state;
    return state;
}

// Both the trace and standard error get the script's failures.
void InputscriptReport(const char* text)
{
    TRACE(1, "%s", text);
    std::fprintf(stderr, "%s\n", text);
}

// The script has failed: the program leaves through its normal shut-down.
void Fail(const char* text)
{
    InputscriptReport(text);
    ScriptState& s = S();
    s.exitStatus = InputScript::kFailureStatus;
    s.active = false;
    Options::RequestQuit();
    if (gGame.GetState() == kStateRunning)
        Options::RequestSessionEnd();
}

// A whole non-negative number of at most nine digits.
bool InputscriptReadNumber(const std::string& text, int32_t* value)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    *value = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
    return true;
}

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\f\v";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The window the game's events arrive at.
plat::WindowHandle EventWindow()
{
    plat::WindowHandle window = gOSMan.GetRenderWindow();
    return window ? window : gOSMan.GetFrameWindow();
}

intptr_t PackPosition(int x, int y)
{
    return static_cast<intptr_t>((static_cast<uint32_t>(y) & 0xFFFFu) << 16 | (static_cast<uint32_t>(x) & 0xFFFFu));
}

// The screens the player sees: the escape menu's over a session where it is shown, else
// the menus'.
Options_Screens* ShownScreens()
{
    if (gGame.GetState() == kStateRunning && !Options::IsMenuActive() && TvOverlayMan::IsEscMenuShown())
        if (auto* menu = dynamic_cast<TvEscMenu*>(TvOverlayMan::GetEscMenuPage()))
            return menu->screens.Get();
    return Options_Screens::Get();
}

// The screens are ready for the player: built, and no page switch or fade under way.
Options_Screens* SettledScreens()
{
    Options_Screens* screens = ShownScreens();
    if (!screens || !screens->GetCurrentPage() || screens->IsSwitchPending() || screens->IsFading())
        return nullptr;
    return screens;
}

// Lets go of what the last step pressed.
void ReleaseHeld()
{
    ScriptState& s = S();
    if (s.held == Held::kMouse)
        plat::PostMessage(EventWindow(), plat::kMsgLButtonUp, 0, PackPosition(s.releaseX, s.releaseY));
    else if (s.held == Held::kKey)
        plat::PostKeyEvent(s.heldKey, false);
    if (s.heldShift)
        plat::PostKeyEvent(kShiftKey, false);
    s.heldShift = false;
    s.held = Held::kNothing;
}

// True when the step is done; false while it waits.
bool RunStep(const InputScript::Step& step)
{
    ScriptState& s = S();
    switch (step.kind) {
    case InputScript::kPage: {
        Options_Screens* screens = SettledScreens();
        const char* current = screens ? screens->GetCurrentPageName() : nullptr;
        return current && strcasecmp(current, step.name.c_str()) == 0;
    }
    case InputScript::kClick: {
        Options_Screens* screens = SettledScreens();
        if (!screens)
            return false;
        Options_Page* page = screens->GetCurrentPage();
        Options_BaseGizmo* gizmo = screens->FindGizmo(step.name.c_str(), page);
        if (!gizmo) {
            char text[320];
            std::snprintf(text, sizeof text, "Input script: no gizmo %s at line %d", step.name.c_str(), step.line);
            Fail(text);
            return false;
        }
        const MenuSpace& space = screens->GetSpace();
        const float centreX = static_cast<float>(gizmo->GetLeft() + gizmo->GetRight()) * 0.5f;
        const float centreY = static_cast<float>(gizmo->GetTop() + gizmo->GetBottom()) * 0.5f;
        s.releaseX = static_cast<int>(space.offsetX + centreX * space.scaleX);
        s.releaseY = static_cast<int>(space.offsetY + centreY * space.scaleY);
        const intptr_t at = PackPosition(s.releaseX, s.releaseY);
        plat::PostMessage(EventWindow(), plat::kMsgMouseMove, 0, at);
        plat::PostMessage(EventWindow(), plat::kMsgLButtonDown, 1, at);
        s.held = Held::kMouse;
        return true;
    }
    case InputScript::kKey:
        plat::PostKeyEvent(step.number, true);
        s.held = Held::kKey;
        s.heldKey = step.number;
        return true;
    case InputScript::kType: {
        // framesLeft counts the characters typed so far; each press is let go on the next
        // frame, so a letter typed twice reads as two presses.
        if (!s.begun)
            s.framesLeft = 0;
        if (s.framesLeft >= static_cast<int>(step.name.size()))
            return true;
        int keyCode = 0;
        bool shift = false;
        const char c = step.name[static_cast<size_t>(s.framesLeft)];
        InputScript::KeyForChar(c, &keyCode, &shift);
        ++s.framesLeft;
        if (shift)
            plat::PostKeyEvent(kShiftKey, true);
        plat::PostKeyEvent(keyCode, true, static_cast<unsigned char>(c));
        s.held = Held::kKey;
        s.heldKey = keyCode;
        s.heldShift = shift;
        return false;
    }
    case InputScript::kPhase:
        return gGame.GetRacePhase() == step.number;
    case InputScript::kPit: {
        const Slot* player = gDynMan.GetPlayerSlot();
        return player && player->GetVehicle().GetPitAction().GetState() == step.number;
    }
    case InputScript::kFrames:
        if (!s.begun)
            s.framesLeft = step.number;
        return s.framesLeft-- <= 0;
    }
    return true;
}
} // namespace

bool InputScript::KeyForChar(char c, int* keyCode, bool* shift)
{
    if (c == '\0')
        return false;
    // The main block's keys only: text boxes pass over the keypad's operators.
    const auto keypad = [](int code) { return code == 0x37 || (code >= 0x47 && code <= 0x53) || code >= 0x80; };
    for (int pass = 0; pass < 2; ++pass) {
        for (int code = 1; code < plat::kKeyCount; ++code) {
            if (!keypad(code) && plat::UsLayoutChar(code, pass == 1) == static_cast<unsigned char>(c)) {
                *keyCode = code;
                *shift = pass == 1;
                return true;
            }
        }
    }
    return false;
}

int InputScript::Parse(const std::string& text, std::vector<Step>* steps)
{
    size_t start = 0;
    int32_t line = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        ++line;
        const std::string source = Trim(text.substr(start, end - start));
        start = end + 1;
        if (source.empty() || source[0] == '#')
            continue;
        // A NUL or other control character has no place in a step.
        for (unsigned char c : source) {
            if (c < 0x20 && c != '\t')
                return line;
        }
        const size_t blank = source.find_first_of(" \t");
        if (blank == std::string::npos)
            return line;
        const std::string word = source.substr(0, blank);
        const std::string argument = Trim(source.substr(blank));
        Step step;
        step.line = line;
        step.text = source;
        if (word == "page" || word == "click") {
            step.kind = word == "page" ? kPage : kClick;
            step.name = argument;
        } else if (word == "type") {
            step.kind = kType;
            step.name = argument;
            for (char c : argument) {
                int keyCode = 0;
                bool shift = false;
                if (!KeyForChar(c, &keyCode, &shift))
                    return line;
            }
        } else if (word == "key" || word == "phase" || word == "frames" || word == "pit") {
            step.kind = word == "key" ? kKey : word == "phase" ? kPhase : word == "pit" ? kPit : kFrames;
            if (!InputscriptReadNumber(argument, &step.number))
                return line;
            if (step.kind == kKey && (step.number <= 0 || step.number >= plat::kKeyCount))
                return line;
        } else {
            return line;
        }
        steps->push_back(std::move(step));
    }
    return 0;
}

bool InputScript::Start()
{
    Reset();
    const char* path = std::getenv("VORANTE_INPUT_SCRIPT");
    if (!path || !path[0])
        return true;
    ScriptState& s = S();
    std::string text;
    std::string error;
    if (plat::ReadSmallFile(path, kMaxScriptBytes, &text, &error) != plat::SmallFileRead::kRead) {
        char message[512];
        std::snprintf(message, sizeof message, "Input script: cannot read %s %s", path, error.c_str());
        InputscriptReport(message);
        s.exitStatus = kFailureStatus;
        return false;
    }
    std::vector<Step> steps;
    if (const int bad = Parse(text, &steps)) {
        char message[64];
        std::snprintf(message, sizeof message, "Input script: bad line %d", bad);
        InputscriptReport(message);
        s.exitStatus = kFailureStatus;
        return false;
    }
    s.steps = std::move(steps);
    s.active = true;
    return true;
}

void InputScript::RunFrame()
{
    ScriptState& s = S();
    if (!s.active)
        return;
    // What the last step pressed is let go first, a frame after the press.
    if (s.held != Held::kNothing) {
        ReleaseHeld();
        return;
    }
    if (s.current >= s.steps.size()) {
        s.active = false;
        return;
    }
    const Step& step = s.steps[s.current];
    if (!s.begun) {
        s.waitClock.Reset();
        s.waited = 0.0;
    }
    const bool done = RunStep(step);
    if (!s.active)
        return;
    s.begun = true;
    if (done) {
        TRACE(2, "Input script: line %d: %s", step.line, step.text.c_str());
        ++s.current;
        s.begun = false;
        return;
    }
    // Counting frames (and typing, a character every other frame) is no wait for
    // something that may never come: it ends however slowly the frames are drawn, so the
    // limit is not for it.
    if (step.kind == InputScript::kFrames || step.kind == InputScript::kType)
        return;
    // The clock measures from one frame to the next.
    s.waitClock.Update();
    s.waited += s.waitClock.GetElapsed();
    if (s.waited > s.waitLimit) {
        char text[320];
        std::snprintf(text, sizeof text, "Input script: timed out at line %d: %s", step.line, step.text.c_str());
        Fail(text);
    }
}

bool InputScript::IsActive() { return S().active; }
int InputScript::GetExitStatus() { return S().exitStatus; }
int InputScript::GetStepsDone() { return static_cast<int>(S().current); }
void InputScript::SetWaitLimit(double seconds) { S().waitLimit = seconds; }

void InputScript::Reset()
{
    ScriptState& s = S();
    s.steps.clear();
    s.current = 0;
    s.active = false;
    s.exitStatus = 0;
    s.begun = false;
    s.framesLeft = 0;
    s.held = Held::kNothing;
    s.heldKey = 0;
    s.heldShift = false;
    s.waited = 0.0;
    s.waitLimit = kWaitLimitSeconds;
}

} // namespace tarn
