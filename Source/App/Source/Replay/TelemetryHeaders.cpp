// The telemetry description files of the whole vehicle list ("+gentelem"): the player's
// slot takes each car in turn, and the telemetry log writes that car's description file.
#include <cctype>
#include <cstring>
#include <string>

#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/TelemetryLog.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/slot.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// The part of a path after its last separator, up to its first dot.
std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The file name is made of a vehicle entry's file and the player's own "Track
// Description": it must name a file in the log's folder and nothing else.
bool IsPlainFileName(const std::string& name)
{
    if (name.empty() || name.find("..") != std::string::npos)
        return false;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

void LoadInto(Slot& slot, int index)
{
    slot.SetVehicleByIndex(index);
    slot.Init(true, true, false);
    slot.Restart(false);
}

} // namespace

void TelemetryLog::GenerateHeaders(Slot& slot)
{
    PFString& file = gPlayerFile[pf::DataAcquisitionFile];
    const std::string keptFile = file.Get();
    const int keptIndex = slot.GetVehicleIndex();
    slot.Release();

    const std::string track = gPlayerFile[pf::TrackDescription].Get();
    for (int i = 0; i < RaceSetup::GetVehicleCount(); ++i) {
        const std::string name = BaseName(RaceSetup::GetVehiclePath(i)) + "." + track + ".spt";
        if (!IsPlainFileName(name)) {
            TRACE(1, "TelemetryLog: no telemetry description for vehicle %d: \"%s\" is not a plain file name", i,
                  name.c_str());
            continue;
        }
        LoadInto(slot, i);
        file.Set(name.c_str());
        TelemetryLog::Open();
        TelemetryLog::Close();
        slot.Release();
    }

    LoadInto(slot, keptIndex);
    file.Set(keptFile.c_str());
}

} // namespace tarn
