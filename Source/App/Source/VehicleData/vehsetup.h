#pragma once
// One car's adjustable setup: 105 numbered settings, each a choice among evenly spaced
// steps, the gear table, the notes, the flags the vehicle definition copies in, the basic
// setup sliders, the tyre data the detailed model writes back and the garage's texts.
//
// The vehicle definition fills the ranges and default choices, a setup file changes the
// choices, and the garage changes single settings through the setters here, which keep
// the settings consistent with each other and with the season's rules.
#include <cstdint>

#include "App/Source/VehicleData/geartable.h"
#include "Framework/SmartString.h"

namespace tarn {

// Numbers of the settings. The first 44 are per wheel: wheel w (0 front left, 1 front
// right, 2 rear left, 3 rear right), item k gives 11w + k. The rest are the garage rows:
// row r is setting 44 + r.
enum SetupSetting : int {
    kSettingWheelItems = 11,
    kSettingFirstRow = 44,

    kSettingFrontCompound = 44,
    kSettingRearCompound = 45,
    kSettingWeightRight = 46,
    kSettingWeightRear = 47,
    kSettingWedge = 48,
    kSettingFuel = 49,
    kSettingFrontAntiRoll = 50,
    kSettingRearAntiRoll = 51,
    kSettingFrontToeIn = 52,
    kSettingRearToeIn = 53,
    kSettingLeftFenderFlare = 54,
    kSettingRightFenderFlare = 55,
    kSettingLeftCaster = 56,
    kSettingRightCaster = 57,
    kSettingLeftTrackBar = 58,
    kSettingRightTrackBar = 59,
    kSettingFrontThirdPacker = 60,
    kSettingFrontThirdSpring = 61,
    kSettingFrontThirdSlowBump = 62,
    kSettingFrontThirdFastBump = 63,
    kSettingFrontThirdSlowRebound = 64,
    kSettingFrontThirdFastRebound = 65,
    kSettingRearThirdPacker = 66,
    kSettingRearThirdSpring = 67,
    kSettingRearThirdSlowBump = 68,
    kSettingRearThirdFastBump = 69,
    kSettingRearThirdSlowRebound = 70,
    kSettingRearThirdFastRebound = 71,
    kSettingFrontWing = 72,
    kSettingRearWing = 73,
    kSettingRadiator = 74,
    kSettingBrakeDucts = 75,
    kSettingRearBrakeBias = 76,
    kSettingBrakePressure = 77,
    kSettingHandbrakePressure = 78,
    kSettingSteeringLock = 79,
    kSettingDiffPump = 80,
    kSettingDiffPower = 81,
    kSettingDiffCoast = 82,
    kSettingDiffPreload = 83,
    kSettingRevLimit = 84,
    kSettingEngineMap = 85,
    kSettingEngineBrakeMap = 86,
    kSettingFinalDrive = 87,
    kSettingReverseGear = 88,
    kSettingFirstGear = 89, // gears 1 to 7: 89 to 95
    kSettingLastGear = 95,
    kSettingPitStopCount = 96,
    kSettingFirstPitStopFuel = 97, // pit stops 1 to 8: 97 to 104
    kSettingLastPitStopFuel = 104,

    kSettingCount = 105,
};

// Items of a wheel's settings.
enum WheelSettingItem : int {
    kItemCamber = 0,
    kItemPressure = 1,
    kItemRideHeight = 2,
    kItemPacker = 3,
    kItemSpring = 4,
    kItemSlowBump = 5,
    kItemFastBump = 6,
    kItemSlowRebound = 7,
    kItemFastRebound = 8,
    kItemBrakeDisc = 9,
    kItemBrakePad = 10,
};

// Garage rows (setting - 44) that have a meaning of their own to the setters.
enum SetupRow : int {
    kRowFrontCompound = 0,
    kRowRearCompound = 1,
    kRowWeightRear = 3,
    kRowFuel = 5,
    kRowLeftCaster = 12,
    kRowRightCaster = 13,
    kRowFrontThirdSlowBump = 18,
    kRowFrontThirdSlowRebound = 20,
    kRowRearThirdSlowBump = 24,
    kRowRearThirdSlowRebound = 26,
    kRowRearWing = 29,
    kRowFinalDrive = 43,
    kRowReverseGear = 44,
    kRowFirstGear = 45,
    kRowLastGear = 51,
    kRowPitStopCount = 52,
    kRowLastPitStopFuel = 60,
    kRowCount = 61,
};

// The setting number of wheel w's item k.
constexpr int WheelSetting(int wheel, int item) { return kSettingWheelItems * wheel + item; }

// One adjustable setting. base and step are in internal units (radians for settings read
// in degrees, rad/s for the rev limit). For the gears and the final drive the chosen step
// indexes the gear table instead, for the tyre compounds the brand's compounds.
struct ModificationRange {
    static constexpr int kTextSize = 34;

    double base = 0.0;
    double step = 0.0;
    int32_t stepCount = 0; // 0: not adjustable
    int32_t chosenStep = 0; // 0 ... stepCount - 1
    int32_t defaultStep = 0; // the choice the vehicle definition left
    uint8_t available = 1; // 0 for a gear beyond the car's forward gears
    uint8_t spare = 0;
    char displayText[kTextSize] = {}; // the value as the garage shows it

    double GetValue() const { return base + chosenStep * step; }
    // The value of the last step: a tank's capacity is its fuel setting's.
    double GetLastValue() const { return base + (stepCount - 1) * step; }
    // n limited to 0 ... stepCount - 1; 0 when the setting has no steps.
    int32_t ClampStep(int64_t n) const;
    // A range line of a definition or engine file (base and step already scaled): false,
    // with nothing changed, when the step count is negative, not finite or beyond 32 bits,
    // as cutting such a number into the count would give an arbitrary one. Otherwise the
    // count is the given one cut to an integer.
    bool SetRange(double newBase, double newStep, double newStepCount);
    // A setting line: the chosen step becomes n clamped to the step count.
    void SetChosenStep(int64_t n) { chosenStep = ClampStep(n); }
    // A basic slider's position x (0 ... 1) as a step: 0.5 is the default step, 0 and 1
    // the ends, linear in between on either side. A position that is no number changes
    // nothing.
    void SetFromSlider(double x);
};

// The state head of a setting record kept apart from a setup (by the detailed model, the
// pit crew and vehicle snapshots), which shares the layout of a setting.
class SetupStateRecord {
public:
    // Base, step, count and both choices become 0; the available byte 1, the spare byte
    // and the first byte of the display text 0. The rest of the text is left alone.
    static void Reset(ModificationRange& record);
};

// Tyre and brake readings of one wheel from the last run (kelvin, metres, kPa).
struct WheelTireData {
    static constexpr float kDefaultTemperature = 293.16f;
    static constexpr float kDefaultPressure = 155.0f;

    float temperature = kDefaultTemperature; // brake disc
    float wear = 0.0f;                       // brake disc thickness
    float treadTemperature[3] = {kDefaultTemperature, kDefaultTemperature, kDefaultTemperature}; // inside, middle, outside
    float pressure = kDefaultPressure;
};

class VehicleSetup {
public:
    static constexpr int kUnitLabelSize = 16;
    static constexpr int kTireBrandNameSize = 64;
    static constexpr int kFigureTextSize = 128;
    static constexpr int kBasicValueCount = 4; // downforce, balance, ride, gearing
    // Display flags of the garage.
    static constexpr int32_t kDisplayRearWingAsStep = 1;
    static constexpr int32_t kDisplayRadiatorAsStep = 2;
    static constexpr int32_t kDisplayGearsAsTeeth = 4;
    // Groups of ApplyConstraints besides the wheels 0 to 3.
    static constexpr int kGroupRows = 4;
    static constexpr int kGroupAll = -1;

    VehicleSetup();
    VehicleSetup(const VehicleSetup& other);
    VehicleSetup& operator=(const VehicleSetup& other);
    ~VehicleSetup();

    // Empties the gear lists.
    void ReleaseBuffers();

    // Writes the setup file (".svm") at path: the notes, the profile and car it was made
    // for, and every chosen step. Without force an unmodified setup writes nothing. The
    // gears are first made non-decreasing and line feeds in the notes become blanks, so
    // the setup itself changes as the file does. 0, and the setup unmodified; -1 with a
    // trace line when the file cannot be opened (the setup stays modified).
    int Save(const char* path, bool force);

    // Refills the six unit labels for the units flag.
    void SetUnitLabels();
    // Default step := chosen step for every setting.
    void RememberDefaults();
    // Chosen step := default step for every setting, the basic values 0.5; modified.
    void ResetToDefaults();

    // Sets wheel w's item k to step n (clamped), with its mirror wheel when symmetric,
    // and keeps the settings consistent.
    void SetWheelSetting(int wheel, int item, int step);
    // Sets garage row r (setting 44 + r) to step n (clamped), with the other caster when
    // symmetric, and keeps the settings consistent.
    void SetRowSetting(int row, int step);
    // Brings the settings that a change of (group, item) touches back within their rules:
    // group 0 to 3 a wheel with its item, kGroupRows a garage row, kGroupAll (in either
    // argument) every setting.
    void ApplyConstraints(int group, int item);

    // Basic value index (0 downforce, 1 balance, 2 ride, 3 gearing) := value; the detailed
    // settings follow it (ApplyBasicSetup), so the setup is no longer custom.
    void SetBasicValue(int index, float value);
    // Rewrites the wings, flares, brake bias, anti-roll bars, springs, dampers, final
    // drive and gears from the four basic values.
    void ApplyBasicSetup();

    // Copies at most 63 characters.
    void SetTireBrandName(const char* name);

    // Readings of the detailed model; a wheel or tread outside its range is ignored.
    void SetWheelTemperature(int wheel, float temperature);
    void SetWheelWear(int wheel, float wear);
    void SetTreadTemperature(int wheel, int which, float temperature);
    void ResetTireData();

    // Reads the gear file into the gear table and gives the gear settings as many steps
    // as it has pairs: the final drive the final drive pairs, the reverse and forward
    // gears the forward pairs. The result of GearTable::ReadFile.
    int LoadGearFile(const char* path);
    // Overall ratio of garage row r's gear (44 reverse, negated; 45 to 51 gears 1 to 7)
    // through the chosen final drive; 0 when a pair is out of range.
    double GetGearRatio(int row) const;
    // Ratio of the chosen final drive pair through the bevel; 0 when out of range.
    double GetFinalDriveRatio() const;

    // Physical value of setting n (base + chosen step x step); 0 for n out of range.
    double GetSettingValue(int n) const;
    // Setting n, 0 ... kSettingCount - 1.
    ModificationRange& GetSetting(int n) { return settings[n]; }
    const ModificationRange& GetSetting(int n) const { return settings[n]; }
    ModificationRange& GetWheelSetting(int wheel, int item) { return settings[WheelSetting(wheel, item)]; }

    KovUtility::SmartString notes;
    GearTable gears;
    uint8_t modified = 0; // differs from the last file saved or loaded
    int32_t unitsFlag = 0; // 1: imperial display units
    char pressureUnit[kUnitLabelSize] = {};
    char lengthUnit[kUnitLabelSize] = {};
    char angleUnit[kUnitLabelSize] = {};
    char springRateUnit[kUnitLabelSize] = {};
    char damperRateUnit[kUnitLabelSize] = {};
    char fuelUnit[kUnitLabelSize] = {};
    char tireBrandName[kTireBrandNameSize] = {};
    ModificationRange settings[kSettingCount];
    uint8_t revLimitAvailable = 1;
    uint8_t applySlowToFastDampers = 0;
    uint8_t springBasedAntiRoll = 0;
    uint8_t allowNoAntiRoll = 0;
    int32_t garageDisplayFlags = 0;
    int32_t rules = 0; // 1: the season race's limits apply
    double fuelUseFactor = 0.0;
    double wedgePushrod = 0.0;
    uint8_t custom = 1; // the detailed settings no longer follow the basic sliders
    uint8_t symmetric = 1; // left and right wheels and casters change together
    char figureLabels[3][kFigureTextSize] = {};
    char figureValues[3][kFigureTextSize] = {};
    float basicValues[kBasicValueCount] = {0.5f, 0.5f, 0.5f, 0.5f};
    float waterTemperature = WheelTireData::kDefaultTemperature;
    float oilTemperature = WheelTireData::kDefaultTemperature;
    WheelTireData tireData[4];

private:
    // The rules of ApplyConstraints, in their order.
    void ApplyGearOrder(int row);
    void ApplyDamperPairs(int group, int item);
    void ApplySeasonRules(int group, int item);
    // Raises setting n step by step until its value reaches at least minimum or its top.
    void RaiseUntil(int n, double minimum);
    // The gearing slider's search for the final drive and the gears.
    void ApplyBasicGearing(double gearing);
};

} // namespace tarn
