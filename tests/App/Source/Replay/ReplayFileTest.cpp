/*
 * Checks the replay and ghost file format from both sides: files laid out byte by byte here are
 * given to the reader, and files saved by the program are compared with that layout or read back.
 * BuildFile turns a FileLayout into bytes, while SaveSample drives the real path: events go to a
 * side file and the frame index, then WriteHeader and CopyFrames put the finished file together.
 * Malformed layouts must be refused without disturbing what a Replay already holds. The tests
 * share the global player file, whose track decides whether a ghost is accepted and whose weather
 * a successful session read overwrites, so they set these before relying on them. The last fixture
 * also fills the global track and vehicle lists, against which replays are judged playable.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/VehicleData/customskin.h"
#include "App/Source/Replay/ReplayFile.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/VehicleData/customvehicle.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/LittleEndian.h"
#include "Framework/SmartFile.h"
#include "Framework/Trace.h"
#include "support/ProgramState.h"
#include "support/ReplayRecords.h"

using namespace tarn;
using KovUtility::SmartFile;
using testing_support::Notice;
using testing_support::ProgramTest;

namespace {

// ---- Files built byte by byte, from the layout alone ----

struct EventLayout {
    // The defaults describe a small race control notice of 4 payload bytes, so a plain
    // EventLayout{} takes 12 bytes in the file: two 4-byte words and the payload.
    int family = kFamilyRaceControl;
    int type = kNoticeRacePhase;
    int slot = 255;
    int payload = 4;    // bytes, filled with a pattern
    // Written as one extra byte between the two header words and the payload, and only for family
    // kFamilyVehicleState with type 0. For any other event a value set here has no effect.
    uint8_t offset = 0; // car states only
    int claimedPayload = -1; // the length the header claims, when not the payload's
};

// In the file a frame is its time (4 bytes), a 2-byte event count and then the events. The count
// is taken from the vector, so a frame cannot lie about it; only the file-wide totals can.
struct FrameLayout {
    float time = 0.0f;
    std::vector<EventLayout> events;
};

struct RecordLayout {
    // The low bits hold the slot and bit 0x80 marks a human driver: slot 3 driven by a human is
    // written as 0x83.
    uint8_t slotByte = 0;
    std::string name = "Driver";
    std::string second;
    std::string vehicle = "GAMEDATA\\TEAMS\\A\\A.CAR";
    std::string skin = "A";
    float start = kReplayOpenTime;
    float end = kReplayOpenTime;
    std::vector<ReplayLapPair> pairs;
    // A negative value means the true number of pairs is written. Any other value replaces the
    // count alone, so the pairs that follow no longer match it.
    int32_t claimedPairs = -1;
};

// The default values form a complete session replay that the reader accepts. A test changes one
// field and leaves the rest, so a refusal can be traced to that change. The claimed fields
// override a count or length in the bytes without changing the data behind it.
struct FileLayout {
    std::string magic = "KQVB";
    float version = 1.07f;
    std::string track = "Ring.trk";
    std::string ai = "Ring.AIW";
    int32_t claimedTrackLength = -1;
    uint8_t playerSlot = 0;
    uint8_t sessionType = 6;
    float timeOfDay = 50000.0f;
    bool settings = true; // game mode and weather
    uint8_t gameMode = 2;
    int32_t weather = 2;
    // Must agree with the version: a session file of 1.07 has a lap-pair count in each record, one
    // of 1.06 has none. Clearing this without lowering the version shifts everything after the
    // first record by four bytes.
    bool lapPairs = true;
    std::vector<RecordLayout> records = {RecordLayout{}};
    int32_t claimedRecords = -1;
    std::vector<std::pair<float, std::string>> markers;
    int claimedMarkers = -1;
    // Two frames with one and two events, three events in all. Their times span 10.0 to 10.1,
    // which is what the default length of 0.1 states.
    std::vector<FrameLayout> frames = {FrameLayout{10.0f, {EventLayout{}}}, FrameLayout{10.1f, {EventLayout{}, EventLayout{}}}};
    // Optional instead of using -1 for "not set" as the other claims do, because a negative frame
    // count is itself one of the malformed cases.
    std::optional<int32_t> claimedFrames;
    int32_t claimedEvents = -1;
    float length = 0.1f;
};

// Grows a byte vector from its end, with multi-byte numbers stored low byte first. Nothing is
// aligned or padded between calls, so the order of calls is the file layout.
class Bytes {
public:
    void U8(uint8_t v) { data.push_back(v); }
    void U16(uint16_t v)
    {
        // Low byte first, so 0x0102 is stored as 02 01.
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v)
    {
        uint8_t b[4];
        le::PutUInt32(b, v);
        data.insert(data.end(), b, b + 4);
    }
    void F32(float v)
    {
        uint8_t b[4];
        le::PutFloat(b, v);
        data.insert(data.end(), b, b + 4);
    }
    void Raw(const std::string& text) { data.insert(data.end(), text.begin(), text.end()); }
    // Fixed-size text field: shorter text is filled up with zeros and longer text is cut. "A" in a
    // block of 64 becomes one letter and 63 zeros. Text of the full size or more leaves no
    // terminator.
    void Block(const std::string& text, size_t size)
    {
        std::string block = text;
        block.resize(size, '\0');
        Raw(block);
    }
    std::vector<uint8_t> data;
};

// Packs an event's first word: slot in bits 0-7, payload length in bits 8-17, type in bits 18-28
// and family in bits 29-31. Slot 3 with 52 bytes gives 3 + 52 * 256 = 13315 before type and family
// are added. Nothing is masked, so a length above 1023 would spill into the type.
uint32_t HeaderWord(int family, int type, int length, int slot)
{
    return static_cast<uint32_t>(slot) | (static_cast<uint32_t>(length) << 8) | (static_cast<uint32_t>(type) << 18) |
           (static_cast<uint32_t>(family) << 29);
}

// Writes the layout front to back in file order: magic, version, names, session fields, vehicle
// records, markers, totals, frames. It checks nothing, since the malformed cases need it to write
// contradictions faithfully.
std::vector<uint8_t> BuildFile(const FileLayout& layout)
{
    Bytes b;
    b.Raw(layout.magic);
    b.F32(layout.version);
    b.U32(static_cast<uint32_t>(layout.claimedTrackLength >= 0 ? layout.claimedTrackLength : layout.track.size()));
    b.Raw(layout.track);
    b.U32(static_cast<uint32_t>(layout.ai.size()));
    b.Raw(layout.ai);
    b.U8(layout.playerSlot);
    b.U8(layout.sessionType);
    b.F32(layout.timeOfDay);
    // Only session replays carry these five bytes. Demonstration and ghost files go straight from
    // the time of day to the record count, so the flag has to fit the kind that will read the
    // file.
    if (layout.settings) {
        b.U8(layout.gameMode);
        b.U32(static_cast<uint32_t>(layout.weather));
    }
    b.U32(static_cast<uint32_t>(layout.claimedRecords >= 0 ? layout.claimedRecords : layout.records.size()));
    for (const RecordLayout& r : layout.records) {
        b.U8(r.slotByte);
        // Name lengths are single bytes, so a layout can express names up to 255 bytes. That is
        // enough for the cases of 32 and 40 bytes that the reader must refuse.
        b.U8(static_cast<uint8_t>(r.name.size()));
        b.Raw(r.name);
        b.U8(static_cast<uint8_t>(r.second.size()));
        b.Raw(r.second);
        b.Block(r.vehicle, 256);
        b.Block(r.skin, 64);
        b.F32(r.start);
        b.F32(r.end);
        if (layout.lapPairs) {
            b.U32(static_cast<uint32_t>(r.claimedPairs >= 0 ? r.claimedPairs : static_cast<int32_t>(r.pairs.size())));
            for (const ReplayLapPair& p : r.pairs) {
                b.F32(p.startTime);
                b.F32(p.lapTime);
            }
        }
    }
    b.U8(static_cast<uint8_t>(layout.claimedMarkers >= 0 ? layout.claimedMarkers : layout.markers.size()));
    for (const auto& [time, label] : layout.markers) {
        b.F32(time);
        b.U8(static_cast<uint8_t>(label.size()));
        b.Raw(label);
    }
    // Without frames the file stops right after the markers: no frame count, event count or length
    // is written, not even as zeros. The program's writer does the same for an empty window.
    if (layout.frames.empty())
        return b.data;
    int32_t events = 0;
    for (const FrameLayout& f : layout.frames)
        events += static_cast<int32_t>(f.events.size());
    b.U32(static_cast<uint32_t>(layout.claimedFrames ? *layout.claimedFrames : static_cast<int32_t>(layout.frames.size())));
    b.U32(static_cast<uint32_t>(layout.claimedEvents >= 0 ? layout.claimedEvents : events));
    b.F32(layout.length);
    for (const FrameLayout& f : layout.frames) {
        b.F32(f.time);
        b.U16(static_cast<uint16_t>(f.events.size()));
        for (const EventLayout& e : f.events) {
            // The claimed length goes only into the header word. The loop below still writes the
            // real payload, so a claim of 500 with 4 bytes present sends the reader past the end
            // of the data.
            const int claimed = e.claimedPayload >= 0 ? e.claimedPayload : e.payload;
            b.U32(HeaderWord(e.family, e.type, claimed, e.slot));
            b.U32(6);
            if (e.family == kFamilyVehicleState && e.type == 0)
                b.U8(e.offset);
            // Gives 1, 8, 15, 22 for the default four bytes. Neighbouring bytes differ, and none
            // of these is zero.
            for (int i = 0; i < e.payload; ++i)
                b.U8(static_cast<uint8_t>(i * 7 + 1));
        }
    }
    return b.data;
}

// Packs the bytes into one gzip member with zlib directly, so that reading compressed files is
// tested without depending on the program's own compressor.
std::vector<uint8_t> Gzip(const std::vector<uint8_t>& plain)
{
    z_stream z{};
    // Window bits of 15 + 16 ask zlib for a gzip header and trailer instead of its own zlib
    // wrapper.
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest size the result can have, which lets the single deflate call
    // with Z_FINISH complete the stream without a loop. The vector is then cut to what was really
    // produced.
    std::vector<uint8_t> out(deflateBound(&z, plain.size()) + 64);
    z.next_in = const_cast<uint8_t*>(plain.data());
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A destination that takes only so many bytes in all, remembering the size of every
// write it was given.
class LimitedFile : public SmartFile {
public:
    explicit LimitedFile(int limit) : limit_(limit) {}
    int Write(const void*, int count) override
    {
        // The size asked for is noted before the limit is applied, so pieces also shows writes
        // that were taken only in part or not at all.
        pieces.push_back(count);
        // Takes what still fits and reports it as a short write. With a limit of 246 and 146 bytes
        // already taken, a write of 850 returns 100, and every later one returns 0.
        const int taken = std::min(count, limit_ - taken_);
        taken_ += taken;
        return taken;
    }
    std::vector<int> pieces;

private:
    int limit_;
    int taken_ = 0;
};

class ReplayFileTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The file name matches the "Ring.trk" that the layouts and SaveSample write. Ghost files
        // are accepted only when the current track is theirs, so without this line the ghost tests
        // would be refused for the wrong reason.
        gPlayerFile[pf::TrackFile].Set("GAMEDATA\\Locations\\Ring\\Ring.trk");
    }

    std::string PathOf(const char* name) const { return UserDir() + "/" + name; }

    // Replaces any file of that name and returns its path, so a call can stand directly in an
    // argument and loops can reuse one name for all their cases.
    std::string Put(const char* name, const std::vector<uint8_t>& bytes) const
    {
        const std::string path = PathOf(name);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Returns false both when the file cannot be opened and when Read refuses its content. The
    // file object lives only for this call, so the Replay has to hold all it needs afterwards.
    bool ReadInto(Replay& replay, const std::string& path)
    {
        SmartFile file;
        if (!file.OpenRead(path.c_str()))
            return false;
        return replay.Read(file);
    }

    // One frame into an event file, indexed as the recorder indexes it.
    static void AddFrame(Replay& replay, SmartFile& events, float time, const std::vector<NetMessage>& records)
    {
        // Taken before the six header bytes are written: an index entry points at the frame's time
        // field, not at its first event.
        const long position = events.Tell();
        uint8_t header[6];
        le::PutFloat(header, time);
        // The count is a 16-bit number of which only the low byte is filled, so a frame added here
        // must hold fewer than 256 records.
        header[4] = static_cast<uint8_t>(records.size());
        header[5] = 0;
        events.Write(header, 6);
        for (const NetMessage& record : records)
            ASSERT_TRUE(WriteEvent(events, time, record));
        replay.AppendIndexEntry(time, static_cast<int32_t>(position), static_cast<uint16_t>(records.size()));
    }

    // A car state whose every byte differs from its neighbours', so that the file shows
    // any byte it moves or loses.
    static NetMessage PatternedCarState(float time, int slot)
    {
        NetMessage record = testing_support::CarState(slot, time);
        // Overwrites the whole state, so its fields no longer mean anything; only the bytes count.
        // For slot 3 they run 3, 8, 13 and so on, and byte 51 wraps from 258 to 2.
        for (int i = 0; i < StateCodec::kVehicleStateSize; ++i)
            record.Payload()[i] = static_cast<uint8_t>(i * 5 + slot);
        return record;
    }

    // A recording with two cars, a marker and three frames, saved whole into path.
    void SaveSample(Replay& replay, const std::string& path, int storage = SmartFile::kPlain)
    {
        replay.SetTrackName("Ring.trk");
        replay.SetAIFileName("Ring.AIW");
        replay.SetPlayerSlot(3);
        replay.SetSessionType(-2);
        replay.SetStartTimeOfDay(43200.0f);
        replay.SetGameMode(2);
        replay.SetWeather(3);
        // Slot 3 is both the player's slot and the only human driver, so the two records differ in
        // their flag bit as well as in their texts.
        for (int slot : {0, 3}) {
            ReplayVehicleRecord& r = *replay.AppendRecord(slot);
            r.kind = replay.GetKind();
            r.ghost = replay.GetKind() == kReplayKindGhost;
            r.version = ReplayFormat::kVersion;
            r.human = slot == 3;
            std::snprintf(r.driverName, sizeof r.driverName, "Driver %d", slot);
            std::snprintf(r.secondDriverName, sizeof r.secondDriverName, "Second %d", slot);
            std::snprintf(r.vehicleFile, sizeof r.vehicleFile, "GAMEDATA\\TEAMS\\T\\CAR%d.CAR", slot);
            std::snprintf(r.skin, sizeof r.skin, "SKIN%d", slot);
            r.startTime = 10.0f;
            r.lapPairs = {{12.0f, 80.5f}, {92.5f, -1.0f}};
        }
        replay.GetMarkers().push_back({11.0f, "1"});
        // The events stay on disk next to the replay. The CopyFrames test opens this file again by
        // the same name after the helper has returned.
        const std::string eventPath = path + ".events";
        SmartFile events;
        ASSERT_TRUE(events.OpenWrite(eventPath.c_str()));
        // The frames take 79, 67 and 850 bytes: 6 for time and count, 8 for each event's header
        // words, one offset byte for each car state, and payloads of 52, 4, 52 and 836.
        AddFrame(replay, events, 10.0f, {PatternedCarState(10.005f, 0), Notice(10.0f)});
        AddFrame(replay, events, 10.5f, {PatternedCarState(10.515f, 3)});
        AddFrame(replay, events, 11.0f, {Notice(11.0f, kNoticeRacePhase, 836)});
        // Closed before it is opened again for reading through the same object, so that CopyFrames
        // finds every frame on disk.
        ASSERT_TRUE(events.Close());

        SmartFile out;
        ASSERT_TRUE(out.OpenWrite(path.c_str(), storage));
        // The frame and event totals stand in front of the frames, so they must come from the
        // index that AddFrame filled. The header is therefore written after all frames are indexed
        // and before any is copied.
        ASSERT_TRUE(replay.WriteHeader(out, 10.0f, 11.0f));
        ASSERT_TRUE(events.OpenRead(eventPath.c_str()));
        bool complete = false;
        replay.CopyFrames(events, out, 10.0f, 11.0f, &complete);
        EXPECT_TRUE(complete);
        ASSERT_TRUE(out.Close());
    }
};

// ---- The format ----

TEST_F(ReplayFileTest, TheWriterLaysOutEveryFieldAsTheFormatSays)
{
    Replay replay;
    const std::string path = PathOf("sample.Vcr");
    SaveSample(replay, path);

    FileLayout layout;
    layout.track = "Ring.trk";
    layout.ai = "Ring.AIW";
    layout.playerSlot = 3;
    // The session type is a signed value stored in one byte: -2 appears in the file as 0xFE.
    layout.sessionType = 0xFE;
    layout.timeOfDay = 43200.0f;
    layout.gameMode = 2;
    layout.weather = 3;
    layout.records.clear();
    for (int slot : {0, 3}) {
        RecordLayout r;
        // Slot 0 becomes 0x00 and slot 3, the human driver, becomes 0x83.
        r.slotByte = static_cast<uint8_t>(slot | (slot == 3 ? 0x80 : 0));
        r.name = "Driver " + std::to_string(slot);
        r.second = "Second " + std::to_string(slot);
        r.vehicle = "GAMEDATA\\TEAMS\\T\\CAR" + std::to_string(slot) + ".CAR";
        r.skin = "SKIN" + std::to_string(slot);
        r.start = 10.0f;
        r.pairs = {{12.0f, 80.5f}, {92.5f, -1.0f}};
        layout.records.push_back(r);
    }
    layout.markers = {{11.0f, "1"}};
    layout.length = 1.0f;
    // Car states carry their offset from the frame time: 0.005 s and 0.015 s are 30 and
    // 90 steps of 0.000167 s.
    EventLayout car0{kFamilyVehicleState, 0, 0, 52, 30};
    EventLayout car3{kFamilyVehicleState, 0, 3, 52, 90};
    // The payload sizes must equal those SaveSample wrote, because the total size is compared
    // first and the frame offsets below are counted from them. The payload contents are
    // BuildFile's own pattern and are not compared.
    layout.frames = {FrameLayout{10.0f, {car0, EventLayout{}}}, FrameLayout{10.5f, {car3}},
                   FrameLayout{11.0f, {EventLayout{kFamilyRaceControl, kNoticeRacePhase, 255, 836}}}};
    std::vector<uint8_t> expected = BuildFile(layout);
    std::vector<uint8_t> written = ReadBytes(path);
    // Has to be fatal: the ranges below are cut from both vectors at the same offset, and a
    // shorter written file would be read past its end.
    ASSERT_EQ(written.size(), expected.size());

    // The payloads are the records' own; compare the layout around them.
    auto payloadsOf = [](const std::vector<uint8_t>& bytes, size_t from) {
        return std::vector<uint8_t>(bytes.begin() + static_cast<long>(from), bytes.end());
    };
    // Takes off the three frames, 79 + 67 + 850 = 996 bytes. What remains reaches through the
    // frame count, event count and length, so those totals are compared byte for byte too.
    const size_t headerEnd = expected.size() - (6 + 8 + 1 + 52 + 8 + 4) - (6 + 8 + 1 + 52) - (6 + 8 + 836);
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + static_cast<long>(headerEnd)),
              std::vector<uint8_t>(expected.begin(), expected.begin() + static_cast<long>(headerEnd)));
    // First frame: time, count 2, the car state's header, session word and offset byte.
    const std::vector<uint8_t> frames = payloadsOf(written, headerEnd);
    EXPECT_EQ(le::GetFloat(frames.data()), 10.0f);
    EXPECT_EQ(le::GetInt16(frames.data() + 4), 2);
    EXPECT_EQ(le::GetUInt32(frames.data() + 6), HeaderWord(kFamilyVehicleState, 0, 52, 0));
    // The offset byte follows the 6-byte frame header and the event's two 4-byte words, hence
    // index 14.
    EXPECT_EQ(frames[14], 30);
    // The second frame starts at 79, the size of the first, and its offset byte lies 14 further
    // on, at 93.
    EXPECT_EQ(frames[6 + 8 + 1 + 52 + 8 + 4 + 6 + 8], 90);
}

TEST_F(ReplayFileTest, ACompressedReplayIsOneGzipMemberOfThePlainFilesBytes)
{
    Replay plain;
    const std::string plainPath = PathOf("plain.Vcr");
    SaveSample(plain, plainPath, SmartFile::kPlain);
    Replay packed;
    const std::string packedPath = PathOf("packed.Vcr");
    SaveSample(packed, packedPath, SmartFile::kGzip9);
    const std::vector<uint8_t> expected = ReadBytes(plainPath);
    const std::vector<uint8_t> stored = ReadBytes(packedPath);
    ASSERT_GT(expected.size(), 100u);
    ASSERT_GE(stored.size(), 2u);
    // These two bytes open every gzip stream. They are checked because gzopen also passes
    // uncompressed files through unchanged, so the comparison below would succeed for a file that
    // was never packed.
    EXPECT_EQ(stored[0], 0x1F);
    EXPECT_EQ(stored[1], 0x8B);

    // zlib's gzip reader,
    gzFile in = gzopen(packedPath.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    // The 100 spare bytes let a result that is too long show up as a difference in size instead of
    // being cut to the expected length.
    std::vector<uint8_t> unzipped(expected.size() + 100);
    // gzread returns -1 on an error. Held at 0, that gives an empty vector and a failed
    // comparison; converted directly to size_t it would ask for an enormous one.
    unzipped.resize(static_cast<size_t>(std::max(0, gzread(in, unzipped.data(), static_cast<unsigned>(unzipped.size())))));
    gzclose(in);
    EXPECT_EQ(unzipped, expected);
    // a single inflate of the whole file, which stops after one member,
    std::vector<uint8_t> inflated(expected.size() + 100);
    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
    z.next_in = const_cast<uint8_t*>(stored.data());
    z.avail_in = static_cast<uInt>(stored.size());
    z.next_out = inflated.data();
    z.avail_out = static_cast<uInt>(inflated.size());
    // inflate reports Z_STREAM_END at the end of the first gzip member. Together with no input
    // left over, this proves that the file holds one member and nothing after it, which gzread
    // alone would not, since it reads joined members as one stream.
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u);
    inflated.resize(z.total_out);
    inflateEnd(&z);
    EXPECT_EQ(inflated, expected);
    // and the program's own reader get the same bytes.
    auto readBack = [&](const std::string& path) {
        SmartFile file;
        // Not a fatal assertion, because those can only be used in functions that return nothing,
        // and this lambda returns the bytes.
        EXPECT_TRUE(file.OpenRead(path.c_str()));
        std::vector<uint8_t> bytes(expected.size() + 100);
        bytes.resize(static_cast<size_t>(std::max(0, file.Read(bytes.data(), static_cast<int>(bytes.size())))));
        return bytes;
    };
    const std::vector<uint8_t> read = readBack(packedPath);
    EXPECT_GT(read.size(), 100u);
    EXPECT_EQ(read, readBack(plainPath));
}

TEST_F(ReplayFileTest, ASavedReplayReadsBackWhole)
{
    for (int storage : {static_cast<int>(SmartFile::kPlain), static_cast<int>(SmartFile::kGzip9)}) {
        SCOPED_TRACE(storage);
        Replay written;
        const std::string path = PathOf("whole.Vcr");
        SaveSample(written, path, storage);

        // Set to something other than the sample's 3, so that finding 3 after reading can only
        // come from the file.
        gPlayerFile.OfCurrentMode(pf::Weather).Set(0);
        Replay read;
        ASSERT_TRUE(ReadInto(read, path));
        EXPECT_EQ(read.GetVersion(), 1.07f);
        EXPECT_EQ(read.GetTrackName(), "Ring.trk");
        EXPECT_EQ(read.GetAIFileName(), "Ring.AIW");
        EXPECT_EQ(read.GetPlayerSlot(), 3);
        EXPECT_EQ(read.GetSessionType(), -2);
        EXPECT_EQ(read.GetStartTimeOfDay(), 43200.0f);
        EXPECT_EQ(read.GetGameMode(), 2);
        EXPECT_EQ(read.GetWeather(), 3);
        // The file's weather becomes the session's.
        EXPECT_EQ(gPlayerFile.OfCurrentMode(pf::Weather).Get(), 3);
        EXPECT_EQ(read.CountRecords(), 2);
        ASSERT_EQ(read.GetRecords(3).size(), 1u);
        const ReplayVehicleRecord& r = read.GetRecords(3).front();
        EXPECT_TRUE(r.human);
        EXPECT_STREQ(r.driverName, "Driver 3");
        EXPECT_STREQ(r.secondDriverName, "Second 3");
        EXPECT_STREQ(r.vehicleFile, "GAMEDATA\\TEAMS\\T\\CAR3.CAR");
        EXPECT_STREQ(r.skin, "SKIN3");
        EXPECT_EQ(r.startTime, 10.0f);
        // The sample never sets an end time, so the open value goes through the file like any
        // other number and must come back unchanged.
        EXPECT_EQ(r.endTime, kReplayOpenTime);
        ASSERT_EQ(r.lapPairs.size(), 2u);
        EXPECT_EQ(r.lapPairs[1].startTime, 92.5f);
        EXPECT_EQ(r.lapPairs[0].lapTime, 80.5f);
        EXPECT_FALSE(read.GetRecords(0).front().human);
        EXPECT_EQ(read.GetLapCount(), 2);
        ASSERT_EQ(read.GetMarkers().size(), 1u);
        EXPECT_EQ(read.GetMarkers().front().label, "1");
        EXPECT_EQ(read.GetFrameCount(), 3);
        // Two events in the first frame and one in each of the others.
        EXPECT_EQ(read.GetEventCount(), 4);
        EXPECT_EQ(read.GetStartTime(), 10.0f);
        EXPECT_EQ(read.GetEndTime(), 11.0f);

        // The rebuilt index points at each frame within the event stream.
        const std::vector<FrameIndexEntry> index(read.GetFrameIndex().begin(), read.GetFrameIndex().end());
        // The original positions were counted in the separate event file, starting at 0, 79 and
        // 146. The reader must give the same numbers, thus counting from the first frame and not
        // from the start of the replay, whatever the header's length.
        const std::vector<FrameIndexEntry> original(written.GetFrameIndex().begin(), written.GetFrameIndex().end());
        ASSERT_EQ(index.size(), 3u);
        for (size_t i = 0; i < index.size(); ++i) {
            EXPECT_EQ(index[i].time, original[i].time);
            EXPECT_EQ(index[i].position, original[i].position);
            EXPECT_EQ(index[i].eventCount, original[i].eventCount);
        }
    }
}

TEST_F(ReplayFileTest, AnEventReadsBackWithItsTimeFromTheFrame)
{
    // Each row gives the time put into an event and the one expected back. The offset is rounded
    // to the nearest step, not cut: 0.005 / 0.000167 is about 29.94 and must be stored as 30, so
    // the event returns at 0.00501 after the frame.
    struct Case {
        int family;
        int type;
        float after;      // event time after the frame time
        int offsetByte;   // -1: none written
        float readAfter;  // time after the frame time on reading
    };
    const Case cases[] = {
        {kFamilyVehicleState, 0, 0.005f, 30, 30 * 0.000167f},
        {kFamilyVehicleState, 0, 0.015f, 90, 90 * 0.000167f},
        {kFamilyVehicleState, 0, 0.0f, 0, 0.0f},
        // Anything but a car state takes the frame's time.
        {kFamilyRaceControl, kNoticeRacePhase, 0.015f, -1, 0.0f},
        {kFamilyVehicleState, 3, 0.015f, -1, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        const float frameTime = 100.0f;
        NetMessage record;
        record.Init(c.family, c.type, 12, 4, frameTime + c.after, kClassNormal);
        std::memset(record.Payload(), 0xAB, 12);
        SmartFile out;
        ASSERT_TRUE(out.OpenWrite("?|event"));
        ASSERT_TRUE(WriteEvent(out, frameTime, record));
        out.Close();

        SmartFile in;
        ASSERT_TRUE(in.OpenRead("?|event"));
        uint8_t bytes[32] = {};
        const int size = in.Read(bytes, sizeof bytes);
        // Two 4-byte words and 12 payload bytes make 20, or 21 with the offset byte. The buffer of
        // 32 leaves room for a surplus byte to be noticed.
        EXPECT_EQ(size, 8 + 12 + (c.offsetByte >= 0 ? 1 : 0));
        if (c.offsetByte >= 0) {
            EXPECT_EQ(bytes[8], c.offsetByte);
        }
        ASSERT_TRUE(in.Rewind());
        NetMessage back;
        ASSERT_TRUE(ReadEvent(in, frameTime, back));
        // Compared with a small tolerance, because the frame time and the offset are added in
        // single precision and the last digit may round differently.
        EXPECT_FLOAT_EQ(back.GetTime(), frameTime + c.readAfter);
        EXPECT_EQ(back.GetHeader(), record.GetHeader());
        EXPECT_EQ(std::memcmp(back.Payload(), record.Payload(), 12), 0);
        ASSERT_TRUE(in.Rewind());
        // Skipping must end exactly where reading would. For a car state that includes the offset
        // byte, which the payload length in the header does not count.
        EXPECT_TRUE(SkipEvent(in));
        EXPECT_EQ(in.Tell(), size);
    }
}

// A frame is laid out in memory and written at once: the bytes laid out are those that
// writing its events one by one gives.
TEST_F(ReplayFileTest, AnEventLaidOutInMemoryHasTheBytesWrittenToAFile)
{
    const float frameTime = 50.0f;
    // The four records cover the edges: a car state with an offset, an event without any payload,
    // one of the largest payload allowed, and a car state from before its frame.
    std::vector<NetMessage> records(4);
    records[0].Init(kFamilyVehicleState, 0, StateCodec::kVehicleStateSize, 7, frameTime + 0.012f, kClassNormal);
    records[1].Init(kFamilyRaceControl, kNoticeRacePhase, 0, 2, frameTime + 0.004f, kClassNormal);
    records[2].Init(kFamilySoundEvent, 1, NetMessage::kMaxPayload, 9, frameTime, kClassNormal);
    // Before the frame time: the offset byte is held at 0.
    records[3].Init(kFamilyVehicleState, 0, StateCodec::kVehicleStateSize, 3, frameTime - 1.0f, kClassNormal);
    SmartFile out;
    ASSERT_TRUE(out.OpenWrite("?|events"));
    // The leading byte stands for content already laid out. AppendEvent must add behind it,
    // neither clearing the vector nor writing from its start.
    std::vector<uint8_t> laidOut = {0xEE};
    uint8_t fill = 1;
    for (NetMessage& record : records) {
        // The counter runs on across records and wraps after 255, so bytes taken from the wrong
        // record do not match by chance at the same place.
        for (int i = 0; i < record.GetPayloadLength(); ++i)
            record.Payload()[i] = fill++;
        ReplayEvent held;
        held.Copy(record);
        ASSERT_TRUE(WriteEvent(out, frameTime, held));
        ASSERT_TRUE(AppendEvent(laidOut, frameTime, held));
    }
    out.Close();

    SmartFile in;
    ASSERT_TRUE(in.OpenRead("?|events"));
    std::vector<uint8_t> written(laidOut.size() + 16);
    const int size = in.Read(written.data(), static_cast<int>(written.size()));
    // The vector has one byte more than the file, the 0xEE in front. The read buffer is larger
    // than the vector, so a file that is too long fails here as well.
    ASSERT_EQ(size + 1, static_cast<int>(laidOut.size()));
    written.resize(static_cast<size_t>(size));
    // What the vector held stays in front.
    EXPECT_EQ(laidOut.front(), 0xEE);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), laidOut.begin() + 1));
}

TEST_F(ReplayFileTest, VersionsAndMagicDecideWhatEachKindAccepts)
{
    // One row for each pairing of magic, version and reader kind. Sessions take 1.06 and 1.07 and
    // refuse the neighbours on both sides; ghosts need their own magic together with 1.01, and
    // neither half is enough alone.
    struct Case {
        const char* magic;
        float version;
        int kind;
        bool accepted;
    };
    const Case cases[] = {
        {"KQVB", 1.07f, kReplayKindSession, true}, {"KQVB", 1.06f, kReplayKindSession, true},
        {"KQVB", 1.05f, kReplayKindSession, false}, {"KQVB", 1.08f, kReplayKindSession, false},
        {"KQVB", 1.07f, kReplayKindDemo, true},    {"HWWM", 1.01f, kReplayKindGhost, true},
        {"HWWM", 1.07f, kReplayKindGhost, false},  {"KQVB", 1.01f, kReplayKindGhost, false},
        {"HWWM", 1.07f, kReplayKindSession, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.magic) + " " + std::to_string(c.version) + " kind " + std::to_string(c.kind));
        FileLayout layout;
        layout.magic = c.magic;
        layout.version = c.version;
        layout.settings = c.kind == kReplayKindSession;
        // Keeps the layout true to its kind and version, so that an accepted row really parses to
        // the end and a refused one is refused for its magic or version.
        layout.lapPairs = c.kind == kReplayKindSession && c.version >= 1.07f;
        layout.records[0].pairs = {{1.0f, 2.0f}};
        if (c.kind == kReplayKindGhost)
            layout.frames.clear(); // a ghost file's frames come after its ghost block
        const std::string path = Put("version.Vcr", BuildFile(layout));
        Replay replay(c.kind);
        SmartFile file;
        ASSERT_TRUE(file.OpenRead(path.c_str()));
        // ReadMagic returns the version, or 0 when the magic or version does not suit this kind.
        // The same open file then goes to Read, so having looked at the magic first must not spoil
        // the reading.
        EXPECT_EQ(replay.ReadMagic(file), c.accepted ? c.version : 0.0f);
        EXPECT_EQ(replay.Read(file), c.accepted);
    }
}

TEST_F(ReplayFileTest, AnOlderReplayHasNoLapPairsAndADemonstrationNoSessionSettings)
{
    FileLayout older;
    older.version = 1.06f;
    // Version 1.06 records end with their two times. A reader that expected a pair count there
    // would take the marker count and the bytes after it for one, and the frame count below would
    // not come out as 2.
    older.lapPairs = false;
    Replay replay;
    ASSERT_TRUE(ReadInto(replay, Put("old.Vcr", BuildFile(older))));
    EXPECT_TRUE(replay.GetRecords(0).front().lapPairs.empty());
    EXPECT_EQ(replay.GetFrameCount(), 2);

    FileLayout demo;
    demo.settings = false;
    demo.lapPairs = false;
    // Never reaches the file, since the settings are left out. The mode of 1 expected below is
    // therefore what a Replay has when its file names none.
    demo.gameMode = 9;
    Replay demoReplay(kReplayKindDemo);
    ASSERT_TRUE(ReadInto(demoReplay, Put("demo.DSI", BuildFile(demo))));
    EXPECT_EQ(demoReplay.GetGameMode(), 1);
    EXPECT_EQ(demoReplay.GetFrameCount(), 2);
    EXPECT_STREQ(demoReplay.GetRecords(0).front().driverName, "Driver");
}

TEST_F(ReplayFileTest, AGhostFileReadsBackIdenticalAndOnlyOnItsTrack)
{
    Replay ghost(kReplayKindGhost);
    GhostInfo& info = ghost.GetGhostInfo();
    std::strcpy(info.vehicleDescription, "Fast car");
    std::strcpy(info.vehicleNumber, "42");
    std::strcpy(info.team, "Team");
    std::strcpy(info.driver, "Racer");
    info.weather = 1;
    info.timeOfDay = 36000;
    info.difficulty = 2;
    info.brakeHelp = 1;
    info.steeringHelp = 2;
    info.stabilityControl = 1;
    info.shiftMode = 0;
    info.throttleControl = 2;
    info.antilockBrakes = 1;
    info.lapTime = 83.25f;
    info.split1 = 27.5f;
    info.split2 = 55.75f;
    std::strcpy(info.vehicleClass, "GT");
    info.damageMultiplier = 50;
    // Each point differs from the others in its first and third value, and the fifth alternates
    // between 0 and 1. Point 99 must come back with z of -99 and, being odd, a brake of 1.
    for (int i = 0; i < 100; ++i)
        ghost.GetRaceLine().push_back({float(i), 1.0f, float(-i), 0.5f, i % 2 ? 1.0f : 0.0f, 0.25f});
    const std::string path = PathOf("lap.ta");
    SaveSample(ghost, path, SmartFile::kGzip1);

    // Magic and version of a ghost.
    SmartFile raw;
    // The file was saved compressed, yet the first bytes read are the ghost magic: SmartFile
    // unpacks while reading, so callers see the same bytes for both kinds of storage.
    ASSERT_TRUE(raw.OpenRead(path.c_str()));
    char magic[8] = {};
    raw.Read(magic, 8);
    EXPECT_EQ(std::string(magic, 4), "HWWM");
    EXPECT_EQ(le::GetFloat(reinterpret_cast<uint8_t*>(magic + 4)), 1.01f);
    raw.Close();

    Replay read(kReplayKindGhost);
    // Chosen before reading. The file's records are for slots 0 and 3, but both are expected under
    // 7, so the slots in a ghost file do not decide where it plays.
    read.SetGhostSlot(7);
    ASSERT_TRUE(ReadInto(read, path));
    const GhostInfo& back = read.GetGhostInfo();
    // Compares the whole structure, including what lies behind each text's terminator, so a field
    // left out by the writer or reader shows even if no separate check names it.
    EXPECT_EQ(std::memcmp(&back, &info, sizeof info), 0);
    ASSERT_EQ(read.GetRaceLine().size(), 100u);
    EXPECT_EQ(read.GetRaceLine()[99].z, -99.0f);
    EXPECT_EQ(read.GetRaceLine()[99].brake, 1.0f);
    ASSERT_EQ(read.GetFrameIndex().size(), ghost.GetFrameIndex().size());
    for (auto a = read.GetFrameIndex().begin(), b = ghost.GetFrameIndex().begin(); a != read.GetFrameIndex().end();
         ++a, ++b) {
        EXPECT_EQ(a->time, b->time);
        EXPECT_EQ(a->position, b->position);
        EXPECT_EQ(a->eventCount, b->eventCount);
    }
    // Ghost records play back into the reading object's ghost slot, without lap pairs.
    EXPECT_EQ(read.GetRecords(7).size(), 2u);
    EXPECT_TRUE(read.GetRecords(7).front().lapPairs.empty());
    EXPECT_TRUE(ReplayManager::CheckGhostTrack(path.c_str()));
    GhostInfo listed;
    // Fills the info from a path alone, without a Replay. Unlike CheckGhostTrack it does not ask
    // for the current track, as the checks after the track change show.
    ASSERT_TRUE(ReplayManager::ReadGhostFileInfo(path.c_str(), listed));
    EXPECT_EQ(std::memcmp(&listed, &info, sizeof info), 0);

    // On another track the same file is refused, and the list still shows it.
    gPlayerFile[pf::TrackFile].Set("GAMEDATA\\Locations\\Other\\Other.trk");
    Replay elsewhere(kReplayKindGhost);
    EXPECT_FALSE(ReadInto(elsewhere, path));
    EXPECT_FALSE(ReplayManager::CheckGhostTrack(path.c_str()));
    EXPECT_TRUE(ReplayManager::ReadGhostFileInfo(path.c_str(), listed));
    // A session replay is no ghost file.
    Replay session;
    const std::string replayPath = PathOf("session.Vcr");
    SaveSample(session, replayPath);
    EXPECT_FALSE(ReplayManager::ReadGhostFileInfo(replayPath.c_str(), listed));
    EXPECT_FALSE(ReplayManager::CheckGhostTrack(replayPath.c_str()));
}

TEST_F(ReplayFileTest, GhostInfoIs316BytesInTheTablesOrderWithNothingAfterItsTexts)
{
    GhostInfo info;
    // Leftovers after a terminator must not reach the file.
    std::memset(info.team, 'x', sizeof info.team);
    std::strcpy(info.team, "Team");
    std::strcpy(info.vehicleClass, "GT");
    // Four different bytes, so that a wrong byte order would give another number.
    info.timeOfDay = 0x01020304;
    info.lapTime = 83.25f;
    info.damageMultiplier = 77;
    SmartFile out;
    ASSERT_TRUE(out.OpenWrite("?|info"));
    ASSERT_TRUE(info.Write(out));
    out.Close();
    SmartFile in;
    ASSERT_TRUE(in.OpenRead("?|info"));
    uint8_t bytes[400] = {};
    // The buffer is larger than the 316 bytes expected, so extra output would change the count
    // read.
    ASSERT_EQ(in.Read(bytes, sizeof bytes), GhostInfo::kSize);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 72), 4), "Team");
    // The team field covers bytes 72 to 135. Its four letters end at 75, and the 60 bytes after
    // them must be zero although the field in memory was filled with 'x'.
    for (int i = 76; i < 136; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(le::GetInt32(bytes + 204), 0x01020304);
    EXPECT_EQ(le::GetFloat(bytes + 236), 83.25f);
    EXPECT_STREQ(reinterpret_cast<char*>(bytes + 248), "GT");
    // The last field: 312 plus its 4 bytes gives the full 316.
    EXPECT_EQ(le::GetInt32(bytes + 312), 77);

    GhostInfo unknown;
    unknown.SetVehicle(nullptr);
    // The text for a missing vehicle is compared letter for letter, in the spelling the files
    // carry.
    EXPECT_STREQ(unknown.vehicleClass, "UNKOWN");
    VehicleInfo entry;
    std::strcpy(entry.classes, "Hatch, Road GTB");
    std::strcpy(entry.description, "Car");
    unknown.SetVehicle(&entry);
    // Of the class list "Hatch, Road GTB" only the last word is kept.
    EXPECT_STREQ(unknown.vehicleClass, "GTB");
    EXPECT_STREQ(unknown.vehicleDescription, "Car");
}

TEST_F(ReplayFileTest, AnEmptyWindowEndsTheFileAfterItsMarkers)
{
    Replay replay;
    const std::string path = PathOf("full.Vcr");
    SaveSample(replay, path);
    const std::string emptyPath = PathOf("empty.Vcr");
    SmartFile out;
    ASSERT_TRUE(out.OpenWrite(emptyPath.c_str()));
    // False means that no frame lies in the window, not that writing failed: all parts up to the
    // markers have still been written, and the file can be read.
    EXPECT_FALSE(replay.WriteHeader(out, 20.0f, 30.0f));
    out.Close();

    FileLayout layout;
    layout.track = "Ring.trk";
    const std::vector<uint8_t> whole = ReadBytes(path);
    const std::vector<uint8_t> empty = ReadBytes(emptyPath);
    // Everything up to and including the markers, then nothing.
    const size_t frameFields = 12 + (6 + 8 + 1 + 52 + 8 + 4) + (6 + 8 + 1 + 52) + (6 + 8 + 836);
    ASSERT_EQ(empty.size(), whole.size() - frameFields);
    // The marker at 11.0 lies outside the window from 20 to 30 and is kept all the same, so
    // markers are not filtered by time.
    EXPECT_TRUE(std::equal(empty.begin(), empty.end(), whole.begin()));

    Replay read;
    ASSERT_TRUE(ReadInto(read, emptyPath));
    EXPECT_EQ(read.GetFrameCount(), 0);
    EXPECT_TRUE(read.GetFrameIndex().empty());
    EXPECT_EQ(read.GetStartTime(), 0.0f);
    EXPECT_EQ(read.CountRecords(), 2);
}

TEST_F(ReplayFileTest, AVehicleBlockHoldsZerosAfterItsTerminator)
{
    Replay replay;
    ReplayVehicleRecord& r = *replay.AppendRecord(5);
    // Fills the array first so that old content stands behind the new terminator, as when a long
    // path is replaced by a short one.
    std::memset(r.vehicleFile, 'Q', sizeof r.vehicleFile);
    std::strcpy(r.vehicleFile, "A.CAR");
    std::memset(r.skin, 'S', sizeof r.skin);
    std::strcpy(r.skin, "B");
    // A name longer than a reader takes is cut to what it takes.
    std::memset(r.driverName, 'N', sizeof r.driverName);
    SmartFile out;
    ASSERT_TRUE(out.OpenWrite("?|record"));
    ASSERT_TRUE(replay.WriteVehicleRecord(r, out));
    out.Close();
    SmartFile in;
    ASSERT_TRUE(in.OpenRead("?|record"));
    std::vector<uint8_t> bytes(1000);
    bytes.resize(static_cast<size_t>(in.Read(bytes.data(), 1000)));
    // Slot byte, name length, 31 name bytes, an empty second name's length, the two blocks and two
    // times make 362 bytes. No lap-pair count is included, so that part of a record is not written
    // by this call.
    ASSERT_EQ(bytes.size(), 1u + 1 + 31 + 1 + 256 + 64 + 8);
    EXPECT_EQ(bytes[1], 31);
    // Past the slot byte, the name length, 31 letters and the second name's length byte: 1 + 1 +
    // 31 + 1 = 34.
    const uint8_t* block = bytes.data() + 34;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block)), "A.CAR");
    // Starts at 5, the terminator itself, because "A.CAR" fills 0 to 4. The skin loop starts at 1
    // for the same reason.
    for (int i = 5; i < 256; ++i)
        ASSERT_EQ(block[i], 0) << i;
    for (int i = 1; i < 64; ++i)
        ASSERT_EQ(block[256 + i], 0) << i;
}

TEST_F(ReplayFileTest, AtMost255MarkersAreWrittenAndTheRestOfTheFileStaysInPlace)
{
    Replay replay;
    // With the marker SaveSample adds there are 301. The count is one byte, in which 301 would
    // become 45; a writer that still wrote them all would make the reader take the 46th marker for
    // the frame totals.
    for (int i = 0; i < 300; ++i)
        replay.GetMarkers().push_back({float(i), std::to_string(i + 1)});
    const std::string path = PathOf("markers.Vcr");
    SaveSample(replay, path);
    Replay read;
    ASSERT_TRUE(ReadInto(read, path));
    EXPECT_EQ(read.GetMarkers().size(), 255u);
    EXPECT_EQ(read.GetMarkers().back().label, "255");
    EXPECT_EQ(read.GetFrameCount(), 3);
    EXPECT_EQ(read.CountRecords(), 2);
}

TEST_F(ReplayFileTest, CopyFramesTakesTheWindowInPiecesAndCountsOnlyWholePieces)
{
    Replay replay;
    const std::string path = PathOf("copy.Vcr");
    SaveSample(replay, path);
    const std::string eventPath = path + ".events";
    // In numbers 79, 67 and 850 bytes, matching the three frames of SaveSample.
    const int frame1 = 6 + (8 + 1 + 52) + (8 + 4);
    const int frame2 = 6 + 8 + 1 + 52;
    const int frame3 = 6 + 8 + 836;

    struct Case {
        float start, end;
        int expected;
    };
    // Both ends belong to the window: the row ending at 10.5 takes the frame at 10.5, and the one
    // starting at 11.0 takes the frame at 11.0. A window without frames copies 0 bytes and still
    // counts as complete.
    const Case windows[] = {
        {10.0f, 11.0f, frame1 + frame2 + frame3},
        {10.2f, 10.9f, frame2},
        {10.0f, 10.5f, frame1 + frame2},
        {11.0f, 20.0f, frame3},
        {12.0f, 20.0f, 0},
    };
    for (const Case& w : windows) {
        SCOPED_TRACE(w.start);
        SmartFile source;
        ASSERT_TRUE(source.OpenRead(eventPath.c_str()));
        // Room for a megabyte, far beyond the 996 bytes of the sample, so the limit plays no part
        // in these rows and only the piece sizes are of interest.
        LimitedFile destination(1 << 20);
        bool complete = false;
        EXPECT_EQ(replay.CopyFrames(source, destination, w.start, w.end, &complete), w.expected);
        EXPECT_TRUE(complete);
        for (int piece : destination.pieces)
            EXPECT_LE(piece, 1024);
    }

    // A destination that fills up: the piece it took in part does not count.
    SmartFile source;
    ASSERT_TRUE(source.OpenRead(eventPath.c_str()));
    // Room for 246 bytes: the first two frames and 100 of the third's 850. All 996 bytes would fit
    // into one piece of 1024, so the expected 146 also requires the third frame to start a piece
    // of its own.
    LimitedFile full(frame1 + frame2 + 100);
    bool complete = true;
    EXPECT_EQ(replay.CopyFrames(source, full, 10.0f, 11.0f, &complete), frame1 + frame2);
    EXPECT_FALSE(complete);
}

// ---- Malformed files ----

TEST_F(ReplayFileTest, AMalformedFileIsRefusedWholeAndKeepsNothing)
{
    // A case is a good layout with one change, then optionally compressed, then optionally cut.
    // The cut comes after compression, so for gzip cases it removes packed bytes and not replay
    // bytes.
    struct Case {
        const char* what = "";
        FileLayout layout;
        size_t cut = 0; // bytes cut from the end
        bool gzip = false;
    };
    std::vector<Case> cases;
    auto add = [&cases](const char* what, const std::function<void(FileLayout&)>& change, size_t cut = 0,
                        bool gzip = false) {
        Case c;
        c.what = what;
        change(c.layout);
        c.cut = cut;
        c.gzip = gzip;
        cases.push_back(c);
    };
    add("track name of 256 bytes", [](FileLayout& s) { s.track = std::string(256, 't'); });
    add("AI name of 256 bytes", [](FileLayout& s) { s.ai = std::string(256, 'a'); });
    add("track length of 2^31 - 1", [](FileLayout& s) { s.claimedTrackLength = 0x7FFFFFFF; });
    add("driver name of 32 bytes", [](FileLayout& s) { s.records[0].name = std::string(32, 'd'); });
    add("second driver name of 40 bytes", [](FileLayout& s) { s.records[0].second = std::string(40, 'd'); });
    add("slot byte of 120", [](FileLayout& s) { s.records[0].slotByte = 120; });
    add("player slot of 120", [](FileLayout& s) { s.playerSlot = 120; });
    add("lap-pair count of 1,000,000", [](FileLayout& s) { s.records[0].claimedPairs = 1000000; });
    // 334 pairs of 8 bytes would need 2672 bytes, while only 61 follow the pair count in this
    // file. Even a count of modest size must be held against what is left.
    add("lap-pair count of 334", [](FileLayout& s) { s.records[0].claimedPairs = 334; });
    add("record count past the file", [](FileLayout& s) { s.claimedRecords = 5; });
    add("record count of 2^31 - 1", [](FileLayout& s) { s.claimedRecords = 0x7FFFFFFF; });
    add("marker count past the file", [](FileLayout& s) { s.claimedMarkers = 9; });
    add("frame count larger than the file", [](FileLayout& s) { s.claimedFrames = 1000; });
    add("negative frame count", [](FileLayout& s) { s.claimedFrames = -5; });
    add("event count the frames do not hold", [](FileLayout& s) { s.claimedEvents = 50; });
    // 900 still fits the 10 bits of the header's length field, so the word itself is well formed
    // and the reader has to refuse the length on its own account.
    add("event claiming 900 payload bytes", [](FileLayout& s) { s.frames[1].events[1].claimedPayload = 900; });
    // The last event of the file has four payload bytes, so this claim can only be filled from
    // beyond the end.
    add("event payload past the file", [](FileLayout& s) { s.frames[1].events[1].claimedPayload = 500; });
    add("length not finite", [](FileLayout& s) { s.length = std::numeric_limits<float>::infinity(); });
    add("length NaN", [](FileLayout& s) { s.length = std::numeric_limits<float>::quiet_NaN(); });
    add("frame time NaN", [](FileLayout& s) { s.frames[1].time = std::numeric_limits<float>::quiet_NaN(); });
    // Leaves one of the four payload bytes of the last event; everything before it is intact, so
    // the fault shows only at the very end.
    add("file cut in the middle of a frame", [](FileLayout&) {}, 3);
    add("gzip stream cut short", [](FileLayout&) {}, 30, true);
    // A gzip trailer is 8 bytes, a checksum and the unpacked size. Cutting 4 leaves all replay
    // data readable, so the refusal has to come from checking how the stream ends and not from
    // missing frames.
    add("gzip stream without its trailer", [](FileLayout&) {}, 4, true);

    // A replay already holding another file.
    FileLayout before;
    before.track = "Before.trk";
    before.records.push_back(RecordLayout{});
    before.records.back().slotByte = 9;
    before.markers = {{1.0f, "1"}};
    const std::string beforePath = Put("before.Vcr", BuildFile(before));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = BuildFile(c.layout);
        if (c.gzip)
            bytes = Gzip(bytes);
        ASSERT_GT(bytes.size(), c.cut);
        bytes.resize(bytes.size() - c.cut);
        const std::string path = Put("bad.Vcr", bytes);

        Replay replay;
        ASSERT_TRUE(ReadInto(replay, beforePath));
        // Reading the earlier file has just set the weather to its 2, and most of the bad files
        // carry 2 as well. Only after this reset does a remaining 0 show that the refused file was
        // not applied.
        gPlayerFile.OfCurrentMode(pf::Weather).Set(0);
        EXPECT_FALSE(ReadInto(replay, path));
        EXPECT_EQ(replay.GetTrackName(), "Before.trk");
        EXPECT_EQ(replay.CountRecords(), 2);
        EXPECT_EQ(replay.GetRecords(9).size(), 1u);
        EXPECT_EQ(replay.GetMarkers().size(), 1u);
        EXPECT_EQ(replay.GetFrameIndex().size(), 2u);
        EXPECT_EQ(replay.GetFrameCount(), 2);
        EXPECT_EQ(replay.GetEndTime(), 10.1f);
        EXPECT_EQ(gPlayerFile.OfCurrentMode(pf::Weather).Get(), 0);
        // 1 is the answer for a file that cannot be read, as opposed to one that reads but cannot
        // be played here.
        EXPECT_EQ(ReplayManager::ValidateReplayFile(path.c_str()), 1);
    }

    // The unchanged file reads, plain and compressed: the cases above fail for their fault.
    Replay good;
    EXPECT_TRUE(ReadInto(good, Put("good.Vcr", BuildFile(FileLayout{}))));
    EXPECT_TRUE(ReadInto(good, Put("good.Vcr", Gzip(BuildFile(FileLayout{})))));
}

TEST_F(ReplayFileTest, AMalformedGhostFileShowsNoInfo)
{
    Replay ghost(kReplayKindGhost);
    std::strcpy(ghost.GetGhostInfo().driver, "Racer");
    const std::string path = PathOf("lap.ta");
    // Saved uncompressed, which the test depends on: the bytes patched below are then the file's
    // fields themselves.
    SaveSample(ghost, path);
    std::vector<uint8_t> bytes = ReadBytes(path);
    GhostInfo info;
    ASSERT_TRUE(ReplayManager::ReadGhostFileInfo(path.c_str(), info));

    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    };
    // The track name's length, the first record's slot and driver-name length.
    const Case cases[] = {{"track name length", 11, 0x40}, {"slot", 42, 121}, {"driver name length", 43, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = bytes;
        bad[c.at] = c.value;
        GhostInfo out;
        // Marks the output beforehand. A failed read must leave the caller's structure as it was,
        // not half filled.
        std::strcpy(out.driver, "kept");
        EXPECT_FALSE(ReplayManager::ReadGhostFileInfo(Put("bad.ta", bad).c_str(), out));
        EXPECT_STREQ(out.driver, "kept");
    }
    // Cut inside the ghost block.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 900);
    EXPECT_FALSE(ReplayManager::ReadGhostFileInfo(Put("cut.ta", cut).c_str(), info));
}

// ---- Playable here ----

class ReplayValidationTest : public ReplayFileTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, since the content files and lists below build on the
        // environment it prepares.
        ReplayFileTest::SetUp();
        WriteContentFile("GameData/Locations/Ring/Ring.TRK", "SceneFile=Ring.scn\n");
        WriteContentFile("GameData/Teams/Test/Test.car", "Description=Test car\n");
        ASSERT_EQ(RaceSetup::LoadTrackList(), 1);
        ASSERT_EQ(RaceSetup::LoadVehicleList(), 1);
        // Kept in the form the vehicle list itself gives, so that records written with it name the
        // car just as the program would.
        installedCar = RaceSetup::GetVehiclePath(0);
    }
    std::string installedCar;
};

TEST_F(ReplayValidationTest, ValidateTellsWhyAReplayCannotPlay)
{
    // The results tell the reasons apart: 0 playable, 1 unreadable, 2 track missing, 3 a vehicle
    // missing, 4 no vehicle records. One missing vehicle is enough for 3, even when another record
    // names an installed one.
    struct Case {
        const char* what;
        std::string track;
        std::vector<std::string> vehicles;
        int expected;
    };
    const std::string custom = "GAMEDATA\\TEAMS\\CUSTOM\\CUSVEH_FILE_123.CAR";
    const Case cases[] = {
        {"playable", "Ring.trk", {installedCar, installedCar}, 0},
        {"track case differs", "RING.TRK", {installedCar}, 0},
        {"track not installed", "Other.trk", {installedCar}, 2},
        {"vehicle not installed", "Ring.trk", {installedCar, "GAMEDATA\\TEAMS\\X\\X.CAR"}, 3},
        {"custom vehicle not made", "Ring.trk", {custom}, 3},
        {"no vehicle records", "Ring.trk", {}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileLayout layout;
        layout.track = c.track;
        layout.records.clear();
        for (const std::string& vehicle : c.vehicles) {
            RecordLayout r;
            r.vehicle = vehicle;
            layout.records.push_back(r);
        }
        gPlayerFile.OfCurrentMode(pf::Weather).Set(0);
        EXPECT_EQ(ReplayManager::ValidateReplayFile(Put("check.Vcr", BuildFile(layout)).c_str()), c.expected);
        // Looking at a file changes no setting.
        EXPECT_EQ(gPlayerFile.OfCurrentMode(pf::Weather).Get(), 0);
    }
    EXPECT_EQ(ReplayManager::ValidateReplayFile(PathOf("missing.Vcr").c_str()), 1);
}

TEST_F(ReplayValidationTest, OnlyCustomVehiclesInsideTheVehicleFolderGetAStandIn)
{
    // Turns tracing on, because the last check looks for a refused path in the trace.
    Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
    // Refused paths show one obstacle each, such as an absolute path, a drive letter, a way out
    // through "..", another folder, a suffix that is no number, or a custom name used for a folder
    // instead of the file. The "Empty" row is well formed but has no installed car in its folder
    // to be made from.
    struct Case {
        const char* path;
        bool made;
    };
    // The installed car lies in GameData/Teams/Test: a custom car of that folder is made
    // from it, under the name the replay gives.
    const Case cases[] = {
        {"GameData/Teams/Test/CUSVEH_FILE_123", true},
        {"GameData/Teams/Test/cusveh_file_9", true},
        {"GameData/Teams/Empty/CUSVEH_FILE_7", false},
        {"/etc/CUSVEH_FILE_1", false},
        {"C:\\GAMEDATA\\TEAMS\\CUSVEH_FILE_1", false},
        {"GAMEDATA\\TEAMS\\..\\..\\CUSVEH_FILE_1", false},
        {"../GameData/Teams/CUSVEH_FILE_1", false},
        {"GameData/Other/CUSVEH_FILE_1", false},
        {"GameData/Teams/Test/CUSVEH_FILE_X", false},
        {"GameData/Teams/Test/CUSVEH_FILE_1/PLAIN.CAR", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CustomSkinManager::RemoveTemplates();
        ASSERT_EQ(RaceSetup::GetVehicleCount(), 1);
        Replay replay;
        std::snprintf(replay.AppendRecord(2)->vehicleFile, ReplayVehicleRecord::kVehicleFileSize, "%s", c.path);
        // An ordinary installed car beside the custom one. It must add nothing, so the count after
        // a successful row is 2 and not 3.
        std::snprintf(replay.AppendRecord(3)->vehicleFile, ReplayVehicleRecord::kVehicleFileSize, "%s",
                      installedCar.c_str());
        replay.RegisterCustomVehicles();
        EXPECT_EQ(RaceSetup::GetVehicleCount(), c.made ? 2 : 1);
        const int index = RaceSetup::FindVehicleIndex(c.path);
        EXPECT_EQ(index >= 0, c.made);
        // The expectation above does not stop the test, so the index is checked again before it is
        // used to fetch an entry.
        if (c.made && index >= 0) {
            EXPECT_STREQ(RaceSetup::GetVehicleAt(index)->team, "TEMPLATE_TEAM");
        }
    }
    CustomSkinManager::RemoveTemplates();
    EXPECT_NE(ReadTrace().find("/etc/CUSVEH_FILE_1"), std::string::npos);
}

} // namespace
