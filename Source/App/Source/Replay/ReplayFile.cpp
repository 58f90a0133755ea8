// The replay file: header, vehicle records, markers, ghost block and the recorded event
// frames; how the program writes them and how it takes apart any file it is given.
//
// A read never trusts a count: every field is read with its own length check, nothing is
// reserved ahead for a count the file names, and the object is changed only once the
// whole file was taken.
#include "App/Source/Replay/ReplayFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <strings.h>

#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/ReplayEventPool.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/VehicleData/customvehicle.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/LittleEndian.h"
#include "Framework/PathUtil.h"
#include "Framework/SmartFile.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// Moves a node from the pool, a new one when the pool is empty, to the end of the list.
template <typename T>
T& TakeFromPool(std::list<T>& pool, std::list<T>& list)
{
    if (pool.empty())
        pool.emplace_back();
    list.splice(list.end(), pool, pool.begin());
    return list.back();
}

using KovUtility::SmartFile;

// Reads fields in file order; the first short or refused field fails every later one.
class FieldReader {
public:
    explicit FieldReader(SmartFile& file) : file_(file) {}

    bool Bytes(void* out, int count)
    {
        if (!good_)
            return false;
        auto* at = static_cast<uint8_t*>(out);
        while (count > 0) {
            const int got = file_.Read(at, count);
            if (got <= 0)
                return Fail();
            at += got;
            count -= got;
        }
        return true;
    }
    uint8_t U8()
    {
        uint8_t value = 0;
        Bytes(&value, 1);
        return value;
    }
    uint16_t U16()
    {
        uint8_t bytes[2] = {};
        Bytes(bytes, 2);
        return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    }
    uint32_t U32()
    {
        uint8_t bytes[4] = {};
        Bytes(bytes, 4);
        return le::GetUInt32(bytes);
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float Float32()
    {
        uint8_t bytes[4] = {};
        Bytes(bytes, 4);
        return le::GetFloat(bytes);
    }
    // A float that must be a number: an infinity or NaN makes the file malformed.
    float FiniteFloat32()
    {
        const float value = Float32();
        if (!std::isfinite(value))
            Fail();
        return value;
    }
    // An int32-prefixed text of at most maxLength bytes.
    bool LongText(std::string& out, int32_t maxLength)
    {
        const int32_t length = I32();
        if (!good_ || length < 0 || length > maxLength)
            return Fail();
        out.resize(static_cast<size_t>(length));
        return Bytes(out.data(), length);
    }
    // A uint8-prefixed text of at most maxLength bytes into a zeroed buffer of size bytes.
    bool ShortText(char* out, int size, int maxLength)
    {
        std::memset(out, 0, static_cast<size_t>(size));
        const int length = U8();
        if (!good_ || length > maxLength || length >= size)
            return Fail();
        return Bytes(out, length);
    }
    // A fixed block whose text ends at its first zero; the rest is not kept.
    bool Block(char* out, int size)
    {
        if (!Bytes(out, size))
            return false;
        out[size - 1] = '\0';
        const size_t length = std::strlen(out);
        std::memset(out + length, 0, static_cast<size_t>(size) - length);
        return true;
    }
    bool Fail()
    {
        good_ = false;
        return false;
    }
    bool IsGood() const { return good_; }

private:
    SmartFile& file_;
    bool good_ = true;
};

// Writes fields in file order, remembering whether every byte was taken.
class FieldWriter {
public:
    explicit FieldWriter(SmartFile& file) : file_(file) {}

    void Bytes(const void* bytes, int count)
    {
        if (count > 0 && file_.Write(bytes, count) != count)
            good_ = false;
    }
    void U8(uint8_t value) { Bytes(&value, 1); }
    void U16(uint16_t value)
    {
        const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        Bytes(bytes, 2);
    }
    void U32(uint32_t value)
    {
        uint8_t bytes[4];
        le::PutUInt32(bytes, value);
        Bytes(bytes, 4);
    }
    void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
    void Float32(float value)
    {
        uint8_t bytes[4];
        le::PutFloat(bytes, value);
        Bytes(bytes, 4);
    }
    // Cut to what a reader takes: a writer must never make a file its own reader refuses.
    void LongText(const std::string& text, int32_t maxLength)
    {
        const int32_t length = static_cast<int32_t>(std::min<size_t>(text.size(), static_cast<size_t>(maxLength)));
        I32(length);
        Bytes(text.data(), length);
    }
    void ShortText(const char* text, int maxLength)
    {
        const int length = static_cast<int>(strnlen(text, static_cast<size_t>(maxLength)));
        U8(static_cast<uint8_t>(length));
        Bytes(text, length);
    }
    // The text, its terminator and zeros to the block's end: no byte of memory that the
    // text did not fill reaches the file.
    void Block(const char* text, int size)
    {
        char block[256] = {};
        const size_t length = strnlen(text, static_cast<size_t>(size - 1));
        std::memcpy(block, text, length);
        Bytes(block, size);
    }
    bool IsGood() const { return good_; }

private:
    SmartFile& file_;
    bool good_ = true;
};

bool ReplayFileIsCarState(uint32_t header) { return (header >> 29) == kFamilyVehicleState && ((header >> 18) & 0x7Fu) == 0; }

int PayloadLength(uint32_t header) { return static_cast<int>((header >> 8) & 0x3FFu); }

const char* CurrentTrackFileName() { return GetFileNamePart(gPlayerFile[pf::TrackFile].Get()); }

// Past the vehicle records a file may still hold more appearances than any session makes,
// each with its own playback interpolator: a packed file that names millions would take
// gigabytes to read. A session of 105 slots changing car or driver this often is beyond
// any race.
constexpr int32_t kMaxVehicleRecords = 105 * 64;
// Frames are at least 14 bytes and a long race records a few million; more is a packed
// file built to exhaust memory, not a recording.
constexpr int32_t kMaxFrames = 1 << 23;

} // namespace

// ---- Events ----

namespace {

// The same bytes from a full record and from a held one, laid out in memory so that an
// event (and a whole frame of them) reaches the file in one write: the recorder writes
// tens of thousands of events a minute.
template <typename Record> int EncodeEventOf(uint8_t* out, float frameTime, const Record& record)
{
    const uint32_t header = record.GetHeader();
    const int length = PayloadLength(header);
    if (length > ReplayFormat::kMaxEventPayload)
        return -1;
    uint8_t* at = out;
    le::PutUInt32(at, header);
    le::PutInt32(at + 4, record.GetSessionType());
    at += 8;
    if (ReplayFileIsCarState(header)) {
        const float steps = std::round((record.GetTime() - frameTime) / ReplayFormat::kOffsetStep);
        *at++ = static_cast<uint8_t>(std::clamp(std::isfinite(steps) ? steps : 0.0f, 0.0f, 255.0f));
    }
    if (length > 0)
        std::memcpy(at, record.Payload(), static_cast<size_t>(length));
    return static_cast<int>(at - out) + length;
}

template <typename Record> bool WriteEventOf(SmartFile& file, float frameTime, const Record& record)
{
    uint8_t bytes[ReplayFormat::kMaxEventSize];
    const int size = EncodeEventOf(bytes, frameTime, record);
    return size > 0 && file.Write(bytes, size) == size;
}

} // namespace

bool WriteEvent(SmartFile& file, float frameTime, const NetMessage& record) { return WriteEventOf(file, frameTime, record); }
bool WriteEvent(SmartFile& file, float frameTime, const ReplayEvent& record) { return WriteEventOf(file, frameTime, record); }

bool AppendEvent(std::vector<uint8_t>& bytes, float frameTime, const ReplayEvent& record)
{
    const size_t at = bytes.size();
    bytes.resize(at + ReplayFormat::kMaxEventSize);
    const int size = EncodeEventOf(bytes.data() + at, frameTime, record);
    bytes.resize(at + static_cast<size_t>(std::max(size, 0)));
    return size > 0;
}

bool ReadEvent(SmartFile& file, float frameTime, NetMessage& record)
{
    FieldReader in(file);
    const uint32_t header = in.U32();
    const uint32_t session = in.U32();
    const int length = PayloadLength(header);
    if (!in.IsGood() || length > ReplayFormat::kMaxEventPayload)
        return false;
    float time = frameTime;
    if (ReplayFileIsCarState(header))
        time += static_cast<float>(in.U8()) * ReplayFormat::kOffsetStep;
    uint8_t payload[ReplayFormat::kMaxEventPayload];
    if (!in.Bytes(payload, length))
        return false;
    // The record changes only once the whole event was read.
    uint8_t* bytes = record.Bytes();
    le::PutUInt32(bytes, header);
    le::PutUInt32(bytes + 4, session);
    le::PutFloat(bytes + 8, time);
    std::memcpy(record.Payload(), payload, static_cast<size_t>(length));
    return true;
}

bool SkipEvent(SmartFile& file)
{
    FieldReader in(file);
    const uint32_t header = in.U32();
    in.U32();
    const int length = PayloadLength(header) + (ReplayFileIsCarState(header) ? 1 : 0);
    if (!in.IsGood() || PayloadLength(header) > ReplayFormat::kMaxEventPayload)
        return false;
    // Read rather than sought: a seek past the end of a plain file succeeds, and the
    // bytes must be there.
    uint8_t scratch[ReplayFormat::kMaxEventPayload + 1];
    return in.Bytes(scratch, length);
}

// ---- Records ----

void ReplayVehicleRecord::Clear()
{
    slot = 0;
    human = false;
    std::memset(driverName, 0, sizeof driverName);
    std::memset(secondDriverName, 0, sizeof secondDriverName);
    std::memset(vehicleFile, 0, sizeof vehicleFile);
    std::memset(skin, 0, sizeof skin);
    startTime = kReplayOpenTime;
    endTime = kReplayOpenTime;
    kind = kReplayKindSession;
    ghost = false;
    version = -1.0f;
    lapPairs.clear();
    interpolator.Reset();
}

bool GhostInfo::Write(SmartFile& file) const
{
    FieldWriter out(file);
    out.Block(vehicleDescription, sizeof vehicleDescription);
    out.Block(vehicleNumber, sizeof vehicleNumber);
    out.Block(team, sizeof team);
    out.Block(driver, sizeof driver);
    for (int32_t value : {weather, timeOfDay, difficulty, brakeHelp, steeringHelp, stabilityControl, shiftMode,
                          throttleControl, antilockBrakes})
        out.I32(value);
    out.Float32(lapTime);
    out.Float32(split1);
    out.Float32(split2);
    out.Block(vehicleClass, sizeof vehicleClass);
    out.I32(damageMultiplier);
    return out.IsGood();
}

bool GhostInfo::Read(SmartFile& file)
{
    FieldReader in(file);
    GhostInfo read;
    in.Block(read.vehicleDescription, sizeof read.vehicleDescription);
    in.Block(read.vehicleNumber, sizeof read.vehicleNumber);
    in.Block(read.team, sizeof read.team);
    in.Block(read.driver, sizeof read.driver);
    for (int32_t* value : {&read.weather, &read.timeOfDay, &read.difficulty, &read.brakeHelp, &read.steeringHelp,
                           &read.stabilityControl, &read.shiftMode, &read.throttleControl, &read.antilockBrakes})
        *value = in.I32();
    read.lapTime = in.Float32();
    read.split1 = in.Float32();
    read.split2 = in.Float32();
    in.Block(read.vehicleClass, sizeof read.vehicleClass);
    read.damageMultiplier = in.I32();
    if (!in.IsGood())
        return false;
    *this = read;
    return true;
}

void GhostInfo::SetVehicle(const VehicleInfo* entry)
{
    auto copy = [](char* out, size_t size, const char* text) {
        std::memset(out, 0, size);
        std::memcpy(out, text, strnlen(text, size - 1));
    };
    if (!entry) {
        copy(vehicleDescription, sizeof vehicleDescription, "");
        copy(vehicleNumber, sizeof vehicleNumber, "");
        copy(team, sizeof team, "");
        copy(vehicleClass, sizeof vehicleClass, "UNKOWN");
        return;
    }
    copy(vehicleDescription, sizeof vehicleDescription, entry->description);
    copy(vehicleNumber, sizeof vehicleNumber, entry->number);
    copy(team, sizeof team, entry->team);
    const char* classes = entry->classes;
    const char* last = classes;
    for (const char* at = classes; *at; ++at)
        if (*at == ',' || *at == ' ')
            last = at + 1;
    copy(vehicleClass, sizeof vehicleClass, last);
}

// ---- The header ----

struct Replay::ReadState {
    float version = 0.0f;
    std::string trackName;
    std::string aiFileName;
    int32_t playerSlot = 0;
    int32_t sessionType = 0;
    float startTimeOfDay = 0.0f;
    int32_t gameMode = 1;
    int32_t weather = 0;
    std::array<std::list<ReplayVehicleRecord>, kSlotLists> records;
    int32_t lapCount = 0;
    std::list<ReplayMarker> markers;
    bool hasFrames = false;
    int32_t frameCount = 0;
    int32_t eventCount = 0;
    float length = 0.0f;
    GhostInfo ghostInfo;
    std::vector<RaceLinePoint> raceLine;
    std::list<FrameIndexEntry> index;
};

float Replay::ReadMagic(SmartFile& file)
{
    if (!file.Rewind())
        return 0.0f;
    FieldReader in(file);
    char magic[4] = {};
    in.Bytes(magic, 4);
    const float version = in.Float32();
    if (!in.IsGood())
        return 0.0f;
    const bool ghost = kind_ == kReplayKindGhost;
    if (std::memcmp(magic, ghost ? ReplayFormat::kGhostMagic : ReplayFormat::kSessionMagic, 4) != 0)
        return 0.0f;
    const bool accepted = ghost ? version == ReplayFormat::kGhostVersion
                                : (version == ReplayFormat::kVersion || version == ReplayFormat::kVersionNoLaps);
    if (!accepted)
        return 0.0f;
    version_ = version;
    return version;
}

bool Replay::ReadVehicleRecord(ReplayVehicleRecord& record, SmartFile& file, int32_t& maxLapCount)
{
    FieldReader in(file);
    const uint8_t slotAndFlag = in.U8();
    if (!in.IsGood() || (slotAndFlag & 0x7F) > ReplayFormat::kMaxSlot)
        return false;
    record.slot = slotAndFlag & 0x7F;
    record.human = (slotAndFlag & 0x80) != 0;
    in.ShortText(record.driverName, sizeof record.driverName, ReplayFormat::kMaxDriverNameLength);
    in.ShortText(record.secondDriverName, sizeof record.secondDriverName, ReplayFormat::kMaxDriverNameLength);
    in.Block(record.vehicleFile, sizeof record.vehicleFile);
    in.Block(record.skin, sizeof record.skin);
    record.startTime = in.FiniteFloat32();
    record.endTime = in.FiniteFloat32();
    record.lapPairs.clear();
    if (!record.ghost && record.kind == kReplayKindSession && record.version >= ReplayFormat::kVersion) {
        const int32_t count = in.I32();
        if (!in.IsGood() || count < 0 || count > ReplayFormat::kMaxLapPairs)
            return false;
        for (int32_t i = 0; i < count && in.IsGood(); ++i) {
            ReplayLapPair pair;
            pair.startTime = in.Float32();
            pair.lapTime = in.Float32();
            record.lapPairs.push_back(pair);
        }
        maxLapCount = std::max(maxLapCount, count);
    }
    return in.IsGood();
}

bool Replay::WriteVehicleRecord(const ReplayVehicleRecord& record, SmartFile& file)
{
    FieldWriter out(file);
    out.U8(static_cast<uint8_t>((record.slot & 0x7F) | (record.human ? 0x80 : 0)));
    out.ShortText(record.driverName, ReplayFormat::kMaxDriverNameLength);
    out.ShortText(record.secondDriverName, ReplayFormat::kMaxDriverNameLength);
    out.Block(record.vehicleFile, sizeof record.vehicleFile);
    out.Block(record.skin, sizeof record.skin);
    out.Float32(record.startTime);
    out.Float32(record.endTime);
    // The pairs exist where a reader looks for them: in session replays of 1.07 on.
    if (!record.ghost && record.kind == kReplayKindSession && record.version >= ReplayFormat::kVersion) {
        const int32_t count =
            static_cast<int32_t>(std::min<size_t>(record.lapPairs.size(), ReplayFormat::kMaxLapPairs));
        out.I32(count);
        for (int32_t i = 0; i < count; ++i) {
            out.Float32(record.lapPairs[static_cast<size_t>(i)].startTime);
            out.Float32(record.lapPairs[static_cast<size_t>(i)].lapTime);
        }
    }
    return out.IsGood();
}

bool Replay::WriteHeader(SmartFile& file, float start, float end)
{
    if (!file.Rewind())
        return false;
    FieldWriter out(file);
    const bool ghost = kind_ == kReplayKindGhost;
    out.Bytes(ghost ? ReplayFormat::kGhostMagic : ReplayFormat::kSessionMagic, 4);
    out.Float32(ghost ? ReplayFormat::kGhostVersion : ReplayFormat::kVersion);
    out.LongText(trackName_, ReplayFormat::kMaxNameLength);
    out.LongText(aiFileName_, ReplayFormat::kMaxNameLength);
    out.U8(static_cast<uint8_t>(playerSlot_));
    out.U8(static_cast<uint8_t>(sessionType_));
    out.Float32(startTimeOfDay_);
    if (kind_ == kReplayKindSession) {
        out.U8(static_cast<uint8_t>(gameMode_));
        out.I32(weather_);
    }
    const int32_t announced = CountRecords();
    out.I32(announced);
    int32_t written = 0;
    for (const auto& list : records_)
        for (const ReplayVehicleRecord& record : list) {
            WriteVehicleRecord(record, file);
            ++written;
        }
    bool result = written == announced;

    // The count is one byte: a longer list keeps its first markers, so that every byte
    // after the count still lies where a reader looks for it.
    const int markers = std::min<int>(static_cast<int>(markers_.size()), kMaxMarkersWritten);
    out.U8(static_cast<uint8_t>(markers));
    int marker = 0;
    for (auto it = markers_.begin(); marker < markers; ++it, ++marker) {
        out.Float32(it->time);
        out.ShortText(it->label.c_str(), 255);
    }

    int32_t frames = 0;
    int32_t events = 0;
    for (const FrameIndexEntry& entry : index_) {
        if (entry.time > end)
            break;
        if (entry.time >= start) {
            ++frames;
            events += entry.eventCount;
        }
    }
    if (frames == 0)
        return false;
    out.I32(frames);
    out.I32(events);
    out.Float32(end - start);
    if (ghost) {
        ghostInfo_.Write(file);
        const int32_t points = static_cast<int32_t>(std::min<size_t>(raceLine_.size(), kMaxRaceLinePoints));
        out.I32(points);
        for (int32_t i = 0; i < points; ++i) {
            const RaceLinePoint& point = raceLine_[static_cast<size_t>(i)];
            for (float value : {point.x, point.y, point.z, point.heading, point.brake, point.throttle})
                out.Float32(value);
        }
    }
    return result && out.IsGood();
}

bool Replay::ReadHeaderInto(SmartFile& file, ReadState& state)
{
    state.version = ReadMagic(file);
    if (state.version == 0.0f)
        return false;
    FieldReader in(file);
    if (!in.LongText(state.trackName, ReplayFormat::kMaxNameLength))
        return false;
    if (!in.LongText(state.aiFileName, ReplayFormat::kMaxNameLength))
        return false;
    state.playerSlot = in.U8();
    state.sessionType = static_cast<int8_t>(in.U8());
    state.startTimeOfDay = in.FiniteFloat32();
    if (!in.IsGood() || state.playerSlot > ReplayFormat::kMaxSlot)
        return false;
    if (kind_ == kReplayKindSession) {
        state.gameMode = in.U8();
        state.weather = in.I32();
    } else {
        state.gameMode = 1;
    }

    const int32_t recordCount = in.I32();
    if (!in.IsGood() || recordCount < 0 || recordCount > kMaxVehicleRecords)
        return false;
    for (int32_t i = 0; i < recordCount; ++i) {
        // Read into a pool record first; it joins its slot's list once its slot is known.
        std::list<ReplayVehicleRecord> scratch;
        ReplayVehicleRecord& record = TakeFromPool(recordPool_, scratch);
        record.Clear();
        record.kind = kind_;
        record.ghost = kind_ == kReplayKindGhost;
        record.version = state.version;
        const bool ok = ReadVehicleRecord(record, file, state.lapCount);
        // A ghost plays back into its own slot, whatever slot it was recorded in.
        if (ok && kind_ == kReplayKindGhost)
            record.slot = std::clamp(ghostSlot_, 0, kMaxSlot);
        auto& list = state.records[static_cast<size_t>(ok ? record.slot : 0)];
        list.splice(list.end(), scratch);
        if (!ok)
            return false;
    }

    const int markerCount = in.U8();
    for (int i = 0; i < markerCount && in.IsGood(); ++i) {
        ReplayMarker marker;
        marker.time = in.FiniteFloat32();
        const int length = in.U8();
        marker.label.resize(static_cast<size_t>(length));
        in.Bytes(marker.label.data(), length);
        state.markers.push_back(std::move(marker));
    }
    if (!in.IsGood())
        return false;

    // A file saved from an empty window ends here.
    uint8_t first[4];
    const int got = file.Read(first, 1);
    if (got == 0)
        return !file.HasReadError();
    if (!in.Bytes(first + 1, 3))
        return false;
    state.hasFrames = true;
    state.frameCount = le::GetInt32(first);
    state.eventCount = in.I32();
    state.length = in.FiniteFloat32();
    if (!in.IsGood() || state.frameCount < 0 || state.frameCount > kMaxFrames || state.eventCount < 0)
        return false;
    if (kind_ == kReplayKindGhost) {
        if (!state.ghostInfo.Read(file))
            return false;
        const int32_t points = in.I32();
        if (!in.IsGood() || points < 0 || points > kMaxRaceLinePoints)
            return false;
        state.raceLine.reserve(static_cast<size_t>(points));
        for (int32_t i = 0; i < points && in.IsGood(); ++i) {
            RaceLinePoint point;
            for (float* value : {&point.x, &point.y, &point.z, &point.heading, &point.brake, &point.throttle})
                *value = in.Float32();
            state.raceLine.push_back(point);
        }
    }
    return in.IsGood();
}

void Replay::ReturnReadState(ReadState& state)
{
    for (auto& list : state.records)
        recordPool_.splice(recordPool_.end(), list);
    indexPool_.splice(indexPool_.end(), state.index);
}

bool Replay::Read(SmartFile& file)
{
    return ReadFile(file, true);
}

bool Replay::ReadFile(SmartFile& file, bool applySettings)
{
    ReadState state;
    const float versionBefore = version_;
    bool ok = ReadHeaderInto(file, state);
    if (ok && kind_ == kReplayKindGhost && strcasecmp(state.trackName.c_str(), CurrentTrackFileName()) != 0) {
        TRACE(1, "Ghost file \"%s\" is for another track", file.GetName());
        ok = false;
    }

    // The frame index, rebuilt by walking every frame to the end of what the header
    // announced.
    long streamStart = 0;
    if (ok && state.hasFrames) {
        FieldReader in(file);
        streamStart = file.Tell();
        int64_t events = 0;
        for (int32_t i = 0; i < state.frameCount && ok; ++i) {
            const long position = file.Tell() - streamStart;
            const float time = in.FiniteFloat32();
            const uint16_t count = in.U16();
            if (!in.IsGood() || position < 0 || position > INT32_MAX) {
                ok = false;
                break;
            }
            for (int e = 0; e < count && ok; ++e)
                ok = SkipEvent(file);
            if (!ok)
                break;
            TakeFromPool(indexPool_, state.index) = FrameIndexEntry{time, static_cast<int32_t>(position), count};
            events += count;
        }
        // The frames must hold every event the header counts, and a compressed stream
        // must end whole.
        if (ok && events < state.eventCount)
            ok = false;
        if (ok) {
            uint8_t extra[256];
            while (file.Read(extra, sizeof extra) > 0) {
            }
            ok = !file.HasReadError();
        }
    }
    if (!ok) {
        ReturnReadState(state);
        version_ = versionBefore;
        return false;
    }

    // The whole file was taken: it replaces what the object held.
    ClearRecords();
    for (size_t slot = 0; slot < records_.size(); ++slot)
        records_[slot].splice(records_[slot].end(), state.records[slot]);
    ClearIndex();
    index_.splice(index_.end(), state.index);
    version_ = state.version;
    trackName_ = std::move(state.trackName);
    aiFileName_ = std::move(state.aiFileName);
    playerSlot_ = state.playerSlot;
    sessionType_ = state.sessionType;
    startTimeOfDay_ = state.startTimeOfDay;
    gameMode_ = state.gameMode;
    weather_ = state.weather;
    lapCount_ = state.lapCount;
    markers_ = std::move(state.markers);
    frameCount_ = state.frameCount;
    eventCount_ = state.eventCount;
    length_ = state.length;
    eventStreamStart_ = streamStart;
    if (kind_ == kReplayKindGhost) {
        ghostInfo_ = state.ghostInfo;
        raceLine_ = std::move(state.raceLine);
    }
    startTime_ = index_.empty() ? 0.0f : index_.front().time;
    endTime_ = index_.empty() ? 0.0f : startTime_ + length_;
    if (applySettings && kind_ == kReplayKindSession)
        gPlayerFile.OfCurrentMode(pf::Weather).Set(weather_);
    return true;
}

int Replay::CopyFrames(SmartFile& source, SmartFile& destination, float start, float end, bool* complete)
{
    int copied = 0;
    bool whole = true;
    uint8_t piece[ReplayFormat::kCopyPiece];
    for (auto it = index_.begin(); it != index_.end() && whole; ++it) {
        if (it->time > end)
            break;
        if (it->time < start)
            continue;
        const auto next = std::next(it);
        const bool toEnd = next == index_.end();
        long left = toEnd ? -1 : static_cast<long>(next->position) - it->position;
        if (source.Seek(it->position) < 0) {
            whole = false;
            break;
        }
        while (toEnd || left > 0) {
            const int want = toEnd ? ReplayFormat::kCopyPiece
                                   : static_cast<int>(std::min<long>(left, ReplayFormat::kCopyPiece));
            const int got = source.Read(piece, want);
            if (got <= 0) {
                // The last frame runs to the end of the event file; any other must be
                // there whole.
                whole = toEnd && !source.HasReadError();
                break;
            }
            if (destination.Write(piece, got) != got) {
                whole = false;
                break;
            }
            copied += got;
            if (!toEnd)
                left -= got;
        }
    }
    if (complete)
        *complete = whole;
    return copied;
}

// ---- Custom vehicles ----

void Replay::RegisterCustomVehicles()
{
    const bool ghostOnly = kind_ == kReplayKindGhost || kind_ == kReplayKindDemo;
    for (size_t slot = 0; slot < records_.size(); ++slot) {
        for (const ReplayVehicleRecord& record : records_[slot]) {
            if (ghostOnly && record.slot != ghostSlot_)
                continue;
            if (!FindTextNoCase(record.vehicleFile, "CUSVEH_FILE") || RaceSetup::FindVehicleIndex(record.vehicleFile) >= 0)
                continue;
            // Only a custom car of the vehicles folder, named by the custom teams' rule, is
            // made: anything else a file names could lead the loader anywhere on the disk.
            if (!RegisterCustomVehicle(record.vehicleFile, nullptr))
                TRACE(1, "Replay names custom vehicle \"%s\" that cannot be made here; left unknown",
                      record.vehicleFile);
        }
    }
}

// ---- Records and index entries ----

int Replay::CountRecords() const
{
    int count = 0;
    for (const auto& list : records_)
        count += static_cast<int>(list.size());
    return count;
}

std::list<ReplayVehicleRecord>::iterator Replay::AppendRecord(int slot)
{
    auto& list = records_[static_cast<size_t>(std::clamp(slot, 0, kMaxSlot))];
    TakeFromPool(recordPool_, list);
    auto it = std::prev(list.end());
    it->Clear();
    it->slot = std::clamp(slot, 0, kMaxSlot);
    return it;
}

void Replay::ClearRecords()
{
    for (auto& list : records_)
        recordPool_.splice(recordPool_.end(), list);
    lapCount_ = 0;
}

void Replay::ClearIndex()
{
    indexPool_.splice(indexPool_.end(), index_);
    frameCount_ = 0;
    eventCount_ = 0;
}

void Replay::AppendIndexEntry(float time, int32_t position, uint16_t eventCount)
{
    TakeFromPool(indexPool_, index_) = FrameIndexEntry{time, position, eventCount};
}

// ---- Files named from outside ----

bool ReplayManager::ReadGhostFileInfo(const char* path, GhostInfo& info)
{
    SmartFile file;
    if (!path || !file.OpenRead(path))
        return false;
    Replay scratch(kReplayKindGhost);
    Replay::ReadState state;
    const bool ok = scratch.ReadHeaderInto(file, state) && state.hasFrames;
    file.Close();
    if (!ok)
        return false;
    info = state.ghostInfo;
    return true;
}

int ReplayManager::ValidateReplayFile(const char* path)
{
    SmartFile file;
    if (!path || !file.OpenRead(path))
        return 1;
    Replay scratch(kReplayKindSession);
    // A file looked at for a list must not change the player's settings.
    const bool ok = scratch.ReadFile(file, false);
    file.Close();
    if (!ok)
        return 1;
    if (RaceSetup::FindTrackIndexByFileName(scratch.GetTrackName().c_str()) < 0)
        return 2;
    if (scratch.CountRecords() == 0)
        return 4;
    scratch.RegisterCustomVehicles();
    for (int slot = 0; slot < Replay::kSlotLists; ++slot)
        for (const ReplayVehicleRecord& record : scratch.GetRecords(slot))
            if (RaceSetup::FindVehicleIndex(record.vehicleFile) < 0)
                return 3;
    return 0;
}

bool ReplayManager::CheckGhostTrack(const char* path)
{
    SmartFile file;
    if (!path || !file.OpenRead(path))
        return false;
    Replay scratch(kReplayKindGhost);
    if (scratch.ReadMagic(file) == 0.0f)
        return false;
    FieldReader in(file);
    std::string track;
    if (!in.LongText(track, ReplayFormat::kMaxNameLength))
        return false;
    return strcasecmp(track.c_str(), CurrentTrackFileName()) == 0;
}

} // namespace tarn
