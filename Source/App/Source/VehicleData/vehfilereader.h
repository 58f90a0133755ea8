#pragma once
// The one reader of vehicle definition and car setup files. Every key of a definition is
// bound once, into one keyword table whose targets lie in the reader's own working record
// and working setup; a load copies the caller's record and setup in, parses the file over
// them, looks up and reads the files the definition names, and copies the results back.
// Loads run on the main thread only and never overlap.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "Framework/KeywordParser.h"

namespace tarn {

class VehicleFileReader {
public:
    // The text buffers the file-name keys fill.
    static constexpr int kNameBufferSize = 256;

    // The reader, with its keyword table built on first use.
    static VehicleFileReader& Get();
    // Drops the reader and its table (tests); the next use builds them anew.
    static void Reset();

    VehicleFileReader();
    ~VehicleFileReader();
    VehicleFileReader(const VehicleFileReader&) = delete;
    VehicleFileReader& operator=(const VehicleFileReader&) = delete;

    // VehicleParams::LoadFile.
    int Load(VehicleParams& record, const char* path, VehicleSetup& setup, VehicleLoadKind kind);

    // Finds a file the definition names, near the definition: 0 with the found path, -1
    // when it is not found.
    int LocateSubFile(const char* name, std::string& found) const;

    // ---- The working state the keyword table writes into ----
    VehicleParams params;
    VehicleSetup setup;
    VehicleLoadKind kind = VehicleLoadKind::Full;
    // The file being read and its bytes.
    std::string path;
    std::unique_ptr<char[]> bytes;
    size_t byteCount = 0;
    // Set when a numbered undertray key was read.
    bool numberedUndertray = false;
    char damageFileName[kNameBufferSize] = {};
    char physicalModelFileName[kNameBufferSize] = {};
    char restrictorEngineName[kNameBufferSize] = {};
    char normalEngineName[kNameBufferSize] = {};
    char wheelDriveText[kNameBufferSize] = {};
    // How many GearNSetting lines the file held.
    int32_t savedGearCount = 0;
    // BASIC's Custom, -1 when the file has none.
    int32_t customValue = -1;

private:
    void BuildTable();
    // The OVERRIDES keys name the current track; they are bound again whenever that
    // track changes.
    void BindTrackOverrides();
    void Parse();
    void ReadDamageFile();
    void ReadPhysicalModelFile();
    void ReadEngineFile();
    void UpdateFuelUseFactor();
    void ApplyWheelDrive();
    void RemapGears();
    void CompletePitStops();

    KeywordParser parser_;
    // A parser of its own for the one section whose keys change with the track.
    std::unique_ptr<KeywordParser> overrides_;
    std::string overridesRaceId_;
    bool overridesBound_ = false;
};

// The readers' trace lines are written only outside a running session.
bool VehicleReaderTraceOn();

// The range of an adjustable setting: base, step and step count, base and step times a
// unit scale. A step count that is negative, not finite or beyond 32 bits is refused.
class ModificationRangeCallback : public KeywordParser::Callback_Double {
public:
    ModificationRangeCallback(ModificationRange* range, double scale) : range_(range), scale_(scale) {}
    int GetValueCount() override { return 3; }
    int OnValues(double base, double step, double count, double) override;

private:
    ModificationRange* range_;
    double scale_;
};

// The chosen step of an adjustable setting, clamped to its step count.
class ModificationSettingCallback : public KeywordParser::Callback_Long {
public:
    explicit ModificationSettingCallback(ModificationRange* range) : range_(range) {}
    int GetValueCount() override { return 1; }
    int OnValues(int32_t step, int32_t, int32_t, int32_t) override;

private:
    ModificationRange* range_;
};

// One of the six direction vectors of an aerodynamic body. A vector that pushes the car
// along its own direction of motion is stored all the same, with a trace line, as it is
// more likely a sign error of the file than a wish.
class AeroVelocityReaderCallback : public KeywordParser::Callback_Double {
public:
    AeroVelocityReaderCallback(double* vector, int direction) : vector_(vector), direction_(direction) {}
    int GetValueCount() override { return 3; }
    int OnValues(double x, double y, double z, double) override;

private:
    double* vector_;
    int direction_;
};

// The rotational drag of an aerodynamic body, kept as absolute values.
class AeroRotationReaderCallback : public KeywordParser::Callback_Double {
public:
    explicit AeroRotationReaderCallback(double* rotation) : rotation_(rotation) {}
    int GetValueCount() override { return 3; }
    int OnValues(double x, double y, double z, double) override;

private:
    double* rotation_;
};

// A brake's optimum temperature: read in degrees Celsius, kept in kelvin.
class BreakTemperatureCallback : public KeywordParser::Callback_Double {
public:
    explicit BreakTemperatureCallback(double* target) : target_(target) {}
    int GetValueCount() override { return 1; }
    int OnValues(double celsius, double, double, double) override;

private:
    double* target_;
};

} // namespace tarn
