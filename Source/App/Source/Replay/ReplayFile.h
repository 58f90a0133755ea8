#pragma once
// The byte layout shared by session replays, ghost laps and driving-school
// demonstrations: magic and versions, the limits a reader holds a file to, and the event
// encoding of the recorded frames. The header readers and writers are Replay's
// (ReplayRecording.h).
//
// Everything is little-endian and written field by field, without padding. An event is
// one NetMessage without its time and sender words: header word, session word, for a car
// state one byte of time offset from its frame, then the payload.
#include <cstdint>
#include <vector>

namespace KovUtility {
class SmartFile;
}

namespace tarn {

class NetMessage;
class ReplayEvent;

struct ReplayFormat {
    static constexpr char kSessionMagic[5] = "KQVB";
    static constexpr char kGhostMagic[5] = "HWWM";
    // Compared for exact equality as single-precision values.
    static constexpr float kVersionNoLaps = 1.06f;
    static constexpr float kVersion = 1.07f;
    static constexpr float kGhostVersion = 1.01f;

    // A car state's offset from its frame time is counted in these steps.
    static constexpr float kOffsetStep = 0.000167f;

    // What a reader accepts. Longer names, more pairs or points, and counts the rest of
    // the file cannot hold make the file malformed.
    static constexpr int32_t kMaxNameLength = 255;      // track and AI file names
    static constexpr int32_t kMaxDriverNameLength = 31; // the names of a vehicle record
    static constexpr int32_t kMaxSlot = 104;
    static constexpr int32_t kMaxLapPairs = 333;        // the race status's lap entries
    static constexpr int32_t kMaxRaceLinePoints = 10922;
    static constexpr int32_t kMaxEventPayload = 836;

    // Fixed sizes on disk.
    static constexpr int kGhostInfoSize = 316;
    static constexpr int kRaceLinePointSize = 24;
    static constexpr int kFrameHeaderSize = 6;
    static constexpr int kEventHeaderSize = 8;
    // The longest event: its header, a car state's time offset and the longest payload.
    static constexpr int kMaxEventSize = kEventHeaderSize + 1 + kMaxEventPayload;
    static constexpr int kMarkerMinSize = 5;
    // A vehicle record with empty names and no lap pairs.
    static constexpr int kVehicleRecordMinSize = 1 + 1 + 1 + 256 + 64 + 4 + 4;
    // Frames are copied between files in pieces of at most this many bytes.
    static constexpr int kCopyPiece = 1024;
};

// One event of a frame. WriteEvent writes a car state's offset from the frame time;
// ReadEvent gives every other event the frame's time. Both fail on a short field, and
// ReadEvent refuses a payload longer than a record holds. SkipEvent moves past one event
// without keeping it, under the same checks.
bool WriteEvent(KovUtility::SmartFile& file, float frameTime, const NetMessage& record);
bool WriteEvent(KovUtility::SmartFile& file, float frameTime, const ReplayEvent& record);
// The bytes WriteEvent writes, added to the end of bytes; false, adding nothing, where
// WriteEvent fails before writing.
bool AppendEvent(std::vector<uint8_t>& bytes, float frameTime, const ReplayEvent& record);
bool ReadEvent(KovUtility::SmartFile& file, float frameTime, NetMessage& record);
bool SkipEvent(KovUtility::SmartFile& file);

} // namespace tarn
