#pragma once
// The one record in which everything a node tells another about a running session
// travels: over the network, into replays, and from one subsystem to another within a
// frame. Records are never allocated: each frame builds them in place in one of two
// static pools and copies them by length.
#include <cstddef>
#include <cstdint>

namespace tarn {

enum MessageFamily : int32_t {
    kFamilyVehicleState = 1,
    kFamilyVehicleEvent = 2,
    kFamilySoundEvent = 3,
    kFamilyRaceControl = 4,
    kFamilyPitStop = 6,
};

enum MessageClass : int32_t {
    kClassNormal = 0,     // sent unreliably; dropped by a receiver in another session
    kClassLocalOnly = 1,  // never sent; replays record it
    kClassGuaranteed = 3, // sent reliably, whatever the session
};

// Race-control notice types that the dispatcher applies. Types 0-6 and the session
// types above 43 other than 62 and 63 are the network layer's, on arrival.
enum RaceControlType : int32_t {
    kNoticeRaceOrder = 7,
    kNoticeLineCrossing = 8,
    kNoticeMarshalFlags = 10,
    kNoticeMarshalFlagsMore = 11,
    kNoticeStartCountdown = 18,
    kNoticeRacePhase = 19,
    kNoticeFormationTime = 20,
    kNoticeFlag = 21,
    kNoticePenalty = 22,
    kNoticePenaltyServed = 23,
    kNoticeRetire = 24,
    kNoticeUnretire = 25,
    kNoticeDisqualify = 26,
    kNoticePitExitNear = 29,
    kNoticePitExitClear = 30,
    kNoticeQueueList = 33,
    kNoticeSafetyCarOut = 34,
    kNoticeSafetyCarIn = 35,
    kNoticeSafetyCarLap = 36,
    kNoticeBackOfGrid = 37,
    kNoticeGridOrder = 38,
    kNoticeQueueJoin = 39,
    kNoticeQueueRemove = 40,
    kNoticeQueueLeave = 41,
    kNoticeTrackClosed = 42,
    kNoticeTrackOpen = 43,
    kNoticeGuaranteeTest = 62,
    kNoticeCarInBox = 63,
};

class NetMessage {
public:
    static constexpr size_t kSize = 852;
    static constexpr size_t kHeaderSize = 12;
    static constexpr int kMaxPayload = 836;
    static constexpr size_t kSenderOffset = 848;
    static constexpr int kMaxSlotField = 255;
    static constexpr int kMaxTypeField = 127;
    static constexpr int kMaxClassField = 3;
    static constexpr int kMaxFamilyField = 7;
    static constexpr int kNoSlot = 255;

    // Fills the header, session, time and sender words; the caller writes the payload.
    // An argument that does not fit its header field is refused (false, record untouched)
    // instead of spilling into the next field.
    bool Init(int family, int type, int length, int slot, float time, int messageClass);
    // Copies the other record's header, session and time words, its payload-length
    // bytes of payload and its sender word. A record claiming more payload than the
    // record holds is refused and nothing is copied.
    NetMessage& Copy(const NetMessage& other);
    // Applies the record to the local game by family and type. A record from a node that
    // may not speak for what it concerns, or whose payload is not its type's, is dropped
    // with a trace line.
    void Dispatch() const;
    // Whether the node that sent the record may speak for what it concerns: the authority
    // for the race and the session, the authority or the car's own node for a car.
    // Offline this node is the authority and its records carry its own node id. The
    // network layer's own notices are no record of the dispatcher's and have no rightful
    // sender here.
    bool HasRightfulSender() const;

    uint32_t GetHeader() const;
    void SetHeader(uint32_t header);
    int GetSlot() const { return static_cast<int>(GetHeader() & 0xFFu); }
    int GetPayloadLength() const { return static_cast<int>((GetHeader() >> 8) & 0x3FFu); }
    int GetType() const { return static_cast<int>((GetHeader() >> 18) & 0x7Fu); }
    int GetClass() const { return static_cast<int>((GetHeader() >> 27) & 0x3u); }
    int GetFamily() const { return static_cast<int>(GetHeader() >> 29); }
    int32_t GetSessionType() const;
    float GetTime() const;
    int32_t GetSender() const;
    void SetSender(int32_t node);
    // A record rewritten in place (a car state compressed, expanded or re-timed) changes
    // these two words alone; a length above kMaxPayload is refused and changes nothing.
    void SetTime(float time);
    void SetPayloadLength(int length);
    uint8_t* Payload() { return bytes_ + kHeaderSize; }
    const uint8_t* Payload() const { return bytes_ + kHeaderSize; }
    uint8_t* Bytes() { return bytes_; }
    const uint8_t* Bytes() const { return bytes_; }

private:
    uint8_t bytes_[kSize] = {};
};

// One frame's messages: records are acquired in order and dispatched in that order.
class MessagePool {
public:
    static constexpr int kCapacity = 1024;
    static constexpr int kUsable = kCapacity - 1;

    // The next free record. Past 1023 records in one frame the spare last record is
    // handed out again and again; what is written into it is lost.
    NetMessage& Acquire();
    void Rewind() { cursor_ = head_; }
    // Copies the record at the cursor and advances; false (and back to the head) at the
    // end.
    bool NextCopy(NetMessage& out);
    // Dispatches every record from the head, including records acquired meanwhile, then
    // empties the pool. A frame that lost records reports how many.
    void Drain();
    // Empties the pool without dispatching.
    void Clear();
    int GetCount() const { return count_; }
    int GetLostCount() const { return lost_; }

private:
    int32_t count_ = 0;
    NetMessage records_[kCapacity];
    int end_ = 0;
    int head_ = 0;
    int cursor_ = 0;
    int lost_ = 0;
};

// The messages received from other nodes this frame, and those created here.
MessagePool& IncomingMessages();
MessagePool& OutgoingMessages();

// Every active car's state that is due, in the dynamics manager's slot order, into the
// outgoing pool.
void SendAllVehicleStates();

} // namespace tarn
