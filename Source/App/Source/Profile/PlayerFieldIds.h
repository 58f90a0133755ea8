/*
 * Turns a named profile setting into a typed position in fixed storage. The element type carried
 * by an id is the same type that selects an array through Pool, and the number in the id is the
 * offset from the pointer Pool returns, so one lookup needs both halves. The ids hold no data and
 * no address; they are compile-time constants that work with whichever PlayerFieldStore they are
 * applied to. Three things have to agree for this to work: the slot numbers in pf, the array
 * sizes, and the mode, axis and custom-setting counts from which the wider runs get their width.
 */
#pragma once
// Where every field of the player profile is stored, and the typed ids that reach it.
//
// Fields are kept in one array per field type. An id names its type and its place in that
// array, so reaching a field is one index and the compiler checks its type:
//   gPlayerFile[pf::GDB].Get()                      a text field
//   gPlayerFile[pf::RaceSession].Set(6)             a number, clamped to its range
//   gPlayerFile.Mode(pf::Opponents, 4).Get()        a per-mode field, by mode index 0..10
// The eleven fields of a per-mode block lie next to each other in mode order; groups
// (axis settings, the custom settings) likewise in their own order. The order of the
// file is the catalogue's (PlayerCatalog.cpp), which need not be the storage order.
#include <cstdint>

#include "App/Source/Profile/PlayerFields.h"

namespace tarn {

// A single field.
template <class F>
struct FieldId {
    // F appears in no member, so the number alone does not tell which array is meant:
    // FieldId<PFString>{0} and FieldId<PFData<bool>>{0} hold the same value but are unrelated
    // types that do not convert to each other. Sixteen bits are needed because the largest array
    // has 269 elements, whose last slot, 268, does not fit in eight. Brace initialisation makes a
    // constant too large for uint16_t a compile error.
    uint16_t slot;
};
// A block of kGameModeCount fields, one per game mode, by mode index.
template <class F>
struct BlockId {
    // First slot of the run, which is the slot of mode 0; the field of mode m sits at slot + m. An
    // index outside 0..10 would land in a neighbouring field of the same type, so the index has to
    // be in range before it is added. Being a separate type from FieldId keeps a block from being
    // passed where a single field is expected.
    uint16_t slot;
};
// A run of fields reached by an index of their own.
template <class F>
struct GroupId {
    // First slot of the run. The length is not part of the id: it comes from the axis constants
    // for AxisSettings and from kCustomSettingCount for CustomSetting, so code that walks a group
    // has to use the matching constant.
    uint16_t slot;
};

// Game modes: the index of a per-mode field, and the value of "Settings Type".
constexpr int kGameModeCount = 11;
// These values are offsets into the blocks, so they must stay contiguous from 0 and end at
// kGameModeCount - 1. Reordering them would silently give one mode the settings of another. The
// enum is unscoped with a fixed int32_t base, so an enumerator can be used as an index without a
// cast.
enum GameModeIndex : int32_t {
    // Being 0, this entry is the first element of a block, so the slot written in a BlockId is
    // itself the slot of the working copy. The copies of the named modes follow it at +1 to +10.
    kModeCurrent = 0, // the working copy of the current mode
    kModePractice = 1,
    kModeQuickRace = 2,
    kModeRaceWeekend = 3,
    kModeChampionship = 4,
    kModeMultiplayer = 5,
    kModeReplay = 6,
    kModeTimeTrial = 7,
    kModeDriverDuel = 8,
    kModeDrivingSchool = 9,
    kModeArcade = 10,
};

// Controllers and axes of the axis settings group ("Axis [cc, aa] ...").
constexpr int kAxisControllers = 3;
// Three controllers of eight axes give 24 axes, and three settings for an axis make 72 floats.
// AxisSettings therefore covers slots 161 to 232, and the next float id starts at 233. Raising any
// of these three factors means moving the ids behind the group and enlarging kFloatsCount.
constexpr int kAxesPerController = 8;
// Tells the three values of one axis apart. The numbers take part in the position inside the
// group, so they must remain 0 to kAxisSettingCount - 1.
enum AxisSetting : int32_t { kAxisDeadZone = 0, kAxisSensitivity = 1, kAxisCenter = 2 };
constexpr int kAxisSettingCount = 3;
// Width of the CustomSetting group, which starts at slot 246 of the int32_t array: 246 + 23 = 269,
// exactly kLongsCount. The group closes that array, so a larger count here has to be matched by a
// larger kLongsCount.
constexpr int kCustomSettingCount = 23;
// The chat texts have ten separate ids rather than a group, but their slots run without a gap from
// 8 to 17, and the control indexes of the quick chat bindings run likewise from 57 to 66. Code
// that loops over the texts or keys by number depends on both runs staying contiguous.
constexpr int kQuickChatCount = 10;
// Bindings are numbered by the control index of the input system; not every index has a
// field in the file.
constexpr int kControlCount = 79;

// The counts from here to kWeatherCondsCount are array sizes, and the slots of an array must stay
// below its count. The ids in pf fill their arrays without gaps, so a count is one more than the
// last slot in use. A new single field can take the slot equal to the present count, after which
// the count goes up by one; a new block takes eleven slots. Here 39 single texts and one block of
// eleven make 50.
constexpr int kStringsCount = 50;
// Equal to kControlCount, so a control index can serve directly as the element number. The array
// also has elements for index 11 and for 72 to 78, which keeps the numbering free of any
// translation table.
constexpr int kControllersCount = 79;
// Twelve per-mode blocks account for 132 of these and single fields for the other 91.
constexpr int kBoolsCount = 223;
// The largest array: twelve per-mode blocks take 132 elements, the custom settings 23 and single
// fields 114.
constexpr int kLongsCount = 269;
constexpr int kUlongsCount = 4;
constexpr int kUshortsCount = 1;
// Two per-mode blocks take 22 elements, the axis settings 72 and single fields 156.
constexpr int kFloatsCount = 250;
constexpr int kDetailLevelsCount = 4;
// One block and nothing else, hence eleven. The arrays for flag rules, failure rates, race length
// types and weather are sized the same way, so these counts follow kGameModeCount even though they
// are written as plain numbers.
constexpr int kDifficultyModesCount = 11;
// Four blocks of eleven, one for each of the four driving aids kept per mode.
constexpr int kDrivingAidValuesCount = 44;
constexpr int kFlagRuleSettingsCount = 11;
constexpr int kMechFailureRatesCount = 11;
constexpr int kMultiConnectionTypesCount = 1;
constexpr int kMultiEnumTypesCount = 1;
constexpr int kRCadeSettingsCount = 1;
constexpr int kRaceLengthTypesCount = 11;
constexpr int kSettingsModesCount = 1;
constexpr int kStartingCameraViewsCount = 1;
constexpr int kTvOverlayHUDsCount = 2;
constexpr int kUnitSystemsCount = 1;
constexpr int kWeatherCondsCount = 11;

// Owns the values. The arrays are members of fixed size, so a pointer from Pool stays valid for as
// long as the store itself lives, and fields of one type are adjacent in memory. The type of an
// element is what identifies its array, which is why no two arrays may share an element type: a
// second array of PFData<float>, for example, could not be told from floats.
struct PlayerFieldStore {
    PFString strings[kStringsCount];
    // Indexed by control index, unlike the other arrays, for which pf declares slot ids. No
    // FieldId<PFController> exists in pf; ControlIndex takes that role.
    PFController controllers[kControllersCount];
    PFData<bool> bools[kBoolsCount];
    PFData<int32_t> longs[kLongsCount];
    PFData<uint32_t> ulongs[kUlongsCount];
    PFData<uint16_t> ushorts[kUshortsCount];
    PFData<float> floats[kFloatsCount];
    // From here on the element types are enumerations of the profile rather than plain numbers.
    // Giving each its own array costs little, several hold a single element, and it lets the
    // compiler reject a value of the wrong enumeration.
    PFData<DetailLevel> detailLevels[kDetailLevelsCount];
    PFData<DifficultyMode> difficultyModes[kDifficultyModesCount];
    PFData<DrivingAidValue> drivingAidValues[kDrivingAidValuesCount];
    PFData<FlagRuleSetting> flagRuleSettings[kFlagRuleSettingsCount];
    PFData<MechFailureRate> mechFailureRates[kMechFailureRatesCount];
    PFData<MultiConnectionType> multiConnectionTypes[kMultiConnectionTypesCount];
    PFData<MultiEnumType> multiEnumTypes[kMultiEnumTypesCount];
    PFData<RCadeSetting> rCadeSettings[kRCadeSettingsCount];
    PFData<RaceLengthType> raceLengthTypes[kRaceLengthTypesCount];
    PFData<SettingsMode> settingsModes[kSettingsModesCount];
    PFData<StartingCameraView> startingCameraViews[kStartingCameraViewsCount];
    PFData<TvOverlayHUD> tvOverlayHUDs[kTvOverlayHUDsCount];
    PFData<UnitSystem> unitSystems[kUnitSystemsCount];
    PFData<WeatherCond> weatherConds[kWeatherCondsCount];

    // Returns the first element of the array whose elements are F. The general template is
    // declared without a body on purpose of dispatch: the specialisations below supply the answer
    // for the supported types, and a type without one fails to link instead of reaching a wrong
    // array. The pointer carries no length, so the caller has to keep the slot below the matching
    // count.
    template <class F>
    F* Pool();
    // Read-only access for a const store. It reuses the specialisations, so a new field type needs
    // one specialisation and not two.
    template <class F>
    const F* Pool() const
    {
        // The cast is what selects the non-const overload; without it the call would resolve to
        // this same const function and recurse without end. Dropping const does no harm here
        // because the specialisations just return an address and write nothing, and the result
        // becomes const again on return.
        return const_cast<PlayerFieldStore*>(this)->Pool<F>();
    }
};

// Full specialisations of a member template have to stand outside the class at namespace scope in
// standard C++, and before the first use that would instantiate them. They are ordinary functions
// as far as linking goes, so inline is required: without it, two source files including this
// header would both define the function and the link would fail.
template <>
inline PFString* PlayerFieldStore::Pool<PFString>()
{
    return strings;
}
// Hands out the array that is addressed by control index, so the offset added to this pointer is a
// ControlIndex value such as kCtlBrake, giving element 1.
template <>
inline PFController* PlayerFieldStore::Pool<PFController>()
{
    return controllers;
}
// The bool array is real storage of PFData<bool> objects, not packed bits, so pointer arithmetic
// on the result works as for the other types.
template <>
inline PFData<bool>* PlayerFieldStore::Pool<PFData<bool>>()
{
    return bools;
}
template <>
inline PFData<int32_t>* PlayerFieldStore::Pool<PFData<int32_t>>()
{
    return longs;
}
// Signed and unsigned 32-bit fields are different types and so live in different arrays. Changing
// a field from int32_t to uint32_t therefore means giving it a new slot in the other array, and
// closing or reusing the slot it leaves behind.
template <>
inline PFData<uint32_t>* PlayerFieldStore::Pool<PFData<uint32_t>>()
{
    return ulongs;
}
template <>
inline PFData<uint16_t>* PlayerFieldStore::Pool<PFData<uint16_t>>()
{
    return ushorts;
}
template <>
inline PFData<float>* PlayerFieldStore::Pool<PFData<float>>()
{
    return floats;
}
// This and the later specialisations for enumerations compile because the enumerations are
// distinct types. If one were turned into an alias of int32_t, its specialisation would collide
// with the one that returns longs.
template <>
inline PFData<DetailLevel>* PlayerFieldStore::Pool<PFData<DetailLevel>>()
{
    return detailLevels;
}
template <>
inline PFData<DifficultyMode>* PlayerFieldStore::Pool<PFData<DifficultyMode>>()
{
    return difficultyModes;
}
template <>
inline PFData<DrivingAidValue>* PlayerFieldStore::Pool<PFData<DrivingAidValue>>()
{
    return drivingAidValues;
}
template <>
inline PFData<FlagRuleSetting>* PlayerFieldStore::Pool<PFData<FlagRuleSetting>>()
{
    return flagRuleSettings;
}
template <>
inline PFData<MechFailureRate>* PlayerFieldStore::Pool<PFData<MechFailureRate>>()
{
    return mechFailureRates;
}
template <>
inline PFData<MultiConnectionType>* PlayerFieldStore::Pool<PFData<MultiConnectionType>>()
{
    return multiConnectionTypes;
}
template <>
inline PFData<MultiEnumType>* PlayerFieldStore::Pool<PFData<MultiEnumType>>()
{
    return multiEnumTypes;
}
template <>
inline PFData<RCadeSetting>* PlayerFieldStore::Pool<PFData<RCadeSetting>>()
{
    return rCadeSettings;
}
template <>
inline PFData<RaceLengthType>* PlayerFieldStore::Pool<PFData<RaceLengthType>>()
{
    return raceLengthTypes;
}
template <>
inline PFData<SettingsMode>* PlayerFieldStore::Pool<PFData<SettingsMode>>()
{
    return settingsModes;
}
template <>
inline PFData<StartingCameraView>* PlayerFieldStore::Pool<PFData<StartingCameraView>>()
{
    return startingCameraViews;
}
template <>
inline PFData<TvOverlayHUD>* PlayerFieldStore::Pool<PFData<TvOverlayHUD>>()
{
    return tvOverlayHUDs;
}
template <>
inline PFData<UnitSystem>* PlayerFieldStore::Pool<PFData<UnitSystem>>()
{
    return unitSystems;
}
// A further field type needs the same set of additions as this one: a count, an array in the store
// and a specialisation returning that array. Leaving out the last still compiles at the point of
// use but fails at link time.
template <>
inline PFData<WeatherCond>* PlayerFieldStore::Pool<PFData<WeatherCond>>()
{
    return weatherConds;
}

namespace pf {

// Slots are counted separately for each element type, and within a type they rise in the order of
// declaration. The ids are inline constexpr, so they can be used in constant expressions and are
// one entity across the source files that include them. Inserting a field in the middle would mean
// renumbering the later ids of that type; the next free slot at the end avoids this.
inline constexpr FieldId<PFString> TrackFile{0};
inline constexpr FieldId<PFString> TrackDescription{1};
inline constexpr FieldId<PFString> AIDatabaseFile{2};
inline constexpr FieldId<PFString> ProfileVehicleFile{3};
inline constexpr FieldId<PFString> VehicleFile{4};
inline constexpr FieldId<PFString> ReservedVehicleFile{5};
inline constexpr FieldId<PFString> DriverName{6};
inline constexpr FieldId<PFString> Nationality{7};
// Slot 0 again, as for TrackFile, without a clash: this one counts in bools, that one in strings.
inline constexpr FieldId<PFData<bool>> StartingDriver{0};
inline constexpr FieldId<PFData<bool>> AIControlsDriver2{1};
// First of the ten chat texts; text n is at slot 7 + n, so the tenth is at 17.
inline constexpr FieldId<PFString> QuickChat1{8};
inline constexpr FieldId<PFString> QuickChat2{9};
inline constexpr FieldId<PFString> QuickChat3{10};
inline constexpr FieldId<PFString> QuickChat4{11};
inline constexpr FieldId<PFString> QuickChat5{12};
inline constexpr FieldId<PFString> QuickChat6{13};
inline constexpr FieldId<PFString> QuickChat7{14};
inline constexpr FieldId<PFString> QuickChat8{15};
inline constexpr FieldId<PFString> QuickChat9{16};
inline constexpr FieldId<PFString> QuickChat10{17};
inline constexpr FieldId<PFData<int32_t>> SteeringHelp{0};
inline constexpr FieldId<PFData<int32_t>> SteeringHelpFunctionality{1};
// The four driving aid blocks start 11 apart and fill their array exactly. The stability control
// setting of a quick race, for instance, is at 11 + kModeQuickRace = 13, and the last element used
// is 33 + 10 = 43.
inline constexpr BlockId<PFData<DrivingAidValue>> ThrottleControl{0};
inline constexpr BlockId<PFData<DrivingAidValue>> StabilityControl{11};
inline constexpr BlockId<PFData<DrivingAidValue>> AntilockBrakes{22};
inline constexpr BlockId<PFData<DrivingAidValue>> DriftControl{33};
inline constexpr FieldId<PFData<int32_t>> BrakeHelp{2};
inline constexpr FieldId<PFData<int32_t>> SpinRecovery{3};
inline constexpr FieldId<PFData<int32_t>> Invulnerability{4};
inline constexpr FieldId<PFData<int32_t>> Autopit{5};
inline constexpr FieldId<PFData<int32_t>> OppositeLock{6};
inline constexpr FieldId<PFData<int32_t>> NoAIControl{7};
inline constexpr FieldId<PFData<bool>> PitcrewPush{2};
inline constexpr FieldId<PFData<bool>> CornerMarkers{3};
inline constexpr FieldId<PFData<bool>> PitDirectionIndicator{4};
inline constexpr FieldId<PFData<int32_t>> AutoClutch{8};
inline constexpr FieldId<PFData<int32_t>> ShiftMode{9};
inline constexpr FieldId<PFData<float>> ManualShiftOverrideTime{0};
inline constexpr FieldId<PFData<float>> AutoShiftOverrideTime{1};
inline constexpr FieldId<PFData<int32_t>> AutoReverse{10};
inline constexpr FieldId<PFData<float>> SteerRatioSpeed{2};
inline constexpr FieldId<PFData<int32_t>> HalfRate{11};
inline constexpr FieldId<PFData<int32_t>> DataAcquisitionRate{12};
inline constexpr FieldId<PFData<int32_t>> DataAcquisitionInRace{13};
inline constexpr FieldId<PFString> DataAcquisitionEXE{18};
inline constexpr FieldId<PFString> DataAcquisitionFile{19};
inline constexpr FieldId<PFString> MoTeCLogFolder{20};
inline constexpr FieldId<PFData<int32_t>> MoTeCMinimumTime{14};
inline constexpr FieldId<PFData<bool>> MoTeCMultipleLogs{5};
// Sole user of its array, so here the mode index and the slot are the same number.
inline constexpr BlockId<PFData<MechFailureRate>> FailureRate{0};
// Seven session switches follow one another as blocks, from slot 6 to slot 82. RunQualify for
// kModeChampionship is at 39 + 4 = 43. The next single field, AIFollowGrid, can start no lower
// than 83.
inline constexpr BlockId<PFData<bool>> RunPractice1{6};
inline constexpr BlockId<PFData<bool>> RunPractice2{17};
inline constexpr BlockId<PFData<bool>> RunSecondRace{28};
inline constexpr BlockId<PFData<bool>> RunQualify{39};
inline constexpr BlockId<PFData<bool>> RunQualify2{50};
inline constexpr BlockId<PFData<bool>> RunWarmup{61};
inline constexpr BlockId<PFData<bool>> RunRace{72};
// Covers slots 15 to 25 of the int32_t array, which is why RaceStartHour continues at 26 and not
// at 16. A jump of eleven between neighbouring slots of one type marks a block throughout this
// list.
inline constexpr BlockId<PFData<int32_t>> StartMode{15};
inline constexpr FieldId<PFData<bool>> AIFollowGrid{83};
inline constexpr FieldId<PFData<bool>> UseSystemTime{84};
inline constexpr FieldId<PFData<int32_t>> RaceStartHour{26};
inline constexpr FieldId<PFData<int32_t>> RaceTimer{27};
inline constexpr FieldId<PFData<int32_t>> ReconPitOpen{28};
inline constexpr FieldId<PFData<int32_t>> ReconPitClosed{29};
inline constexpr FieldId<PFData<bool>> ReconTimer{85};
inline constexpr FieldId<PFString> CUSTOM_TRACKS{21};
inline constexpr FieldId<PFString> LastSeasonFile{22};
// Two blocks back to back: this one ends at 40, GridWalkthrough runs from 41 to 51, and
// MaximumEffects follows at 52.
inline constexpr BlockId<PFData<int32_t>> Reconnaissance{30};
inline constexpr BlockId<PFData<int32_t>> GridWalkthrough{41};
// A per-mode block, distinct from the single field FullCourseYellow at slot 211 of the same array.
// The names differ by one letter but the id types differ too, so mixing them up is caught where a
// BlockId or a FieldId is required.
inline constexpr BlockId<PFData<bool>> FullCourseYellows{86};
// Per-mode floats in slots 3 to 13; RainAmount takes 14.
inline constexpr BlockId<PFData<float>> SafetyCarThreshold{3};
inline constexpr BlockId<PFData<FlagRuleSetting>> FlagRules{0};
// The weather choice is kept per mode, while RainAmount and TimeScaleFactor are single fields
// shared by the modes. TimeScaledWeather is per mode again, in slots 97 to 107 of bools.
inline constexpr BlockId<PFData<WeatherCond>> Weather{0};
inline constexpr FieldId<PFData<float>> RainAmount{14};
inline constexpr BlockId<PFData<bool>> TimeScaledWeather{97};
inline constexpr FieldId<PFData<float>> TimeScaleFactor{15};
inline constexpr FieldId<PFData<int32_t>> MaximumEffects{52};
inline constexpr FieldId<PFData<int32_t>> Music{53};
inline constexpr FieldId<PFData<bool>> MenuMouseSounds{108};
inline constexpr FieldId<PFData<bool>> RealtimeInMonitor{109};
inline constexpr FieldId<PFData<bool>> MusicOnTrackArcade{110};
inline constexpr FieldId<PFData<bool>> MusicOnTrackSim{111};
inline constexpr FieldId<PFData<float>> SoundFXVolume{16};
inline constexpr FieldId<PFData<float>> EngineVolume{17};
inline constexpr FieldId<PFData<float>> RadioCommsVolume{18};
inline constexpr FieldId<PFData<float>> OtherVolumeRatio{19};
inline constexpr FieldId<PFData<float>> TractionControl{20};
inline constexpr FieldId<PFData<float>> PlayerVolumeRatio{21};
inline constexpr FieldId<PFData<float>> MasterVolume{22};
inline constexpr FieldId<PFData<float>> MusicVolume{23};
inline constexpr FieldId<PFData<float>> PitVolume{24};
inline constexpr FieldId<PFData<float>> CrowdRange{25};
inline constexpr FieldId<PFData<float>> CrowdShape{26};
inline constexpr FieldId<PFData<float>> CrowdAmbient{27};
inline constexpr FieldId<PFData<float>> AirhornRange{28};
inline constexpr FieldId<PFData<float>> AirhornShape{29};
inline constexpr FieldId<PFData<float>> AirhornAmbient{30};
inline constexpr FieldId<PFData<float>> PublicAddressRange{31};
inline constexpr FieldId<PFData<float>> PublicAddressShape{32};
inline constexpr FieldId<PFData<float>> PublicAddressAmbient{33};
inline constexpr FieldId<PFData<float>> PithornRange{34};
inline constexpr FieldId<PFData<float>> PithornShape{35};
inline constexpr FieldId<PFData<float>> PithornAmbient{36};
inline constexpr FieldId<PFData<float>> HelicopterRange{37};
inline constexpr FieldId<PFData<float>> HelicopterShape{38};
inline constexpr FieldId<PFData<float>> HelicopterAmbient{39};
inline constexpr FieldId<PFData<float>> VehicleScrubbingVolMult{40};
inline constexpr FieldId<PFData<float>> VehicleScrubbingFreqGrip{41};
inline constexpr FieldId<PFData<float>> VehicleScrubbingFreqSpeed{42};
inline constexpr FieldId<PFData<float>> VehicleSkiddingVolMult{43};
inline constexpr FieldId<PFData<float>> VehicleSkiddingFreqGrip{44};
inline constexpr FieldId<PFData<float>> VehicleSkiddingFreqSpeed{45};
inline constexpr FieldId<PFData<float>> VehicleRoadnoiseVolSpeed{46};
inline constexpr FieldId<PFData<float>> VehicleRoadnoiseVolMult{47};
inline constexpr FieldId<PFData<float>> VehicleRoadnoiseFreqMin{48};
inline constexpr FieldId<PFData<float>> VehicleRoadnoiseFreqMult{49};
inline constexpr FieldId<PFData<bool>> PerfomanceManager{112};
inline constexpr FieldId<PFData<bool>> AutoChangeGraphic{113};
inline constexpr FieldId<PFData<int32_t>> TargetFrameRate{54};
inline constexpr FieldId<PFData<int32_t>> BroadcastOverlay{55};
inline constexpr FieldId<PFData<int32_t>> TextureDetail{56};
inline constexpr FieldId<PFData<int32_t>> Rearview{57};
inline constexpr FieldId<PFData<float>> RearviewWidth{50};
inline constexpr FieldId<PFData<float>> RearviewHeight{51};
inline constexpr FieldId<PFData<float>> SeatAdjustmentAft{52};
inline constexpr FieldId<PFData<float>> SeatAdjustmentUp{53};
inline constexpr FieldId<PFData<bool>> AllowMouseSeatAdjustment{114};
inline constexpr FieldId<PFData<int32_t>> MovingRearview{58};
inline constexpr FieldId<PFData<float>> RearviewFrontClip{54};
inline constexpr FieldId<PFData<float>> RearviewBackClip{55};
inline constexpr FieldId<PFData<int32_t>> RearviewParticles{59};
inline constexpr FieldId<PFData<int32_t>> SelfInTVRearview{60};
inline constexpr FieldId<PFData<int32_t>> SelfInCockpitRearview{61};
inline constexpr FieldId<PFData<bool>> VehicleSparks{115};
inline constexpr FieldId<PFData<float>> BackfireAnimSpeed{56};
inline constexpr FieldId<PFData<float>> WarningLightAnimSpeed{57};
// This and ReplayHUD share an element type, so they sit in one array of two and the compiler
// cannot tell them apart; the slot is the sole difference.
inline constexpr FieldId<PFData<TvOverlayHUD>> HUD{0};
inline constexpr FieldId<PFData<TvOverlayHUD>> ReplayHUD{1};
inline constexpr FieldId<PFData<int32_t>> Automap{62};
inline constexpr FieldId<PFData<bool>> AllowMouseFOVAdjustment{116};
inline constexpr FieldId<PFData<float>> FOVMultiplier{58};
inline constexpr FieldId<PFData<bool>> LetterboxMode{117};
inline constexpr FieldId<PFData<bool>> LensFlareInCockpitView{118};
inline constexpr FieldId<PFData<int32_t>> PlayerDetail{63};
inline constexpr FieldId<PFData<int32_t>> OpponentDetail{64};
inline constexpr FieldId<PFData<float>> GarageDetail{59};
inline constexpr FieldId<PFData<int32_t>> Shadows{65};
inline constexpr FieldId<PFData<int32_t>> HeadlightEffects{66};
inline constexpr FieldId<PFData<int32_t>> PitcrewDetail{67};
inline constexpr FieldId<PFData<int32_t>> SpecialFX{68};
inline constexpr FieldId<PFData<float>> LightningProbability{60};
inline constexpr FieldId<PFData<float>> ThunderProbability{61};
inline constexpr FieldId<PFData<int32_t>> ReflectionEffects{69};
inline constexpr FieldId<PFData<float>> VehicleFlowRadius{62};
inline constexpr FieldId<PFData<float>> VehicleFlowOffset{63};
inline constexpr FieldId<PFData<float>> SprayFlowOffset{64};
inline constexpr FieldId<PFData<bool>> EngineEmitterFlow{119};
inline constexpr FieldId<PFData<bool>> TireEmitterFlow{120};
inline constexpr FieldId<PFData<bool>> SmokeFlow{121};
inline constexpr FieldId<PFData<int32_t>> RaindropFlow{70};
inline constexpr FieldId<PFData<int32_t>> RainsprayFlow{71};
inline constexpr FieldId<PFData<int32_t>> SparkFlow{72};
inline constexpr FieldId<PFData<float>> GlanceRate{65};
inline constexpr FieldId<PFData<float>> LookUpDownAngle{66};
inline constexpr FieldId<PFData<float>> LeanaheadAngle{67};
inline constexpr FieldId<PFData<float>> LookRollAngle{68};
inline constexpr FieldId<PFData<float>> GlanceAngle{69};
inline constexpr FieldId<PFData<float>> LookaheadAngle{70};
inline constexpr FieldId<PFData<float>> HeadPhysics{71};
inline constexpr FieldId<PFData<float>> HeadRotation{72};
inline constexpr FieldId<PFData<float>> WorldMovement{73};
inline constexpr FieldId<PFData<float>> OverlayHeight{74};
inline constexpr FieldId<PFData<float>> SmokeAIThreshold{75};
inline constexpr FieldId<PFData<float>> SmokePlayerThresholdFW{76};
inline constexpr FieldId<PFData<float>> SmokePlayerThresholdRW{77};
inline constexpr FieldId<PFData<float>> ShadowMapSize{78};
inline constexpr FieldId<PFData<float>> ShadowAmbientScale{79};
inline constexpr FieldId<PFData<int32_t>> OverlayZBias{73};
inline constexpr FieldId<PFData<float>> AIDiskGlowMultiplier{80};
inline constexpr FieldId<PFData<int32_t>> TrackDetail{74};
inline constexpr FieldId<PFData<int32_t>> TrackDrawDistance{75};
inline constexpr FieldId<PFData<int32_t>> MirrorDrawDistance{76};
inline constexpr FieldId<PFData<float>> ReflectAlphaScale{81};
inline constexpr FieldId<PFData<int32_t>> Groove{77};
inline constexpr FieldId<PFData<int32_t>> EnvironmentMap{78};
inline constexpr FieldId<PFData<int32_t>> MIPMapping{79};
inline constexpr FieldId<PFData<int32_t>> CompressedTextures{80};
inline constexpr FieldId<PFData<int32_t>> Specular{81};
inline constexpr FieldId<PFData<int32_t>> MaxVisibleVehicles{82};
inline constexpr FieldId<PFData<int32_t>> ShadowsInTVCockpit{83};
inline constexpr FieldId<PFData<bool>> SteeringWheelVisibleInCockpit{122};
inline constexpr FieldId<PFData<bool>> ArmsVisibleInCockpit{123};
inline constexpr FieldId<PFData<bool>> DriverAnimations{124};
inline constexpr FieldId<PFData<bool>> TrackAnimations{125};
inline constexpr FieldId<PFData<bool>> DisableAllCharacterAnims{126};
inline constexpr FieldId<PFData<bool>> WindscreenDirtBuildup{127};
inline constexpr FieldId<PFData<bool>> SwayingTrees{128};
inline constexpr FieldId<PFData<bool>> ShowMoTeCInCockpit{129};
inline constexpr FieldId<PFData<int32_t>> InCarDash{84};
// These four details are of type DetailLevel, whereas fields such as TextureDetail and TrackDetail
// are int32_t. The two kinds live in different arrays and their ids are not interchangeable,
// despite the similar names.
inline constexpr FieldId<PFData<DetailLevel>> DustDetail{0};
inline constexpr FieldId<PFData<DetailLevel>> SmokeDetail{1};
inline constexpr FieldId<PFData<DetailLevel>> SkidDetail{2};
inline constexpr FieldId<PFData<DetailLevel>> ParticleDetail{3};
inline constexpr FieldId<PFData<StartingCameraView>> StartingView{0};
inline constexpr FieldId<PFString> PlayerLivery{23};
inline constexpr FieldId<PFData<float>> MipmapLODSpeed{82};
inline constexpr FieldId<PFData<float>> MipmapLODBias{83};
inline constexpr FieldId<PFData<float>> LODMultiplierMultiplier{84};
inline constexpr FieldId<PFData<bool>> AllowHUDInCockpit{130};
inline constexpr FieldId<PFData<bool>> AllowSwingmanInPitlane{131};
inline constexpr FieldId<PFData<bool>> AlwaysRebuildHAT{132};
inline constexpr FieldId<PFData<int32_t>> UIBackgroundAnimation{85};
inline constexpr FieldId<PFData<bool>> ReducedTrackTextures{133};
inline constexpr FieldId<PFData<float>> GhostMinAlphaDistance{85};
inline constexpr FieldId<PFData<float>> GhostMaxAlphaDistance{86};
inline constexpr FieldId<PFData<float>> GhostMinAlphaValue{87};
inline constexpr FieldId<PFData<float>> GhostMaxAlphaValue{88};
inline constexpr FieldId<PFData<bool>> RealSeatPositions{134};
// Occupies slots 86 to 96, so PostProcessEffect resumes at 97.
inline constexpr BlockId<PFData<int32_t>> ShowTrackMap{86};
inline constexpr FieldId<PFData<int32_t>> PostProcessEffect{97};
inline constexpr FieldId<PFData<bool>> TripleHeadDetected{135};
inline constexpr FieldId<PFData<int32_t>> BasicRules{98};
inline constexpr FieldId<PFData<int32_t>> BasicControls{99};
inline constexpr FieldId<PFData<int32_t>> BasicDisplay{100};
inline constexpr FieldId<PFData<int32_t>> BasicAudio{101};
inline constexpr FieldId<PFData<int32_t>> TimesComparison{102};
// Slots 103 to 113. The value for kModeArcade is the last of them, 103 + 10, and RecordReplays
// comes next at 114.
inline constexpr BlockId<PFData<int32_t>> DamageMultiplier{103};
inline constexpr FieldId<PFData<bool>> VertexDamage{136};
inline constexpr FieldId<PFData<bool>> LowDamageFile{137};
inline constexpr FieldId<PFData<int32_t>> RecordReplays{114};
inline constexpr FieldId<PFData<int32_t>> RecordHotlaps{115};
inline constexpr FieldId<PFData<int32_t>> InstantReplayLength{116};
inline constexpr FieldId<PFData<int32_t>> ReplayQuality{117};
inline constexpr FieldId<PFData<bool>> SuperPlayerReplay{138};
inline constexpr FieldId<PFData<bool>> ReplaysDated{139};
inline constexpr FieldId<PFData<bool>> ShowOpponentsGhostsInHillclimb{140};
inline constexpr FieldId<PFData<int32_t>> PrivateTestDay{118};
inline constexpr FieldId<PFData<int32_t>> RaceSession{119};
inline constexpr FieldId<PFData<int32_t>> QuickRaceStartingPos{120};
inline constexpr FieldId<PFData<int32_t>> DamageDynamics{121};
inline constexpr FieldId<PFData<int32_t>> Difficulty{122};
inline constexpr FieldId<PFData<int32_t>> AIDriverStrength{123};
inline constexpr FieldId<PFData<int32_t>> AIPowerCalibration{124};
inline constexpr FieldId<PFData<float>> AIAdditionalFuelMult{89};
inline constexpr FieldId<PFData<float>> AIBrakePowerUsage{90};
inline constexpr FieldId<PFData<float>> AIBrakeGripUsage{91};
inline constexpr FieldId<PFData<float>> AICornerGripUsage{92};
inline constexpr FieldId<PFData<float>> AIMaxLoad{93};
inline constexpr FieldId<PFData<float>> AIMinRadius{94};
inline constexpr FieldId<PFData<int32_t>> AIToAICollisionRate{125};
inline constexpr FieldId<PFData<int32_t>> PlayerCarEqual{126};
inline constexpr FieldId<PFData<int32_t>> MessageCenterDetail{127};
inline constexpr FieldId<PFData<int32_t>> CommentaryDetail{128};
inline constexpr FieldId<PFData<int32_t>> PlayMovies{129};
inline constexpr FieldId<PFData<int32_t>> LockedPitCam{130};
inline constexpr FieldId<PFData<bool>> PitlaneControlSystem{141};
inline constexpr FieldId<PFData<int32_t>> RaceStintOffset{131};
inline constexpr FieldId<PFData<int32_t>> Support{132};
inline constexpr FieldId<PFData<int32_t>> AutocalibrateAIMode{133};
inline constexpr FieldId<PFData<bool>> VehicleSpecificAISetups{142};
inline constexpr FieldId<PFData<bool>> DefaultPlayerSetup{143};
inline constexpr FieldId<PFData<float>> AIRealism{95};
inline constexpr FieldId<PFData<bool>> DisplayDriverStats{144};
inline constexpr FieldId<PFData<bool>> DisplayTrackStats{145};
inline constexpr FieldId<PFData<bool>> DisplayPitBoard{146};
inline constexpr FieldId<PFData<bool>> ArcadeMode{147};
inline constexpr FieldId<PFData<bool>> EnduranceEvent{148};
inline constexpr FieldId<PFData<bool>> VirtualMirrors{149};
inline constexpr FieldId<PFData<float>> VirtualMirrorsScale{96};
inline constexpr FieldId<PFData<float>> VirtualMirrorsVpos{97};
// One value for the whole profile, while DifficultyType on the next line has a value for each
// mode; a caller needs a mode index for the second but not for the first.
inline constexpr FieldId<PFData<SettingsMode>> SettingsType{0};
inline constexpr BlockId<PFData<DifficultyMode>> DifficultyType{0};
inline constexpr FieldId<PFString> GDB{24};
inline constexpr FieldId<PFString> FILTER{25};
inline constexpr FieldId<PFData<bool>> USEFILTER{150};
inline constexpr FieldId<PFData<bool>> CustomChampionship{151};
inline constexpr FieldId<PFString> ChampGDB{26};
inline constexpr FieldId<PFString> NonChampGDB{27};
inline constexpr FieldId<PFString> GDB24H{28};
// Slots 152 to 162 of bools, placed between CustomChampionship at 151 and SpeedUnits at 163.
inline constexpr BlockId<PFData<bool>> WeightPenalty{152};
// The uint32_t array holds just four fields; the fourth, RUNS_VORANTE, is declared much further
// down and takes slot 3.
inline constexpr FieldId<PFData<uint32_t>> ClassFilterIndex{0};
inline constexpr FieldId<PFData<uint32_t>> NonChampIndex{1};
inline constexpr FieldId<PFData<uint32_t>> Index24H{2};
inline constexpr FieldId<PFString> DrivingSchoolLesson{29};
inline constexpr FieldId<PFData<UnitSystem>> MeasurementUnits{0};
inline constexpr FieldId<PFData<bool>> SpeedUnits{163};
inline constexpr FieldId<PFData<bool>> HorizontalTireTemps{164};
inline constexpr FieldId<PFData<bool>> DamperUnits{165};
inline constexpr FieldId<PFData<bool>> PresetTyres{166};
inline constexpr FieldId<PFData<bool>> RaceDistanceInLaps{167};
inline constexpr FieldId<PFData<bool>> TooltipEnabled{168};
inline constexpr FieldId<PFData<int32_t>> CHAMPTrackDistance{134};
inline constexpr FieldId<PFData<int32_t>> CHAMPUseDistance{135};
// Slots 169 to 179, directly followed by SuperPole in 180 to 190; single bool fields continue with
// CrashRecovery at 191.
inline constexpr BlockId<PFData<bool>> ForcePitStop{169};
inline constexpr BlockId<PFData<bool>> SuperPole{180};
// Start of three int32_t blocks in a row, filling 136 to 168. For kModeRaceWeekend the qualifying
// laps are at 139, the race laps at 150 and the race time at 161.
inline constexpr BlockId<PFData<int32_t>> QualifyLaps{136};
inline constexpr BlockId<PFData<int32_t>> RaceLaps{147};
inline constexpr BlockId<PFData<int32_t>> RaceTime{158};
// The race length settings of one mode are spread over several arrays: this float is at 98 + m,
// its RaceLengthType at m, and RaceLaps and RaceTime are in the int32_t array. The mode index is
// what ties them together, so code copying a mode's settings has to visit the blocks one by one
// rather than copy one stretch of memory.
inline constexpr BlockId<PFData<float>> RaceLength{98};
inline constexpr BlockId<PFData<RaceLengthType>> RaceLengthType{0};
inline constexpr FieldId<PFData<float>> ENDURRaceLength{109};
inline constexpr FieldId<PFData<RCadeSetting>> KestroSetting{0};
inline constexpr BlockId<PFData<int32_t>> SpeedCompensation{169};
// For mode 4 this gives slot 184. The block ends at 190, leaving 191 for VehiclesPerPit.
inline constexpr BlockId<PFData<int32_t>> Opponents{180};
inline constexpr FieldId<PFData<float>> VehicleRemoval{110};
inline constexpr FieldId<PFData<float>> DebrisRemoval{111};
inline constexpr FieldId<PFData<float>> PartsDuration{112};
inline constexpr FieldId<PFData<float>> PostsDuration{113};
inline constexpr FieldId<PFData<bool>> CrashRecovery{191};
inline constexpr FieldId<PFData<bool>> Fines{192};
inline constexpr FieldId<PFData<bool>> ShowSpecialClasses{193};
inline constexpr FieldId<PFData<bool>> ShowSingleMakeClasses{194};
inline constexpr FieldId<PFData<bool>> ExtraStats{195};
inline constexpr FieldId<PFData<bool>> WriteSharedMemory{196};
inline constexpr FieldId<PFData<int32_t>> VehiclesPerPit{191};
inline constexpr FieldId<PFData<bool>> HighProcessPriority{197};
// Together with TireWearMultiplier this fills slots 192 to 213, and InactiveSleepTime follows at
// 214.
inline constexpr BlockId<PFData<int32_t>> FuelConsumptionMultiplier{192};
inline constexpr BlockId<PFData<int32_t>> TireWearMultiplier{203};
// The one block made of texts. It takes slots 30 to 40 of strings, so the text ids go on at 41
// with PreviousGameDatabase. Block addressing is the same as for numbers, because it depends on
// the element type only through the choice of array.
inline constexpr BlockId<PFString> AllowedVehicles{30};
inline constexpr FieldId<PFData<int32_t>> InactiveSleepTime{214};
inline constexpr FieldId<PFData<bool>> SimpleDebrisCollisions{198};
inline constexpr FieldId<PFData<int32_t>> ShowGhostCar{215};
inline constexpr FieldId<PFData<int32_t>> ShowRaceline{216};
inline constexpr FieldId<PFData<bool>> TimeTrialPersistent{199};
inline constexpr FieldId<PFData<float>> FrontWheelsExchangeThreshold{114};
inline constexpr FieldId<PFData<float>> RearWheelsExchangeThreshold{115};
inline constexpr FieldId<PFData<bool>> LabelsDisplayVehicleLabels{200};
inline constexpr FieldId<PFData<float>> LabelsHeightOfVehicleLabels{116};
inline constexpr FieldId<PFData<float>> LabelsDistanceMultiplier{117};
inline constexpr FieldId<PFData<int32_t>> LabelsNumberOfLabels{217};
inline constexpr FieldId<PFData<float>> LabelsClipDistance{118};
inline constexpr FieldId<PFData<float>> LabelsTop{119};
inline constexpr FieldId<PFData<float>> LabelsStack{120};
inline constexpr FieldId<PFData<uint32_t>> RUNS_VORANTE{3};
inline constexpr FieldId<PFData<bool>> CollisionsEnabled{201};
inline constexpr FieldId<PFData<MultiConnectionType>> NetConnectionType{0};
inline constexpr FieldId<PFData<bool>> ShowAllLobbyPlayers{202};
inline constexpr FieldId<PFData<MultiEnumType>> MultiplayerEnumType{0};
inline constexpr FieldId<PFData<int32_t>> NetDataRate{218};
inline constexpr FieldId<PFData<int32_t>> NetDataRateMax{219};
inline constexpr FieldId<PFData<int32_t>> NetFlushThreshold{220};
inline constexpr FieldId<PFData<int32_t>> NetLazyFlush{221};
inline constexpr FieldId<PFData<float>> NetJoinTimeout{121};
inline constexpr FieldId<PFData<int32_t>> MultiAllowedAids{222};
inline constexpr FieldId<PFData<int32_t>> ForcePhysics{223};
inline constexpr FieldId<PFData<bool>> AnnounceHost{203};
inline constexpr FieldId<PFData<bool>> GamelistAutoRefreshLAN{204};
inline constexpr FieldId<PFData<int32_t>> MaxMPPlayers{224};
// Sole field of type uint16_t, so its array has a single element.
inline constexpr FieldId<PFData<uint16_t>> LobbyLoginTimeout{0};
inline constexpr FieldId<PFData<int32_t>> NonCollidableOpponentVisibility{225};
inline constexpr FieldId<PFData<int32_t>> DelayJoinLoading{226};
inline constexpr FieldId<PFData<int32_t>> ServerInstalledCarsOnly{227};
inline constexpr FieldId<PFData<float>> DelayJoinSpeedThreshold{122};
inline constexpr FieldId<PFData<int32_t>> GameListSortMethod{228};
inline constexpr FieldId<PFData<bool>> AllowChatInCar{205};
inline constexpr FieldId<PFData<bool>> ClosedMPQualifySessions{206};
inline constexpr FieldId<PFData<bool>> DelaySkinning{207};
inline constexpr FieldId<PFData<bool>> Throttling{208};
inline constexpr FieldId<PFData<int32_t>> ForceCockpitView{229};
inline constexpr FieldId<PFData<bool>> TimescaleDedSessions{209};
inline constexpr FieldId<PFData<bool>> SkipFormationLap{210};
inline constexpr FieldId<PFData<bool>> FullCourseYellow{211};
inline constexpr FieldId<PFData<bool>> AllowAIControl{212};
inline constexpr FieldId<PFData<float>> CollisionThreshold{123};
inline constexpr FieldId<PFData<float>> AcceptableLatency{124};
inline constexpr FieldId<PFData<int32_t>> DedicatedTargetRate{230};
inline constexpr FieldId<PFData<bool>> UniqueVehicleCheck{213};
inline constexpr FieldId<PFData<int32_t>> ThrottleUpstreamOverride{231};
inline constexpr FieldId<PFData<int32_t>> ServerSessionEndTimeout{232};
inline constexpr FieldId<PFData<float>> VoreVorivoThreshold{125};
inline constexpr FieldId<PFData<float>> VoreVorivoMinConstant{126};
inline constexpr FieldId<PFData<float>> VoreVorivoMaxConstant{127};
inline constexpr FieldId<PFData<float>> DampingMultiplier{128};
inline constexpr FieldId<PFData<float>> PathPrediction{129};
inline constexpr FieldId<PFData<float>> PitchRollExtrapolation{130};
inline constexpr FieldId<PFData<float>> YawRotateExtrapolation{131};
inline constexpr FieldId<PFString> PreviousGameDatabase{41};
inline constexpr FieldId<PFString> PreviousVehicleFile{42};
inline constexpr FieldId<PFData<int32_t>> ConcurrentServerUpdates{233};
inline constexpr FieldId<PFData<int32_t>> ReportMismatches{234};
inline constexpr FieldId<PFString> HostIPAddress{43};
inline constexpr FieldId<PFString> OnlineUserName{44};
inline constexpr FieldId<PFString> OnlinePassword{45};
inline constexpr FieldId<PFData<int32_t>> KeyRepeatRate{235};
inline constexpr FieldId<PFString> ControlSet{46};
inline constexpr FieldId<PFString> Device1{47};
inline constexpr FieldId<PFString> Device2{48};
inline constexpr FieldId<PFString> Device3{49};
inline constexpr FieldId<PFData<float>> KeyboardSteering{132};
inline constexpr FieldId<PFData<float>> KeyboardThrottle{133};
inline constexpr FieldId<PFData<float>> KeyboardBrake{134};
inline constexpr FieldId<PFData<float>> KeyboardClutch{135};
inline constexpr FieldId<PFData<int32_t>> ForceFeedback{236};
inline constexpr FieldId<PFData<bool>> MouseSteering{214};
inline constexpr FieldId<PFData<bool>> MouseThrottle{215};
inline constexpr FieldId<PFData<bool>> MouseBrakes{216};
inline constexpr FieldId<PFData<bool>> MouseGears{217};
inline constexpr FieldId<PFData<bool>> MimicSteering{218};
inline constexpr FieldId<PFData<bool>> GearSelectButtonHold{219};
inline constexpr FieldId<PFData<bool>> AlternateRearlookActivation{220};
inline constexpr FieldId<PFData<float>> HMDPitchExponent{136};
inline constexpr FieldId<PFData<float>> HMDYawExponent{137};
inline constexpr FieldId<PFData<float>> HMDRollExponent{138};
inline constexpr FieldId<PFData<int32_t>> OptionsNumControls{237};
inline constexpr FieldId<PFData<float>> FreelookMousePitchSpeed{139};
inline constexpr FieldId<PFData<float>> FreelookMouseYawSpeed{140};
inline constexpr FieldId<PFData<float>> FreelookKeyboardPitchSpeed{141};
inline constexpr FieldId<PFData<float>> FreelookKeyboardPitchAccel{142};
inline constexpr FieldId<PFData<float>> FreelookKeyboardPitchDecel{143};
inline constexpr FieldId<PFData<float>> FreelookKeyboardYawSpeed{144};
inline constexpr FieldId<PFData<float>> FreelookKeyboardYawAccel{145};
inline constexpr FieldId<PFData<float>> FreelookKeyboardYawDecel{146};
inline constexpr FieldId<PFData<float>> FreelookUpLimit{147};
inline constexpr FieldId<PFData<float>> FreelookDownLimit{148};
inline constexpr FieldId<PFData<float>> TrackIRPitchDownLimit{149};
inline constexpr FieldId<PFData<float>> TrackIRPitchUpLimit{150};
inline constexpr FieldId<PFData<float>> TrackIRYawLeftLimit{151};
inline constexpr FieldId<PFData<float>> TrackIRYawRightLimit{152};
inline constexpr FieldId<PFData<float>> TrackIRRollLeftLimit{153};
inline constexpr FieldId<PFData<float>> TrackIRRollRightLimit{154};
inline constexpr FieldId<PFData<float>> TrackIRMoveLeftLimit{155};
inline constexpr FieldId<PFData<float>> TrackIRMoveRightLimit{156};
inline constexpr FieldId<PFData<float>> TrackIRMoveDownLimit{157};
inline constexpr FieldId<PFData<float>> TrackIRMoveUpLimit{158};
inline constexpr FieldId<PFData<float>> TrackIRMoveForwardLimit{159};
inline constexpr FieldId<PFData<float>> TrackIRMoveBackLimit{160};
// The id covers 72 floats, so the jump from 161 to 233 at the next float id is intended. The
// position inside the group combines controller, axis and setting, and it has to stay in 0..71 to
// keep clear of TrackIRMoveBackLimit before it and CAMED_slow_multiplier after it.
inline constexpr GroupId<PFData<float>> AxisSettings{161};
// The eight TIMETRIAL fields are single ids in consecutive slots, 238 to 245, immediately before
// the custom settings.
inline constexpr FieldId<PFData<int32_t>> TIMETRIAL_active_preset{238};
inline constexpr FieldId<PFData<int32_t>> TIMETRIAL_filter_classNameID{239};
inline constexpr FieldId<PFData<int32_t>> TIMETRIAL_filter_difficulty{240};
inline constexpr FieldId<PFData<int32_t>> TIMETRIAL_filter_autoGearbox{241};
inline constexpr FieldId<PFData<int32_t>> TIMETRIAL_filter_antiLockbrakes{242};
inline constexpr FieldId<PFData<int32_t>> TIMETRIAL_filter_tractionControl{243};
inline constexpr FieldId<PFData<int32_t>> TIMETRIAL_filter_weather{244};
inline constexpr FieldId<PFData<int32_t>> TIMETRIAL_filter_damageSens{245};
// Last run of the int32_t array, slots 246 to 268. An index of 23 or more would be past the end of
// the array and not merely in another field.
inline constexpr GroupId<PFData<int32_t>> CustomSetting{246};
// First of the 17 floats after the axis settings. They close the float array at slot 249, and the
// two CAMED switches likewise close the bool array at 221 and 222.
inline constexpr FieldId<PFData<float>> CAMED_slow_multiplier{233};
inline constexpr FieldId<PFData<float>> CAMED_MOUSE_X_ROTATION_MULTIPLIER{234};
inline constexpr FieldId<PFData<float>> CAMED_MOUSE_Y_ROTATION_MULTIPLIER{235};
inline constexpr FieldId<PFData<bool>> CAMED_MOUSE_ROTATION_RELATIVE{221};
inline constexpr FieldId<PFData<bool>> CAMED_MOUSE_Y_INVERT{222};
inline constexpr FieldId<PFData<float>> CAMED_CAM_ANALOG_FOREWARD_ACCEL{236};
inline constexpr FieldId<PFData<float>> CAMED_CAM_ANALOG_BACKWARD_ACCEL{237};
inline constexpr FieldId<PFData<float>> CAMED_CAM_ANALOG_LEFT_RIGHT_ACCEL{238};
inline constexpr FieldId<PFData<float>> CAMED_CAM_ANALOG_UP_DOWN_ACCEL{239};
inline constexpr FieldId<PFData<float>> CAMED_CAM_ANALOG_RX_ACCEL{240};
inline constexpr FieldId<PFData<float>> CAMED_CAM_ANALOG_RY_ACCEL{241};
inline constexpr FieldId<PFData<float>> CAMED_CAM_ANALOG_RZ_ACCEL{242};
inline constexpr FieldId<PFData<float>> CAMED_CAM_MAX_ANALOG_FORWARD_SPEED{243};
inline constexpr FieldId<PFData<float>> CAMED_CAM_MAX_ANALOG_BACKWARD_SPEED{244};
inline constexpr FieldId<PFData<float>> CAMED_CAM_MAX_ANALOG_LEFT_RIGHT_SPEED{245};
inline constexpr FieldId<PFData<float>> CAMED_CAM_MAX_ANALOG_UP_DOWN_SPEED{246};
inline constexpr FieldId<PFData<float>> CAMED_CAM_MAX_ANALOG_RX_SPEED{247};
inline constexpr FieldId<PFData<float>> CAMED_CAM_MAX_ANALOG_RY_SPEED{248};
inline constexpr FieldId<PFData<float>> CAMED_CAM_MAX_ANALOG_RZ_SPEED{249};

// Control indexes of the bindings ("Control - ..." and the others). Indexes 11 and 72 to
// 78 have no field.
enum ControlIndex : int32_t {
    // The numbers are written out because they are indexes shared with the input system and
    // positions in the controllers array at once. Renumbering an entry would attach its binding to
    // another control, so a new entry should take an unused number and leave the existing ones
    // alone. The enumerators are unscoped inside pf, so they are written as pf::kCtlAccelerate and
    // convert to an integer index by themselves.
    kCtlAccelerate = 0,
    kCtlBrake = 1,
    kCtlSteerLeft = 2,
    kCtlSteerRight = 3,
    kCtlShiftUp = 4,
    kCtlShiftDown = 5,
    kCtlNeutral = 6,
    kCtlClutchIn = 7,
    kCtlSpeedLimiter = 8,
    kCtlDisplayMode = 9,
    kCtlPitInRequest = 10,
    // Continues at 12 because 11 is unassigned. Closing the gap would shift the meaning of the
    // indexes after it.
    kCtlMenuSelect = 12,
    kCtlMenuUp = 13,
    kCtlMenuDown = 14,
    kCtlMenuInc = 15,
    kCtlMenuDec = 16,
    kCtlHeadlights = 17,
    kCtlWipers = 18,
    kCtlBiasForward = 19,
    kCtlBiasRearward = 20,
    kCtlTimeAcceleration = 21,
    kCtlDisplayDriverNametags = 22,
    kCtlResetCar = 23,
    kCtlInstantReplay = 24,
    kCtlPause = 25,
    kCtlChangeView = 26,
    kCtlLookLeft = 27,
    kCtlLookRight = 28,
    kCtlRearLook = 29,
    kCtlToggleFreeLook = 30,
    kCtlZeroFreeLook = 31,
    kCtlCenterTrackIR = 32,
    // Reverse and the six forward gears are consecutive, so forward gear n is at 33 + n, the sixth
    // at 39. Neutral is not part of this run; it has index 6.
    kCtlReverseGear = 33,
    kCtlFirstGear = 34,
    kCtlSecondGear = 35,
    kCtlThirdGear = 36,
    kCtlFourthGear = 37,
    kCtlFifthGear = 38,
    kCtlSixthGear = 39,
    kCtlIgnition = 40,
    kCtlStarter = 41,
    kCtlHandbrake = 42,
    kCtlLookUp = 43,
    kCtlLookDown = 44,
    kCtlLookRollLeft = 45,
    kCtlLookRollRight = 46,
    kCtlAdjustSeatFore = 47,
    kCtlAdjustSeatAft = 48,
    kCtlAdjustSeatUp = 49,
    kCtlAdjustSeatDown = 50,
    kCtlToggleMirror = 51,
    kCtlToggleHUD = 52,
    kCtlToggleGhostCar = 53,
    kCtlToggleRaceline = 54,
    kCtlToggleTrackMap = 55,
    kCtlRealtimeChat = 56,
    // Chat key n is at 56 + n and belongs with the text at slot 7 + n of strings, so for the third
    // key the indexes are 59 and 10.
    kCtlQuickChat1 = 57,
    kCtlQuickChat2 = 58,
    kCtlQuickChat3 = 59,
    kCtlQuickChat4 = 60,
    kCtlQuickChat5 = 61,
    kCtlQuickChat6 = 62,
    kCtlQuickChat7 = 63,
    kCtlQuickChat8 = 64,
    kCtlQuickChat9 = 65,
    kCtlQuickChat10 = 66,
    kCtlMultiplayerVoteYes = 67,
    kCtlMultiplayerVoteNo = 68,
    kCtlMultiplayerVoteNextSession = 69,
    kCtlMultiplayerVoteNextEvent = 70,
    // Highest index with a name. A loop over the controllers array still runs to kControlCount, so
    // it has to cope with the elements at 11 and from 72 to 78, which have no enumerator.
    kCtlSpectatorManualCameraMode = 71,
};

} // namespace pf

} // namespace tarn
