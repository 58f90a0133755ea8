/*
 * Keeps a player's control set: key and controller bindings, axis settings, look limits and force
 * feedback, all held as named fields with defaults and ranges and stored as an editable text file.
 * ControlSet::Declare registers the fields in fieldList and has to come first, because Load reads
 * a file into that list and WriteText writes the list out again. A set made from a path then has
 * its controller bindings moved to the ports where its devices are now attached. Save and
 * ReplaceWith write only below the player's own folder, whose path is cached here and shared by
 * all sets.
 */
#include "App/Source/Input/ControlSet.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Input/hwinput.h"
#include "Framework/BlowFishFile.h"
#include "Framework/FileReplace.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// Handed to fieldList.WriteAll by WriteText as the heading of a saved file. Each line starts with
// // so that it stands as a comment.
constexpr const char* kBanner = "//*****************************************************************\n"
                                "//*                                                               *\n"
                                "//*  ZENTRA Control Set File                                      *\n"
                                "//*                                                               *\n"
                                "//*  Feel free to edit!                                           *\n"
                                "//*                                                               *\n"
                                "//*****************************************************************\n";

// Includes the dot: UserFilePath appends it directly to the cleaned set name.
constexpr const char* kSetExtension = ".rcs";
// The largest finite float. Used as -kAnyFloat to kAnyFloat it gives a field a range that leaves
// out no finite value.
constexpr float kAnyFloat = 3.4028235e38f;
// A set file is some 30 KB; anything far beyond that is not one, and is not read whole.
constexpr size_t kMaxSetFileBytes = 4u << 20;

// One line of the binding table. The table must have exactly kControlCount of these: a missing one
// would still compile, but as a zero-filled line with control 0 and a null key.
struct BindingLine {
    // Index into ControlSet::controls, so it must be below kControlCount and appear once in the
    // table; a repeated number would initialise the same binding twice and leave another one
    // without a key.
    int control;
    // The field's name in the set file. Renaming one cuts the link to the bindings players have
    // already stored under it.
    const char* key;
    // Key code on the keyboard device, or kNoKey for a control that starts unbound.
    int32_t defaultKey;
};

// The bindings in file order, which differs from the order of the control numbers.
constexpr BindingLine kBindingLines[kControlCount] = {
    {0, "Control - Accelerate", 200},
    {1, "Control - Brake", 208},
    {2, "Control - Steer Left", 203},
    {3, "Control - Steer Right", 205},
    {4, "Control - Shift Up", 16},
    {5, "Control - Shift Down", 30},
    {6, "Control - Neutral", kNoKey},
    {33, "Control - Reverse Gear", kNoKey},
    {34, "Control - First Gear", kNoKey},
    {35, "Control - Second Gear", kNoKey},
    {36, "Control - Third Gear", kNoKey},
    {37, "Control - Fourth Gear", kNoKey},
    {38, "Control - Fifth Gear", kNoKey},
    {39, "Control - Sixth Gear", kNoKey},
    {7, "Control - Clutch In", kNoKey},
    {21, "Control - Time Acceleration", 37},
    {9, "Control - Display Mode", 57},
    {26, "Control - Change View", 15},
    {10, "Control - Pit In Request", 10},
    // The pit menu's keys sit together on the right hand's letters, on keys nothing else
    // reads: U and J move up and down, Y and I lower and raise the value between them, M
    // opens and closes the menu.
    {11, "Control - Pit Menu Toggle", 50},
    {12, "Control - Menu Select", 28},
    {13, "Control - Menu Up", 22},
    {14, "Control - Menu Down", 36},
    {15, "Control - Menu Inc", 23},
    {16, "Control - Menu Dec", 21},
    {8, "Control - Speed Limiter", 38},
    {19, "Control - Bias Forward", 26},
    {20, "Control - Bias Rearward", 27},
    {27, "Control - Look Left", 47},
    {28, "Control - Look Right", 49},
    {29, "Control - Rear Look", 48},
    {24, "Control - Instant Replay", 19},
    {25, "Control - Pause", 25},
    {30, "Control - Toggle Free Look", kNoKey},
    {31, "Control - Zero Free Look", kNoKey},
    {32, "Control - Center TrackIR", kNoKey},
    {22, "Control - Display Driver Nametags", 32},
    {23, "Control - Reset Car", 18},
    {40, "Control - Ignition", kNoKey},
    {41, "Control - Starter", kNoKey},
    {17, "Control - Headlights", 35},
    {18, "Control - Wipers", 17},
    {42, "Control - Handbrake", kNoKey},
    {43, "Control - Look Up", kNoKey},
    {44, "Control - Look Down", kNoKey},
    {45, "Control - Look Roll Left", kNoKey},
    {46, "Control - Look Roll Right", kNoKey},
    {47, "Control - Adjust Seat Fore", kNoKey},
    {48, "Control - Adjust Seat Aft", kNoKey},
    {49, "Control - Adjust Seat Up", kNoKey},
    {50, "Control - Adjust Seat Down", kNoKey},
    {51, "Control - Toggle Mirror", kNoKey},
    {52, "Control - Toggle HUD", kNoKey},
    {53, "Control - Toggle Ghost car", 4},
    {54, "Control - Toggle Raceline", 5},
    {55, "Control - Toggle Track Map", 6},
    {56, "Control - Realtime Chat", 46},
    {57, "Control - Quick Chat #1", kNoKey},
    {58, "Control - Quick Chat #2", kNoKey},
    {59, "Control - Quick Chat #3", kNoKey},
    {60, "Control - Quick Chat #4", kNoKey},
    {61, "Control - Quick Chat #5", kNoKey},
    {62, "Control - Quick Chat #6", kNoKey},
    {63, "Control - Quick Chat #7", kNoKey},
    {64, "Control - Quick Chat #8", kNoKey},
    {65, "Control - Quick Chat #9", kNoKey},
    {66, "Control - Quick Chat #10", kNoKey},
    {67, "Multiplayer - Vote Yes", kNoKey},
    {68, "Multiplayer - Vote No", kNoKey},
    {69, "Multiplayer - Vote Next Session", kNoKey},
    {70, "Multiplayer - Vote Next Event", kNoKey},
    {71, "Spectator - Manual camera control", kNoKey},
    {72, "Spectator - Free Flight camera control", kNoKey},
    {77, "Spectator - Next camera", kNoKey},
    // The trailing blank is part of the key: shared files carry it.
    {78, "Spectator - Previous camera ", kNoKey},
    {73, "Dev-only Control - Camera Move Forward", 82},
    {74, "Dev-only Control - Camera Move Backward", 83},
    {75, "Dev-only Control - Camera Move Left", 79},
    {76, "Dev-only Control - Camera Move Right", 81},
};

// Used only in the comment text written beside an axis's dead zone. The keys themselves carry the
// axis number, so these names can change without affecting stored files.
constexpr const char* kAxisNames[kControlSetAxes] = {"X", "Y", "Z", "RX", "RY", "RZ", "S0", "S1"};

// First controller source code of each port's block.
constexpr int32_t kPortFirstCode[kControlSetPorts] = {1, 65, 139};
// Codes per port, counted from kPortFirstCode: port 0 has 1 to 64, port 1 has 65 to 128 and port 2
// has 139 to 202. Codes 129 to 138 lie in no port's block, so MoveBindings leaves them alone.
constexpr int32_t kPortBlockSize = 64;

// Empty means not worked out yet. GetUserControlSetFolder fills it on first use and
// ResetUserControlSetFolder empties it again.
std::string gUserControlSetFolder;

// Builds a field key from two indices: "Axis [%2.2d, %2.2d] Center" with 1 and 3 gives "Axis [01,
// 03] Center". The result is a temporary at the call sites, so its c_str() is valid only until the
// end of that statement.
std::string Format(const char* format, int a, int b)
{
    // The longest key made here, "FFB Joy[00] Axis[00] Spring Coefficient Pos", has 43 characters.
    // A longer format would be cut by snprintf at 95 characters, which could make two keys alike.
    char text[96];
    std::snprintf(text, sizeof(text), format, a, b);
    return text;
}

// Takes default, minimum and maximum in that order. T is deduced from the field and from all three
// values, so they must agree exactly: an int literal for a float field does not compile, and the
// enum fields need FFBWaveType{0} and not 0.
template <typename T>
void DeclareField(PFData<T>& field, const char* key, T value, T minimum, T maximum, const char* comment = nullptr)
{
    field.Declare(key, value, minimum, maximum, comment);
}

// Anything at the name, a dangling link included.
bool ExistsOnDisk(const std::string& path)
{
    struct stat info;
    // lstat looks at the link itself and not at its target. A failure for another reason, such as
    // a folder that may not be searched, also counts as nothing there.
    return ::lstat(path.c_str(), &info) == 0;
}

// Shared by the steering, throttle, brake and rumble strip wave type fields, so a change here
// changes the text of all four.
const char* kWaveComment = "Type of wave to use for vibe: 0=Sine, 1=Square, 2=Triangle, 3=Sawtooth up, 4=Sawtooth down.";

} // namespace

// Worked out once and then served from the cache, so a later change of the user path is not seen
// until ResetUserControlSetFolder has run. The reference returned is to the cache itself: a caller
// that holds on to it across a reset is left with an empty string.
const std::string& GetUserControlSetFolder()
{
    // The trailing slash is part of the value, as UserFilePath adds the file name straight after
    // it.
    if (gUserControlSetFolder.empty())
        gUserControlSetFolder = gConfig.GetUserPath(0) + "ControlSet/";
    return gUserControlSetFolder;
}

// Call this when the user path changes. The next GetUserControlSetFolder asks the configuration
// again; sets already loaded keep the filePath they have.
void ResetUserControlSetFolder() { gUserControlSetFolder.clear(); }

// Searches the table by number, because its lines stand in file order: the eighth line, for
// instance, is control 33. Null when no line has the number, so callers must test the result.
const char* ControlBindingKey(int control)
{
    for (const BindingLine& line : kBindingLines) {
        if (line.control == control)
            return line.key;
    }
    return nullptr;
}

// ---- FFBSettings ----

void FFBSettings::Declare()
{
    // This method relies on being called by ControlSet::Declare between its two SetRegistering
    // calls; called by itself it would run without registration switched on. A field added here
    // must be added to CopyFrom as well, or copied sets will miss it.
    deviceName.Init("FFB Device Name", "none",
                    "Name of Force Feedback Device as detected by game, should be same as ffb filename aswell");
    DeclareField(rumblePad, "FFB Rumble Pad", false, false, true,
                 "Type of FFB controller:  0=wheel, joystick etc with force feedback, 1 = pad with rumble motor");
    DeclareField(effectsLevel, "FFB Effects Level", FFBEffectsLevel{0}, FFBEffectsLevel{0}, FFBEffectsLevel{5},
                 "Number of FFB effects to use: 0=No Effects, 1=Low, 2=Medium, 3=High, 4=Full, 5=Custom.");
    DeclareField(gain, "FFB Gain", 1.0f, 0.0f, 1.0f, "Strength of Force Feedback effects.  Range 0.0 to 1.0.");
    DeclareField(throttleOnSteerAxis, "FFB Throttle FX on steer axis", 0, 0, 1,
                 "0 = Throttle effects on throttle axis, 1 = throttle effects on steering axis.");
    DeclareField(brakeOnSteerAxis, "FFB Brake FX on steer axis", 0, 0, 1,
                 "0 = Brake effects on brake axis, 1 = brake effects on steering axis.");
    DeclareField(steerVibeFreqMult, "FFB steer vibe freq mult", 0.0f, 0.0f, 1.0f,
                 "Controls frequency of steering vibration. Recommended: 0.5 to 1.0, 0.0 disables steering vibration.");
    DeclareField(steerVibeZeroMagnitude, "FFB steer vibe zero magnitude", 0.12f, 0.0f, 1.0f,
                 "Magnitude of steering vibration at 0mph (reference point).");
    // With the default slope of 0 the line described in the text is flat, so the magnitude does
    // not depend on frequency and stays at the zero magnitude, 0.12 by default.
    DeclareField(steerVibeSlope, "FFB steer vibe slope", 0.0f, -100000000.0f, 100000000.0f,
                 "Slope of line defining magnitude as a function of frequency (used with FFB steer vibe zero "
                 "magnitude).");
    DeclareField(steerVibeWaveType, "FFB steer vibe wave type", FFBWaveType{0}, FFBWaveType{0}, FFBWaveType{4},
                 kWaveComment);
    // The minimum is 0.01 and not 0, since a weight of 0 would give the new calculation no
    // influence at all on the force.
    DeclareField(steerForceAverageWeight, "FFB steer force average weight", 0.5f, 0.01f, 1.0f,
                 "How much weight is given to new steering force calculations each frame (0.01 - 1.0). Lower values "
                 "will smooth out the steering force, but will also add latency.");
    DeclareField(steerForceExponent, "FFB steer force exponent", 1.0f, 0.0f, 100000000.0f,
                 "Steering force output \"sensitivity\".  Range 0.0 to infinity.  0.0 to 1.0 = higher sensitivity, "
                 "greater than 1.0 = lower sensitivity.");
    // The sign carries the pull direction, which is why the range runs down to -11500 and does not
    // stop at 0.
    DeclareField(steerForceInputMax, "FFB steer force input max", 11500.0f, -11500.0f, 11500.0f,
                 "Recommended: 11500 (-11500 if controller pulls in the wrong direction).");
    DeclareField(steerForceOutputMax, "FFB steer force output max", 1.0f, 0.0f, 2.0f,
                 "Maximum force output of steering force, recommendation 0.8 to 2.0");
    DeclareField(steerForceGripWeight, "FFB steer force grip weight", 0.8f, 0.0f, 1.0f,
                 "Range 0.0 to 1.0, recommended: 0.4 to 0.9.  How much weight is given to tire grip when calculating "
                 "steering force.");
    DeclareField(steerForceGripFactor, "FFB steer force grip factor", 0.6f, 0.0f, 1.0f,
                 "Range 0.0 to 1.0, recommended: 0.2 to 0.6.  How much of a factor the front wheel grip is on the "
                 "steering weight.");
    DeclareField(steerUpdateThresh, "FFB steer update thresh", 0.015f, 0.0f, 1.0f,
                 "Amount of change required to update steer force/vibe (0.0 - 1.0). Lower values = steering force "
                 "updated more frequently = lower frame rate.");
    DeclareField(steerFrictionCoefficient, "FFB steer friction coefficient", 0.1f, -1.0f, 1.0f,
                 "Coefficient to use for steering friction.  Range: -1.0 to 1.0");
    DeclareField(steerFrictionSaturation, "FFB steer friction saturation", 1.0f, 0.0f, 1.0f,
                 "Saturation value to use for steering friction.  Range: 0 - 1.0");
    DeclareField(steerDamperCoefficient, "FFB steer damper coefficient", 0.1f, -1.0f, 1.0f,
                 "Coefficient to use for steering damper.  Range: -1.0 to 1.0");
    DeclareField(steerDamperSaturation, "FFB steer damper saturation", 1.0f, 0.0f, 1.0f,
                 "Saturation value to use for steering damper.  Range: 0 - 1.0");
    DeclareField(throttleVibeFreqMult, "FFB throttle vibe freq mult", 0.1f, 0.0f, 100000000.0f,
                 "Scales actual engine frequency to force FFB vibration frequency.  Suggested range: 0.10 to 0.50");
    DeclareField(throttleVibeZeroMagnitude, "FFB throttle vibe zero magnitude", 0.175f, 0.0f, 1.0f,
                 "Magnitude of engine vibration at 0rpm (reference point).");
    DeclareField(throttleVibeSlope, "FFB throttle vibe slope", 0.0f, -100000000.0f, 100000000.0f,
                 "Slope of line defining magnitude as a function of frequency (used with FFB throttle vibe zero "
                 "magnitude).");
    DeclareField(throttleVibeWaveType, "FFB throttle vibe wave type", FFBWaveType{0}, FFBWaveType{0},
                 FFBWaveType{4}, kWaveComment);
    DeclareField(throttleVibeUpdateThresh, "FFB throttle vibe update thresh", 0.08f, 0.0f, 1.0f,
                 "Amount of change required to update throttle vibe (0.0 - 1.0)");
    DeclareField(brakeVibeFreqMult, "FFB brake vibe freq mult", 0.0f, 0.0f, 100000000.0f,
                 "Scales actual brake rotational frequency to force feedback vibration frequency.");
    DeclareField(brakeVibeZeroMagnitude, "FFB brake vibe zero magnitude", 0.175f, 0.0f, 1.0f,
                 "Magnitude of brake vibration at 0mph (reference point).");
    DeclareField(brakeVibeSlope, "FFB brake vibe slope", 0.0f, -100000000.0f, 100000000.0f,
                 "Slope of line defining magnitude as a function of frequency (used with FFB brake vibe zero "
                 "magnitude).");
    DeclareField(brakeVibeWaveType, "FFB brake vibe wave type", FFBWaveType{0}, FFBWaveType{0}, FFBWaveType{4},
                 kWaveComment);
    DeclareField(brakeVibeUpdateThresh, "FFB brake vibe update thresh", 0.05f, 0.0f, 1.0f,
                 "Amount of change required to update brake vibe (0.0 to 1.0)");
    DeclareField(rumbleStripMagnitude, "FFB rumble strip magnitude", 0.35f, 0.0f, 1.0f,
                 "How strong the rumble strip rumble is.  Range 0.0 to 1.0, 0.0 disables effect.");
    DeclareField(rumbleStripFreqMult, "FFB rumble strip freq mult", 0.65f, 0.0f, 100000000.0f,
                 "Rumble stip frequency multiplier 1.0 = one rumble per wheel rev.");
    DeclareField(rumbleStripWaveType, "FFB rumble strip wave type", FFBWaveType{0}, FFBWaveType{0}, FFBWaveType{5},
                 kWaveComment);
    DeclareField(rumbleStripPullFactor, "FFB rumble strip pull factor", -1.5f, -1.5f, 1.5f,
                 "How strongly wheel pulls right/left when running over a rumble strip. Suggested range: -1.5 to "
                 "1.5.");
    DeclareField(rumbleStripUpdateThresh, "FFB rumble strip update thresh", 0.05f, 0.0f, 1.0f,
                 "Amount of change required to update rumble strip effect (0.0 - 1.0)");
    DeclareField(joltMagnitude, "FFB jolt magnitude", 1.5f, 0.0f, 2.0f,
                 "How strong jolts from other cars (or walls) are.  Suggested Range: -2.0 to 2.0.");
    // Four spring fields for each axis of each port, saturation and coefficient on the positive
    // and the negative side. Keys count from zero, so the last axis of port 2 is "FFB Joy[02]
    // Axis[07] ...", while the Device1 to Device3 keys of the set count from one.
    for (int j = 0; j < kControlSetPorts; ++j) {
        for (int a = 0; a < kControlSetAxes; ++a) {
            DeclareField(springSaturationPos[j][a], Format("FFB Joy[%2.2d] Axis[%2.2d] Spring Saturation Pos", j, a).c_str(),
                         1.0f, 0.0f, 1.0f, "DirectInput Saturation to use for spring");
            DeclareField(springCoefficientPos[j][a],
                         Format("FFB Joy[%2.2d] Axis[%2.2d] Spring Coefficient Pos", j, a).c_str(), 0.5f, 0.0f, 1.0f,
                         "DirectInput Coefficient to use for spring");
            DeclareField(springSaturationNeg[j][a], Format("FFB Joy[%2.2d] Axis[%2.2d] Spring Saturation Neg", j, a).c_str(),
                         1.0f, 0.0f, 1.0f, "DirectInput Saturation to use for spring");
            DeclareField(springCoefficientNeg[j][a],
                         Format("FFB Joy[%2.2d] Axis[%2.2d] Spring Coefficient Neg", j, a).c_str(), 0.5f, 0.0f, 1.0f,
                         "DirectInput Coefficient to use for spring");
        }
    }
}

// Copies field by field, so it has to be kept in step with Declare: a field left out here would
// silently keep this set's earlier value after ControlSet::CopyFrom.
void FFBSettings::CopyFrom(const FFBSettings& o)
{
    deviceName = o.deviceName;
    rumblePad = o.rumblePad;
    effectsLevel = o.effectsLevel;
    gain = o.gain;
    throttleOnSteerAxis = o.throttleOnSteerAxis;
    brakeOnSteerAxis = o.brakeOnSteerAxis;
    steerVibeFreqMult = o.steerVibeFreqMult;
    steerVibeZeroMagnitude = o.steerVibeZeroMagnitude;
    steerVibeSlope = o.steerVibeSlope;
    steerVibeWaveType = o.steerVibeWaveType;
    steerForceAverageWeight = o.steerForceAverageWeight;
    steerForceExponent = o.steerForceExponent;
    steerForceInputMax = o.steerForceInputMax;
    steerForceOutputMax = o.steerForceOutputMax;
    steerForceGripWeight = o.steerForceGripWeight;
    steerForceGripFactor = o.steerForceGripFactor;
    steerUpdateThresh = o.steerUpdateThresh;
    steerFrictionCoefficient = o.steerFrictionCoefficient;
    steerFrictionSaturation = o.steerFrictionSaturation;
    steerDamperCoefficient = o.steerDamperCoefficient;
    steerDamperSaturation = o.steerDamperSaturation;
    throttleVibeFreqMult = o.throttleVibeFreqMult;
    throttleVibeZeroMagnitude = o.throttleVibeZeroMagnitude;
    throttleVibeSlope = o.throttleVibeSlope;
    throttleVibeWaveType = o.throttleVibeWaveType;
    throttleVibeUpdateThresh = o.throttleVibeUpdateThresh;
    brakeVibeFreqMult = o.brakeVibeFreqMult;
    brakeVibeZeroMagnitude = o.brakeVibeZeroMagnitude;
    brakeVibeSlope = o.brakeVibeSlope;
    brakeVibeWaveType = o.brakeVibeWaveType;
    brakeVibeUpdateThresh = o.brakeVibeUpdateThresh;
    rumbleStripMagnitude = o.rumbleStripMagnitude;
    rumbleStripFreqMult = o.rumbleStripFreqMult;
    rumbleStripWaveType = o.rumbleStripWaveType;
    rumbleStripPullFactor = o.rumbleStripPullFactor;
    rumbleStripUpdateThresh = o.rumbleStripUpdateThresh;
    joltMagnitude = o.joltMagnitude;
    // The same ports and axes as the loop in Declare, with all four spring values of each axis.
    for (int j = 0; j < kControlSetPorts; ++j) {
        for (int a = 0; a < kControlSetAxes; ++a) {
            springSaturationPos[j][a] = o.springSaturationPos[j][a];
            springCoefficientPos[j][a] = o.springCoefficientPos[j][a];
            springSaturationNeg[j][a] = o.springSaturationNeg[j][a];
            springCoefficientNeg[j][a] = o.springCoefficientNeg[j][a];
        }
    }
}

// ---- ControlSet ----

ControlSet::ControlSet() { Declare(); }

// The order of the three steps matters. Declare provides the fields and their defaults, Load puts
// the file's values over them, and RemapDevices needs the read-only flag and the device names that
// Load brought in. When the file is missing or unreadable the set is still usable, on its
// defaults.
ControlSet::ControlSet(const char* path)
{
    Declare();
    Load(path);
    RemapDevices();
}

// A destructor's body runs before the members are destroyed, so the list is emptied while the
// fields are still alive.
ControlSet::~ControlSet() { fieldList.Clear(); }

// Gives every field its key, default and range. It is called once, by each constructor, before
// anything else touches the set.
void ControlSet::Declare()
{
    // Registration is on only for the length of this method. It must stay on until ffb.Declare has
    // run, so that the force feedback fields are covered too.
    fieldList.SetRegistering(true);
    separator.Register("Controls");
    name.Init("Name", "Default Keyboard", "Name of the Control Set");
    // Off by default. When on, Save refuses to write the set, ReplaceWith leaves its file in
    // place, and RemapDevices is allowed to adapt the bindings.
    DeclareField(readOnly, "ReadOnly", false, false, true);
    static constexpr const char* kDeviceKeys[kControlSetPorts] = {"Device1", "Device2", "Device3"};
    static constexpr const char* kDeviceComments[kControlSetPorts] = {"Device in port 1", "Device in port 2",
                                                                      "Device in port 3"};
    // "none" is the word for an empty port: RemapDevices never matches it to an attached device.
    for (int i = 0; i < kControlSetPorts; ++i)
        device[i].Init(kDeviceKeys[i], "none", kDeviceComments[i]);
    DeclareField(keyboardSteering, "Keyboard Steering", 0.2f, 0.0f, 1.0f);
    DeclareField(keyboardThrottle, "Keyboard Throttle", 0.5f, 0.0f, 1.0f);
    DeclareField(keyboardBrake, "Keyboard Brake", 0.5f, 0.0f, 1.0f);
    DeclareField(keyboardClutch, "Keyboard Clutch", 0.2f, 0.0f, 1.0f);
    DeclareField(analogSector[0], "Analog interpolate sector1", 0.0f, 0.0f, 10.0f);
    DeclareField(analogSector[1], "Analog interpolate sector2", 0.0f, 0.0f, 10.0f);
    DeclareField(analogSector[2], "Analog interpolate sector3", 0.0f, 0.0f, 10.0f);
    DeclareField(forceFeedback, "Force Feedback", 1, 0, 1);
    DeclareField(mouseSteering, "Mouse Steering", false, false, true, "Use mouse left/right movement to steer");
    DeclareField(mouseThrottle, "Mouse Throttle", false, false, true, "Use left mouse button to control throttle");
    DeclareField(mouseBrakes, "Mouse Brakes", false, false, true, "Use right mouse button to control brakes");
    DeclareField(mouseGears, "Mouse Gears", false, false, true, "Use mouse wheel to control gears");
    DeclareField(mimicSteering, "Mimic Steering", false, false, true,
                 "Mimic AI or pitlane assistance with force feedback");
    DeclareField(gearSelectButtonHold, "Gear Select Button Hold", false, false, true,
                 "Enable this option if using a gear select device that holds down a joystick button while in a "
                 "gear and releases all buttons in neutral (such as the Arc-Tekk USB Shifter)");
    DeclareField(alternateRearlook, "Alternate Rearlook Activation", true, false, true,
                 "if left look and right look are both pressed, rearlook becomes activated");
    // The common ending of three comments. The pitch one, for example, becomes "Exponent to apply
    // to pitch tracking.  > 1.0 makes ...".
    static constexpr const char* kExponentComment = "tracking.  > 1.0 makes tracking near-center slower, > 0 & < 1.0 "
                                                    "makes tracking near-center faster.";
    DeclareField(hmdPitchExponent, "HMD Pitch Exponent", 1.0f, -kAnyFloat, kAnyFloat,
                 (std::string("Exponent to apply to pitch ") + kExponentComment).c_str());
    DeclareField(hmdYawExponent, "HMD Yaw Exponent", 1.0f, -kAnyFloat, kAnyFloat,
                 (std::string("Exponent to apply to yaw ") + kExponentComment).c_str());
    DeclareField(hmdRollExponent, "HMD Roll Exponent", 1.0f, -kAnyFloat, kAnyFloat,
                 (std::string("Exponent to apply to roll ") + kExponentComment).c_str());
    // Default, minimum and maximum are all 79, so the range holds a single value. The number must
    // change together with the binding table, whose control numbers run from 0 to 78.
    DeclareField(optionsNumControls, "Options Num Controls", 79, 79, 79,
                 "Number of configurable controls displayed in options");
    DeclareField(freelookMousePitchSpeed, "Freelook Mouse Pitch Speed", 0.001f, -kAnyFloat, kAnyFloat,
                 "Freelook pitch speed when using mouse.");
    DeclareField(freelookMouseYawSpeed, "Freelook Mouse Yaw Speed", 0.001f, -kAnyFloat, kAnyFloat,
                 "Freelook yaw speed when using mouse.");
    DeclareField(freelookKeyboardPitchSpeed, "Freelook Keyboard Pitch Speed", 1.5f, -kAnyFloat, kAnyFloat,
                 "Freelook pitch speed when using keyboard.");
    DeclareField(freelookKeyboardPitchAccel, "Freelook Keyboard Pitch Accel", 4.0f, -kAnyFloat, kAnyFloat,
                 "Freelook pitch acceleration when using keyboard.");
    DeclareField(freelookKeyboardPitchDecel, "Freelook Keyboard Pitch Decel", 4.0f, -kAnyFloat, kAnyFloat,
                 "Freelook pitch deceleration when using keyboard.");
    DeclareField(freelookKeyboardYawSpeed, "Freelook Keyboard Yaw Speed", 1.5f, -kAnyFloat, kAnyFloat,
                 "Freelook yaw speed when using keyboard.");
    DeclareField(freelookKeyboardYawAccel, "Freelook Keyboard Yaw Accel", 4.0f, -kAnyFloat, kAnyFloat,
                 "Freelook Yaw acceleration when using keyboard.");
    DeclareField(freelookKeyboardYawDecel, "Freelook Keyboard Yaw Decel", 4.0f, -kAnyFloat, kAnyFloat,
                 "Freelook Yaw deceleration when using keyboard.");
    DeclareField(freelookUpLimit, "Freelook Up Limit", 0.1f, 0.0f, 0.25f, "Freelook Up Limit, between 0 and 0.25.");
    // Down is negative: this limit runs from -0.25 to 0, and the limit for looking up from 0 to
    // 0.25, so that the two ranges meet at 0.
    DeclareField(freelookDownLimit, "Freelook Down Limit", -0.15f, -0.25f, 0.0f,
                 "Freelook Down Limit, between 0 and -0.25.");
    // In the TrackIR limits down, left and forward are negative, and up, right and back are
    // positive. Each limit's range ends at 0, so neither side of a pair can cross over to the
    // other.
    DeclareField(trackIRPitchDownLimit, "TrackIR Pitch Down Limit", -0.15f, -1.0f, 0.0f,
                 "Min: -1.00, Max: 0, Default: -0.15");
    DeclareField(trackIRPitchUpLimit, "TrackIR Pitch Up Limit", 0.05f, 0.0f, 1.0f, "Min: 0, Max: 1.00, Default: 0.05");
    DeclareField(trackIRYawLeftLimit, "TrackIR Yaw Left Limit", -0.4f, -1.0f, 0.0f,
                 "Min: -1.00, Max: 0, Default: -0.40");
    DeclareField(trackIRYawRightLimit, "TrackIR Yaw Right Limit", 0.4f, 0.0f, 1.0f,
                 "Min: 0.00, Max: 1.00, Default:  0.40");
    DeclareField(trackIRRollLeftLimit, "TrackIR Roll Left Limit", -0.075f, -1.0f, 0.0f,
                 "Min: -1.00, Max: 0.00, Default: -0.075");
    DeclareField(trackIRRollRightLimit, "TrackIR Roll Right Limit", 0.075f, 0.0f, 1.0f,
                 "Min: 0.00, Max: 1.00, Default: 0.075");
    DeclareField(trackIRMoveLeftLimit, "TrackIR Move Left Limit", -0.05f, -1.0f, 0.0f,
                 "Min: -1.00, Max: 0.00, Default: -0.05");
    DeclareField(trackIRMoveRightLimit, "TrackIR Move Right Limit", 0.05f, 0.0f, 1.0f,
                 "Min: 0.00, Max: 1.00, Default: 0.05");
    DeclareField(trackIRMoveDownLimit, "TrackIR Move Down Limit", -0.05f, -1.0f, 0.0f,
                 "Min: -1.00, Max: 0.00, Default: -0.05");
    DeclareField(trackIRMoveUpLimit, "TrackIR Move Up Limit", 0.03f, 0.0f, 1.0f,
                 "Min: 0.00, Max: 1.00, Default: 0.03");
    DeclareField(trackIRMoveForwardLimit, "TrackIR Move Forward Limit", -0.25f, -1.0f, 0.0f,
                 "Min: -1.00, Max: 0.00, Default: -0.25");
    DeclareField(trackIRMoveBackLimit, "TrackIR Move Back Limit", 0.25f, 0.0f, 1.0f,
                 "Min: 0.00, Max: 1.00, Default: 0.25");
    // The keys keep the wheel's name: stored files rely on them.
    DeclareField(revLightRangeLow, "G27 Led range low", 0.81f, 0.0f, 1.0f, "Min: 0.00, Max: 1.00, Default: 0.81");
    DeclareField(revLightRangeHigh, "G27 Led range high", 0.96f, 0.0f, 1.0f, "Min: 0.00, Max: 1.00, Default: 0.96");
    // Three settings for each axis of each port. Port and axis are numbered from zero in the key:
    // port 1, axis 3 gives "Axis [01, 03] Dead Zone".
    for (int d = 0; d < kControlSetPorts; ++d) {
        for (int a = 0; a < kControlSetAxes; ++a) {
            const std::string controller = "Controller " + std::to_string(d == 0 ? 1 : 2) + " " + kAxisNames[a];
            DeclareField(axis[d][a][kAxisDeadZone], Format("Axis [%2.2d, %2.2d] Dead Zone", d, a).c_str(), 0.0f, 0.0f,
                         1.0f, controller.c_str());
            DeclareField(axis[d][a][kAxisSensitivity], Format("Axis [%2.2d, %2.2d] Sensitivity", d, a).c_str(), 0.5f,
                         0.0f, 1.0f);
            // The explanation goes only with the first axis of each port; the other axes pass null
            // for the comment.
            DeclareField(axis[d][a][kAxisCenter], Format("Axis [%2.2d, %2.2d] Center", d, a).c_str(), 0.5f, 0.0f,
                         1.0f,
                         a == 0 ? "0.0=min, 0.5=center, 1.0=max (use to correct centering or split-axis issues)"
                                : nullptr);
        }
    }
    // Fields are initialised in table order but land in the slot of their control number: the
    // eighth line fills controls[33]. Code elsewhere can therefore index by control number while
    // the file keeps its own order. Each binding starts on the keyboard device.
    for (const BindingLine& line : kBindingLines)
        controls[line.control].Init(line.key, kDeviceKeyboard, line.defaultKey);
    DeclareField(speedSensitiveSteering, "Speed Sensitive Steering", 0.1f, 0.0f, 1.0f);
    ffb.Declare();
    // Fields initialised after this point, for other objects, must not be taken for members of
    // this set.
    fieldList.SetRegistering(false);
}

// Reads a file over the declared defaults. It reports nothing to the caller: a null or empty path,
// a missing file and an unreadable one all leave the defaults standing, and differ only in the
// path and name the set ends up with.
void ControlSet::Load(const char* path)
{
    // Stored before the file is opened, so a set whose file does not exist yet still knows where
    // Save should write it.
    filePath = path ? path : "";
    KovUtility::BlowFishFile file;
    if (filePath.empty())
        return;
    if (!file.OpenReadSmall(filePath.c_str(), true, kMaxSetFileBytes)) {
        // A file that is simply absent is no error. The set keeps its default name, and a later
        // Save may create the file.
        if (!ExistsOnDisk(filePath))
            return;
        // The player's bindings are still in that file: the session drives on the
        // defaults under the file's own name, so that the profile keeps naming this set,
        // and Save leaves the file alone.
        const std::string stem = std::filesystem::path(filePath).stem().string();
        // The stem is the file name without folder and extension: "ControlSet/My Wheel.rcs" gives
        // "My Wheel". An empty stem leaves the default name.
        if (!stem.empty())
            name.Set(stem.c_str());
        // Comes after name.Set so that GetName reports the name the session will really use.
        TRACE(1, "Control set file \"%s\" cannot be read: the default set is used as \"%s\" and the file is kept",
              filePath.c_str(), GetName());
        return;
    }
    fieldList.ReadFile(&file);
    file.Close();
}

// True only when something exists at the path and opening it fails; a missing file gives false.
// The open call has the same arguments as the one in Load, size limit included, so a file Load
// gave up on is also one Save will not replace. The two must be changed together.
bool ControlSet::ExistsButCannotBeRead(const std::string& path)
{
    if (!ExistsOnDisk(path))
        return false;
    KovUtility::BlowFishFile probe;
    if (!probe.OpenReadSmall(path.c_str(), true, kMaxSetFileBytes))
        return true;
    probe.Close();
    return false;
}

// Writes to any SmartFile. Save passes a text output in memory, so that a failure here happens
// before the disk is touched.
bool ControlSet::WriteText(KovUtility::SmartFile* out)
{
    return fieldList.WriteAll(out, kBanner);
}

// Writes the set to filePath and returns true only when the file has been replaced. The refusals
// come first, then the text is made, and only then is the file touched, so each early return
// leaves the stored file as it was. A read-only set is refused without a trace message, the other
// failures leave one.
bool ControlSet::Save()
{
    if (readOnly.Get())
        return false;
    const std::string& folder = GetUserControlSetFolder();
    // Done before the path is checked, so the folder may come into being even when the save is
    // then refused.
    CreateDirectoryPath(folder);
    // A set's path comes from its name or from where it was read; either may have come
    // with a shared file, so nothing is written outside the player's own folder.
    if (filePath.empty() || !IsInsideFolder(filePath, folder)) {
        TRACE(1, "Control set \"%s\" not saved: \"%s\" is outside %s", GetName(), filePath.c_str(), folder.c_str());
        return false;
    }
    // Whatever is in a file that cannot be read is the player's, not this set's.
    if (ExistsButCannotBeRead(filePath)) {
        TRACE(1, "Not saving over the unread control set file %s", filePath.c_str());
        return false;
    }
    // The whole text is collected first: a set that cannot be written out in full never reaches
    // the replacement step.
    PFTextOutput text;
    if (!WriteText(&text)) {
        TRACE(1, "Control set \"%s\" not saved: its text could not be made", GetName());
        return false;
    }
    std::string error;
    int renameResult = 0;
    // The temporary file is the set's own path with ".tmp" added, as in "My Wheel.rcs.tmp", so it
    // lies in the same folder as the file it replaces.
    if (!ReplaceFileAtomically(filePath, filePath + ".tmp", text.text, false, &error, &renameResult)) {
        TRACE(1, "Control set \"%s\" not saved: %s", GetName(), error.c_str());
        return false;
    }
    return true;
}

// Makes this set equal to the other one, including its name, read-only flag and filePath. A plain
// copy therefore saves to the same file as its source; ReplaceWith changes those three afterwards.
// fieldList is not copied, as this set built its own in Declare. A field added to Declare needs a
// line here.
void ControlSet::CopyFrom(const ControlSet& o)
{
    separator = o.separator;
    name = o.name;
    readOnly = o.readOnly;
    for (int i = 0; i < kControlSetPorts; ++i)
        device[i] = o.device[i];
    keyboardSteering = o.keyboardSteering;
    keyboardThrottle = o.keyboardThrottle;
    keyboardBrake = o.keyboardBrake;
    keyboardClutch = o.keyboardClutch;
    for (int i = 0; i < 3; ++i)
        analogSector[i] = o.analogSector[i];
    forceFeedback = o.forceFeedback;
    mouseSteering = o.mouseSteering;
    mouseThrottle = o.mouseThrottle;
    mouseBrakes = o.mouseBrakes;
    mouseGears = o.mouseGears;
    mimicSteering = o.mimicSteering;
    gearSelectButtonHold = o.gearSelectButtonHold;
    alternateRearlook = o.alternateRearlook;
    hmdPitchExponent = o.hmdPitchExponent;
    hmdYawExponent = o.hmdYawExponent;
    hmdRollExponent = o.hmdRollExponent;
    optionsNumControls = o.optionsNumControls;
    for (int d = 0; d < kControlSetPorts; ++d)
        for (int a = 0; a < kControlSetAxes; ++a)
            for (int s = 0; s < kAxisSettingCount; ++s)
                axis[d][a][s] = o.axis[d][a][s];
    freelookMousePitchSpeed = o.freelookMousePitchSpeed;
    freelookMouseYawSpeed = o.freelookMouseYawSpeed;
    freelookKeyboardPitchSpeed = o.freelookKeyboardPitchSpeed;
    freelookKeyboardPitchAccel = o.freelookKeyboardPitchAccel;
    freelookKeyboardPitchDecel = o.freelookKeyboardPitchDecel;
    freelookKeyboardYawSpeed = o.freelookKeyboardYawSpeed;
    freelookKeyboardYawAccel = o.freelookKeyboardYawAccel;
    freelookKeyboardYawDecel = o.freelookKeyboardYawDecel;
    freelookUpLimit = o.freelookUpLimit;
    freelookDownLimit = o.freelookDownLimit;
    trackIRPitchUpLimit = o.trackIRPitchUpLimit;
    trackIRPitchDownLimit = o.trackIRPitchDownLimit;
    trackIRYawLeftLimit = o.trackIRYawLeftLimit;
    trackIRYawRightLimit = o.trackIRYawRightLimit;
    trackIRRollLeftLimit = o.trackIRRollLeftLimit;
    trackIRRollRightLimit = o.trackIRRollRightLimit;
    trackIRMoveLeftLimit = o.trackIRMoveLeftLimit;
    trackIRMoveRightLimit = o.trackIRMoveRightLimit;
    trackIRMoveUpLimit = o.trackIRMoveUpLimit;
    trackIRMoveDownLimit = o.trackIRMoveDownLimit;
    trackIRMoveForwardLimit = o.trackIRMoveForwardLimit;
    trackIRMoveBackLimit = o.trackIRMoveBackLimit;
    revLightRangeLow = o.revLightRangeLow;
    revLightRangeHigh = o.revLightRangeHigh;
    // Both arrays are indexed by control number, so the order of the file plays no part here.
    for (int i = 0; i < kControlCount; ++i)
        controls[i] = o.controls[i];
    speedSensitiveSteering = o.speedSensitiveSteering;
    ffb.CopyFrom(o.ffb);
    filePath = o.filePath;
}

// Turns a set name into a path in the player's folder. A null name is treated as an empty one. The
// file is neither created nor looked for.
std::string ControlSet::UserFilePath(const char* setName)
{
    // Separators, ".." and drive prefixes lose their meaning here, so a name from a
    // shared file cannot lead out of the folder.
    std::vector<char> buffer;
    const char* text = setName ? setName : "";
    // SanitizeFileName edits its text in place, hence a writable copy. The extra 1 takes in the
    // terminating zero, so the buffer has at least one element and the loop below finds its end.
    buffer.assign(text, text + std::strlen(text) + 1);
    SanitizeFileName(buffer.data());
    // A second pass after SanitizeFileName: a colon or a control character still present becomes
    // an underscore, so "A:B" arriving here unchanged leaves as "A_B". The cast to unsigned char
    // matters where char is signed: without it the bytes of accented letters would be negative,
    // count as below 0x20 and be replaced.
    for (char* p = buffer.data(); *p; ++p) {
        if (*p == ':' || static_cast<unsigned char>(*p) < 0x20)
            *p = '_';
    }
    return GetUserControlSetFolder() + buffer.data() + kSetExtension;
}

// Makes this set a writable copy of the source under a new name, saves it and then deletes the
// source's file. False has two meanings: the save failed and the old file is untouched, or the new
// file was written but the old one could not be removed. In both cases this object already carries
// the new name and path.
bool ControlSet::ReplaceWith(const ControlSet& source, const char* newName)
{
    CopyFrom(source);
    name.Set(newName);
    filePath = UserFilePath(newName);
    // CopyFrom has just brought over the source's flag. Left set, it would make Save refuse at
    // once, and a read-only set could never serve as a starting point.
    readOnly.Set(false);
    // The new file is written before the old one goes, so a failed save loses nothing.
    if (!Save())
        return false;
    // Cases in which there is nothing to delete: a read-only source stays available, a source
    // without a path has no file, and with equal paths the old file is the one just written, so
    // unlinking it would destroy the new set.
    if (source.readOnly.Get() || source.filePath.empty() || source.filePath == filePath)
        return true;
    // Save has checked only the new path. The source's path may come from elsewhere and needs its
    // own check before anything is deleted.
    if (!IsInsideFolder(source.filePath, GetUserControlSetFolder())) {
        TRACE(1, "Control set file \"%s\" not deleted: it is outside %s", source.filePath.c_str(),
              GetUserControlSetFolder().c_str());
        return false;
    }
    // ENOENT counts as success: a source that was never saved has no file, and the wanted result,
    // no old file, is already there.
    if (::unlink(source.filePath.c_str()) != 0 && errno != ENOENT) {
        TRACE(1, "Control set file \"%s\" not deleted: %s", source.filePath.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Moves the controller bindings of one port to another by shifting their codes and keeping the
// place within the block. From port 0 to port 2 the shift is 139 - 1 = 138, so code 5 becomes 143;
// from port 2 to port 1 it is -74, so 139 becomes 65. Both ports index kPortFirstCode unchecked
// and must be below kControlSetPorts.
void ControlSet::MoveBindings(int fromPort, int toPort)
{
    const int32_t first = kPortFirstCode[fromPort];
    const int32_t shift = kPortFirstCode[toPort] - first;
    for (PFController& binding : controls) {
        // The device test is essential, as key codes share the same numbers: a keyboard binding
        // with code 57 would otherwise pass for one of port 0. The upper bound is exclusive, so
        // for port 0 code 64 moves and 65 does not.
        if (binding.device == kDeviceController && binding.code >= first && binding.code < first + kPortBlockSize)
            binding.code += shift;
    }
}

// Follows a device that is attached at another port than the one the set recorded. If the set
// names a wheel for port 0 and that wheel is now at port 1, codes 1 to 64 become 65 to 128 and
// port 1 takes over the name. It changes the set in memory only and does nothing for a set that is
// not read-only.
void ControlSet::RemapDevices()
{
    if (!readOnly.Get())
        return;
    const char* attached[kControlSetPorts];
    // Read once up front, so all comparisons below work on the same picture of the ports.
    for (int port = 0; port < kControlSetPorts; ++port)
        attached[port] = HWInput::GetInputDevice(port)->GetProductName();
    auto matches = [&](const PFString& recorded, int port) {
        // The null test must come first, since strcasecmp may not be given a null pointer. Names
        // are compared without regard to case, and a recorded "none" matches nothing.
        return attached[port] && strcasecmp(recorded.Get(), "none") != 0 &&
               strcasecmp(recorded.Get(), attached[port]) == 0;
    };
    for (int port = 0; port < kControlSetPorts; ++port) {
        // The device is where the set expects it, so its codes are already right.
        if (matches(device[port], port))
            continue;
        for (int other = 0; other < kControlSetPorts; ++other) {
            if (other == port || !matches(device[port], other))
                continue;
            MoveBindings(port, other);
            // Records the device under its new port. When the outer loop later reaches that port,
            // the name matches and it is passed over, so the bindings just moved are not moved
            // again.
            device[other].value = device[port].value;
            // The first port with a matching product name wins. With two devices of the same name
            // the bindings go to the lower port, and are shifted only once.
            break;
        }
    }
}

} // namespace tarn
