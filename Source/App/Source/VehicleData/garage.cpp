#include "App/Source/VehicleData/garage.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/field_services.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Frame/vehiclecontroller.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/stateman.h"
#include "App/Source/VehicleData/garagefigures.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/LineParser.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"

namespace tarn {

namespace {

bool IsQualifyingSession()
{
    const int32_t session = gGame.GetSessionType();
    return session >= kSessionPractice2 && session <= kSessionQualify2;
}

int32_t CurrentAutoLoadSession()
{
    return IsQualifyingSession() ? AutoLoadEntry::kSessionQualifying : AutoLoadEntry::kSessionOther;
}

// The race id of the player's current track, which names setup files and entries.
const char* GarageCurrentRaceId() { return gPlayerFile[pf::TrackDescription].Get(); }

VehicleInfo* VehicleEntryOf(const Slot& slot) { return RaceSetup::GetVehicleAt(FieldServices::GetVehicleIndex(slot)); }

VehicleInfo* PlayerVehicleEntry()
{
    const Slot* slot = FieldServices::GetPlayerSlot();
    return slot ? VehicleEntryOf(*slot) : nullptr;
}

bool IsPlayersSlot(const Slot& slot)
{
    // As the slot's restart decides: the local player's slot goes to the player even when
    // the computer drove it last.
    const int32_t controller = FieldServices::GetController(slot);
    return FieldServices::IsLocalPlayerPresent() && FieldServices::GetPlayerSlot() == &slot &&
           (controller == kControllerLocalPlayer || controller == kControllerComputer);
}

// The same file under two spellings: copying it onto itself would empty it.
bool IsSameFile(const char* a, const char* b)
{
    if (strcasecmp(a, b) == 0)
        return true;
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

// A setup file named by track content is taken from the user folder only: no absolute
// path, no drive prefix and no ".." part may lead it elsewhere.
bool StaysInUserFolder(const char* value)
{
    if (value[0] == '/' || value[0] == '\\' || std::strchr(value, ':'))
        return false;
    const char* part = value;
    for (;;) {
        const size_t length = std::strcspn(part, "/\\");
        if (length == 2 && part[0] == '.' && part[1] == '.')
            return false;
        if (part[length] == '\0')
            return true;
        part += length + 1;
    }
}

// A season-race value naming a setup file below the user folder; null when the race has
// no such value or it would lead outside the folder.
const char* UserSetupValue(const ConfigNode* race, const char* key)
{
    const ConfigNode* node = race ? race->FindChild(key) : nullptr;
    if (!node || node->GetValue()[0] == '\0')
        return nullptr;
    if (!StaysInUserFolder(node->GetValue())) {
        TRACE(1, "Ignored %s \"%s\": it leads outside the user folder", key, node->GetValue());
        return nullptr;
    }
    return node->GetValue();
}

// The setup file computer-driven cars take when they have none of their own.
std::string DefaultAISetup()
{
    const ConfigNode* race = RaceSetup::GetSeasonRaceEntry(GarageCurrentRaceId());
    const char* value = UserSetupValue(race, "SettingsCopy");
    if (const char* ai = UserSetupValue(race, "SettingsAI"))
        value = ai;
    if (IsQualifyingSession())
        if (const char* qualifying = UserSetupValue(race, "SettingsAIQual"))
            value = qualifying;
    return value ? gConfig.GetUserDir() + value : std::string();
}

// Reads one line into the parser's buffer; false at the end of the file. A line longer
// than the buffer is read to its end and handed back empty with tooLong set, so that no
// cut-off text is taken for a value.
bool ReadWholeLine(VfsFile* file, LineParser& parser, bool& tooLong)
{
    char* line = parser.GetLineBuffer();
    tooLong = false;
    if (!VfsGets(line, LineParser::kLineSize, file))
        return false;
    const size_t length = std::strlen(line);
    if (length + 1 < static_cast<size_t>(LineParser::kLineSize) || line[length - 1] == '\n')
        return true;
    int c = VfsGetc(file);
    if (c == '\n' || c == -1)
        return true; // the line filled the buffer exactly
    while (c != '\n' && c != -1)
        c = VfsGetc(file);
    line[0] = '\0';
    tooLong = true;
    return true;
}

int32_t ToSession(const char* text)
{
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

} // namespace

Garage& Garage::Instance()
{
    static Garage garage;
    return garage;
}

void Garage::Reset()
{
    setup_ = VehicleSetup();
    params_ = VehicleParams();
    setupLoaded_ = 0;
    workingCopyPath_.Clear();
    currentSetupPath_.Clear();
    autoLoadSetupPath_.Clear();
    ResetSessionLists();
}

void Garage::ResetSessionLists()
{
    entries_.Clear();
    entriesLoaded_ = 0;
}

void Garage::RebuildWorkingCopyPath()
{
    // Without a profile there is no profile folder to keep the copy in.
    const std::string folder = gPlayerFile.GetUserFolder();
    workingCopyPath_.Assign(folder.empty() ? "" : (folder + kWorkingCopyName).c_str());
}

int Garage::LoadSetup(const char* path, bool takeName)
{
    const VehicleInfo* entry = PlayerVehicleEntry();
    if (!entry)
        return 1;

    // Every load starts from the bare definition, so nothing of an earlier car or file
    // stays behind.
    setup_ = VehicleSetup();
    params_ = VehicleParams();
    setupLoaded_ = 0;
    setup_.unitsFlag = gPlayerFile[pf::MeasurementUnits].GetNumber();
    setup_.SetUnitLabels();
    if (params_.LoadFile(entry->GetHDVehicleFile(), setup_, VehicleLoadKind::Full) != 0)
        return 1;
    setupLoaded_ = 1;
    setup_.RememberDefaults();

    if (!path || !path[0] || params_.LoadFile(path, setup_, VehicleLoadKind::SetupFile) != 0) {
        ComputeFigures();
        return 1;
    }
    setup_.modified = 0;
    if (takeName) {
        currentSetupPath_.Assign(path);
        RebuildWorkingCopyPath();
        const char* copy = workingCopyPath_.CStr();
        if (copy[0] && !IsSameFile(path, copy) && !CopyDataFile(path, copy))
            TRACE(1, "Could not copy setup \"%s\" to \"%s\"", path, copy);
    }
    ComputeFigures();
    return 0;
}

void Garage::ResetSetup()
{
    setup_.ResetToDefaults();
    currentSetupPath_.Clear();
}

int Garage::SaveSetupAs(const char* path, bool takeName)
{
    if (setup_.Save(path, true) != 0)
        return 1;
    if (takeName)
        currentSetupPath_.Assign(path);
    return 0;
}

int Garage::SaveWorkingCopy()
{
    // A setup never read from a definition would give the car a file of empty settings.
    const char* copy = workingCopyPath_.CStr();
    if (!setupLoaded_ || !copy[0])
        return 1;
    const uint8_t modified = setup_.modified;
    const int result = setup_.Save(copy, true) == 0 ? 0 : 1;
    setup_.modified = modified;
    return result;
}

std::string Garage::GetSetupFileName() const { return FileStem(GetCurrentSetupPath()); }

std::string Garage::GetSetupName() const
{
    // Without a setup file the name still shows that there is none.
    const std::string name = GetSetupFileName();
    return (name.empty() ? " - " : name) + (setup_.modified ? "*" : "");
}

void Garage::ComputeFigures()
{
    GarageFigures::Compute(params_, setup_, gPlayerFile[pf::SpeedUnits].Get());
}

bool Garage::GetAutoLoadFilePath(std::string& out)
{
    out = gPlayerFile.GetFilePath();
    if (out.empty())
        return false;
    const size_t separator = out.find_last_of("/\\");
    const size_t dot = out.find_last_of('.');
    if (dot != std::string::npos && (separator == std::string::npos || dot > separator))
        out.resize(dot);
    out += ".gal";
    if (out.size() > kMaxAutoLoadPathLength) {
        TRACE(1, "Automatic setup file \"%s\" is too long (%d characters)", out.c_str(),
              static_cast<int>(out.size()));
        out.clear();
        return false;
    }
    return true;
}

int Garage::ReadAutoLoadEntries(const char* path)
{
    entries_.Clear();
    VfsFile* file = path ? VfsOpen(path, "r") : nullptr;
    if (!file)
        return -1;
    LineParser parser;
    AutoLoadEntry* entry = nullptr;
    bool tooLong = false;
    while (ReadWholeLine(file, parser, tooLong)) {
        if (tooLong) {
            TRACE(1, "Skipped a line longer than %d characters in \"%s\"", LineParser::kLineSize - 1, path);
            continue;
        }
        const int kind = parser.ClassifyLine();
        if (!entry) {
            if (kind == LineParser::kLineContent && strcasecmp(parser.GetLine(), "AutoLoadEntry") == 0)
                entry = new AutoLoadEntry();
            continue;
        }
        if (kind == LineParser::kLineBlank) {
            entries_.PushBack(entry, true);
            entry = nullptr;
            continue;
        }
        if (kind != LineParser::kLineContent)
            continue;
        char value[LineParser::kLineSize];
        if (parser.ReadQuoted("Track", value, sizeof(value)))
            entry->track.Assign(value);
        else if (parser.ReadQuoted("Classes", value, sizeof(value)))
            entry->classes.Assign(value);
        else if (parser.ReadQuoted("Vehicle", value, sizeof(value)))
            entry->vehicle.Assign(value);
        else if (parser.ReadQuoted("File", value, sizeof(value)))
            entry->file.Assign(value);
        else if (parser.ReadStrings("Session", value, sizeof(value)))
            entry->session = ToSession(value);
    }
    if (entry)
        entries_.PushBack(entry, true);
    VfsClose(file);
    return 0;
}

void Garage::LoadAutoLoadEntries()
{
    std::string path;
    if (GetAutoLoadFilePath(path))
        ReadAutoLoadEntries(path.c_str());
    else
        entries_.Clear();
    RebuildWorkingCopyPath();
    entriesLoaded_ = 1;
}

int Garage::FindAutoLoadSetup(char* out, size_t size)
{
    if (!out || size == 0)
        return 1;
    out[0] = '\0';
    if (!entriesLoaded_)
        LoadAutoLoadEntries();
    const VehicleInfo* car = PlayerVehicleEntry();
    if (!car)
        return 1;

    // The first entry of the car is the fallback; one for this track beats one for
    // another, and among equals one for this kind of session wins.
    const char* raceId = GarageCurrentRaceId();
    const int32_t session = CurrentAutoLoadSession();
    const AutoLoadEntry* candidate = nullptr;
    for (int i = 0; i < entries_.GetCount(); ++i) {
        const AutoLoadEntry* entry = entries_.GetAt(i);
        if (strcasecmp(entry->vehicle.CStr(), car->description) != 0)
            continue;
        if (entry->classes.CStr()[0] && strcasecmp(entry->classes.CStr(), car->classes) != 0)
            continue;
        if (!candidate) {
            candidate = entry;
            continue;
        }
        const bool entryHere = strcasecmp(entry->track.CStr(), raceId) == 0;
        const bool candidateHere = strcasecmp(candidate->track.CStr(), raceId) == 0;
        if (entryHere != candidateHere) {
            if (entryHere)
                candidate = entry;
        } else if (entry->session == session && candidate->session != session) {
            candidate = entry;
        }
    }
    if (!candidate)
        return 1;
    const char* file = candidate->file.CStr();
    if (std::strlen(file) >= size) {
        TRACE(1, "Automatic setup \"%s\" is too long to use", file);
        return 1;
    }
    std::memcpy(out, file, std::strlen(file) + 1);
    autoLoadSetupPath_.Assign(file);
    return 0;
}

void Garage::RemoveAutoLoadEntries(const char* file)
{
    if (!file)
        return;
    for (int i = entries_.GetCount() - 1; i >= 0; --i) {
        AutoLoadEntry* entry = entries_.GetAt(i);
        if (strcasecmp(entry->file.CStr(), file) == 0)
            entries_.Remove(entry, true);
    }
    if (strcasecmp(autoLoadSetupPath_.CStr(), file) == 0)
        autoLoadSetupPath_.Clear();
}

int Garage::SetAutoLoadEntry(const char* file, const char* event, bool replace)
{
    if (!file)
        return 1;
    if (!entriesLoaded_)
        LoadAutoLoadEntries();
    if (!event)
        event = GarageCurrentRaceId();
    const VehicleInfo* car = PlayerVehicleEntry();
    const char* classes = car ? car->classes : "";
    const char* vehicle = car ? car->description : "";
    for (int i = 0; i < entries_.GetCount(); ++i) {
        AutoLoadEntry* entry = entries_.GetAt(i);
        if (strcasecmp(entry->track.CStr(), event) != 0 || strcasecmp(entry->vehicle.CStr(), vehicle) != 0)
            continue;
        if (entry->classes.CStr()[0] && strcasecmp(entry->classes.CStr(), classes) != 0)
            continue;
        if (!replace)
            return 1;
        entry->file.Assign(file);
        entry->classes.Assign(classes);
        autoLoadSetupPath_.Assign(file);
        SaveAutoLoadEntries();
        return 0;
    }
    auto* entry = new AutoLoadEntry();
    entry->track.Assign(event);
    entry->classes.Assign(classes);
    entry->vehicle.Assign(vehicle);
    entry->session = CurrentAutoLoadSession();
    entry->file.Assign(file);
    entries_.PushBack(entry, true);
    autoLoadSetupPath_.Assign(file);
    SaveAutoLoadEntries();
    return 0;
}

int Garage::SaveAutoLoadEntries()
{
    std::string path;
    if (!GetAutoLoadFilePath(path))
        return -1;
    return WriteAutoLoadEntries(path.c_str());
}

int Garage::WriteAutoLoadEntries(const char* path)
{
    VfsFile* file = path ? VfsOpen(path, "wt") : nullptr;
    if (!file) {
        TRACE(1, "Failed to open %s for writing", path ? path : "");
        return -1;
    }
    for (int i = 0; i < entries_.GetCount(); ++i) {
        const AutoLoadEntry* entry = entries_.GetAt(i);
        VfsPrintf(file, "AutoLoadEntry\n{\n  Track=\"%s\"\n  Classes=\"%s\"\n  Vehicle=\"%s\"\n  Session=%d\n  File=\"%s\"\n}\n\n",
                  entry->track.CStr(), entry->classes.CStr(), entry->vehicle.CStr(), entry->session, entry->file.CStr());
    }
    const bool failed = VfsError(file) != 0;
    if (VfsClose(file) != 0 || failed) {
        TRACE(1, "Failed to write %s", path);
        return -1;
    }
    return 0;
}

namespace {

// Stores a setup path in the slot, or none when it does not fit the slot's field.
void SetSlotSetupFile(Slot& slot, const char* path)
{
    if (std::strlen(path) > Garage::kMaxSlotSetupPathLength) {
        TRACE(1, "Setup file \"%s\" is too long for slot %d; the car takes none", path, FieldServices::GetId(slot));
        path = "";
    }
    FieldServices::SetSetupFile(slot, path);
}

} // namespace

void Garage::AssignPlayerSetup(Slot& slot)
{
    RebuildWorkingCopyPath();
    const char* copy = workingCopyPath_.CStr();
    if (copy[0])
        DeleteFileForced(copy);

    char file[kPathBufferSize];
    if (StateMan::IsResuming()) {
        currentSetupPath_.Clear();
        StateMan::RestoreGarageSetup();
    } else if (FindAutoLoadSetup(file, sizeof(file)) == 0) {
        currentSetupPath_.Assign(file);
        if (!copy[0] || !CopyDataFile(file, copy)) {
            TRACE(1, "Could not copy setup \"%s\" to \"%s\"", file, copy);
            RemoveAutoLoadEntries(file);
            currentSetupPath_.Clear();
        }
    } else {
        currentSetupPath_.Clear();
    }
    SetSlotSetupFile(slot, copy);
    LoadSetup(copy, false);
}

void Garage::AssignAISetup(Slot& slot, const char* defaultSetup)
{
    std::string chosen;
    const VehicleInfo* car = VehicleEntryOf(slot);
    if (gPlayerFile[pf::VehicleSpecificAISetups].Get()) {
        std::string folder = car ? car->filePath : FieldServices::GetVehicleFile(slot);
        const size_t separator = folder.find_last_of("/\\");
        folder.resize(separator == std::string::npos ? 0 : separator + 1);
        const std::string event = GarageCurrentRaceId();
        const std::string kind = IsQualifyingSession() ? ".qual" : ".race";
        const std::string candidates[] = {
            folder + event + kind + ".svm", folder + "..\\" + event + kind + ".svm",
            folder + event + ".svm",        folder + "..\\" + event + ".svm",
            folder + "ai.svm",
        };
        for (const std::string& candidate : candidates) {
            if (VfsFileExists(candidate.c_str())) {
                chosen = candidate;
                break;
            }
        }
    }
    SetSlotSetupFile(slot, chosen.empty() ? defaultSetup : chosen.c_str());
}

void Garage::AssignAISetups(int listPosition)
{
    const std::string defaultSetup = DefaultAISetup();
    const int first = listPosition == kAllSlots ? 0 : listPosition;
    const int last = listPosition == kAllSlots ? FieldServices::GetActiveCount() - 1 : listPosition;
    for (int i = first; i <= last; ++i) {
        Slot* slot = i >= 0 && i < FieldServices::kDriverSlots ? FieldServices::GetListEntry(i) : nullptr;
        if (slot && !IsPlayersSlot(*slot) && FieldServices::GetController(*slot) == kControllerComputer)
            AssignAISetup(*slot, defaultSetup.c_str());
    }
}

void Garage::AssignSlotSetups(int listPosition)
{
    AssignAISetups(listPosition);
    const int first = listPosition == kAllSlots ? 0 : listPosition;
    const int last = listPosition == kAllSlots ? FieldServices::GetActiveCount() - 1 : listPosition;
    for (int i = first; i <= last; ++i) {
        Slot* slot = i >= 0 && i < FieldServices::kDriverSlots ? FieldServices::GetListEntry(i) : nullptr;
        if (slot && IsPlayersSlot(*slot))
            AssignPlayerSetup(*slot);
    }
}

void Garage::AssignSlotSetupByKey(int slotId)
{
    for (int i = 0; i < FieldServices::kDriverSlots; ++i) {
        const Slot* slot = FieldServices::GetListEntry(i);
        if (slot && FieldServices::GetId(*slot) == slotId) {
            AssignSlotSetups(i);
            return;
        }
    }
}


// ---- Setup headers and the setup folders ----

bool ReadSetupHeader(const char* path, std::string* createdBy, std::string* car, std::string* notes)
{
    for (std::string* out : {createdBy, car, notes})
        if (out)
            out->clear();
    VfsFile* file = path ? VfsOpen(path, "r") : nullptr;
    if (!file)
        return false;
    LineParser parser;
    bool tooLong = false;
    char value[LineParser::kLineSize];
    while (ReadWholeLine(file, parser, tooLong)) {
        if (tooLong || parser.ClassifyLine() != LineParser::kLineContent)
            continue;
        if (parser.ReadQuoted("Notes", value, sizeof(value))) {
            if (notes)
                *notes = value;
        } else if (parser.ReadQuoted("CreatedBy", value, sizeof(value))) {
            if (createdBy)
                *createdBy = value;
        } else if (parser.ReadQuoted("Car", value, sizeof(value))) {
            if (car)
                *car = value;
            break;
        }
    }
    VfsClose(file);
    return true;
}

} // namespace tarn
