#pragma once
// Control sets: named groups of input settings that players edit and share as ".rcs"
// text files. A set records the controller seen in each of the three controller ports,
// binds the 79 game controls to keys or controller sources, and carries the per-axis
// calibration, the keyboard and mouse driving options, the free-look and head-tracking
// limits and the force-feedback tuning.
//
// The sets that come with the game are read-only and never written; the player's own
// sets live in the user's control-set folder, and nothing a set's name or file says can
// make the program write or delete a file outside that folder.
#include <cstdint>
#include <string>

#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/PlayerFields.h"
#include "App/Source/Profile/bindings.h"

namespace tarn {

// The control numbers, the axis settings and the binding pairs are those of the player
// profile, whose bindings are the same pairs.
constexpr int kControlSetPorts = kAxisControllers;
constexpr int kControlSetAxes = kAxesPerController;

// The user's control-set folder: the user-data folder followed by "ControlSet/".
const std::string& GetUserControlSetFolder();
// Forgets the folder, so that it is built again from the configuration (tests).
void ResetUserControlSetFolder();

// The force-feedback block of a set.
class FFBSettings {
public:
    FFBSettings() = default;
    FFBSettings(const FFBSettings&) = delete;
    FFBSettings& operator=(const FFBSettings&) = delete;
    // Declares every field, in file order, into the field list that is registering.
    void Declare();
    void CopyFrom(const FFBSettings& other);

    PFString deviceName;
    PFData<bool> rumblePad;
    PFData<FFBEffectsLevel> effectsLevel;
    PFData<float> gain;
    PFData<int32_t> throttleOnSteerAxis;
    PFData<int32_t> brakeOnSteerAxis;
    PFData<float> steerVibeFreqMult;
    PFData<float> steerVibeZeroMagnitude;
    PFData<float> steerVibeSlope;
    PFData<FFBWaveType> steerVibeWaveType;
    PFData<float> steerForceAverageWeight;
    PFData<float> steerForceExponent;
    PFData<float> steerForceInputMax;
    PFData<float> steerForceOutputMax;
    PFData<float> steerForceGripWeight;
    PFData<float> steerForceGripFactor;
    PFData<float> steerUpdateThresh;
    PFData<float> steerFrictionCoefficient;
    PFData<float> steerFrictionSaturation;
    PFData<float> steerDamperCoefficient;
    PFData<float> steerDamperSaturation;
    PFData<float> throttleVibeFreqMult;
    PFData<float> throttleVibeZeroMagnitude;
    PFData<float> throttleVibeSlope;
    PFData<FFBWaveType> throttleVibeWaveType;
    PFData<float> throttleVibeUpdateThresh;
    PFData<float> brakeVibeFreqMult;
    PFData<float> brakeVibeZeroMagnitude;
    PFData<float> brakeVibeSlope;
    PFData<FFBWaveType> brakeVibeWaveType;
    PFData<float> brakeVibeUpdateThresh;
    PFData<float> rumbleStripMagnitude;
    PFData<float> rumbleStripFreqMult;
    PFData<FFBWaveType> rumbleStripWaveType;
    PFData<float> rumbleStripPullFactor;
    PFData<float> rumbleStripUpdateThresh;
    PFData<float> joltMagnitude;
    // [joystick][axis]
    PFData<float> springSaturationPos[kControlSetPorts][kControlSetAxes];
    PFData<float> springCoefficientPos[kControlSetPorts][kControlSetAxes];
    PFData<float> springSaturationNeg[kControlSetPorts][kControlSetAxes];
    PFData<float> springCoefficientNeg[kControlSetPorts][kControlSetAxes];
};

class ControlSet {
public:
    // Every field at its default, no file.
    ControlSet();
    // The defaults, then the file read over them, then the port remap.
    explicit ControlSet(const char* path);
    ~ControlSet();
    ControlSet(const ControlSet&) = delete;
    ControlSet& operator=(const ControlSet&) = delete;

    // Remembers the path and reads the file over the fields; a missing file leaves them
    // as they are. A file that is there but cannot be read (no permission, damaged, not
    // a regular file, too large) leaves them too, names the set after the file and is
    // traced.
    void Load(const char* path);
    // Writes the set to its file; false for a read-only set, a path outside the user's
    // control-set folder, a file there that cannot be read (it is never written over),
    // or any failure to write (the old file is then kept whole).
    bool Save();
    // Every field and the file path of the other set.
    void CopyFrom(const ControlSet& other);
    // Takes over the source's settings under a new name in the user's folder; a writable
    // source's file is deleted. False when the new file cannot be written.
    bool ReplaceWith(const ControlSet& source, const char* newName);
    // Moves a read-only set's controller bindings to the port where the controller it
    // recorded is attached now.
    void RemapDevices();
    void SetFilePath(const char* path) { filePath = path ? path : ""; }
    const std::string& GetFilePath() const { return filePath; }
    const char* GetName() const { return name.Get(); }
    // The set's file in the user's folder for a name: the name made safe as a file name.
    static std::string UserFilePath(const char* setName);
    // Writes the whole file text to the output; false when a write failed.
    bool WriteText(KovUtility::SmartFile* out);
    PFFieldList& Fields() { return fieldList; }

    PFDataSeparator separator;
    PFString name;
    PFData<bool> readOnly;
    PFString device[kControlSetPorts];
    PFData<float> keyboardSteering;
    PFData<float> keyboardThrottle;
    PFData<float> keyboardBrake;
    PFData<float> keyboardClutch;
    PFData<float> analogSector[3];
    PFData<int32_t> forceFeedback;
    PFData<bool> mouseSteering;
    PFData<bool> mouseThrottle;
    PFData<bool> mouseBrakes;
    PFData<bool> mouseGears;
    PFData<bool> mimicSteering;
    PFData<bool> gearSelectButtonHold;
    PFData<bool> alternateRearlook;
    PFData<float> hmdPitchExponent;
    PFData<float> hmdYawExponent;
    PFData<float> hmdRollExponent;
    PFData<int32_t> optionsNumControls;
    // [controller][axis][setting]
    PFData<float> axis[kControlSetPorts][kControlSetAxes][kAxisSettingCount];
    PFData<float> freelookMousePitchSpeed;
    PFData<float> freelookMouseYawSpeed;
    PFData<float> freelookKeyboardPitchSpeed;
    PFData<float> freelookKeyboardPitchAccel;
    PFData<float> freelookKeyboardPitchDecel;
    PFData<float> freelookKeyboardYawSpeed;
    PFData<float> freelookKeyboardYawAccel;
    PFData<float> freelookKeyboardYawDecel;
    PFData<float> freelookUpLimit;
    PFData<float> freelookDownLimit;
    PFData<float> trackIRPitchUpLimit;
    PFData<float> trackIRPitchDownLimit;
    PFData<float> trackIRYawLeftLimit;
    PFData<float> trackIRYawRightLimit;
    PFData<float> trackIRRollLeftLimit;
    PFData<float> trackIRRollRightLimit;
    PFData<float> trackIRMoveLeftLimit;
    PFData<float> trackIRMoveRightLimit;
    PFData<float> trackIRMoveUpLimit;
    PFData<float> trackIRMoveDownLimit;
    PFData<float> trackIRMoveForwardLimit;
    PFData<float> trackIRMoveBackLimit;
    PFData<float> revLightRangeLow;
    PFData<float> revLightRangeHigh;
    // By the game's control number.
    PFController controls[kControlCount];
    PFData<float> speedSensitiveSteering;
    FFBSettings ffb;

private:
    void Declare();
    static bool ExistsButCannotBeRead(const std::string& path);
    void MoveBindings(int fromPort, int toPort);

    PFFieldList fieldList;
    std::string filePath;
};

// The control binding's key in a set file for each game control number.
const char* ControlBindingKey(int control);

} // namespace tarn
