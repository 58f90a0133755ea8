// The vehicle definition reader: the keyword table of every definition key, the loads over
// it, and the work after a parse (the files the definition names, the engine choice, the
// gears of a setup saved for another gearbox).
#include "App/Source/VehicleData/vehfilereader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "App/Source/VehicleData/tires.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/BlowFishFile.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"

namespace tarn {

namespace {

// The single reader that Get() creates on first use and Reset() destroys. Its keyword table holds
// addresses of its own params and setup members, so one table serves one load after another and
// callers' records are copied in and out.
std::unique_ptr<VehicleFileReader> gReader;

// Definition files give angles in degrees and engine speeds in RPM; the records hold radians and
// radians per second. The keys concerned are converted as they are read, so the code behind the
// table needs no unit checks.
constexpr double kDegToRad = M_PI / 180.0;
constexpr double kReaderRpmToRadPerSec = 2.0 * M_PI / 60.0;
constexpr double kReaderCelsiusToKelvin = 273.16;
// The gear settings run in sequence from kSettingFirstGear. This count bounds the loops over them
// and sizes the saved array in RemapGears.
constexpr int kMaxGears = 7;
constexpr int kPitStopSettingsFromCopy = 4; // pit stops 4 to 8 may copy pit stop 3

// Only setting choices, notes and the basic sliders may come from a car setup file.
const char* const kSetupFileKeys[] = {"*Setting", "Notes", "Downforce", "Balance", "Ride", "Gearing", "Custom", "Symmetric"};

// The track overrides, in VehicleParams::TrackOverride order; "%s" is the race id.
const char* const kOverrideKeys[VehicleParams::kTrackOverrideCount] = {
    "AIDryGrip_",      "AIWetGrip_",      "AIFrontTireWear_", "AIRearTireWear_",    "AIFuelMult_",       "RoadDryGrip_",
    "RoadWetGrip_",    "PlayerTireWear_", "PlayerFuelMult_",  "FrontTireHeatMult_", "RearTireHeatMult_",
};

// The order is the wheel index: section w fills params.wheels[w] and the settings of
// WheelSetting(w, item). Reordering the names would move one corner's data to another.
const char* const kWheelSections[4] = {"FRONTLEFT", "FRONTRIGHT", "REARLEFT", "REARRIGHT"};
// The order must match the rows of kRules in AeroVelocityReaderCallback::OnValues, because one
// index picks the key suffix, the vector and the sign rule. Left stands for motion along +x, Up
// along +y and Aft along +z.
const char* const kDirectionNames[kAeroDirectionCount] = {"Left", "Right", "Up", "Down", "Aft", "Fore"};

// The folder part of a path, with its separator.
std::string VehfilereaderFolderOf(const std::string& path)
{
    // Both kinds of separator count, and the last one is kept so that a file name can be appended
    // directly: "Cars\A\a.veh" gives "Cars\A\", while a bare "a.veh" gives an empty folder.
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The current track's race id; false without a current track.
bool VehfilereaderCurrentRaceId(std::string& raceId)
{
    const TrackInfo* track = RaceSetup::GetCurrentTrack();
    if (!track)
        return false;
    raceId = track->raceId;
    return true;
}

// A text of the current season race; false when there is none.
bool SeasonRaceText(const char* key, char* buffer, int size)
{
    // Without a current track the function returns before it touches the buffer, so callers may
    // read the buffer only after a true result.
    std::string raceId;
    if (!VehfilereaderCurrentRaceId(raceId))
        return false;
    buffer[0] = '\0';
    return RaceSetup::GetSeasonRaceString(buffer, size, key, raceId.c_str()) == 0;
}

// ---- Callbacks of the reader's own keys ----

class RulesCallback : public KeywordParser::Callback_Long {
public:
    explicit RulesCallback(VehicleFileReader* reader) : reader_(reader) {}
    int GetValueCount() override { return 1; }
    int OnValues(int32_t v, int32_t, int32_t, int32_t) override
    {
        reader_->setup.rules = v;
        return 1;
    }

private:
    VehicleFileReader* reader_;
};

// Each Notes line is appended to the text so far, so notes of several lines add up. Load clears
// the notes first; without that, a second load into the same setup would repeat them.
class NotesCallback : public KeywordParser::Callback_String {
public:
    explicit NotesCallback(VehicleFileReader* reader) : reader_(reader) {}
    void OnString(const char* text) override { reader_->setup.notes.Append(text); }

private:
    VehicleFileReader* reader_;
};

// Any number but zero is stored as 1. Load presets the field to 1, so a file without this key
// yields a symmetric setup.
class SymmetricCallback : public KeywordParser::Callback_Long {
public:
    explicit SymmetricCallback(VehicleFileReader* reader) : reader_(reader) {}
    int GetValueCount() override { return 1; }
    int OnValues(int32_t v, int32_t, int32_t, int32_t) override
    {
        reader_->setup.symmetric = v != 0 ? 1 : 0;
        return 1;
    }

private:
    VehicleFileReader* reader_;
};

// Counts the GearNSetting lines of a file and ignores their values; a ModificationSettingCallback
// registered under the same key stores the step itself. RemapGears takes the count as the gear
// count of the saved gearbox. It counts lines, not distinct gears, which is why RemapGears caps
// it.
class SavedGearsCounterCallback : public KeywordParser::Callback_Long {
public:
    explicit SavedGearsCounterCallback(VehicleFileReader* reader) : reader_(reader) {}
    int GetValueCount() override { return 1; }
    int OnValues(int32_t, int32_t, int32_t, int32_t) override
    {
        ++reader_->savedGearCount;
        return 1;
    }

private:
    VehicleFileReader* reader_;
};

// Settles the tire brand while the parse is still running: it picks the name, records it in both
// the parameters and the setup, then takes compound counts, path and checksum from the brand if
// TireManager knows it.
class TireBrandCallback : public KeywordParser::Callback_String {
public:
    explicit TireBrandCallback(VehicleFileReader* reader) : reader_(reader) {}
    void OnString(const char* text) override
    {
        // One byte is kept for the terminator. A longer name is ignored whole rather than cut,
        // since a cut name could match another brand; the record then keeps the brand it had.
        constexpr size_t kMaxName = VehicleParams::kBrandNameSize - 1;
        if (std::strlen(text) > kMaxName)
            return;
        // A season race may put every car on one brand.
        char name[VehicleParams::kBrandNameSize];
        // The file's own name is copied only when the season race gives no override. The copy fits
        // because its length was checked above.
        if (!SeasonRaceText("TireBrandOverride", name, sizeof name))
            std::memcpy(name, text, std::strlen(text) + 1);
        // Brands are looked up by name without extension, so "Brand.ext" becomes "Brand". Only the
        // last dot counts: "Brand.v2.ext" becomes "Brand.v2".
        if (char* dot = std::strrchr(name, '.'))
            *dot = '\0';
        VehicleParams& params = reader_->params;
        std::memcpy(params.tireBrandName, name, std::strlen(name) + 1);
        reader_->setup.SetTireBrandName(name);
        // For a brand that is not found, the name set above stays recorded, but the compound
        // counts, path and checksum keep their earlier values.
        const TireBrand* brand = TireManager::FindBrand(name);
        if (!brand)
            return;
        // The compound settings have no Range key in the table, so their number of steps comes
        // from here. Front and rear share the one brand and therefore get the same count.
        reader_->setup.settings[kSettingFrontCompound].stepCount = brand->GetCompoundCount();
        reader_->setup.settings[kSettingRearCompound].stepCount = brand->GetCompoundCount();
        params.tireBrandPath.Assign(brand->path.c_str());
        params.tireBrandCheck = brand->fileChecksum + kTireBrandCheckOffset;
    }

private:
    VehicleFileReader* reader_;
};

// Resolves the gear file as soon as its line is parsed, relative to the definition's folder. The
// ratios go into the setup and the path into the parameters.
class GearFileCallback : public KeywordParser::Callback_String {
public:
    explicit GearFileCallback(VehicleFileReader* reader) : reader_(reader) {}
    void OnString(const char* text) override
    {
        if (text[0] == '\0' || reader_->kind == VehicleLoadKind::NoLookups)
            return;
        std::string found;
        if (reader_->LocateSubFile(text, found) != 0)
            return;
        // A NoSubFiles load still records where the gear file is, but does not open it, so the
        // setup's gear settings are not filled from it.
        if (reader_->kind != VehicleLoadKind::NoSubFiles)
            reader_->setup.LoadGearFile(found.c_str());
        reader_->params.gearFilePath.Assign(found.c_str());
    }

private:
    VehicleFileReader* reader_;
};

// One key feeds two fields, the flag in the parameters and its 0 or 1 copy in the setup. Parse
// does not copy this one afterwards as it does the other suspension flags, so both writes are
// needed here.
class AntiSwayCallback : public KeywordParser::Callback_Bool {
public:
    explicit AntiSwayCallback(VehicleFileReader* reader) : reader_(reader) {}
    int GetValueCount() override { return 1; }
    int OnValues(bool v, bool, bool, bool) override
    {
        reader_->params.allowNoAntiSway = v;
        reader_->setup.allowNoAntiRoll = v ? 1 : 0;
        return 1;
    }

private:
    VehicleFileReader* reader_;
};

// Registration helpers over the parser's current section.
class TableBuilder {
public:
    // The builder keeps references only and lives just for BuildTable. What it registers are
    // addresses of the targets, so a target must belong to the reader and never to a local
    // variable.
    TableBuilder(KeywordParser& parser, VehicleSetup& setup) : parser_(parser), setup_(setup) {}

    void Section(const char* name) { parser_.AddSection(name); }
    void Double(const std::string& key, double& target) { parser_.AddDouble(key.c_str(), &target); }
    void Double2(const std::string& key, double (&t)[2]) { parser_.AddDouble(key.c_str(), &t[0], &t[1]); }
    void Double3(const std::string& key, double (&t)[3]) { parser_.AddDouble(key.c_str(), &t[0], &t[1], &t[2]); }
    // Two values, the first read in degrees.
    void PeakYaw(const std::string& key, double (&t)[2])
    {
        parser_.AddDoubleCallback(key.c_str(), new KeywordParser::Callback_Double_Multiply(&t[0], kDegToRad, &t[1], 1.0));
    }
    void Long(const std::string& key, int32_t& target) { parser_.AddLong(key.c_str(), &target); }
    void Flag(const std::string& key, bool& target) { parser_.AddBool(key.c_str(), &target); }
    void Float3(const std::string& key, float (&t)[3]) { parser_.AddFloat(key.c_str(), &t[0], &t[1], &t[2]); }
    void Text(const std::string& key, char* buffer)
    {
        // File names and words keep the case they were written in; the file layer and
        // the comparisons ignore it anyway.
        parser_.AddString(key.c_str(), buffer, VehicleFileReader::kNameBufferSize, 2);
    }
    // NameRange and NameSetting of setting n.
    void Pair(const std::string& name, int n, double scale = 1.0)
    {
        // Pair("Fuel", kSettingFuel) registers "FuelRange" and "FuelSetting" for one entry of the
        // settings array. The scale goes to the range alone, because the setting is a step number
        // and has no unit.
        parser_.AddDoubleCallback((name + "Range").c_str(), new ModificationRangeCallback(&setup_.settings[n], scale));
        Setting(name + "Setting", n);
    }
    void Setting(const std::string& key, int n)
    {
        parser_.AddLongCallback(key.c_str(), new ModificationSettingCallback(&setup_.settings[n]));
    }
    // Registers six keys from one prefix: "FW" gives "FWLeft", "FWRight", "FWUp" and so on. The
    // index d is handed to the callback too, so that it can check the vector against the right
    // axis.
    void Directions(const std::string& prefix, double (&vectors)[kAeroDirectionCount][3])
    {
        for (int d = 0; d < kAeroDirectionCount; ++d)
            parser_.AddDoubleCallback((prefix + kDirectionNames[d]).c_str(), new AeroVelocityReaderCallback(vectors[d], d));
    }
    void Rotation(const std::string& key, double (&t)[3])
    {
        parser_.AddDoubleCallback(key.c_str(), new AeroRotationReaderCallback(t));
    }
    // The keys are the prefix followed by the same item names the wheel sections use, so
    // "Front3rd" gives "Front3rdBumpTravel". These are fixed parameters; the adjustable
    // third-spring items are registered as pairs in the SUSPENSION section.
    void ThirdSpring(const std::string& prefix, ThirdSpringParams& s)
    {
        Double(prefix + "BumpTravel", s.bumpTravel);
        Double(prefix + "ReboundTravel", s.reboundTravel);
        Double(prefix + "BumpStopSpring", s.bumpStopSpring);
        Double(prefix + "BumpStopRisingSpring", s.bumpStopRisingSpring);
        Double(prefix + "BumpStopDamper", s.bumpStopDamper);
        Double(prefix + "BumpStopRisingDamper", s.bumpStopRisingDamper);
        Double(prefix + "BumpStage2", s.bumpStage2);
        Double(prefix + "ReboundStage2", s.reboundStage2);
    }

private:
    KeywordParser& parser_;
    VehicleSetup& setup_;
};

} // namespace

// Diagnostics about vehicle files are held back while the game is in its running state. Only the
// messages depend on this; values are read and stored the same way either way.
bool VehicleReaderTraceOn()
{
    return gGame.GetState() != kStateRunning;
}

// ---------------------------------------------------------------------------------
// Setting and aerodynamic callbacks

int ModificationRangeCallback::OnValues(double base, double step, double count, double)
{
    // Base and step carry the unit and are scaled; count is a number of steps and is not. With the
    // degree scale, a range of 2, 0.5, 10 becomes a base of about 0.0349 and a step of about
    // 0.0087 radians, still with 10 steps. A range that SetRange refuses is reported as 0 values.
    return range_->SetRange(base * scale_, step * scale_, count) ? 3 : 0;
}

int ModificationSettingCallback::OnValues(int32_t step, int32_t, int32_t, int32_t)
{
    range_->SetChosenStep(step);
    return 1;
}

// The vector is stored first and exactly as given; the check that follows only writes a trace
// message. It flags a force that points the way the car moves, which would push the car along
// instead of holding it back.
int AeroVelocityReaderCallback::OnValues(double x, double y, double z, double)
{
    vector_[0] = x;
    vector_[1] = y;
    vector_[2] = z;
    // Per direction: the axis of motion, its sign, and what a force along it means.
    struct SignRule {
        int axis;
        double sign;
        const char* message;
    };
    // Multiplying by the sign folds both directions of an axis into one test. For Right, motion is
    // along -x: an x of -0.3 times -1 gives 0.3, above zero, so the message appears. An x of 0.3
    // or 0 passes silently.
    static constexpr SignRule kRules[kAeroDirectionCount] = {
        {0, 1.0, "+x force applied when moving in +x direction"},
        {0, -1.0, "-x force applied when moving in -x direction"},
        {1, 1.0, "+y force applied when moving in +y direction"},
        {1, -1.0, "-y force applied when moving in -y direction"},
        {2, 1.0, "+z force applied when moving in +z direction"},
        {2, -1.0, "-z force applied when moving in -z direction"},
    };
    // The bounds test protects the index into kRules. The result is 3 on this path as well, since
    // the three values have been stored.
    if (!VehicleReaderTraceOn() || direction_ < 0 || direction_ >= kAeroDirectionCount)
        return 3;
    const SignRule& rule = kRules[direction_];
    if (vector_[rule.axis] * rule.sign > 0.0)
        TRACE(1, "%s", rule.message);
    return 3;
}

// Only the magnitude of each component is kept, so a file may write -0.2 or 0.2 with the same
// effect, and code using these values can count on them being zero or more.
int AeroRotationReaderCallback::OnValues(double x, double y, double z, double)
{
    rotation_[0] = std::fabs(x);
    rotation_[1] = std::fabs(y);
    rotation_[2] = std::fabs(z);
    return 3;
}

// Files give this temperature in degrees Celsius and the record holds it in kelvin: 500 is stored
// as 773.16.
int BreakTemperatureCallback::OnValues(double celsius, double, double, double)
{
    *target_ = celsius + kReaderCelsiusToKelvin;
    return 1;
}

// ---------------------------------------------------------------------------------
// The reader

VehicleFileReader& VehicleFileReader::Get()
{
    // The first call pays for building the whole keyword table; later calls reuse it. The
    // reference stays valid until Reset().
    if (!gReader)
        gReader = std::make_unique<VehicleFileReader>();
    return *gReader;
}

// Destroys the reader with its table, its track overrides and the bytes of the last file.
// References obtained from Get() dangle afterwards; the next Get() starts from a new reader.
void VehicleFileReader::Reset()
{
    gReader.reset();
}

VehicleFileReader::VehicleFileReader()
{
    // Car files come from many hands and tools: "mass" and "MASS" mean Mass, and
    // "[general]" is GENERAL. Only this table folds case; the parser's other users
    // keep exact names.
    parser_.SetIgnoreCase(true);
    BuildTable();
}

VehicleFileReader::~VehicleFileReader() = default;

// Runs once, from the constructor, and ties each key to an address inside this reader or to a
// callback that holds one. Params and setup must therefore stay in place for the reader's life:
// Load assigns new contents to them instead of binding the table again. Keys belong to the section
// opened last, so moving a line past a Section call changes where the parser accepts it.
void VehicleFileReader::BuildTable()
{
    TableBuilder t(parser_, setup);
    VehicleParams& p = params;

    t.Section("GENERAL");
    parser_.AddLongCallback("Rules", new RulesCallback(this));
    t.Long("GarageDisplayFlags", p.garageDisplayFlags);
    t.Double("Mass", p.mass);
    t.Double3("Inertia", p.inertia);
    t.Double("CGHeight", p.cgHeight);
    t.Double("WedgePushrod", p.wedgePushrod);
    t.Double3("GraphicalOffset", p.graphicalOffset);
    // The corner keys write to the first four undertray points, the same storage that Undertray00
    // to Undertray03 use below.
    const char* const corners[4] = {"FLUndertray", "FRUndertray", "RLUndertray", "RRUndertray"};
    for (int i = 0; i < 4; ++i)
        t.Double3(corners[i], p.undertray[i]);
    // Numbered points run from "Undertray00" upward. The existence check on each raises one shared
    // flag, and after the parse that flag turns the four-corner layout off.
    for (int i = 0; i < VehicleParams::kUndertrayPoints; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "Undertray%02d", i);
        t.Double3(key, p.undertray[i]);
        parser_.AddExistsCheck(key, 0, &numberedUndertray);
    }
    t.Double3("UndertrayParams", p.undertrayParams);
    parser_.AddStringCallback("TireBrand", new TireBrandCallback(this), 2);
    t.Double3("FuelTankPos", p.fuelTankPos);
    t.Double2("FuelTankMotion", p.fuelTankMotion);
    t.Long("AIMinPassesPerTick", p.aiMinPassesPerTick);
    t.Double("AIRotationThreshold", p.aiRotationThreshold);
    t.Double("AIEvenSuspension", p.aiEvenSuspension);
    t.Double("AISpringRate", p.aiSpringRate);
    t.Double("AIDamperSlow", p.aiDamperSlow);
    t.Double("AIDamperFast", p.aiDamperFast);
    t.Double("AIDownforceZArm", p.aiDownforceZArm);
    t.Double("AIDownforceBias", p.aiDownforceBias);
    t.Double3("AITorqueStab", p.aiTorqueStab);
    parser_.AddStringCallback("Notes", new NotesCallback(this), 2);
    parser_.AddLongCallback("Symmetric", new SymmetricCallback(this));
    t.Long("FeelerFlags", p.feelerFlags);
    t.Flag("FeelersAtCGHeight", p.feelersAtCGHeight);
    // The order of the names is the index into params.feelers, so a new name has to agree with the
    // meaning of that slot.
    const char* const feelers[VehicleParams::kFeelerCount] = {
        "FeelerFrontLeft",     "FeelerFrontRight",    "FeelerRearLeft",    "FeelerRearRight", "FeelerFront",
        "FeelerRear",          "FeelerRight",         "FeelerLeft",        "FeelerTopFrontLeft", "FeelerTopFrontRight",
        "FeelerTopRearLeft",   "FeelerTopRearRight",  "FeelerBottom",
    };
    for (int i = 0; i < VehicleParams::kFeelerCount; ++i)
        t.Float3(feelers[i], p.feelers[i]);
    // Only the name is taken here. The file is looked up by ReadDamageFile after the parse; the
    // other names read with Text wait in their buffers in the same way.
    t.Text("DamageFile", damageFileName);
    t.Pair("CGRight", kSettingWeightRight);
    t.Pair("CGRear", kSettingWeightRear);
    t.Pair("Wedge", kSettingWedge);
    // Compounds have a choice but no range; the TireBrand callback sets how many there are.
    t.Setting("FrontTireCompoundSetting", kSettingFrontCompound);
    t.Setting("RearTireCompoundSetting", kSettingRearCompound);
    t.Pair("Fuel", kSettingFuel);
    t.Pair("NumPitstops", kSettingPitStopCount);
    // The eight stop settings are numbered in sequence, so "Pitstop1" is kSettingFirstPitStopFuel
    // and "Pitstop8" is seven further on. Stops 4 to 8 that get no range here are filled in by
    // CompletePitStops.
    for (int i = 0; i < 8; ++i)
        t.Pair("Pitstop" + std::to_string(i + 1), kSettingFirstPitStopFuel + i);

    t.Section("FRONTWING");
    t.Double3("FWDragParams", p.frontWing.drag);
    parser_.AddExistsCheck("FWDragParams", 1, &p.frontWing.present);
    t.Double3("FWLiftParams", p.frontWing.lift);
    t.Double("FWMaxHeight", p.frontWing.maxHeight);
    t.Double("FWLiftHeight", p.frontWing.liftHeight);
    t.Double("FWLiftSideways", p.frontWing.sideways);
    t.PeakYaw("FWLiftPeakYaw", p.frontWing.peakYaw);
    t.Directions("FW", p.frontWing.velocity);
    t.Rotation("FWRot", p.frontWing.rotation);
    t.Double3("FWCenter", p.frontWing.center);
    t.Pair("FW", kSettingFrontWing);

    // Both sections use the same key names, so only the section tells left from right. The flare
    // settings filled here are also reachable from the SUSPENSION section under "LeftFenderFlare"
    // and "RightFenderFlare".
    const char* const fenderSections[2] = {"LEFTFENDER", "RIGHTFENDER"};
    for (int side = 0; side < 2; ++side) {
        AeroFender& fender = p.fenders[side];
        t.Section(fenderSections[side]);
        t.Double3("FenderCenter", fender.center);
        parser_.AddExistsCheck("FenderCenter", 1, &fender.present);
        t.Double3("FenderDragParams", fender.drag);
        t.Double3("FenderLiftParams", fender.lift);
        t.Double("FenderSideways", fender.sideways);
        t.PeakYaw("FenderPeakYaw", fender.peakYaw);
        t.Pair("FenderFlare", side == 0 ? kSettingLeftFenderFlare : kSettingRightFenderFlare);
    }

    t.Section("REARWING");
    t.Double3("RWDragParams", p.rearWing.drag);
    parser_.AddExistsCheck("RWDragParams", 1, &p.rearWing.present);
    t.Double3("RWLiftParams", p.rearWing.lift);
    t.Double("RWLiftSideways", p.rearWing.sideways);
    t.PeakYaw("RWLiftPeakYaw", p.rearWing.peakYaw);
    t.Directions("RW", p.rearWing.velocity);
    t.Rotation("RWRot", p.rearWing.rotation);
    t.Double3("RWCenter", p.rearWing.center);
    t.Pair("RW", kSettingRearWing);

    t.Section("BODYAERO");
    t.Double("BodyDragBase", p.body.dragBase);
    t.Double("BodyDragHeightAvg", p.body.dragHeightAvg);
    t.Double("BodyDragHeightDiff", p.body.dragHeightDiff);
    t.Double("BodyMaxHeight", p.body.maxHeight);
    t.Directions("Body", p.body.velocity);
    t.Rotation("BodyRot", p.body.rotation);
    t.Double3("BodyCenter", p.body.center);
    t.Double("RadiatorDrag", p.radiatorDrag);
    t.Double("RadiatorLift", p.radiatorLift);
    t.Pair("Radiator", kSettingRadiator);
    t.Double("BrakeDuctDrag", p.brakeDuctDrag);
    t.Double("BrakeDuctLift", p.brakeDuctLift);
    t.Pair("BrakeDuct", kSettingBrakeDucts);

    t.Section("DIFFUSER");
    t.Double3("DiffuserBase", p.diffuser.base);
    parser_.AddExistsCheck("DiffuserBase", 1, &p.diffuser.present);
    t.Double("DiffuserFrontHeight", p.diffuser.frontHeight);
    t.Double3("DiffuserRake", p.diffuser.rake);
    // The line's first value goes to limitC, then limitA and limitB follow. This order is the file
    // format; putting the arguments in alphabetical order would misread existing cars.
    parser_.AddDouble("DiffuserLimits", &p.diffuser.limitC, &p.diffuser.limitA, &p.diffuser.limitB);
    t.Double2("DiffuserStall", p.diffuser.stall);
    t.Double("DiffuserSideways", p.diffuser.sideways);
    t.PeakYaw("DiffuserPeakYaw", p.diffuser.peakYaw);
    t.Double3("DiffuserCenter", p.diffuser.center);

    t.Section("SUSPENSION");
    t.Text("PhysicalModelFile", physicalModelFileName);
    t.Double("FixInnerSuspHeight", p.fixInnerSuspHeight);
    t.Double("CorrectedInnerSuspHeight", p.correctedInnerSuspHeight);
    t.Flag("ApplySlowToFastDampers", p.applySlowToFastDampers);
    t.Flag("AdjustSuspRates", p.adjustSuspRates);
    t.Flag("AlignWheels", p.alignWheels);
    t.Double("FrontWheelTrack", p.frontWheelTrack);
    t.Double("RearWheelTrack", p.rearWheelTrack);
    t.Double("LeftWheelBase", p.leftWheelBase);
    t.Double("RightWheelBase", p.rightWheelBase);
    t.Flag("SpringBasedAntiSway", p.springBasedAntiSway);
    parser_.AddBoolCallback("AllowNoAntiSway", new AntiSwayCallback(this));
    t.Double("FrontAntiSwayBase", p.frontAntiSwayBase);
    t.Double2("FrontAntiSwayRate", p.frontAntiSwayRate);
    t.Double("RearAntiSwayBase", p.rearAntiSwayBase);
    t.Double2("RearAntiSwayRate", p.rearAntiSwayRate);
    t.ThirdSpring("Front3rd", p.front3rd);
    t.ThirdSpring("Rear3rd", p.rear3rd);
    t.Pair("FrontAntiSway", kSettingFrontAntiRoll);
    t.Pair("RearAntiSway", kSettingRearAntiRoll);
    t.Pair("FrontToeIn", kSettingFrontToeIn, kDegToRad);
    t.Pair("RearToeIn", kSettingRearToeIn, kDegToRad);
    t.Pair("LeftFenderFlare", kSettingLeftFenderFlare);
    t.Pair("RightFenderFlare", kSettingRightFenderFlare);
    t.Pair("LeftCaster", kSettingLeftCaster, kDegToRad);
    t.Pair("RightCaster", kSettingRightCaster, kDegToRad);
    t.Pair("LeftTrackBar", kSettingLeftTrackBar);
    t.Pair("RightTrackBar", kSettingRightTrackBar);
    const char* const thirdItems[6] = {"Packer", "Spring", "SlowBump", "FastBump", "SlowRebound", "FastRebound"};
    // The item order must match the order of the setting numbers, which are computed by adding i
    // to the packer's number, front and rear alike.
    for (int i = 0; i < 6; ++i) {
        t.Pair(std::string("Front3rd") + thirdItems[i], kSettingFrontThirdPacker + i);
        t.Pair(std::string("Rear3rd") + thirdItems[i], kSettingRearThirdPacker + i);
    }

    t.Section("CONTROLS");
    t.Double("SteeringFFBMult", p.steeringFFBMult);
    // The two values have different units: the first is taken as written, the second is an engine
    // speed in RPM. A second value of 7000 is stored as about 733 radians per second.
    parser_.AddDoubleCallback("UpshiftAlgorithm", new KeywordParser::Callback_Double_Multiply(
                                                       &p.upshiftAlgorithm[0], 1.0, &p.upshiftAlgorithm[1], kReaderRpmToRadPerSec));
    t.Double3("DownshiftAlgorithm", p.downshiftAlgorithm);
    t.Double("AutoUpshiftGripThresh", p.autoUpshiftGripThresh);
    t.Double("AutoDownshiftGripThresh", p.autoDownshiftGripThresh);
    t.Double2("TractionControlGrip", p.tractionControlGrip);
    t.Double2("TractionControlLevel", p.tractionControlLevel);
    t.Flag("ABS4Wheel", p.abs4Wheel);
    t.Double2("ABSGrip", p.absGrip);
    t.Double2("ABSLevel", p.absLevel);
    t.Flag("OnboardBrakeBias", p.onboardBrakeBias);
    t.Pair("SteerLock", kSettingSteeringLock, kDegToRad);
    t.Pair("RearBrake", kSettingRearBrakeBias);
    t.Pair("BrakePressure", kSettingBrakePressure);
    t.Pair("HandbrakePress", kSettingHandbrakePressure);

    t.Section("ENGINE");
    t.Flag("SpeedLimiter", p.speedLimiter);
    t.Text("RestrictorPlate", restrictorEngineName);
    t.Text("Normal", normalEngineName);
    // These three pairs may stand in the engine file too. That file is read after the parse, so in
    // a full load its values are applied on top of the ones given here. The scale has to be the
    // same in both readers.
    t.Pair("RevLimit", kSettingRevLimit, kReaderRpmToRadPerSec);
    t.Pair("EngineMap", kSettingEngineMap);
    t.Pair("EngineBrakingMap", kSettingEngineBrakeMap);

    t.Section("DRIVELINE");
    t.Double("ClutchEngageRate", p.clutchEngageRate);
    t.Double("ClutchInertia", p.clutchInertia);
    t.Double("ClutchTorque", p.clutchTorque);
    t.Double("ClutchWear", p.clutchWear);
    t.Double("ClutchFriction", p.clutchFriction);
    t.Double("BaulkTorque", p.baulkTorque);
    t.Flag("AllowManualOverride", p.allowManualOverride);
    t.Flag("SemiAutomatic", p.semiAutomatic);
    t.Double("UpshiftDelay", p.upshiftDelay);
    t.Double("UpshiftClutchTime", p.upshiftClutchTime);
    t.Double("UpshiftLiftThrottle", p.upshiftLiftThrottle);
    t.Double("DownshiftDelay", p.downshiftDelay);
    t.Double("DownshiftClutchTime", p.downshiftClutchTime);
    t.Double("DownshiftBlipThrottle", p.downshiftBlipThrottle);
    t.Double("DiffPumpTorque", p.diffPumpTorque);
    t.Text("WheelDrive", wheelDriveText);
    parser_.AddFloat("4WDFrontBias", &p.fourWDFrontBias);
    parser_.AddFloat("4WDRearBias", &p.fourWDRearBias);
    parser_.AddStringCallback("GearFile", new GearFileCallback(this), 2);
    t.Long("ForwardGears", p.forwardGears);
    // Each gear key gets two callbacks, one that counts the line for RemapGears and one that
    // stores the step.
    for (int g = 0; g < kMaxGears; ++g) {
        const std::string key = "Gear" + std::to_string(g + 1) + "Setting";
        parser_.AddLongCallback(key.c_str(), new SavedGearsCounterCallback(this));
        t.Setting(key, kSettingFirstGear + g);
    }
    t.Setting("FinalDriveSetting", kSettingFinalDrive);
    t.Setting("ReverseSetting", kSettingReverseGear);
    t.Pair("DiffPump", kSettingDiffPump);
    t.Pair("DiffPower", kSettingDiffPower);
    t.Pair("DiffCoast", kSettingDiffCoast);
    t.Pair("DiffPreload", kSettingDiffPreload);

    for (int w = 0; w < 4; ++w) {
        WheelParams& wheel = p.wheels[w];
        t.Section(kWheelSections[w]);
        t.Double("BumpTravel", wheel.bumpTravel);
        t.Double("ReboundTravel", wheel.reboundTravel);
        t.Double("BumpStopSpring", wheel.bumpStopSpring);
        t.Double("BumpStopRisingSpring", wheel.bumpStopRisingSpring);
        t.Double("BumpStopDamper", wheel.bumpStopDamper);
        t.Double("BumpStopRisingDamper", wheel.bumpStopRisingDamper);
        t.Double("BumpStage2", wheel.bumpStage2);
        t.Double("ReboundStage2", wheel.reboundStage2);
        t.Double("FrictionTorque", wheel.frictionTorque);
        t.Double("BrakeTorque", wheel.brakeTorque);
        t.Double("BrakeWearRate", wheel.brakeWearRate);
        t.Double2("BrakeFailure", wheel.brakeFailure);
        parser_.AddDoubleCallback("BrakeOptimumTemp", new BreakTemperatureCallback(&wheel.brakeOptimumTemp));
        t.Double("BrakeFadeRange", wheel.brakeFadeRange);
        t.Double("BrakeDiscInertia", wheel.brakeDiscInertia);
        t.Double("BrakeHeating", wheel.brakeHeating);
        t.Double2("BrakeCooling", wheel.brakeCooling);
        t.Double("BrakeDuctCooling", wheel.brakeDuctCooling);
        t.Double("SpinInertia", wheel.spinInertia);
        t.Double("CGOffsetX", wheel.cgOffsetX);
        t.Double("SpringMult", wheel.springMult);
        t.Double("DamperMult", wheel.damperMult);
        t.Double3("PushrodSpindle", wheel.pushrodSpindle);
        t.Double3("PushrodBody", wheel.pushrodBody);
        t.Pair("Camber", WheelSetting(w, kItemCamber), kDegToRad);
        t.Pair("Pressure", WheelSetting(w, kItemPressure));
        t.Pair("RideHeight", WheelSetting(w, kItemRideHeight));
        t.Pair("Packer", WheelSetting(w, kItemPacker));
        t.Pair("Spring", WheelSetting(w, kItemSpring));
        t.Pair("SlowBump", WheelSetting(w, kItemSlowBump));
        t.Pair("FastBump", WheelSetting(w, kItemFastBump));
        t.Pair("SlowRebound", WheelSetting(w, kItemSlowRebound));
        t.Pair("FastRebound", WheelSetting(w, kItemFastRebound));
        t.Pair("BrakeDisc", WheelSetting(w, kItemBrakeDisc));
        t.Pair("BrakePad", WheelSetting(w, kItemBrakePad));
    }

    t.Section("BASIC");
    for (int i = 0; i < VehicleSetup::kBasicValueCount; ++i) {
        static const char* const kBasicKeys[VehicleSetup::kBasicValueCount] = {"Downforce", "Balance", "Ride", "Gearing"};
        parser_.AddFloat(kBasicKeys[i], &setup.basicValues[i]);
    }
    t.Long("Custom", customValue);
    parser_.EndSection();

    // The patterns are registered once but act only when Parse switches the filter on, for a car
    // setup file. Without them, such a file could change the car's mass or engine.
    for (const char* pattern : kSetupFileKeys)
        parser_.AddKeywordFilter(pattern);
}

// The override keys carry the race id in their names, such as "AIDryGrip_" plus the id, so they
// cannot sit in the fixed table. They get a parser of their own that is rebuilt when the track
// changes.
void VehicleFileReader::BindTrackOverrides()
{
    std::string raceId;
    const bool hasTrack = VehfilereaderCurrentRaceId(raceId);
    // The table is kept when the track is still the same. Comparing ids alone would not do:
    // without a track the id is empty, so whether a table exists is compared with whether a track
    // exists.
    if (overridesBound_ && (overrides_ != nullptr) == hasTrack && raceId == overridesRaceId_)
        return;
    overridesBound_ = true;
    overridesRaceId_ = raceId;
    overrides_.reset();
    // With no track the parser stays null, and Parse then skips the override pass.
    if (!hasTrack)
        return;
    overrides_ = std::make_unique<KeywordParser>();
    overrides_->SetIgnoreCase(true);
    overrides_->AddSection("OVERRIDES");
    for (int i = 0; i < VehicleParams::kTrackOverrideCount; ++i)
        overrides_->AddFloat((kOverrideKeys[i] + raceId).c_str(), &params.trackOverrides[i]);
    overrides_->EndSection();
}

// Looks a name up relative to the folder of the file now being loaded, so path must be set before
// the parse starts. On failure it returns -1 and leaves found as it was.
int VehicleFileReader::LocateSubFile(const char* name, std::string& found) const
{
    char out[kVfsMaxName + 1];
    if (RaceSetup::LocateVehicleFile(name, VehfilereaderFolderOf(path).c_str(), out, sizeof out) != 0)
        return -1;
    found = out;
    return 0;
}

// Loads a file over the record and setup the caller passes in. Both are copied into the members
// the table points at, parsed over and copied back, so a key the file does not mention keeps the
// caller's value. On failure the record is left unchanged.
int VehicleFileReader::Load(VehicleParams& record, const char* filePath, VehicleSetup& callerSetup,
                            VehicleLoadKind loadKind)
{
    // These presets come before the file is opened, so a load that returns -1 has already reset
    // them in the caller's setup.
    callerSetup.notes.Clear();
    callerSetup.custom = 1;
    callerSetup.symmetric = 1;
    BindTrackOverrides();

    KovUtility::BlowFishFile file;
    if (!filePath || !file.OpenRead(filePath, true))
        return -1;
    const long size = file.GetSize();
    // Read takes an int, so a size above INT_MAX would be cut by the cast below. A negative size
    // would do worse as a buffer length.
    if (size < 0 || size > INT_MAX) {
        TRACE(1, "Vehicle file \"%s\" cannot be read whole", filePath);
        file.Close();
        return -1;
    }
    // The extra byte gives an empty file a real buffer, and because make_unique clears the array,
    // a zero follows the text.
    bytes = std::make_unique<char[]>(static_cast<size_t>(size) + 1);
    const int read = file.Read(bytes.get(), static_cast<int>(size));
    // A negative result must not reach the cast to size_t, where it would turn into a huge length;
    // it counts as no bytes.
    byteCount = read > 0 ? static_cast<size_t>(read) : 0;
    file.Close();
    path = filePath;

    params = record;
    setup = callerSetup;
    kind = loadKind;
    Parse();
    record = params;
    callerSetup = setup;
    return 0;
}

// Parses the loaded bytes and then derives what depends on more than one key. The order matters:
// named files come after the parse that yields their names, fuel use after the engine file, gear
// remapping after the gear ranges are known, and the constraints after the choices they act on.
void VehicleFileReader::Parse()
{
    parser_.SetFilterEnabled(kind == VehicleLoadKind::SetupFile);
    // The table writes these buffers only when a key is present. Clearing them keeps a name from
    // the previous load from being applied to this car.
    damageFileName[0] = physicalModelFileName[0] = restrictorEngineName[0] = normalEngineName[0] = wheelDriveText[0] =
        '\0';
    savedGearCount = 0;
    // The value -1 means that the file has no Custom line; the setup then keeps the 1 that Load
    // set.
    customValue = -1;
    numberedUndertray = false;

    parser_.Parse(bytes.get(), byteCount, path);
    // Track overrides are no setting: a car setup file cannot change them.
    if (overrides_ && kind != VehicleLoadKind::SetupFile)
        overrides_->Parse(bytes.get(), byteCount, path);

    // The flag only switches the four-corner layout off. A file without numbered points leaves the
    // record's choice alone.
    if (numberedUndertray)
        params.fourCornerUndertray = false;
    setup.wedgePushrod = params.wedgePushrod;
    setup.garageDisplayFlags = params.garageDisplayFlags;
    setup.applySlowToFastDampers = params.applySlowToFastDampers ? 1 : 0;
    setup.springBasedAntiRoll = params.springBasedAntiSway ? 1 : 0;

    if (kind != VehicleLoadKind::NoLookups) {
        ReadDamageFile();
        ReadPhysicalModelFile();
    }
    // The engine lookup is limited to the two kinds of load that describe a car, so loading a car
    // setup file never picks an engine again.
    if (kind == VehicleLoadKind::Full || kind == VehicleLoadKind::NoSubFiles)
        ReadEngineFile();
    UpdateFuelUseFactor();
    ApplyWheelDrive();

    // A car with 5 forward gears gets gears 1 to 5 marked available and 6 and 7 not. Each setting
    // is written, so marks left from another car do not survive.
    const int gears = params.forwardGears;
    for (int g = 0; g < kMaxGears; ++g)
        setup.settings[kSettingFirstGear + g].available = g < gears ? 1 : 0;
    RemapGears();

    if (customValue != -1)
        setup.custom = customValue != 0 ? 1 : 0;
    setup.ApplyConstraints(VehicleSetup::kGroupAll, VehicleSetup::kGroupAll);
    CompletePitStops();
}

// With low detail chosen, the damage data comes from the "_LOW.DMG" variant, while the path
// recorded is that of the file the definition names. If the variant is not found, neither the data
// nor the path is updated.
void VehicleFileReader::ReadDamageFile()
{
    if (damageFileName[0] == '\0')
        return;
    std::string given;
    const bool givenFound = LocateSubFile(damageFileName, given) == 0;
    std::string name = damageFileName;
    if (gPlayerFile[pf::LowDamageFile].Get()) {
        // The low-detail variant has the same stem. Only a dot of the file name itself
        // starts the extension: one in a folder name would give a name of no file.
        const size_t nameStart = name.find_last_of("\\/");
        // "body.dmg" becomes "body_LOW.DMG". In "Cars.v2\body" the dot lies before the separator,
        // so nothing is cut and the result is "Cars.v2\body_LOW.DMG".
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && (nameStart == std::string::npos || dot > nameStart))
            name.resize(dot);
        name += "_LOW.DMG";
        if (name.size() >= static_cast<size_t>(kNameBufferSize)) {
            if (VehicleReaderTraceOn())
                TRACE(1, "Damage file name \"%s\" too long for its low-detail form", damageFileName);
            return;
        }
    }
    std::string found;
    if (LocateSubFile(name.c_str(), found) != 0)
        return;
    if (kind != VehicleLoadKind::NoSubFiles)
        params.damage.ReadFile(found.c_str());
    if (givenFound)
        params.damageFilePath.Assign(given.c_str());
}

// Only the path is recorded; the model file itself is not opened here. A missing name or a failed
// lookup leaves the earlier path in place.
void VehicleFileReader::ReadPhysicalModelFile()
{
    std::string found;
    if (physicalModelFileName[0] != '\0' && LocateSubFile(physicalModelFileName, found) == 0)
        params.physicalModelPath.Assign(found.c_str());
}

void VehicleFileReader::ReadEngineFile()
{
    // A season race may run the cars with their restrictor-plate engines.
    char option[32];
    bool restrictor = false;
    // "true" and "yes" in any case, or text that reads as the number 1 such as "1.0", select the
    // restrictor engines. Other text, or no season race, means the normal ones.
    if (SeasonRaceText("RestrictorPlate", option, sizeof option))
        restrictor = strcasecmp(option, "true") == 0 || strcasecmp(option, "yes") == 0 ||
                     std::strtod(option, nullptr) == 1.0;

    // An engine named without extension is an ".ENG" file; a name that then no longer
    // fits its buffer is not looked up, since a cut one would name another file.
    const auto locate = [&](const char* given, std::string& found) {
        if (given[0] == '\0')
            return false;
        std::string name = given;
        // "V8" is looked up as "V8.ENG", while "V8.eng" is used as it stands. A dot anywhere in
        // the given name, folder part included, counts as an extension.
        if (name.find('.') == std::string::npos) {
            name += ".ENG";
            if (name.size() >= static_cast<size_t>(kNameBufferSize)) {
                if (VehicleReaderTraceOn())
                    TRACE(1, "Engine file name \"%s\" too long", given);
                return false;
            }
        }
        return LocateSubFile(name.c_str(), found) == 0;
    };

    std::string chosen;
    std::string found;
    // Both engine paths are recorded when found, but only the one that suits the race is chosen.
    // Neither stands in for the other: if the wanted engine is missing, chosen stays empty and no
    // engine file is read.
    if (locate(restrictorEngineName, found)) {
        params.restrictorEnginePath.Assign(found.c_str());
        if (restrictor)
            chosen = found;
    }
    if (locate(normalEngineName, found)) {
        params.normalEnginePath.Assign(found.c_str());
        if (!restrictor)
            chosen = found;
    }
    // A NoSubFiles load stops with the paths recorded. In a full load the engine file is read into
    // both the parameters and the setup, since it may carry setting ranges.
    if (!chosen.empty() && kind == VehicleLoadKind::Full)
        params.ReadEngineFile(chosen.c_str(), setup);
}

// How many laps a litre lasts, for the garage's fuel display.
void VehicleFileReader::UpdateFuelUseFactor()
{
    const Game& game = gGame;
    const double product = params.fuelConsumption * params.fuelEstimate * game.GetFuelFactor(0) *
                           game.GetFuelFactor(1) * gPlayerFile.Working(pf::FuelConsumptionMultiplier).Get() *
                           game.GetFuelFactor(2);
    // The factor is the inverse of the use per lap: a product of 0.5 gives 2. A zero product, as
    // with fuel use switched off, gives 0 instead of a division by zero.
    setup.fuelUseFactor = product > 0.0 ? 1.0 / product : 0.0;
}

// The words are compared without regard to case. An absent or unknown word leaves the drive that
// the record already had.
void VehicleFileReader::ApplyWheelDrive()
{
    if (strcasecmp(wheelDriveText, "REAR") == 0)
        params.wheelDrive = 0;
    else if (strcasecmp(wheelDriveText, "FOUR") == 0)
        params.wheelDrive = 1;
    else if (strcasecmp(wheelDriveText, "FRONT") == 0)
        params.wheelDrive = 2;
}

// A setup saved for a gearbox of another gear count keeps its spread of ratios: the saved
// steps are laid over the car's gears by linear interpolation.
void VehicleFileReader::RemapGears()
{
    // Counts beyond the seven gear settings name no setting; a file that repeats gear
    // lines or claims more gears is held to them.
    const int n = std::min(params.forwardGears, kMaxGears);
    const int m = std::min(savedGearCount, kMaxGears);
    // The division below needs at least two gears on the car, and interpolation needs at least two
    // saved steps. Equal counts already fit gear for gear.
    if (n <= 1 || m <= 1 || n == m)
        return;
    // The steps are copied first because the loop overwrites the same settings it would otherwise
    // read from.
    int32_t saved[kMaxGears];
    for (int g = 0; g < m; ++g)
        saved[g] = setup.settings[kSettingFirstGear + g].chosenStep;
    for (int i = 0; i < n; ++i) {
        // First gear maps to the first saved gear and top gear to the last. With 5 saved gears on
        // a 7-speed car, the fourth gear (i = 3) gives k = 3 * 4 / 6 = 2, exactly the third saved
        // step.
        const float k = static_cast<float>(i * (m - 1)) / static_cast<float>(n - 1);
        int64_t step;
        if (k <= 0.0f) {
            step = saved[0];
        } else if (k >= static_cast<float>(m - 1)) {
            step = saved[m - 1];
        } else {
            // Here k is below m - 1, so j + 1 is still a saved gear. For k = 0.667 between steps
            // 10 and 16 the sum is 10 + 4 + 0.5, which the cast cuts to 14; the 0.5 rounds to the
            // nearest step.
            const int j = static_cast<int>(k);
            step = static_cast<int64_t>(saved[j] + static_cast<double>(saved[j + 1] - saved[j]) * (k - j) + 0.5);
        }
        ModificationRange& gear = setup.settings[kSettingFirstGear + i];
        // A step outside this gear's range is dropped and the gear keeps the step it had. The
        // 64-bit value is narrowed only after this test.
        if (step >= 0 && step < gear.stepCount)
            gear.chosenStep = static_cast<int32_t>(step);
    }
}

// The pit-stop plan: up to nine stops, and stops a definition leaves without a range fuel
// like the third.
void VehicleFileReader::CompletePitStops()
{
    // Set after the parse, so it replaces whatever count a NumPitstopsRange line gave.
    setup.settings[kSettingPitStopCount].stepCount = 9;
    const ModificationRange& fuel = setup.settings[kSettingFuel];
    // The offset counts from zero: + 2 is the third stop, and in the loop stop - 1 turns stops 4
    // to 8 into offsets 3 to 7.
    const ModificationRange& third = setup.settings[kSettingFirstPitStopFuel + 2];
    for (int stop = kPitStopSettingsFromCopy; stop <= 8; ++stop) {
        ModificationRange& range = setup.settings[kSettingFirstPitStopFuel + stop - 1];
        // A step count of zero marks a stop without a range of its own. Stops that have one keep
        // both their range and their choice.
        if (range.stepCount != 0)
            continue;
        // The limits come from the car's fuel setting and the choice from the third stop, so a
        // copied stop offers the range of the tank but starts at the third stop's amount.
        range.base = fuel.base;
        range.step = fuel.step;
        range.stepCount = fuel.stepCount;
        range.chosenStep = third.chosenStep;
        range.defaultStep = third.defaultStep;
        range.available = third.available;
    }
}

} // namespace tarn
