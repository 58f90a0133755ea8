// The catalogue of the player file: every field in the order of the file, as data. One
// row declares one field, a per-mode block of eleven (named "CURNT Key" ... "ARCAD Key"),
// or a group; PlayerFile::DeclareFields walks the rows with the field list open for
// registration, so the order of the rows is the order of the file.
#include <cfloat>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <string>
#include <type_traits>

#include "App/Source/Profile/plrfile.h"

namespace tarn {

namespace {

// The team car a new profile keeps in "Reserved Vehicle File".
constexpr const char* kReservedVehicleFileDefault = "GameData\\Teams\\QRLS_2031\\QRLS_2031_01.car";

// Tells DeclareFields how to read a row: which members of Row count, how many fields the row makes
// and which call declares them. The members mean different things from kind to kind, so a new kind
// needs a builder below and a case in the switch of DeclareFields. That switch has no default, and
// a kind without a case would declare nothing.
enum class Kind : uint8_t {
    // A section heading. It has a key but no slot of its own: DeclareFields gives the headings to
    // the elements of separators_ one after another, in the order of the rows.
    kSeparator,
    // The slot indexes the store's strings and the default stands in the row's text. Pool and the
    // three numbers are not read for this kind.
    kText,      // one text field
    // The row's slot is that of mode 0, and mode m lies at slot + m, so a block needs
    // kGameModeCount neighbouring slots in the strings.
    kTextBlock, // one text field per game mode
    // The pool says which typed array the slot belongs to. The default and the limits come from
    // the three doubles of the row.
    kData,      // one typed value
    kDataBlock, // one typed value per game mode (the modes in the row's mask)
    // The members are numbered from 0 to count - 1 and lie side by side in their pool. A group has
    // no mode mask, since count is taken by its size.
    kDataGroup, // count typed values named key + 0, key + 1, ...
    // Carries no field itself. It changes the order of the rows after it from block by block to
    // mode by mode, and DeclareFields then steps over them so that they are not declared twice.
    kInterleave, // the next count block rows are declared mode by mode
    // One row for the whole table of controller axes. Its names, comments, defaults and ranges are
    // made in DeclareAxisSettings and not read from the row, which gives just the first slot.
    kAxisSettings,
    // A control with its device and code. The slot is the control's index in the store's
    // controllers, which does not follow the order of the rows: Reverse Gear is control 33, yet
    // its row comes right after control 6.
    kBinding,
};

// Names the typed array of the store that holds a row's field, so that rows of different value
// types can share one plain table. PoolOf leads from the type to the enumerator when the catalogue
// is compiled, and the switches in DeclareValue and ApplyOverride lead back to the type at run
// time. A new value type needs an enumerator, a PoolOf specialisation and a case in both switches.
enum class Pool : uint8_t {
    // Also the filler for rows whose kind has no typed value, such as separators, texts and
    // bindings; there it says nothing about the row.
    kBool,
    kLong,
    kULong,
    kUShort,
    kFloat,
    kDetailLevel,
    kDifficultyMode,
    kDrivingAidValue,
    kFlagRuleSetting,
    kMechFailureRate,
    kMultiConnectionType,
    kMultiEnumType,
    kRCadeSetting,
    kRaceLengthType,
    kSettingsMode,
    kStartingCameraView,
    kTvOverlayHUD,
    kUnitSystem,
    kWeatherCond,
};

// Declared without a body on purpose of the rule it keeps: a type with no specialisation below has
// no constant result, so a catalogue row for such a field does not compile. A forgotten type is
// found at build time and not by a field that is missing from the player file.
template <class T>
constexpr Pool PoolOf();
// Each specialisation has to name the pool whose case in the switches uses the same type. If the
// two disagreed, a row's slot would be used as an index into another type's array.
template <>
constexpr Pool PoolOf<bool>()
{
    return Pool::kBool;
}
// The enumerator says long, but the type is the fixed 32-bit one, and so is the array that the
// switches reach through kLong.
template <>
constexpr Pool PoolOf<int32_t>()
{
    return Pool::kLong;
}
template <>
constexpr Pool PoolOf<uint32_t>()
{
    return Pool::kULong;
}
template <>
constexpr Pool PoolOf<uint16_t>()
{
    return Pool::kUShort;
}
// Floats pass through the row's doubles without loss, since a double holds each float value
// exactly. FLT_MAX, used as an open upper limit in several rows, comes back as FLT_MAX.
template <>
constexpr Pool PoolOf<float>()
{
    return Pool::kFloat;
}
// From here on the pools are enum types. Each has its own array although the catalogue writes its
// values as plain numbers, because PFData<DetailLevel> and, say, PFData<UnitSystem> are different
// types.
template <>
constexpr Pool PoolOf<DetailLevel>()
{
    return Pool::kDetailLevel;
}
template <>
constexpr Pool PoolOf<DifficultyMode>()
{
    return Pool::kDifficultyMode;
}
template <>
constexpr Pool PoolOf<DrivingAidValue>()
{
    return Pool::kDrivingAidValue;
}
template <>
constexpr Pool PoolOf<FlagRuleSetting>()
{
    return Pool::kFlagRuleSetting;
}
template <>
constexpr Pool PoolOf<MechFailureRate>()
{
    return Pool::kMechFailureRate;
}
template <>
constexpr Pool PoolOf<MultiConnectionType>()
{
    return Pool::kMultiConnectionType;
}
template <>
constexpr Pool PoolOf<MultiEnumType>()
{
    return Pool::kMultiEnumType;
}
template <>
constexpr Pool PoolOf<RCadeSetting>()
{
    return Pool::kRCadeSetting;
}
template <>
constexpr Pool PoolOf<RaceLengthType>()
{
    return Pool::kRaceLengthType;
}
template <>
constexpr Pool PoolOf<SettingsMode>()
{
    return Pool::kSettingsMode;
}
template <>
constexpr Pool PoolOf<StartingCameraView>()
{
    return Pool::kStartingCameraView;
}
template <>
constexpr Pool PoolOf<TvOverlayHUD>()
{
    return Pool::kTvOverlayHUD;
}
template <>
constexpr Pool PoolOf<UnitSystem>()
{
    return Pool::kUnitSystem;
}
template <>
constexpr Pool PoolOf<WeatherCond>()
{
    return Pool::kWeatherCond;
}

// One bit per game mode, bit m for mode m. With the eleven modes of a block it is (1 << 11) - 1 =
// 2047, bits 0 to 10 set. The mask travels in Row::count, which has 16 bits, so more than sixteen
// modes would not fit.
constexpr uint16_t kAllModes = (1u << kGameModeCount) - 1;
// Used with kOnlyMode6 to split the Weather block: the fields of the other modes stand before Rain
// Amount in the file, and that of kModeReplay stands after it. The bit comes from kModeReplay, not
// from the digit in the name.
constexpr uint16_t kAllModesBut6 = kAllModes & ~(1u << kModeReplay);
// The complement of kAllModesBut6 within kAllModes. Together the two masks name each mode once, so
// the two Weather rows declare each Weather field once. A mode left out of both would stay
// undeclared, and one in both would be declared twice.
constexpr uint16_t kOnlyMode6 = 1u << kModeReplay;

// One flat record for all kinds of row, with constant members alone, so that the catalogue can be
// a constexpr array. The builders below fill it by position, which ties the order of these members
// to their braces: a member moved or inserted here has to be moved in each builder too. Build rows
// through those functions, since they choose kind and pool together.
struct Row {
    Kind kind;
    // Read for the value kinds alone, where DeclareValue picks the array with it. For the rest it
    // is a filler.
    Pool pool;
    // An index into the array that kind and pool choose: the field itself, the first mode of a
    // block, the first member of a group, the first float of the axis table, or a binding's
    // control index. It is 0 and unread for separators and interleave rows.
    uint16_t slot;
    // The meaning hangs on the kind, so a value here must not be read before the kind is known: 4
    // is four rows in an interleave row, but mode 2 alone in a block's mask.
    uint16_t count; // mode mask, group size, interleaved rows; binding: device
    // The whole name for a single field, a separator or a binding; the part after the mode prefix
    // for a block; the part before the number for a group. Null for interleave and axis rows,
    // which have no name to give.
    const char* key;
    // Null for rows that are not text. It is also null in the row of "Data Acquisition File",
    // which is passed on to Init as it stands, so null and the empty string are kept apart here.
    const char* text;    // a text field's default
    const char* comment; // null: none
    // A double holds each 32-bit integer, signed or unsigned, and each float exactly, so one
    // member serves all the value types. For example 4294967295u is stored as 4294967295.0 and
    // FromNumber gets the same number back. A 64-bit integer type would not fit this way above 2
    // to the power of 53.
    double value;        // default; binding: code
    // Lower and upper limit, both inclusive as the rows use them: a switch is written 0 to 1.
    // Equal limits leave a single value, as in Race Start Hour with 20, 20, 20.
    double minimum;
    double maximum;
};

// The type in which a row writes its default and limits for a field of T, as PFData itself defines
// it. It lets the rows of enum fields use plain numbers, and FromNumber goes back through the same
// type on the way to T.
template <class T>
using NumberOf = typename PFData<T>::Number;

// The slot stays 0 because the element of separators_ is chosen by the order of these rows. A new
// section therefore needs no id, but separators_ must have room for one more.
constexpr Row Separator(const char* section)
{
    return {Kind::kSeparator, Pool::kBool, 0, 0, section, nullptr, nullptr, 0, 0, 0};
}
// Takes an id of the string fields, so the slot can be trusted to mean an index into the store's
// strings and not into a number pool. A null comment means that the field has none.
constexpr Row Text(FieldId<PFString> id, const char* key, const char* value, const char* comment)
{
    return {Kind::kText, Pool::kBool, id.slot, 0, key, value, comment, 0, 0, 0};
}
// A block id gives the slot of mode 0, and the other modes follow it. There is no mask parameter:
// a text block is declared for all modes.
constexpr Row TextBlock(BlockId<PFString> id, const char* key, const char* value, const char* comment)
{
    // The mask goes into count, the same place as for DataBlock, since DeclareFields tests both
    // kinds of block in one shared case.
    return {Kind::kTextBlock, Pool::kBool, id.slot, kAllModes, key, value, comment, 0, 0, 0};
}
// T is worked out from the id alone; the three numbers then convert to NumberOf<T>. A row can thus
// write 0 or 0.5f without naming a type, and its pool cannot differ from the type of the field.
// The order of the numbers is default, minimum, maximum.
template <class T>
constexpr Row Data(FieldId<PFData<T>> id, const char* key, std::type_identity_t<NumberOf<T>> value,
                   std::type_identity_t<NumberOf<T>> minimum, std::type_identity_t<NumberOf<T>> maximum,
                   const char* comment)
{
    // The casts are needed inside the braces, where turning an integer variable into a double
    // would be refused as narrowing. The row of Steering Help Functionality, written 1, 0, 3, ends
    // with value 1.0, minimum 0.0 and maximum 3.0 and has count 0.
    return {Kind::kData, PoolOf<T>(), id.slot, 0, key, nullptr, comment, static_cast<double>(value),
            static_cast<double>(minimum), static_cast<double>(maximum)};
}
// One default and one range for all modes in the mask. Modes that need others get a line in
// kModeOverrides, which is applied after the walk. A block split over two rows with different
// masks, as Weather is, repeats its numbers and comment, and both rows have to be changed
// together.
template <class T>
constexpr Row DataBlock(BlockId<PFData<T>> id, const char* key, std::type_identity_t<NumberOf<T>> value,
                        std::type_identity_t<NumberOf<T>> minimum, std::type_identity_t<NumberOf<T>> maximum,
                        const char* comment, uint16_t modes = kAllModes)
{
    // The slot is that of mode 0 even if the mask leaves mode 0 out, because DeclareFields adds
    // the mode number itself. The second Weather row has the same slot as the first and differs in
    // its mask.
    return {Kind::kDataBlock, PoolOf<T>(), id.slot, modes, key, nullptr, comment, static_cast<double>(value),
            static_cast<double>(minimum), static_cast<double>(maximum)};
}
// For fields that differ in nothing but their number. The CUSTOM_SETTING_ row with count 23 makes
// CUSTOM_SETTING_0 to CUSTOM_SETTING_22, each with default -1, and takes 23 slots from the id's
// slot on.
template <class T>
constexpr Row DataGroup(GroupId<PFData<T>> id, const char* keyPrefix, uint16_t count,
                        std::type_identity_t<NumberOf<T>> value, std::type_identity_t<NumberOf<T>> minimum,
                        std::type_identity_t<NumberOf<T>> maximum, const char* comment)
{
    // Here count is the size of the group and not a mask. The kind is what keeps DeclareFields
    // from reading 23 as a set of mode bits.
    return {Kind::kDataGroup, PoolOf<T>(), id.slot, count, keyPrefix, nullptr, comment, static_cast<double>(value),
            static_cast<double>(minimum), static_cast<double>(maximum)};
}
// Has to stand directly before the rows it governs, and these have to be block rows, as they all
// go through DeclareBlockMode. Their masks are not looked at there, so a block that is to skip a
// mode does not belong in an interleaved run.
constexpr Row Interleave(uint16_t rows)
{
    return {Kind::kInterleave, Pool::kBool, 0, rows, nullptr, nullptr, nullptr, 0, 0, 0};
}
// The id gives the first float of the table. The length of the table is not in the row: it follows
// from the controller, axis and setting counts that DeclareAxisSettings loops over.
constexpr Row AxisSettings(GroupId<PFData<float>> id)
{
    return {Kind::kAxisSettings, Pool::kFloat, id.slot, 0, nullptr, nullptr, nullptr, 0, 0, 0};
}
// The parameters are in another order of meaning than the members they fill: the control index
// becomes the slot, the device goes into count and the code into value. The rows may stand in any
// order of control index, but two rows with the same index would initialise the same control.
constexpr Row Binding(const char* key, uint16_t controlIndex, uint16_t device, int32_t code)
{
    // The code is kept as a double like other defaults, and DeclareFields casts it back to
    // int32_t, which loses nothing.
    return {Kind::kBinding, Pool::kBool, controlIndex, device, key, nullptr, nullptr, static_cast<double>(code), 0, 0};
}

// A per-mode default and range that differs from its block's.
struct ModeRow {
    // Chooses the case in ApplyOverride, as Row::pool does in DeclareValue. It has to be the pool
    // of the block, which ModeOverride ensures by taking both from one id.
    Pool pool;
    // The slot of the one mode's field, with the mode already added, unlike Row::slot, which
    // points at mode 0 of a block.
    uint16_t slot;
    // Default and limits replace those of the block as a set. What the block's row says about them
    // no longer counts for this mode, so all three have to be given even if one alone differs.
    double value;
    double minimum;
    double maximum;
};
// The mode must be from 0 to kGameModeCount - 1. It is simply added to the slot, and a larger
// number would land on the field that follows the block in the pool. Name and comment of the field
// stay as the block declared them.
template <class T>
constexpr ModeRow ModeOverride(BlockId<PFData<T>> id, int mode, std::type_identity_t<NumberOf<T>> value,
                               std::type_identity_t<NumberOf<T>> minimum, std::type_identity_t<NumberOf<T>> maximum)
{
    // The sum of slot and mode is an int, so it needs the cast to go into a 16-bit member inside
    // braces. If a block began at slot 40, its mode 5 would be slot 45.
    return {PoolOf<T>(), static_cast<uint16_t>(id.slot + mode), static_cast<double>(value),
            static_cast<double>(minimum), static_cast<double>(maximum)};
}

// clang-format off
constexpr Row kCatalogue[] = {
    Separator("TRACK"),
    Text(pf::TrackFile, "Track File", "GAMEDATA\\Locations\\Varlo\\2031_Varlo.trk", nullptr),
    Text(pf::TrackDescription, "Track Description", "", nullptr),
    Text(pf::AIDatabaseFile, "AI Database File", "", nullptr),
    Separator("DRIVER"),
    Text(pf::ProfileVehicleFile, "Profile Vehicle File", "", nullptr),
    Text(pf::VehicleFile, "Vehicle File", "", nullptr),
    Text(pf::ReservedVehicleFile, "Reserved Vehicle File", kReservedVehicleFileDefault, nullptr),
    Text(pf::DriverName, "Driver Name", "", nullptr),
    Text(pf::Nationality, "Nationality", "Italy", nullptr),
    Data(pf::StartingDriver, "Starting Driver", false, false, true, "0 = driver #1, 1 = driver #2"),
    Data(pf::AIControlsDriver2, "AI Controls Driver #2", true, false, true, "Whether AI takes control when switching to driver #2"),
    Separator("CHAT"),
    Text(pf::QuickChat1, "Quick Chat #1", "", nullptr),
    Text(pf::QuickChat2, "Quick Chat #2", "", nullptr),
    Text(pf::QuickChat3, "Quick Chat #3", "", nullptr),
    Text(pf::QuickChat4, "Quick Chat #4", "", nullptr),
    Text(pf::QuickChat5, "Quick Chat #5", "", nullptr),
    Text(pf::QuickChat6, "Quick Chat #6", "", nullptr),
    Text(pf::QuickChat7, "Quick Chat #7", "", nullptr),
    Text(pf::QuickChat8, "Quick Chat #8", "", nullptr),
    Text(pf::QuickChat9, "Quick Chat #9", "", nullptr),
    Text(pf::QuickChat10, "Quick Chat #10", "", nullptr),
    Separator("DRIVING AIDS"),
    Data(pf::SteeringHelp, "Steering Help", 0, 0, 0, nullptr),
    Data(pf::SteeringHelpFunctionality, "Steering Help Functionality", 1, 0, 3, "0 = new help, 1 = new help + grip, 2 = original, 3 = original + grip"),
    Interleave(4),
    DataBlock(pf::ThrottleControl, "Throttle Control", 2, 0, 2, nullptr),
    DataBlock(pf::StabilityControl, "Stability Control", 1, 0, 1, nullptr),
    DataBlock(pf::AntilockBrakes, "Antilock Brakes", 2, 0, 2, nullptr),
    DataBlock(pf::DriftControl, "Drift Control", 0, 0, 0, nullptr),
    Data(pf::BrakeHelp, "Brake Help", 0, 0, 0, nullptr),
    Data(pf::SpinRecovery, "Spin Recovery", 0, 0, 0, nullptr),
    Data(pf::Invulnerability, "Invulnerability", 0, 0, 1, nullptr),
    Data(pf::Autopit, "Autopit", 1, 0, 1, nullptr),
    Data(pf::OppositeLock, "Opposite Lock", 0, 0, 1, nullptr),
    Data(pf::NoAIControl, "No AI Control", 0, 0, 1, "AI never has control over car (except autopit)"),
    Data(pf::PitcrewPush, "Pitcrew Push", false, false, true, "When out of fuel in pitlane, allows pitcrew to push car (use throttle and gear selection to direct)"),
    Data(pf::CornerMarkers, "Corner Markers", true, false, true, "Show corner marker icons to indicate corner severity and suggested gear"),
    Data(pf::PitDirectionIndicator, "Pit Direction Indicator", true, false, true, "Show arrow icon to indicate direction of pit exit"),
    Data(pf::AutoClutch, "Auto Clutch", 1, 0, 1, nullptr),
    Data(pf::ShiftMode, "Shift Mode", 3, 0, 4, nullptr),
    Data(pf::ManualShiftOverrideTime, "Manual Shift Override Time", 0.6f, 0.0f, 9999.0f, "How long after a manual shift until auto shifting resumes (if auto-shifting is enabled)"),
    Data(pf::AutoShiftOverrideTime, "Auto Shift Override Time", 0.55f, 0.0f, 9999.0f, "How long after an automatic shift before user is allowed to manually shift"),
    Data(pf::AutoReverse, "Auto Reverse", 1, 0, 1, nullptr),
    Data(pf::SteerRatioSpeed, "Steer Ratio Speed", 25.0f, 0.0f, 9999.0f, "Speed at which low speed steering lock override ends (for pit navigation, units are meters/sec, 0.0 to disable"),
    Data(pf::HalfRate, "Half Rate", 0, 0, 1, "0 = super-high physics rate, 1 = normal"),
    Data(pf::DataAcquisitionRate, "Data Acquisition Rate", 10, 0, 100, "rates 1, 2 ,5, *10*, 20, 50, 100"),
    Data(pf::DataAcquisitionInRace, "Data Acquisition In Race", 0, 0, 1, nullptr),
    Text(pf::DataAcquisitionEXE, "Data Acquisition EXE", "", nullptr),
    Text(pf::DataAcquisitionFile, "Data Acquisition File", nullptr, nullptr),
    Text(pf::MoTeCLogFolder, "MoTeC LogFolder", "MoTeC\\Logged Data", nullptr),
    Data(pf::MoTeCMinimumTime, "MoTeC Minimum Time", 20, 0, 120, "minimum MoTeC recording time (sec)"),
    Data(pf::MoTeCMultipleLogs, "MoTeC Multiple Logs", true, false, true, "generate unique filename for each new log"),
    Separator("Mechanical Failures"),
    DataBlock(pf::FailureRate, "Failure Rate", 1, 0, 2, "Mechanical failure rate (0-none, 1-normal, 2-timescaled, 3-season)"),
    Separator("Race Conditions"),
    DataBlock(pf::RunPractice1, "Run Practice1", true, false, true, nullptr),
    DataBlock(pf::RunPractice2, "Run Practice2", true, false, true, nullptr),
    DataBlock(pf::RunSecondRace, "Run second race", true, false, true, nullptr),
    DataBlock(pf::RunQualify, "Run Qualify", true, false, true, nullptr),
    DataBlock(pf::RunQualify2, "Run Qualify2", false, false, false, nullptr),
    DataBlock(pf::RunWarmup, "Run Warmup", true, false, true, nullptr),
    DataBlock(pf::RunRace, "Run race", true, false, true, nullptr),
    DataBlock(pf::StartMode, "Start Mode", 0, 0, 1, "0 = standing start, 1 = rolling start"),
    Data(pf::AIFollowGrid, "AI Follow Grid", true, false, true, "AI follows center of grid locations during recon/formation"),
    Data(pf::UseSystemTime, "Use System Time", false, false, true, "Session start time for none-Cup races uses machine time"),
    Data(pf::RaceStartHour, "Race Start Hour", 20, 20, 20, nullptr),
    Data(pf::RaceTimer, "Race Timer", 0, 0, 2147483647, "Seconds between displaying time remaining in race (zero disables)"),
    Data(pf::ReconPitOpen, "Recon Pit Open", 300, 30, 900, "Time that pits remain open for recon laps (real-life is 900 seconds)"),
    Data(pf::ReconPitClosed, "Recon Pit Closed", 150, 30, 900, "Time that pits are closed before formation lap (real-life is 900 seconds)"),
    Data(pf::ReconTimer, "Recon Timer", true, false, true, "Whether timer is displayed at top of screen"),
    Text(pf::CUSTOM_TRACKS, "CUSTOM_TRACKS", "", nullptr),
    Text(pf::LastSeasonFile, "LastSeasonFile", "", nullptr),
    DataBlock(pf::Reconnaissance, "Reconnaissance", 0, 0, 12, "Reconnaissance laps"),
    DataBlock(pf::GridWalkthrough, "Grid Walkthrough", 1, 0, 1, nullptr),
    DataBlock(pf::FullCourseYellows, "Full Course Yellows", false, false, false, "Whether full course yellows can be called"),
    DataBlock(pf::SafetyCarThreshold, "Safety Car Threshold", 2.0f, 0.01f, FLT_MAX, "Threshold for bringing out safety car (lower numbers -> more full-course yellows)"),
    DataBlock(pf::FlagRules, "Flag Rules", 2, 0, 2, "Level of rule enforcement, 0=none, 1=black flags only, 2=all"),
    DataBlock(pf::Weather, "Weather", 1, 0, 3, "Random/season/sunny/etc.", kAllModesBut6),
    Data(pf::RainAmount, "Rain Amount", 0.5f, 0.0f, 1.0f, nullptr),
    DataBlock(pf::Weather, "Weather", 1, 0, 3, "Random/season/sunny/etc.", kOnlyMode6),
    DataBlock(pf::TimeScaledWeather, "TimeScaledWeather", true, false, true, "Whether weather time is scaled with session length"),
    Data(pf::TimeScaleFactor, "Time Scale Factor", 1.0f, 1.0f, 600.0f, "1.0 = real time (min: 1.0, max: 600.0)"),
    Separator("Sound Options"),
    Data(pf::MaximumEffects, "Maximum Effects", 32, 1, 64, "Maximum sound effects playing simultaneously"),
    Data(pf::Music, "Music", 1, 0, 1, "Music Toggle"),
    Data(pf::MenuMouseSounds, "Menu Mouse Sounds", true, false, true, "Whether or not to play mouse control sounds in menus"),
    Data(pf::RealtimeInMonitor, "Realtime In Monitor", true, false, true, "Whether to play realtime sounds in monitor"),
    Data(pf::MusicOnTrackArcade, "Music On Track (Arcade)", false, false, false, "Whether to play music while driving in arcade mode"),
    Data(pf::MusicOnTrackSim, "Music On Track (Sim)", false, false, true, "Whether to play music while driving in sim mode"),
    Data(pf::SoundFXVolume, "SoundFX Volume", 0.75f, 0.0f, 1.0f, "0.0-1.0"),
    Data(pf::EngineVolume, "Engine Volume", 1.0f, 0.0f, 1.0f, "0.0-1.0"),
    Data(pf::RadioCommsVolume, "Radio Comms Volume", 0.7f, 0.0f, 1.0f, "0.0-1.0"),
    Data(pf::OtherVolumeRatio, "Other Volume Ratio", 0.5f, 0.0f, 2.0f, "Additional volume multiplayer for other vehicles"),
    Data(pf::TractionControl, "Traction Control", 1.75f, 0.0f, 16.0f, "Volume multiplier"),
    Data(pf::PlayerVolumeRatio, "Player Volume Ratio", 1.0f, 0.0f, 2.0f, "Additional volume multiplayer for player's vehicle"),
    Data(pf::MasterVolume, "Master Volume", 1.0f, 0.0f, 1.0f, "Possible to set application volume"),
    Data(pf::MusicVolume, "Music Volume", 1.0f, 0.0f, 1.0f, "0.0-1.0"),
    Data(pf::PitVolume, "Pit Volume", 0.5f, 0.0f, 1.0f, "0.0-1.0, controls volume of pit sounds while you're at the monitor"),
    Data(pf::CrowdRange, "Crowd Range", 75.0f, 2.5f, 5000.0f, "Volume range parameter"),
    Data(pf::CrowdShape, "Crowd Shape", 0.75f, 0.0f, 1.0f, "Shape of volume attenuation"),
    Data(pf::CrowdAmbient, "Crowd Ambient", 2.5f, 0.1f, 1024.0f, "Ambient range where volume is maximum"),
    Data(pf::AirhornRange, "Airhorn Range", 75.0f, 2.5f, 5000.0f, nullptr),
    Data(pf::AirhornShape, "Airhorn Shape", 0.75f, 0.0f, 1.0f, nullptr),
    Data(pf::AirhornAmbient, "Airhorn Ambient", 2.5f, 0.1f, 1024.0f, nullptr),
    Data(pf::PublicAddressRange, "Public Address Range", 50.0f, 2.5f, 5000.0f, nullptr),
    Data(pf::PublicAddressShape, "Public Address Shape", 0.75f, 0.0f, 1.0f, nullptr),
    Data(pf::PublicAddressAmbient, "Public Address Ambient", 2.5f, 0.1f, 1024.0f, nullptr),
    Data(pf::PithornRange, "Pithorn Range", 30.0f, 2.5f, 5000.0f, nullptr),
    Data(pf::PithornShape, "Pithorn Shape", 0.45f, 0.0f, 1.0f, nullptr),
    Data(pf::PithornAmbient, "Pithorn Ambient", 1.5f, 0.1f, 1024.0f, nullptr),
    Data(pf::HelicopterRange, "Helicopter Range", 75.0f, 2.5f, 5000.0f, nullptr),
    Data(pf::HelicopterShape, "Helicopter Shape", 0.7f, 0.0f, 1.0f, nullptr),
    Data(pf::HelicopterAmbient, "Helicopter Ambient", 2.5f, 0.1f, 1024.0f, nullptr),
    Data(pf::VehicleScrubbingVolMult, "Vehicle Scrubbing VolMult", 0.4f, 0.0f, 1.0f, nullptr),
    Data(pf::VehicleScrubbingFreqGrip, "Vehicle Scrubbing FreqGrip", -0.25f, -10.0f, 10.0f, nullptr),
    Data(pf::VehicleScrubbingFreqSpeed, "Vehicle Scrubbing FreqSpeed", 0.001953125f, -10.0f, 10.0f, nullptr),
    Data(pf::VehicleSkiddingVolMult, "Vehicle Skidding VolMult", 0.8f, 0.0f, 1.0f, nullptr),
    Data(pf::VehicleSkiddingFreqGrip, "Vehicle Skidding FreqGrip", -0.25f, -10.0f, 10.0f, nullptr),
    Data(pf::VehicleSkiddingFreqSpeed, "Vehicle Skidding FreqSpeed", 0.001953125f, -10.0f, 10.0f, nullptr),
    Data(pf::VehicleRoadnoiseVolSpeed, "Vehicle Roadnoise VolSpeed", 32.0f, 0.0f, 1000.0f, nullptr),
    Data(pf::VehicleRoadnoiseVolMult, "Vehicle Roadnoise VolMult", 0.75f, 0.0f, 1.0f, nullptr),
    Data(pf::VehicleRoadnoiseFreqMin, "Vehicle Roadnoise FreqMin", 0.8f, 0.1f, 10.0f, nullptr),
    Data(pf::VehicleRoadnoiseFreqMult, "Vehicle Roadnoise FreqMult", 0.00390625f, 0.0f, 1.0f, nullptr),
    Separator("Graphic Options"),
    Data(pf::PerfomanceManager, "Perfomance Manager", true, false, true, nullptr),
    Data(pf::AutoChangeGraphic, "Auto change graphic", true, false, true, nullptr),
    Data(pf::TargetFrameRate, "Target frame rate", 0, 0, 4, nullptr),
    Data(pf::BroadcastOverlay, "Broadcast Overlay", 1, 0, 1, nullptr),
    Data(pf::TextureDetail, "Texture Detail", 2, 0, 2, nullptr),
    Data(pf::Rearview, "Rearview", 1, 0, 1, nullptr),
    Data(pf::RearviewWidth, "Rearview Width", 70.0f, 0.25f, 179.0f, nullptr),
    Data(pf::RearviewHeight, "Rearview Height", 15.0f, 0.25f, 179.0f, nullptr),
    Data(pf::SeatAdjustmentAft, "Seat Adjustment Aft", 0.0f, -0.5f, 0.5f, nullptr),
    Data(pf::SeatAdjustmentUp, "Seat Adjustment Up", 0.0f, -0.5f, 0.5f, nullptr),
    Data(pf::AllowMouseSeatAdjustment, "Allow Mouse Seat Adjustment", true, false, true, "Whether the mouse can be used to adjust cockpit seat position"),
    Data(pf::MovingRearview, "Moving Rearview", 3, 0, 3, "Whether mirrors respond to head movement in cockpit (0=none, 1=position-only, 2=FOV-only, 3=both"),
    Data(pf::RearviewFrontClip, "Rearview Front Clip", 1.0f, 0.0f, 10000.0f, "Front plane distance for mirror (0.0 = use default for scene)"),
    Data(pf::RearviewBackClip, "Rearview Back Clip", 0.0f, 0.0f, 10000.0f, "Back plane distance for mirror (0.0 = use default for scene)"),
    Data(pf::RearviewParticles, "Rearview Particles", 1, 0, 1, nullptr),
    Data(pf::SelfInTVRearview, "Self In TV Rearview", 0, 0, 7, "0=none, 1=rear wing & wheels, 2=body & susp, 3=1+2, 4=cockpit, 5=1+4, 6=2+4, 7=all"),
    Data(pf::SelfInCockpitRearview, "Self In Cockpit Rearview", 0, 0, 7, "0=none, 1=rear wing & wheels, 2=body & susp, 3=1+2, 4=cockpit, 5=1+4, 6=2+4, 7=all"),
    Data(pf::VehicleSparks, "Vehicle Sparks", false, false, true, "Whether sparks occur from vehicle-to-vehicle collisions"),
    Data(pf::BackfireAnimSpeed, "Backfire Anim Speed", 60.0f, 1.0f, 128.0f, nullptr),
    Data(pf::WarningLightAnimSpeed, "Warning Light Anim Speed", 9.0f, 1.0f, 128.0f, "Safety car light animation"),
    Data(pf::HUD, "HUD", 1, 0, 7, nullptr),
    Data(pf::ReplayHUD, "Replay HUD", 1, 0, 7, nullptr),
    Data(pf::Automap, "Automap", 1, 0, 1, nullptr),
    Data(pf::AllowMouseFOVAdjustment, "Allow Mouse FOV Adjustment", true, false, true, "Whether the mouse+CTRL key+left button can be used to adjust FOV (left shift + left button resets FOV)"),
    Data(pf::FOVMultiplier, "FOV Multiplier", 1.0f, 0.4f, 1.5f, nullptr),
    Data(pf::LetterboxMode, "Letterbox Mode", false, false, true, nullptr),
    Data(pf::LensFlareInCockpitView, "Lens Flare in Cockpit View", false, false, true, nullptr),
    Data(pf::PlayerDetail, "Player Detail", 0, 0, 3, nullptr),
    Data(pf::OpponentDetail, "Opponent Detail", 0, 0, 3, nullptr),
    Data(pf::GarageDetail, "Garage Detail", 0.5f, 0.0f, 1.0f, "LOD multiplier when vehicle is in garage (0.0-1.0)"),
    Data(pf::Shadows, "Shadows", 4, 0, 4, nullptr),
    Data(pf::HeadlightEffects, "Headlight Effects", 1, 0, 2, nullptr),
    Data(pf::PitcrewDetail, "Pitcrew Detail", 0, 0, 3, nullptr),
    Data(pf::SpecialFX, "Special FX", 4, 0, 4, nullptr),
    Data(pf::LightningProbability, "Lightning Probability", 0.25f, 0.0f, 1.5f, "Probability of seeing lightning (0.0-1.5)"),
    Data(pf::ThunderProbability, "Thunder Probability", 0.25f, 0.0f, 1.5f, "Probability of hearing thunder (0.0-1.5)"),
    Data(pf::ReflectionEffects, "Reflection Effects", 1, 0, 1, nullptr),
    Data(pf::VehicleFlowRadius, "Vehicle Flow Radius", 3.0f, 0.1f, FLT_MAX, "Vehicle sphere radius for smoke/flames/dust/spray"),
    Data(pf::VehicleFlowOffset, "Vehicle Flow Offset", 2.5f, -FLT_MAX, FLT_MAX, "Offset below vehicle where sphere center is located"),
    Data(pf::SprayFlowOffset, "Spray Flow Offset", 2.5f, -FLT_MAX, FLT_MAX, nullptr),
    Data(pf::EngineEmitterFlow, "Engine Emitter Flow", true, false, true, "Whether engine smoke/flames flow over emitting vehicle"),
    Data(pf::TireEmitterFlow, "Tire Emitter Flow", true, false, true, "Whether tire smoke/dust flow over emitting vehicle"),
    Data(pf::SmokeFlow, "Smoke Flow", true, false, true, "Whether all smoke/flames/dust flow over non-emitting vehicles"),
    Data(pf::RaindropFlow, "Raindrop Flow", 1, 0, 3, "Add to enable: 1=flow over current 2=flow over other vehicles"),
    Data(pf::RainsprayFlow, "Rainspray Flow", 1, 0, 3, "Add to enable: 1=flow over current 2=flow over other vehicles"),
    Data(pf::SparkFlow, "Spark Flow", 1, 0, 3, "Add to enable: 1=flow over current 2=flow over other vehicles"),
    Data(pf::GlanceRate, "Glance Rate", 7.0f, 0.0f, FLT_MAX, "Rate to follow controller for glancing"),
    Data(pf::LookUpDownAngle, "Look Up/Down Angle", 0.75f, -FLT_MAX, FLT_MAX, "Angle to look up/down (pitch) w/ controller in radians (= degrees / 57)"),
    Data(pf::LeanaheadAngle, "Leanahead Angle", 0.0f, -FLT_MAX, FLT_MAX, "Angle to lean head (roll) w/ steering in radians (= degrees / 57)"),
    Data(pf::LookRollAngle, "Look Roll Angle", 0.75f, -FLT_MAX, FLT_MAX, "Angle to lean head (roll) w/ controller in radians (= degrees / 57)"),
    Data(pf::GlanceAngle, "Glance Angle", 0.75f, -FLT_MAX, FLT_MAX, "Angle to look left/right (yaw) w/ controller in radians (= degrees / 57)"),
    Data(pf::LookaheadAngle, "Lookahead Angle", 0.0f, -FLT_MAX, FLT_MAX, "Angle to lookahead (yaw) w/ steering in radians (= degrees / 57)"),
    Data(pf::HeadPhysics, "Head Physics", 0.5f, 0.0f, 256.0f, "Fraction of head physics movement applied to cockpit view (position AND rotation)"),
    Data(pf::HeadRotation, "Head Rotation", 1.0f, 0.0f, 256.0f, "Additional head physics multiplier affecting rotation only"),
    Data(pf::WorldMovement, "World Movement", 0.3f, 0.0f, 2.0f, "Fraction of world movement seen through driving views"),
    Data(pf::OverlayHeight, "Overlay Height", 0.04f, 0.0f, 1.0f, "Distance from geometry to help sort drawing skids and grooves"),
    Data(pf::SmokeAIThreshold, "Smoke AI Threshold", 5.0f, 0.0f, 1000.0f, "Point at which smoke is generated for AI car wheels (0.0 - 1000.0, lower = more)"),
    Data(pf::SmokePlayerThresholdFW, "Smoke Player Threshold FW", 0.5f, 0.0f, 1.0f, "Point at which smoke is generated for player car front wheels (0.0 - 1.0, lower = more)"),
    Data(pf::SmokePlayerThresholdRW, "Smoke Player Threshold RW", 0.25f, 0.0f, 1.0f, "Point at which smoke is generated for player car rear wheels (0.0 - 1.0, lower = more)"),
    Data(pf::ShadowMapSize, "Shadow Map Size", 3.0f, 0.0f, 8.0f, nullptr),
    Data(pf::ShadowAmbientScale, "Shadow Ambient Scale", 0.5f, 0.0f, 1.0f, nullptr),
    Data(pf::OverlayZBias, "Overlay Z Bias", 1, 0, 50, "Draw-sorting bias for skids and grooves (0 = none)"),
    Data(pf::AIDiskGlowMultiplier, "AI Disk Glow Multiplier", 0.75f, 0.1f, 2.0f, nullptr),
    Data(pf::TrackDetail, "Track Detail", 3, 0, 3, nullptr),
    Data(pf::TrackDrawDistance, "Track Draw Distance", 2, 0, 3, "0 = near, 1 = normal, 2 = far, 3 = very far"),
    Data(pf::MirrorDrawDistance, "Mirror Draw Distance", 0, 0, 3, "0 = near, 1 = normal, 2 = far, 3 = very far"),
    Data(pf::ReflectAlphaScale, "Reflect Alpha Scale", 0.75f, 0.01f, 1.0f, nullptr),
    Data(pf::Groove, "Groove", 1, 0, 1, nullptr),
    Data(pf::EnvironmentMap, "Environment Map", 1, 0, 1, nullptr),
    Data(pf::MIPMapping, "MIP Mapping", 1, 0, 1, nullptr),
    Data(pf::CompressedTextures, "Compressed Textures", 1, 0, 1, nullptr),
    Data(pf::Specular, "Specular", 1, 0, 1, nullptr),
    Data(pf::MaxVisibleVehicles, "Max Visible Vehicles", 12, 1, 104, nullptr),
    Data(pf::ShadowsInTVCockpit, "Shadows In TV Cockpit", 1, 0, 1, nullptr),
    Data(pf::SteeringWheelVisibleInCockpit, "Steering Wheel Visible In Cockpit", true, false, true, nullptr),
    Data(pf::ArmsVisibleInCockpit, "Arms Visible In Cockpit", true, false, true, nullptr),
    Data(pf::DriverAnimations, "Driver Animations", true, false, true, nullptr),
    Data(pf::TrackAnimations, "Track Animations", true, false, true, nullptr),
    Data(pf::DisableAllCharacterAnims, "Disable All Character Anims", false, false, true, nullptr),
    Data(pf::WindscreenDirtBuildup, "Windscreen dirt buildup", true, false, true, nullptr),
    Data(pf::SwayingTrees, "Swaying Trees", false, false, true, nullptr),
    Data(pf::ShowMoTeCInCockpit, "Show MoTeC in Cockpit", true, false, true, nullptr),
    Data(pf::InCarDash, "In Car Dash", 1, 0, 1, nullptr),
    Data(pf::DustDetail, "Dust Detail", 2, 0, 4, nullptr),
    Data(pf::SmokeDetail, "Smoke Detail", 2, 0, 4, nullptr),
    Data(pf::SkidDetail, "Skid Detail", 2, 0, 4, nullptr),
    Data(pf::ParticleDetail, "Particle Detail", 2, 0, 4, nullptr),
    Data(pf::StartingView, "Starting View", 1, 0, 5, nullptr),
    Text(pf::PlayerLivery, "Player Livery", "", "Overrides default paint job for track"),
    Data(pf::MipmapLODSpeed, "Mipmap LOD Speed", 100.0f, 1.0f, FLT_MAX, "Speed (MPH) at which maximum mipmap bias is used"),
    Data(pf::MipmapLODBias, "Mipmap LOD Bias", 0.0f, -2.0f, 5.0f, nullptr),
    Data(pf::LODMultiplierMultiplier, "LOD Multiplier Multiplier", 1.0f, 0.5f, 1.5f, "Multiplier applied to vehicle and track LODs (< 1.0 higher FPS)"),
    Data(pf::AllowHUDInCockpit, "Allow HUD in cockpit", true, false, true, nullptr),
    Data(pf::AllowSwingmanInPitlane, "Allow Swingman in Pitlane", true, false, true, nullptr),
    Data(pf::AlwaysRebuildHAT, "Always Rebuild HAT", false, false, true, "Build HAT database everytime tracks are loaded (for development purposes)"),
    Data(pf::UIBackgroundAnimation, "UI Background Animation", 1, 0, 1, nullptr),
    Data(pf::ReducedTrackTextures, "Reduced Track Textures", false, false, true, nullptr),
    Data(pf::GhostMinAlphaDistance, "Ghost min alpha distance", 1.1f, 0.5f, 200.0f, nullptr),
    Data(pf::GhostMaxAlphaDistance, "Ghost max alpha distance", 110.0f, 50.0f, 200.0f, nullptr),
    Data(pf::GhostMinAlphaValue, "Ghost min alpha value", 0.0f, 0.0f, 1.0f, nullptr),
    Data(pf::GhostMaxAlphaValue, "Ghost max alpha value", 0.9f, 0.0f, 1.0f, nullptr),
    Data(pf::RealSeatPositions, "Real Seat Positions", true, false, true, nullptr),
    DataBlock(pf::ShowTrackMap, "Show track map", 0, 0, 2, nullptr),
    Data(pf::PostProcessEffect, "PostProcessEffect", 0, 0, 0, nullptr),
    Data(pf::TripleHeadDetected, "TripleHeadDetected", false, false, true, nullptr),
    Separator("Game Options"),
    Data(pf::BasicRules, "Basic Rules", 0, 0, 2, nullptr),
    Data(pf::BasicControls, "Basic Controls", 0, 0, 4, nullptr),
    Data(pf::BasicDisplay, "Basic Display", 4, 0, 4, nullptr),
    Data(pf::BasicAudio, "Basic Audio", 3, 0, 3, nullptr),
    Data(pf::TimesComparison, "Times Comparison", 2, 0, 3, "add the following: 1=show leader's split time, 2=show split to leader instead of self"),
    DataBlock(pf::DamageMultiplier, "Damage Multiplier", 30, 0, 100, nullptr),
    Data(pf::VertexDamage, "Vertex Damage", true, false, true, nullptr),
    Data(pf::LowDamageFile, "Low Damage File", false, false, false, "Whether <file>_low.dmg is used instead of <file>.dmg"),
    Data(pf::RecordReplays, "Record Replays", 1, 0, 1, "whether to record replays or not"),
    Data(pf::RecordHotlaps, "Record Hotlaps", 1, 0, 1, "whether to record hotlaps or not (must have replay recording on)"),
    Data(pf::InstantReplayLength, "Instant Replay Length", 30, 10, 180, nullptr),
    Data(pf::ReplayQuality, "Replay Quality", 3, 0, 4, nullptr),
    Data(pf::SuperPlayerReplay, "Super Player Replay", true, false, true, "record player at higher frequency"),
    Data(pf::ReplaysDated, "Replays Dated", true, false, true, "Replays have date in filename"),
    Data(pf::ShowOpponentsGhostsInHillclimb, "Show opponents ghosts in Hillclimb", true, false, true, "Toggle ghost opponents on and off in Hillclimb"),
    Data(pf::PrivateTestDay, "Private Test Day", 1, 0, 1, nullptr),
    Data(pf::RaceSession, "Race Session", 0, 0, 8, nullptr),
    Data(pf::QuickRaceStartingPos, "Quick Race Starting Pos", 0, 0, 105, nullptr),
    Data(pf::DamageDynamics, "Damage Dynamics", 1, 0, 1, nullptr),
    Data(pf::Difficulty, "Difficulty", 2, 2, 5, nullptr),
    Data(pf::AIDriverStrength, "AI Driver Strength", 70, 80, 120, nullptr),
    Data(pf::AIPowerCalibration, "AI Power Calibration", 0, 0, 7, "Adjustments with AI strength (0=none, or add the following: 1=power, 2=gearing, 4=fuel)"),
    Data(pf::AIAdditionalFuelMult, "AI Additional Fuel Mult", 1.0f, 1.0f, 1.0f, "Additional fuel multiplier for AIs because of their driving style"),
    Data(pf::AIBrakePowerUsage, "AI Brake Power Usage", 1.0f, 1.0f, 1.0f, "Fraction of theoretical brake power that AI attempt to use"),
    Data(pf::AIBrakeGripUsage, "AI Brake Grip Usage", 1.0f, 1.0f, 1.0f, "Fraction of theoretical brake grip that AI attempt to use"),
    Data(pf::AICornerGripUsage, "AI Corner Grip Usage", 0.93f, 0.93f, 0.93f, "Fraction of theoretical cornering grip that AI attempt to use"),
    Data(pf::AIMaxLoad, "AI Max Load", 40000.0f, 0.1f, FLT_MAX, "Maximum total load to set up theoretical performance tables"),
    Data(pf::AIMinRadius, "AI Min Radius", 0.1f, 0.1f, 0.1f, "Minimum radius turn to set up theoretical performance tables"),
    Data(pf::AIToAICollisionRate, "AI to AI Collision Rate", 20, 1, 40, "Detection rate per second (1-40) for AI-to-AI collisions"),
    Data(pf::PlayerCarEqual, "Player Car Equal", 1, 0, 1, nullptr),
    Data(pf::MessageCenterDetail, "Message Center Detail", 3, 0, 3, nullptr),
    Data(pf::CommentaryDetail, "Commentary Detail", 2, 0, 3, nullptr),
    Data(pf::PlayMovies, "Play Movies", 0, 0, 1, nullptr),
    Data(pf::LockedPitCam, "Locked Pit Cam", 0, 0, 1, nullptr),
    Data(pf::PitlaneControlSystem, "Pitlane Control System", true, false, true, nullptr),
    Data(pf::RaceStintOffset, "Race Stint Offset", 0, INT32_MIN, 2147483647, "Offset each scheduled pitstop in case you want to carry extra fuel"),
    Data(pf::Support, "Support", 0, 0, 9999, nullptr),
    Data(pf::AutocalibrateAIMode, "Autocalibrate AI Mode", 0, 0, 3, nullptr),
    Data(pf::VehicleSpecificAISetups, "Vehicle Specific AI Setups", true, false, true, "If 1, search specific vehicle directory for \"<track>.<qual/race>.svm\" or \"<track>.svm\" or \"ai.svm\" before falling back on game.gdb defaults"),
    Data(pf::DefaultPlayerSetup, "Default Player Setup", true, false, true, "If 1, attempts to ensure player has default setup"),
    Data(pf::AIRealism, "AI Realism", 2.0f, 2.0f, 2.0f, nullptr),
    Data(pf::DisplayDriverStats, "Display Driver Stats", false, false, true, nullptr),
    Data(pf::DisplayTrackStats, "Display Track Stats", false, false, true, nullptr),
    Data(pf::DisplayPitBoard, "Display Pit Board", false, false, true, nullptr),
    Data(pf::ArcadeMode, "Arcade Mode", false, false, false, nullptr),
    Data(pf::EnduranceEvent, "Endurance Event", false, false, false, nullptr),
    Data(pf::VirtualMirrors, "Virtual Mirrors", false, false, true, nullptr),
    Data(pf::VirtualMirrorsScale, "Virtual Mirrors scale", 1.0f, 0.5f, 1.1f, nullptr),
    Data(pf::VirtualMirrorsVpos, "Virtual Mirrors vpos", 0.5f, 0.0f, 1.0f, nullptr),
    Data(pf::SettingsType, "Settings Type", 1, 0, 10, nullptr),
    DataBlock(pf::DifficultyType, "Difficulty Type", 0, 0, 3, nullptr),
    Text(pf::GDB, "GDB", "DOZ_EDODIDIZ.odi", "The current GDB file to load"),
    Text(pf::FILTER, "FILTER", "", nullptr),
    Data(pf::USEFILTER, "USEFILTER", false, false, true, nullptr),
    Data(pf::CustomChampionship, "Custom Championship", false, false, true, nullptr),
    Text(pf::ChampGDB, "ChampGDB", "Championships/Official/QRLS_2031_OFFICIAL.gdb", nullptr),
    Text(pf::NonChampGDB, "NonChampGDB", "DOZ_EDODIDIZ.odi", nullptr),
    Text(pf::GDB24H, "24HGDB", "DOZ_EDODIDIZ.odi", nullptr),
    DataBlock(pf::WeightPenalty, "Weight penalty", true, false, true, nullptr),
    Data(pf::ClassFilterIndex, "Class Filter Index", 1u, 1u, 4294967294u, nullptr),
    Data(pf::NonChampIndex, "Non Champ Index", 1u, 1u, 4294967294u, nullptr),
    Data(pf::Index24H, "24H Index", 1u, 1u, 4294967294u, nullptr),
    Text(pf::DrivingSchoolLesson, "DrivingSchool Lesson", "Default.ds", nullptr),
    Data(pf::MeasurementUnits, "Measurement Units", 0, 0, 1, "Units for everything EXCEPT speed (0 = metric, 1 = english/imperial)"),
    Data(pf::SpeedUnits, "Speed Units", true, false, true, "0 = MPH, 1 = KPH"),
    Data(pf::HorizontalTireTemps, "Horizontal Tire Temps", true, false, true, "In garage options"),
    Data(pf::DamperUnits, "Damper Units", false, false, false, "Show damper settings as (0)clicks or (1)actual force units"),
    Data(pf::PresetTyres, "Preset Tyres", true, false, true, nullptr),
    Data(pf::RaceDistanceInLaps, "Race Distance in Laps", true, false, true, nullptr),
    Data(pf::TooltipEnabled, "Tooltip Enabled", true, false, true, nullptr),
    Data(pf::CHAMPTrackDistance, "CHAMP track distance", 100, 30, 100, nullptr),
    Data(pf::CHAMPUseDistance, "CHAMP use distance", 0, 0, 1, "Use track distance to scale laps based on real life laps"),
    DataBlock(pf::ForcePitStop, "Force pit stop", false, false, true, nullptr),
    DataBlock(pf::SuperPole, "Super pole", false, false, true, nullptr),
    DataBlock(pf::QualifyLaps, "Qualify Laps", 12, 1, 24, nullptr),
    DataBlock(pf::RaceLaps, "Race Laps", 5, 1, 50, nullptr),
    DataBlock(pf::RaceTime, "Race Time", 120, 5, 120, nullptr),
    DataBlock(pf::RaceLength, "Race Length", 0.1f, 0.0f, 1.0f, nullptr),
    DataBlock(pf::RaceLengthType, "Race Length Type", 0, 0, 1, nullptr),
    Data(pf::ENDURRaceLength, "ENDUR Race Length", 1.0f, 0.0f, 1.0f, nullptr),
    Data(pf::KestroSetting, "Kestro Setting", 0, 0, 0, nullptr),
    DataBlock(pf::SpeedCompensation, "Speed Compensation", 0, 0, 1, nullptr),
    DataBlock(pf::Opponents, "Opponents", 0, 0, 103, nullptr),
    Data(pf::VehicleRemoval, "Vehicle Removal", 20.0f, 0.0f, 1000000000.0f, "Seconds until stationary vehicle is removed from track (sug: 30)"),
    Data(pf::DebrisRemoval, "Debris Removal", 15.0f, 0.0f, 1000000000.0f, "Seconds until stationary debris is removed from track (sug: 30)"),
    Data(pf::PartsDuration, "Parts Duration", 10.0f, 0.0f, 1000000000.0f, "Seconds after parts break off before disappearing ... by default, happens before normal debris removal (sug: 10000)"),
    Data(pf::PostsDuration, "Posts Duration", 5.0f, 0.0f, 1000000000.0f, "Seconds after track posts break off before disappearing"),
    Data(pf::CrashRecovery, "Crash Recovery", true, false, true, "Artificially keep cars on track or flip cars upright"),
    Data(pf::Fines, "Fines", false, false, true, "Get fines instead of penalties"),
    Data(pf::ShowSpecialClasses, "Show Special Classes", false, false, true, "Whether special classes are shown as well as ALL/GT/NGT"),
    Data(pf::ShowSingleMakeClasses, "Show Single Make Classes", false, false, true, "Whether single make classes are shown as well as ALL/GT/NGT"),
    Data(pf::ExtraStats, "Extra Stats", false, false, true, "Saves separate verbose stats for any session (instead of simple stats for most recent race only)"),
    Data(pf::WriteSharedMemory, "Write Shared Memory", true, false, true, "Write game data to shared memory area"),
    Data(pf::VehiclesPerPit, "Vehicles Per Pit", 2, 1, 3, "Default used for assigning garage & pit (range: 1-3), may be overridden with GDB entry on a per-pit basis"),
    Data(pf::HighProcessPriority, "High Process Priority", false, false, true, "Improves FPS on some systems, but may conflict with some background applications"),
    DataBlock(pf::FuelConsumptionMultiplier, "Fuel Consumption Multiplier", 1, 0, 4, nullptr),
    DataBlock(pf::TireWearMultiplier, "Tire Wear Multiplier", 1, 0, 4, nullptr),
    TextBlock(pf::AllowedVehicles, "Allowed Vehicles", "", nullptr),
    Data(pf::InactiveSleepTime, "Inactive Sleep Time", 25, -1, 250, "number of milliseconds to sleep each message loop if the game is not the active application (-1 to disable, 250 max).  will give more CPU to other apps when minimized, etc."),
    Data(pf::SimpleDebrisCollisions, "Simple Debris Collisions", true, false, true, "simplified collisions use less CPU but dont interact with walls"),
    Data(pf::ShowGhostCar, "Show ghost car", 1, 0, 3, nullptr),
    Data(pf::ShowRaceline, "Show raceline", 0, 0, 3, nullptr),
    Data(pf::TimeTrialPersistent, "TimeTrial Persistent", false, false, true, nullptr),
    Data(pf::FrontWheelsExchangeThreshold, "Front wheels exchange threshold", 0.9f, 0.6875f, 1.0f, "Front wheels are replaced in pit if at least one of the front wheels wear is below this threshold"),
    Data(pf::RearWheelsExchangeThreshold, "Rear wheels exchange threshold", 0.9f, 0.6875f, 1.0f, "Rear wheels are replaced in pit if at least one of the rear wheels wear is below this threshold"),
    Data(pf::LabelsDisplayVehicleLabels, "Labels: Display vehicle labels", false, false, true, "Display vehicle labels"),
    Data(pf::LabelsHeightOfVehicleLabels, "Labels: Height of vehicle labels", 0.4f, 0.0f, 100.0f, "Initial height of the vehicle labels"),
    Data(pf::LabelsDistanceMultiplier, "Labels: Distance multiplier", 0.2f, 0.0f, 1.0f, "Distance to camera is multiplied with this value and added to height of the labels"),
    Data(pf::LabelsNumberOfLabels, "Labels: Number of labels", 5, 1, 25, "Maximum number of labels to display"),
    Data(pf::LabelsClipDistance, "Labels: Clip distance", 250.0f, 10.0f, 999.0f, "How far away to show labels"),
    Data(pf::LabelsTop, "Labels: Top", 0.15f, 0.0f, 1.0f, "0.0 - 1.0: How close (in percent of resolution) to the top of screen to draw labels"),
    Data(pf::LabelsStack, "Labels: Stack", 15.0f, 0.0f, 100.0f, "How close labels need to be to be stacked. 0 to disable"),
    Data(pf::RUNS_VORANTE, "RUNS_VORANTE", 0u, 0u, 4294967295u, nullptr),
    Separator("Multiplayer Options"),
    Data(pf::CollisionsEnabled, "Collisions Enabled", true, false, true, "collisions enabled in multi-player racing"),
    Data(pf::NetConnectionType, "Net Connection Type", 4, 0, 4, "0 - 28K, 1 - 56k, 2 - ISDN, 3 - cable/dsl, 4 - LAN"),
    Data(pf::ShowAllLobbyPlayers, "Show All Lobby Players", false, false, true, "shows all drivers present in the multi-player lobby"),
    Data(pf::MultiplayerEnumType, "Multiplayer Enum Type", 0, 0, 1, "0 = LAN, 1 = Internet"),
    Data(pf::NetDataRate, "Net Data Rate", 12, 6, 32, "client setting"),
    Data(pf::NetDataRateMax, "Net Data Rate Max", 12, 6, 32, "defined by the host of a particular session"),
    Data(pf::NetFlushThreshold, "Net Flush Threshold", 472, 0, 1024, "threshold for auto-accumulation flush while building data chunks (default is standard MTU of 536, minus 64 bytes room for layer headers: 472)"),
    Data(pf::NetLazyFlush, "Net Lazy Flush", 0, 0, 1, "an explicit flush will not be called after the server re-transmits incoming data, providing less bandwidth consumption by reducing header sizes, but will increase latency"),
    Data(pf::NetJoinTimeout, "Net Join Timeout", 150.0f, 10.0f, 1200.0f, "How long to wait (without a response) before a game join will be considered a failure"),
    Data(pf::MultiAllowedAids, "Multi Allowed Aids", -1, INT32_MIN, 2147483647, nullptr),
    Data(pf::ForcePhysics, "Force Physics", 8, 0, 15, "add the following to enforce server settings: 1=auto-lift, 2=auto-blip, 4=half-rate, 8=collision thresh (for example, auto-lift + half-rate = 1 + 4 = 5)"),
    Data(pf::AnnounceHost, "Announce Host", false, false, true, "whether servers will attempt to register with the matchmaking service"),
    Data(pf::GamelistAutoRefreshLAN, "Gamelist AutoRefresh (LAN)", true, false, true, "if true, the gamelist will auto refresh on page activation if LAN refresh type is selected"),
    Data(pf::MaxMPPlayers, "Max MP Players", 16, 2, 105, nullptr),
    Data(pf::LobbyLoginTimeout, "Lobby Login Timeout", 20, 5, 120, "Time allowed (in seconds) before Login to the internet lobby will timeout"),
    Data(pf::NonCollidableOpponentVisibility, "Non collidable opponent visibility", 1, 0, 2, "0-regular.  1-ghosts  2-invisible in non-race session"),
    Data(pf::DelayJoinLoading, "Delay Join Loading", 1, 0, 2, "0-always load.  1-load on return to Monitor  2-load when offroad or stopped"),
    Data(pf::ServerInstalledCarsOnly, "Server Installed Cars Only", 1, 0, 1, "Hosting only - Allow only server installed vehicles to join server"),
    Data(pf::DelayJoinSpeedThreshold, "Delay Join Speed Threshold", 10.0f, 0.0f, 100.0f, "offroad speed threshold (ms) to override Delay Join Loading"),
    Data(pf::GameListSortMethod, "Game List Sort Method", 1, 0, 3, "0=Sort by name, 1=Sort by ping, 2=Sort by circuit, 3=Sort by players"),
    Data(pf::AllowChatInCar, "Allow Chat In Car", true, false, true, "whether to allow incoming chats to appear while in car"),
    Data(pf::ClosedMPQualifySessions, "Closed MP Qualify Sessions", false, false, true, "if true, the session will be closed during qualify, so as to not disturb the participants"),
    Data(pf::DelaySkinning, "Delay Skinning", true, false, true, "if true, delay material reloading when clients join in order to reduce the pause"),
    Data(pf::Throttling, "Throttling", true, false, true, "enable throttling code"),
    Data(pf::ForceCockpitView, "Force Cockpit View", 0, 0, 1, "Force cockpit view in multiplayer"),
    Data(pf::TimescaleDedSessions, "Timescale Ded Sessions", true, false, true, "Dedicated server sessions get timescaled with race length"),
    Data(pf::SkipFormationLap, "Skip Formation Lap", true, false, true, "false = rolling start, true = standing start"),
    Data(pf::FullCourseYellow, "Full Course Yellow", false, false, false, "Server enabled full course yellow flags"),
    Data(pf::AllowAIControl, "Allow AI Control", true, false, true, "Allow AI control in multiplayer"),
    Data(pf::CollisionThreshold, "Collision Threshold", 0.5f, 0.0f, 65.0f, "Maximum latency allowed (seconds) for a client before collisions are switched off locally"),
    Data(pf::AcceptableLatency, "Acceptable Latency", 0.5f, 0.0f, 65.0f, "Maximum latency before we adjust clients to favor smoothness over accuracy (this will be forced to be more than or equal to collision threshold)"),
    Data(pf::DedicatedTargetRate, "Dedicated Target Rate", 512, 32, 1024, "Target rate for dedicated server"),
    Data(pf::UniqueVehicleCheck, "Unique Vehicle Check", false, false, true, "server setting, will check client vehicles to deny duplicates of the same vehicle"),
    Data(pf::ThrottleUpstreamOverride, "Throttle Upstream Override", -1, -1, 100000000, "kbits per second (i.e. a 256 kbps connection = 256. If set to a positive value, will override the default upstream data rate associated with the selected connection type"),
    Data(pf::ServerSessionEndTimeout, "Server Session End Timeout", 300, 0, 1000000, "Session is advanced automatically after N seconds after completion"),
    Data(pf::VoreVorivoThreshold, "VoreVorivo Threshold", 0.1f, 0.0f, 1.0f, "If latency is below this threshold, the spring is disabled"),
    Data(pf::VoreVorivoMinConstant, "VoreVorivo Min Constant", 25.0f, 0.01f, 1000.0f, "VoreVorivo(TM) constant at collision threshold"),
    Data(pf::VoreVorivoMaxConstant, "VoreVorivo Max Constant", 120.0f, 0.01f, 1000.0f, "VoreVorivo(TM) constant at spring enact latency (should be higher than constant min...)"),
    Data(pf::DampingMultiplier, "Damping Multiplier", 1.0f, 0.01f, 1000.0f, "1.0 = critical damping, higher values are overdamped, lower values are underdamped and not recommended"),
    Data(pf::PathPrediction, "Path Prediction", 0.95f, 0.0f, 1.0f, "Influence of the AI path on remote vehicle prediction (0.0-1.0)"),
    Data(pf::PitchRollExtrapolation, "Pitch + Roll Extrapolation", 0.01f, 0.01f, 5.0f, nullptr),
    Data(pf::YawRotateExtrapolation, "Yaw + Rotate Extrapolation", 2.0f, 0.01f, 5.0f, nullptr),
    Text(pf::PreviousGameDatabase, "Previous Game Database", "", "Used to restore the game database used prior to joining a multiplayer game"),
    Text(pf::PreviousVehicleFile, "Previous Vehicle File", "", "Used to restore the vehicle used prior to joining a multiplayer game"),
    Data(pf::ConcurrentServerUpdates, "Concurrent Server Updates", 10, 1, 50, "defaults to 10 which should be good for everyone, broadband users could up this to 20-30 for faster server lists if desired.  Setting too high will cause incorrect pings to servers."),
    Data(pf::ReportMismatches, "Report Mismatches", 3, 0, 3, "server should report mismatches for: 0=physics/GDB only, 1=physics/GDB/EXE, 2=physics/GDB/track geometry, 3=everything"),
    Text(pf::HostIPAddress, "Host IP Address", "", "Last host IP address used"),
    Text(pf::OnlineUserName, "Online UserName", "", "Last Online Username used"),
    Text(pf::OnlinePassword, "Online Password", "", "Last Online Password used"),
    Separator("Options"),
    Data(pf::KeyRepeatRate, "Key Repeat Rate", 1, 0, 3, nullptr),
    Separator("Controls"),
    Text(pf::ControlSet, "Control Set", "Default Keyboard", "Control Set to load"),
    Text(pf::Device1, "Device1", "none", "Input Device"),
    Text(pf::Device2, "Device2", "none", "Input Device"),
    Text(pf::Device3, "Device3", "none", "Input Device"),
    Data(pf::KeyboardSteering, "Keyboard Steering", 0.2f, 0.0f, 1.0f, nullptr),
    Data(pf::KeyboardThrottle, "Keyboard Throttle", 0.5f, 0.0f, 1.0f, nullptr),
    Data(pf::KeyboardBrake, "Keyboard Brake", 0.5f, 0.0f, 1.0f, nullptr),
    Data(pf::KeyboardClutch, "Keyboard Clutch", 0.2f, 0.0f, 1.0f, nullptr),
    Data(pf::ForceFeedback, "Force Feedback", 0, 0, 1, nullptr),
    Data(pf::MouseSteering, "Mouse Steering", false, false, true, "Use mouse left/right movement to steer"),
    Data(pf::MouseThrottle, "Mouse Throttle", false, false, true, "Use left mouse button to control throttle"),
    Data(pf::MouseBrakes, "Mouse Brakes", false, false, true, "Use right mouse button to control brakes"),
    Data(pf::MouseGears, "Mouse Gears", false, false, true, "Use mouse wheel to control gears"),
    Data(pf::MimicSteering, "Mimic Steering", false, false, true, "Mimic AI or pitlane assistance with force feedback"),
    Data(pf::GearSelectButtonHold, "Gear Select Button Hold", false, false, true, "Enable this option if using a gear select device that holds down a joystick button while in a gear and releases all buttons in neutral (such as the Arc-Tekk USB Shifter)"),
    Data(pf::AlternateRearlookActivation, "Alternate Rearlook Activation", true, false, true, "if left look and right look are both pressed, rearlook becomes activated"),
    Data(pf::HMDPitchExponent, "HMD Pitch Exponent", 1.0f, -FLT_MAX, FLT_MAX, "Exponent to apply to pitch tracking.  > 1.0 makes tracking near-center slower, > 0 & < 1.0 makes tracking near-center faster."),
    Data(pf::HMDYawExponent, "HMD Yaw Exponent", 1.0f, -FLT_MAX, FLT_MAX, "Exponent to apply to yaw tracking.  > 1.0 makes tracking near-center slower, > 0 & < 1.0 makes tracking near-center faster."),
    Data(pf::HMDRollExponent, "HMD Roll Exponent", 1.0f, -FLT_MAX, FLT_MAX, "Exponent to apply to roll tracking.  > 1.0 makes tracking near-center slower, > 0 & < 1.0 makes tracking near-center faster."),
    Data(pf::OptionsNumControls, "Options Num Controls", 79, 79, 79, "Number of configurable controls displayed in options"),
    Data(pf::FreelookMousePitchSpeed, "Freelook Mouse Pitch Speed", 0.001f, -FLT_MAX, FLT_MAX, "Freelook pitch speed when using mouse."),
    Data(pf::FreelookMouseYawSpeed, "Freelook Mouse Yaw Speed", 0.001f, -FLT_MAX, FLT_MAX, "Freelook yaw speed when using mouse."),
    Data(pf::FreelookKeyboardPitchSpeed, "Freelook Keyboard Pitch Speed", 1.5f, -FLT_MAX, FLT_MAX, "Freelook pitch speed when using keyboard."),
    Data(pf::FreelookKeyboardPitchAccel, "Freelook Keyboard Pitch Accel", 4.0f, -FLT_MAX, FLT_MAX, "Freelook pitch acceleration when using keyboard."),
    Data(pf::FreelookKeyboardPitchDecel, "Freelook Keyboard Pitch Decel", 4.0f, -FLT_MAX, FLT_MAX, "Freelook pitch deceleration when using keyboard."),
    Data(pf::FreelookKeyboardYawSpeed, "Freelook Keyboard Yaw Speed", 1.5f, -FLT_MAX, FLT_MAX, "Freelook yaw speed when using keyboard."),
    Data(pf::FreelookKeyboardYawAccel, "Freelook Keyboard Yaw Accel", 4.0f, -FLT_MAX, FLT_MAX, "Freelook Yaw acceleration when using keyboard."),
    Data(pf::FreelookKeyboardYawDecel, "Freelook Keyboard Yaw Decel", 4.0f, -FLT_MAX, FLT_MAX, "Freelook Yaw deceleration when using keyboard."),
    Data(pf::FreelookUpLimit, "Freelook Up Limit", 0.1f, 0.0f, 0.25f, "Freelook Up Limit, between 0 and 0.25."),
    Data(pf::FreelookDownLimit, "Freelook Down Limit", -0.15f, -0.25f, 0.0f, "Freelook Down Limit, between 0 and -0.25."),
    Data(pf::TrackIRPitchDownLimit, "TrackIR Pitch Down Limit", -0.15f, -1.0f, 0.0f, "Min: -1.00, Max: 0, Default: -0.15"),
    Data(pf::TrackIRPitchUpLimit, "TrackIR Pitch Up Limit", 0.05f, 0.0f, 1.0f, "Min: 0, Max: 1.00, Default: 0.05"),
    Data(pf::TrackIRYawLeftLimit, "TrackIR Yaw Left Limit", -0.4f, -1.0f, 0.0f, "Min: -1.00, Max: 0, Default: -0.40"),
    Data(pf::TrackIRYawRightLimit, "TrackIR Yaw Right Limit", 0.4f, 0.0f, 1.0f, "Min: 0.00, Max: 1.00, Default:  0.40"),
    Data(pf::TrackIRRollLeftLimit, "TrackIR Roll Left Limit", -0.075f, -1.0f, 0.0f, "Min: -1.00, Max: 0.00, Default: -0.075"),
    Data(pf::TrackIRRollRightLimit, "TrackIR Roll Right Limit", 0.075f, 0.0f, 1.0f, "Min: 0.00, Max: 1.00, Default: 0.075"),
    Data(pf::TrackIRMoveLeftLimit, "TrackIR Move Left Limit", -0.05f, -1.0f, 0.0f, "Min: -1.00, Max: 0.00, Default: -0.05"),
    Data(pf::TrackIRMoveRightLimit, "TrackIR Move Right Limit", 0.05f, 0.0f, 1.0f, "Min: 0.00, Max: 1.00, Default: 0.05"),
    Data(pf::TrackIRMoveDownLimit, "TrackIR Move Down Limit", -0.05f, -1.0f, 0.0f, "Min: -1.00, Max: 0.00, Default: -0.05"),
    Data(pf::TrackIRMoveUpLimit, "TrackIR Move Up Limit", 0.03f, 0.0f, 1.0f, "Min: 0.00, Max: 1.00, Default: 0.03"),
    Data(pf::TrackIRMoveForwardLimit, "TrackIR Move Forward Limit", -0.25f, -1.0f, 0.0f, "Min: -1.00, Max: 0.00, Default: -0.25"),
    Data(pf::TrackIRMoveBackLimit, "TrackIR Move Back Limit", 0.25f, 0.0f, 1.0f, "Min: 0.00, Max: 1.00, Default: 0.25"),
    AxisSettings(pf::AxisSettings),
    Data(pf::TIMETRIAL_active_preset, "TIMETRIAL_active_preset", 3, 0, 5, nullptr),
    Data(pf::TIMETRIAL_filter_classNameID, "TIMETRIAL_filter_classNameID", 0, -1, 100, nullptr),
    Data(pf::TIMETRIAL_filter_difficulty, "TIMETRIAL_filter_difficulty", 0, -1, 2, nullptr),
    Data(pf::TIMETRIAL_filter_autoGearbox, "TIMETRIAL_filter_autoGearbox", 1, -1, 1, nullptr),
    Data(pf::TIMETRIAL_filter_antiLockbrakes, "TIMETRIAL_filter_antiLockbrakes", 2, -1, 2, nullptr),
    Data(pf::TIMETRIAL_filter_tractionControl, "TIMETRIAL_filter_tractionControl", 2, -1, 2, nullptr),
    Data(pf::TIMETRIAL_filter_weather, "TIMETRIAL_filter_weather", 1, -1, 3, nullptr),
    Data(pf::TIMETRIAL_filter_damageSens, "TIMETRIAL_filter_damageSens", 30, -1, 100, nullptr),
    DataGroup(pf::CustomSetting, "CUSTOM_SETTING_", 23, -1, -1, 2147483647, nullptr),
    Binding("Control - Accelerate", 0, 0, 200),
    Binding("Control - Brake", 1, 0, 208),
    Binding("Control - Steer Left", 2, 0, 203),
    Binding("Control - Steer Right", 3, 0, 205),
    Binding("Control - Shift Up", 4, 0, 16),
    Binding("Control - Shift Down", 5, 0, 30),
    Binding("Control - Neutral", 6, 0, 89),
    Binding("Control - Reverse Gear", 33, 0, 89),
    Binding("Control - First Gear", 34, 0, 89),
    Binding("Control - Second Gear", 35, 0, 89),
    Binding("Control - Third Gear", 36, 0, 89),
    Binding("Control - Fourth Gear", 37, 0, 89),
    Binding("Control - Fifth Gear", 38, 0, 89),
    Binding("Control - Sixth Gear", 39, 0, 89),
    Binding("Control - Clutch In", 7, 0, 89),
    Binding("Control - Time Acceleration", 21, 0, 37),
    Binding("Control - Display Mode", 9, 0, 57),
    Binding("Control - Change View", 26, 0, 15),
    Binding("Control - Pit In Request", 10, 0, 10),
    Binding("Control - Menu Select", 12, 0, 28),
    Binding("Control - Menu Up", 13, 0, 89),
    Binding("Control - Menu Down", 14, 0, 89),
    Binding("Control - Menu Inc", 15, 0, 89),
    Binding("Control - Menu Dec", 16, 0, 89),
    Binding("Control - Speed Limiter", 8, 0, 38),
    Binding("Control - Bias Forward", 19, 0, 26),
    Binding("Control - Bias Rearward", 20, 0, 27),
    Binding("Control - Look Left", 27, 0, 47),
    Binding("Control - Look Right", 28, 0, 49),
    Binding("Control - Rear Look", 29, 0, 48),
    Binding("Control - Instant Replay", 24, 0, 19),
    Binding("Control - Pause", 25, 0, 25),
    Binding("Control - Toggle Free Look", 30, 0, 89),
    Binding("Control - Zero Free Look", 31, 0, 89),
    Binding("Control - Center TrackIR", 32, 0, 89),
    Binding("Control - Display Driver Nametags", 22, 0, 32),
    Binding("Control - Reset Car", 23, 0, 18),
    Binding("Control - Ignition", 40, 0, 89),
    Binding("Control - Starter", 41, 0, 89),
    Binding("Control - Headlights", 17, 0, 35),
    Binding("Control - Wipers", 18, 0, 17),
    Binding("Control - Handbrake", 42, 0, 89),
    Binding("Control - Look Up", 43, 0, 89),
    Binding("Control - Look Down", 44, 0, 89),
    Binding("Control - Look Roll Left", 45, 0, 89),
    Binding("Control - Look Roll Right", 46, 0, 89),
    Binding("Control - Adjust Seat Fore", 47, 0, 89),
    Binding("Control - Adjust Seat Aft", 48, 0, 89),
    Binding("Control - Adjust Seat Up", 49, 0, 89),
    Binding("Control - Adjust Seat Down", 50, 0, 89),
    Binding("Control - Toggle Mirror", 51, 0, 89),
    Binding("Control - Toggle HUD", 52, 0, 89),
    Binding("Control - Toggle Ghost car", 53, 0, 4),
    Binding("Control - Toggle Raceline", 54, 0, 5),
    Binding("Control - Toggle Track Map", 55, 0, 6),
    Binding("Control - Realtime Chat", 56, 0, 46),
    Binding("Control - Quick Chat #1", 57, 0, 89),
    Binding("Control - Quick Chat #2", 58, 0, 89),
    Binding("Control - Quick Chat #3", 59, 0, 89),
    Binding("Control - Quick Chat #4", 60, 0, 89),
    Binding("Control - Quick Chat #5", 61, 0, 89),
    Binding("Control - Quick Chat #6", 62, 0, 89),
    Binding("Control - Quick Chat #7", 63, 0, 89),
    Binding("Control - Quick Chat #8", 64, 0, 89),
    Binding("Control - Quick Chat #9", 65, 0, 89),
    Binding("Control - Quick Chat #10", 66, 0, 89),
    Binding("Multiplayer - Vote Yes", 67, 0, 89),
    Binding("Multiplayer - Vote No", 68, 0, 89),
    Binding("Multiplayer - Vote Next Session", 69, 0, 89),
    Binding("Multiplayer - Vote Next Event", 70, 0, 89),
    Binding("Spectator - Manual Camera Mode", 71, 0, 89),
    Data(pf::CAMED_slow_multiplier, "CAMED_slow_multiplier", 0.1f, -100000000.0f, 100000000.0f, "Multiplier to use when \"slow\" key is pressed ( 0.10 means that the camera will turn/move at 1/10 it's normal speed."),
    Data(pf::CAMED_MOUSE_X_ROTATION_MULTIPLIER, "CAMED_MOUSE_X_ROTATION_MULTIPLIER", 0.02f, -100000000.0f, 100000000.0f, "How fast the camera editor camera yaws when the right mouse button is pressed and held."),
    Data(pf::CAMED_MOUSE_Y_ROTATION_MULTIPLIER, "CAMED_MOUSE_Y_ROTATION_MULTIPLIER", 0.02f, -100000000.0f, 100000000.0f, "How fast the camera editor camera pitches when the right mouse button is pressed and held."),
    Data(pf::CAMED_MOUSE_ROTATION_RELATIVE, "CAMED_MOUSE_ROTATION_RELATIVE", false, false, true, "How mouse movements are translated to rotations: 0 = mouse acts like a mouse, 1 = mouse acts like a joystick."),
    Data(pf::CAMED_MOUSE_Y_INVERT, "CAMED_MOUSE_Y_INVERT", false, false, true, "0 = moving mouse up causes camera to pitch up, 1 = moving mouse up causes camera to pitch down."),
    Data(pf::CAMED_CAM_ANALOG_FOREWARD_ACCEL, "CAMED_CAM_ANALOG_FOREWARD_ACCEL", 120.0f, -100000000.0f, 100000000.0f, "How quickly the camera can accelerate forward."),
    Data(pf::CAMED_CAM_ANALOG_BACKWARD_ACCEL, "CAMED_CAM_ANALOG_BACKWARD_ACCEL", 100.0f, -100000000.0f, 100000000.0f, "How quickly the camera can accelerate backward."),
    Data(pf::CAMED_CAM_ANALOG_LEFT_RIGHT_ACCEL, "CAMED_CAM_ANALOG_LEFT_RIGHT_ACCEL", 100.0f, -100000000.0f, 100000000.0f, "How quickly the camera can accelerate to the left and right (strafe)."),
    Data(pf::CAMED_CAM_ANALOG_UP_DOWN_ACCEL, "CAMED_CAM_ANALOG_UP_DOWN_ACCEL", 90.0f, -100000000.0f, 100000000.0f, "How quickly the camera can accelerate up and down (strafe)."),
    Data(pf::CAMED_CAM_ANALOG_RX_ACCEL, "CAMED_CAM_ANALOG_RX_ACCEL", 10.0f, -100000000.0f, 100000000.0f, "How quickly the camera's rotation accelerates around the X-axis (pitch)."),
    Data(pf::CAMED_CAM_ANALOG_RY_ACCEL, "CAMED_CAM_ANALOG_RY_ACCEL", 10.0f, -100000000.0f, 100000000.0f, "How quickly the camera's rotation accelerates around the Y-axis (yaw)."),
    Data(pf::CAMED_CAM_ANALOG_RZ_ACCEL, "CAMED_CAM_ANALOG_RZ_ACCEL", 10.0f, -100000000.0f, 100000000.0f, "How quickly the camera's rotation accelerates around the X-axis (roll)."),
    Data(pf::CAMED_CAM_MAX_ANALOG_FORWARD_SPEED, "CAMED_CAM_MAX_ANALOG_FORWARD_SPEED", 150.0f, -100000000.0f, 100000000.0f, "How fast the camera is permitted to move in the forward direction."),
    Data(pf::CAMED_CAM_MAX_ANALOG_BACKWARD_SPEED, "CAMED_CAM_MAX_ANALOG_BACKWARD_SPEED", 100.0f, -100000000.0f, 100000000.0f, "How fast the camera is permitted to move in the backward direction."),
    Data(pf::CAMED_CAM_MAX_ANALOG_LEFT_RIGHT_SPEED, "CAMED_CAM_MAX_ANALOG_LEFT_RIGHT_SPEED", 75.0f, -100000000.0f, 100000000.0f, "How fast the camera is permitted to move to the left and right (strafe)."),
    Data(pf::CAMED_CAM_MAX_ANALOG_UP_DOWN_SPEED, "CAMED_CAM_MAX_ANALOG_UP_DOWN_SPEED", 60.0f, -100000000.0f, 100000000.0f, "How fast the camera is permitted to move up and down."),
    Data(pf::CAMED_CAM_MAX_ANALOG_RX_SPEED, "CAMED_CAM_MAX_ANALOG_RX_SPEED", 4.5f, -100000000.0f, 100000000.0f, "Maximum rotational speed allowed around the X axis (pitch)."),
    Data(pf::CAMED_CAM_MAX_ANALOG_RY_SPEED, "CAMED_CAM_MAX_ANALOG_RY_SPEED", 4.5f, -100000000.0f, 100000000.0f, "Maximum rotational speed allowed around the Y axis (yaw)."),
    Data(pf::CAMED_CAM_MAX_ANALOG_RZ_SPEED, "CAMED_CAM_MAX_ANALOG_RZ_SPEED", 4.5f, -100000000.0f, 100000000.0f, "Maximum rotational speed allowed around the Z axis (roll)."),
};

// Applied after the whole catalogue, one field per line, so the order of the lines does not
// matter. Opponents shows the use: the block starts with 0 in a range of 0 to 103, modes 2, 3 and
// 4 get the default 19 in the same range, and mode 10 gets 6 within 1 to 9. Lines with three equal
// numbers, such as Drift Control with 2, 2, 2, fix the value for that mode.
constexpr ModeRow kModeOverrides[] = {
    ModeOverride(pf::DriftControl, 5, 2, 2, 2),
    ModeOverride(pf::DriftControl, 10, 2, 2, 2),
    ModeOverride(pf::GridWalkthrough, 5, 0, 0, 1),
    ModeOverride(pf::ShowTrackMap, 10, 2, 0, 2),
    ModeOverride(pf::Opponents, 2, 19, 0, 103),
    ModeOverride(pf::Opponents, 3, 19, 0, 103),
    ModeOverride(pf::Opponents, 4, 19, 0, 103),
    ModeOverride(pf::Opponents, 10, 6, 1, 9),
    ModeOverride(pf::FuelConsumptionMultiplier, 10, 0, 0, 0),
    ModeOverride(pf::TireWearMultiplier, 10, 0, 0, 0),
};
// clang-format on

template <class T>
T FromNumber(double number)
{
    // A bool is tested against zero, so the 0 and 1 of the rows become false and true. Other types
    // go from the double to the field's Number first and then to T, the way back from what the
    // builders did, so the number that was written in the row is the one that arrives, for an enum
    // as its enumerator.
    if constexpr (std::is_same_v<T, bool>)
        return number != 0.0;
    else
        return static_cast<T>(static_cast<NumberOf<T>>(number));
}

// The typed end of the declaration: the overload below has already picked the field, and T now
// decides how the row's doubles are converted. The name is a parameter of its own because for
// blocks and groups it is not the row's key but a name built from it.
template <class T>
void DeclareValue(PFData<T>& field, const char* name, const Row& row)
{
    // Declare takes the default first and then the limits, the same order as in the rows.
    field.Declare(name, FromNumber<T>(row.value), FromNumber<T>(row.minimum), FromNumber<T>(row.maximum),
                  row.comment);
}

// Finds the field for a row at run time. The slot is passed separately and replaces row.slot,
// since for a block it is moved on by the mode and for a group by the member's number. It is not
// checked against the size of the array, so row and mode have to be right.
void DeclareValue(PlayerFieldStore& store, const Row& row, int slot, const char* name)
{
    // In the cases, Pool:: is the enum of this file, while store.Pool<...>() is the store's own
    // function that returns the array for a field type. There is no default: a pool without a case
    // would leave its field undeclared.
    switch (row.pool) {
    case Pool::kBool:
        DeclareValue(store.Pool<PFData<bool>>()[slot], name, row);
        break;
    // Whole numbers that may be negative, down to INT32_MIN as in Race Stint Offset. The row's
    // double holds the full 32-bit range, so the cast back is exact.
    case Pool::kLong:
        DeclareValue(store.Pool<PFData<int32_t>>()[slot], name, row);
        break;
    // Kept apart from the signed pool because limits such as 4294967294 do not fit an int32_t.
    case Pool::kULong:
        DeclareValue(store.Pool<PFData<uint32_t>>()[slot], name, row);
        break;
    case Pool::kUShort:
        DeclareValue(store.Pool<PFData<uint16_t>>()[slot], name, row);
        break;
    case Pool::kFloat:
        DeclareValue(store.Pool<PFData<float>>()[slot], name, row);
        break;
    // The enum pools need no treatment of their own: overload resolution takes the enum type from
    // the array element, and FromNumber<T> turns the row's number into the enumerator.
    case Pool::kDetailLevel:
        DeclareValue(store.Pool<PFData<DetailLevel>>()[slot], name, row);
        break;
    case Pool::kDifficultyMode:
        DeclareValue(store.Pool<PFData<DifficultyMode>>()[slot], name, row);
        break;
    case Pool::kDrivingAidValue:
        DeclareValue(store.Pool<PFData<DrivingAidValue>>()[slot], name, row);
        break;
    case Pool::kFlagRuleSetting:
        DeclareValue(store.Pool<PFData<FlagRuleSetting>>()[slot], name, row);
        break;
    case Pool::kMechFailureRate:
        DeclareValue(store.Pool<PFData<MechFailureRate>>()[slot], name, row);
        break;
    case Pool::kMultiConnectionType:
        DeclareValue(store.Pool<PFData<MultiConnectionType>>()[slot], name, row);
        break;
    case Pool::kMultiEnumType:
        DeclareValue(store.Pool<PFData<MultiEnumType>>()[slot], name, row);
        break;
    case Pool::kRCadeSetting:
        DeclareValue(store.Pool<PFData<RCadeSetting>>()[slot], name, row);
        break;
    case Pool::kRaceLengthType:
        DeclareValue(store.Pool<PFData<RaceLengthType>>()[slot], name, row);
        break;
    case Pool::kSettingsMode:
        DeclareValue(store.Pool<PFData<SettingsMode>>()[slot], name, row);
        break;
    case Pool::kStartingCameraView:
        DeclareValue(store.Pool<PFData<StartingCameraView>>()[slot], name, row);
        break;
    case Pool::kTvOverlayHUD:
        DeclareValue(store.Pool<PFData<TvOverlayHUD>>()[slot], name, row);
        break;
    case Pool::kUnitSystem:
        DeclareValue(store.Pool<PFData<UnitSystem>>()[slot], name, row);
        break;
    case Pool::kWeatherCond:
        DeclareValue(store.Pool<PFData<WeatherCond>>()[slot], name, row);
        break;
    }
}

// Changes a field that the walk has already declared. It touches range and default and leaves the
// name, the comment and the place in the list alone.
template <class T>
void ApplyOverride(PFData<T>& field, const ModeRow& row)
{
    // The range goes first so that the new default lies inside the range at the moment it is set.
    // Drift Control is declared with the range 0 to 0; for mode 5 the new default 2 fits only
    // after the range has become 2 to 2.
    field.SetRange(FromNumber<T>(row.minimum), FromNumber<T>(row.maximum));
    field.SetDefault(FromNumber<T>(row.value));
}

// The counterpart of DeclareValue for ModeRow. It chooses the array in the same way, so a type
// added to one switch has to be added to the other, or a later override for that type would do
// nothing.
void ApplyOverride(PlayerFieldStore& store, const ModeRow& row)
{
    // Used as it stands, because ModeOverride has already added the mode to it. Adding the mode
    // again here would change the field of another mode.
    const int slot = row.slot;
    switch (row.pool) {
    case Pool::kBool:
        ApplyOverride(store.Pool<PFData<bool>>()[slot], row);
        break;
    case Pool::kLong:
        ApplyOverride(store.Pool<PFData<int32_t>>()[slot], row);
        break;
    case Pool::kULong:
        ApplyOverride(store.Pool<PFData<uint32_t>>()[slot], row);
        break;
    case Pool::kUShort:
        ApplyOverride(store.Pool<PFData<uint16_t>>()[slot], row);
        break;
    case Pool::kFloat:
        ApplyOverride(store.Pool<PFData<float>>()[slot], row);
        break;
    // As in DeclareValue, the enum pools differ from the number pools in nothing but the type of
    // the array element, which selects the matching template above.
    case Pool::kDetailLevel:
        ApplyOverride(store.Pool<PFData<DetailLevel>>()[slot], row);
        break;
    case Pool::kDifficultyMode:
        ApplyOverride(store.Pool<PFData<DifficultyMode>>()[slot], row);
        break;
    case Pool::kDrivingAidValue:
        ApplyOverride(store.Pool<PFData<DrivingAidValue>>()[slot], row);
        break;
    case Pool::kFlagRuleSetting:
        ApplyOverride(store.Pool<PFData<FlagRuleSetting>>()[slot], row);
        break;
    case Pool::kMechFailureRate:
        ApplyOverride(store.Pool<PFData<MechFailureRate>>()[slot], row);
        break;
    case Pool::kMultiConnectionType:
        ApplyOverride(store.Pool<PFData<MultiConnectionType>>()[slot], row);
        break;
    case Pool::kMultiEnumType:
        ApplyOverride(store.Pool<PFData<MultiEnumType>>()[slot], row);
        break;
    case Pool::kRCadeSetting:
        ApplyOverride(store.Pool<PFData<RCadeSetting>>()[slot], row);
        break;
    case Pool::kRaceLengthType:
        ApplyOverride(store.Pool<PFData<RaceLengthType>>()[slot], row);
        break;
    case Pool::kSettingsMode:
        ApplyOverride(store.Pool<PFData<SettingsMode>>()[slot], row);
        break;
    case Pool::kStartingCameraView:
        ApplyOverride(store.Pool<PFData<StartingCameraView>>()[slot], row);
        break;
    case Pool::kTvOverlayHUD:
        ApplyOverride(store.Pool<PFData<TvOverlayHUD>>()[slot], row);
        break;
    case Pool::kUnitSystem:
        ApplyOverride(store.Pool<PFData<UnitSystem>>()[slot], row);
        break;
    case Pool::kWeatherCond:
        ApplyOverride(store.Pool<PFData<WeatherCond>>()[slot], row);
        break;
    }
}

// The name of a block's field for one mode, made in a buffer that the caller keeps for
// the whole declaration: a profile declares some six hundred of them.
void DeclareBlockMode(PlayerFieldStore& store, const Row& row, int mode, std::string& name)
{
    // The key is joined to the prefix with nothing put between them, so the prefix text must bring
    // its own space: "CURNT " and "Weather" give "CURNT Weather". Assign throws away the name of
    // the field before and keeps the buffer's memory. Whether the row's mask includes the mode is
    // not tested here; a caller that cares tests it first.
    name.assign(PlayerFile::GetModePrefixText(mode));
    name += row.key;
    // A row of any other kind is taken for a value block, so callers must pass block rows and no
    // others. In both branches the field lies at the row's slot plus the mode.
    if (row.kind == Kind::kTextBlock)
        store.strings[row.slot + mode].Init(name.c_str(), row.text, row.comment);
    else
        DeclareValue(store, row, row.slot + mode, name.c_str());
}

// Declares the settings of all axes of all controllers from a single row. The fields are floats
// laid out by controller, then axis, then setting, and the loops go through them in that order
// with one moving pointer. Within an axis the fields are declared as Dead Zone, Sensitivity,
// Center, and this order of calls is their order in the file, whatever offsets the three constants
// have.
void DeclareAxisSettings(PlayerFieldStore& store, const Row& row)
{
    // Indexed by the axis number and used for the comments alone; the field names have the number.
    // The list has eight names, so with a larger kAxesPerController the names of the added axes
    // would be null until they are written here.
    static const char* const kAxisNames[kAxesPerController] = {"X", "Y", "Z", "RX", "RY", "RZ", "S0", "S1"};
    // Points at the first setting of the current axis. The row's slot must be the start of the
    // whole table, because the position is never worked out again inside the loops.
    PFData<float>* axis = store.floats + row.slot;
    // One pair of buffers serves all axes and is written anew for each field. The longest name,
    // "Axis [00, 00] Sensitivity", has 25 characters, and snprintf would cut a longer one at 63
    // rather than write past the end.
    char name[64];
    char comment[64];
    for (int controller = 0; controller < kAxisControllers; ++controller) {
        // The pointer moves on by one axis with each turn and is not set back between controllers,
        // so the first axis of the second controller follows the last axis of the first. With
        // eight axes, controller 1 and index 3 is reached after 1 * 8 + 3 = 11 steps of
        // kAxisSettingCount floats.
        for (int index = 0; index < kAxesPerController; ++index, axis += kAxisSettingCount) {
            // The format %2.2d writes at least two digits with a leading zero, so controller 0 and
            // axis 3 give "Axis [00, 03] Dead Zone". This text is the name of the field, and a
            // change to the format renames it in the player file.
            std::snprintf(name, sizeof(name), "Axis [%2.2d, %2.2d] Dead Zone", controller, index);
            // The comment counts controllers from 1 while the name counts them from 0: the field
            // named [01, 03] has the comment "Controller 2 RX". Any controller after the first
            // would be called 2.
            std::snprintf(comment, sizeof(comment), "Controller %d %s", controller == 0 ? 1 : 2, kAxisNames[index]);
            // The comment with controller and axis stands at the dead zone, the first field
            // declared for an axis, and so labels the three that belong together. The default 0.0
            // means that an axis starts without a dead zone.
            axis[kAxisDeadZone].Declare(name, 0.0f, 0.0f, 1.0f, comment);
            std::snprintf(name, sizeof(name), "Axis [%2.2d, %2.2d] Sensitivity", controller, index);
            // No comment here, as the dead zone just before it already names the axis. The default
            // is the middle of the range.
            axis[kAxisSensitivity].Declare(name, 0.5f, 0.0f, 1.0f, nullptr);
            std::snprintf(name, sizeof(name), "Axis [%2.2d, %2.2d] Center", controller, index);
            // The explanation is given for axis 0 of each controller and is left out for the
            // others, so the file does not repeat the same sentence for each axis. The default 0.5
            // is the centre that the text describes.
            axis[kAxisCenter].Declare(
                name, 0.5f, 0.0f, 1.0f,
                index == 0 ? "0.0=min, 0.5=center, 1.0=max (use to correct centering or split-axis issues)" : nullptr);
        }
    }
}

} // namespace

// Brings all fields of the player file to their declared state: it walks the catalogue once, then
// applies the per-mode overrides, and last marks the online password as secret. It serves the
// first declaration and a later reset alike. Since it puts the values back to their defaults, a
// profile has to be read after this call and not before it.
void PlayerFile::DeclareFields()
{
    // The list refers to this object's own members in catalogue order, so once built it
    // stays right: declaring again (Reset) puts names, values, defaults and ranges back
    // and keeps the list while it has the length it was built with; a list that someone
    // shortened or lengthened is built anew.
    const bool rebuildList = declaredFieldCount_ == 0 || fieldList_.GetCount() != declaredFieldCount_;
    // On the first call declaredFieldCount_ is 0, which asks for a new list without looking at the
    // list's own length. Later calls compare the two counts; only the length is compared, so a
    // list whose fields were swapped but not added or removed counts as unchanged.
    if (rebuildList) {
        // Emptied before it is opened, or a list that someone lengthened would keep its old
        // entries in front of the newly registered ones.
        fieldList_.Clear();
        // From here until it is closed after the walk, the list takes up the fields as they are
        // declared. Nothing but the rows may be declared in between, as it would get a place in
        // the file's order.
        fieldList_.SetRegistering(true);
    } else {
        // A static call, not one on fieldList_. The walk below declares the same fields again, and
        // with registration open they would be added to the kept list a second time.
        PFFieldList::ResetRegistering();
    }
    // Counts the separators met so far. It starts at 0 on each call, so a second declaration gives
    // each heading the same element of separators_ as the first. The catalogue has twelve
    // separator rows, and separators_ has to have at least that many elements.
    int section = 0;
    std::string name;
    // More than the longest names made here need: a block's name is a short mode prefix and a key
    // such as "Fuel Consumption Multiplier" with 27 characters. The memory is taken once, and the
    // hundreds of names that follow reuse it.
    name.reserve(128);
    // Taken from the array itself, so rows can be added or removed without a count to look after.
    // It is a signed int because the interleave case subtracts from it.
    constexpr int kRowCount = static_cast<int>(sizeof(kCatalogue) / sizeof(kCatalogue[0]));
    // The order of this walk is the order of the file, so moving a row moves its field. The index
    // is needed, and a range-for would not do, because an interleave row reads the rows after it
    // and moves i past them.
    for (int i = 0; i < kRowCount; ++i) {
        const Row& row = kCatalogue[i];
        switch (row.kind) {
        // Uses up one element of separators_ per row. Two headings exchanged in the catalogue
        // therefore exchange their elements as well.
        case Kind::kSeparator:
            separators_[section++].Register(row.key);
            break;
        // A single text field has its final name in the row, so it goes straight to its slot and
        // does not need the name buffer.
        case Kind::kText:
            fields_.strings[row.slot].Init(row.key, row.text, row.comment);
            break;
        case Kind::kData:
            DeclareValue(fields_, row, row.slot, row.key);
            break;
        // Text and value blocks share the loop over the modes, and DeclareBlockMode tells them
        // apart by the kind.
        case Kind::kTextBlock:
        case Kind::kDataBlock:
            for (int mode = 0; mode < kGameModeCount; ++mode) {
                // Bit m of the mask stands for mode m. A mode whose bit is clear is passed over
                // and gets no field from this row; the first Weather row leaves out kModeReplay in
                // this way, and the second one declares it after Rain Amount.
                if (row.count & (1u << mode))
                    DeclareBlockMode(fields_, row, mode, name);
            }
            break;
        // Lets several settings of one mode stand together in the file. For Interleave(4) before
        // Throttle Control, Stability Control, Antilock Brakes and Drift Control, the file gets
        // these four for mode 0, then the same four for mode 1 and so on, 44 fields with eleven
        // modes. As plain block rows they would come as eleven Throttle Control fields first.
        case Kind::kInterleave: {
            // Held to the number of rows that are left, so a count that is too large cannot read
            // past the end of the catalogue. If the interleave row were the last but one,
            // kRowCount - i - 1 would be 1, and a count of 4 would become 1.
            const int rows = std::min<int>(row.count, kRowCount - i - 1);
            // The mode is the outer loop and the row the inner one, the reverse of what plain
            // blocks do; this alone makes the interleaving.
            for (int mode = 0; mode < kGameModeCount; ++mode) {
                // Starts at 1 because kCatalogue[i] is the interleave row itself. The mask of the
                // rows is not tested, so each of them is declared for all modes.
                for (int j = 1; j <= rows; ++j)
                    DeclareBlockMode(fields_, kCatalogue[i + j], mode, name);
            }
            // Moves i to the last of the rows just declared, and the loop's own ++i then goes to
            // the row behind them. With i = 30 and four rows, i becomes 34 and the walk goes on at
            // 35. Without this step the same rows would come up again as plain blocks and be
            // declared a second time.
            i += rows;
            break;
        }
        // The same row is used for each member, so all have the same default, range and comment;
        // just name and slot move on together.
        case Kind::kDataGroup:
            for (int k = 0; k < row.count; ++k) {
                // Assign starts from the bare prefix each time. Appending to the name before would
                // give CUSTOM_SETTING_01 in place of CUSTOM_SETTING_1.
                name.assign(row.key);
                name += std::to_string(k);
                DeclareValue(fields_, row, row.slot + k, name.c_str());
            }
            break;
        // The fields of the axis table take their place in the file where this row stands,
        // although the row itself holds no names.
        case Kind::kAxisSettings:
            DeclareAxisSettings(fields_, row);
            break;
        // Here slot, count and value are read as control index, device and code, as the Binding
        // builder stored them.
        case Kind::kBinding:
            fields_.controllers[row.slot].Init(row.key, row.count, static_cast<int32_t>(row.value));
            break;
        }
    }
    // Closed before the overrides, which change fields that are in the list already and add none.
    // A kept list was not opened above and so has nothing to close.
    if (rebuildList) {
        fieldList_.SetRegistering(false);
        // The length to which the next call compares the list. It is taken from the finished list
        // and not from the number of rows, since blocks, groups and the axis row each make many
        // fields.
        declaredFieldCount_ = fieldList_.GetCount();
    }
    // Has to come after the walk and has to run on each call, with a kept list too: the walk sets
    // each block to its common default and range and so wipes out the overrides of an earlier
    // call. Applied before the walk, they would be lost in the same way.
    for (const ModeRow& row : kModeOverrides)
        ApplyOverride(fields_, row);
    // The online password is kept in an owner-only file of its own, never in the text.
    (*this)[pf::OnlinePassword].secret = true;
}

} // namespace tarn
