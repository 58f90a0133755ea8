#pragma once
// Finding games on the local network without the master server. A hosting machine runs a
// responder: a thread that answers each search datagram with the hosted game described
// as numbered, typed fields. A searching machine sends the search datagram over a range
// of ports, as a broadcast or to one address, and collects the answers for a few seconds
// into a list of servers, each row the answer as received plus the sender's address.
//
// Answer: "ZRK2_Response" (13 bytes, no terminator), the count of fields (1 byte), then
// per field its key (1 byte), its length n (16 bits, little-endian) and n value bytes. An
// integer field has n = 4 (32-bit little-endian), a text field the text and its zero.
//
// Every answer is outside input: a row keeps only the bytes that arrived, and the readers
// stop at the first field that runs past them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "Framework/SafePointer.h"
#include "Net/SocketManager.h"

namespace plat {
struct Thread;
}

namespace tarn {

class LanDiscovery;

// One search: a sender thread that sends the search datagram over the ports, and a
// receiver thread that stores the answers in the owner's list.
class LanSearch {
public:
    static constexpr uint16_t kDefaultReceivePort = 61098;

    explicit LanSearch(LanDiscovery* owner, uint16_t receivePort = kDefaultReceivePort);
    ~LanSearch();
    LanSearch(const LanSearch&) = delete;
    LanSearch& operator=(const LanSearch&) = delete;

    // Starts the socket library and binds the datagram socket to the receive port on any
    // local address. False when the socket cannot be made.
    bool Open();
    // Sends to the ports [firstPort, endPort) of the address ("255.255.255.255" is the
    // broadcast). Nothing happens while a receiver runs.
    void Start(const std::string& address, int firstPort, int endPort);
    // Ends both threads: each sees the stop within one pass.
    void Stop();
    bool IsRunning() const { return running_; }
    // Search datagrams sent by this search.
    int GetSentCount() const { return sent_; }

private:
    static unsigned SenderEntry(void* self);
    static unsigned ReceiverEntry(void* self);
    void RunSender();
    void RunReceiver();
    bool SleepWhileRunning(int milliseconds);

    LanDiscovery* owner_;
    uint16_t receivePort_;
    std::string target_;
    int firstPort_ = 0;
    int endPort_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<bool> senderDone_{false};
    std::atomic<int> sent_{0};
    plat::Thread* receiverThread_ = nullptr;
    plat::Thread* senderThread_ = nullptr;
    std::optional<ResourcePointer<network::SocketManager>> manager_;
    SafePointer<network::Socket> socket_;
    // The sender and the receiver share the socket, whose address is both the target of
    // sends and the source of the last datagram received.
    std::mutex socketMutex_;
    bool libraryStarted_ = false;
};

class LanDiscovery {
public:
    // Writes the field of GetCurrentKey into the answer being built (or nothing when the
    // value is not available). Runs on the responder thread.
    using FieldWriter = std::function<void(LanDiscovery&)>;
    // Told that a row was added (kind 0). Runs on the search's receiver thread.
    using EventCallback = std::function<void(LanDiscovery&, int kind, int row)>;

    static constexpr int kAnswerBytes = 1024;
    static constexpr int kSearchBytes = 256;
    static constexpr const char* kAnswerTag = "ZRK2_Response";
    static constexpr int kAnswerTagBytes = 13;
    static constexpr int kHeaderBytes = kAnswerTagBytes + 1;
    static constexpr int kFieldHeaderBytes = 3;
    static constexpr int kAddressKey = 30;
    static constexpr int kBroadcastSeconds = 3;
    static constexpr int kAddressSeconds = 10;
    static constexpr int kPassMs = 100;
    static constexpr int kStopWaitMs = 5000;
    // A source gets at most one answer in this time, so that a forged source cannot make
    // the responder flood a third machine.
    static constexpr std::chrono::milliseconds kAnswerInterval{1000};
    static constexpr int kPingFillBytes = 32;
    static constexpr int kPingTimeoutMs = 3000;
    static constexpr const char* kBroadcastAddress = "255.255.255.255";

    LanDiscovery(FieldWriter fieldWriter, EventCallback eventCallback);
    ~LanDiscovery();
    LanDiscovery(const LanDiscovery&) = delete;
    LanDiscovery& operator=(const LanDiscovery&) = delete;

    void AddKey(int key);
    int GetCurrentKey() const { return currentKey_; }

    // Append one field to the answer being built; false (nothing written) when it would
    // not fit.
    bool WriteInt(int key, int32_t value);
    bool WriteText(int key, const char* text);
    bool WriteBlock(int key, const uint8_t* bytes, int n);
    // The same into a caller's buffer of size bytes at position; the position advances.
    static bool WriteInt(uint8_t* buffer, int size, int& position, int key, int32_t value);
    static bool WriteText(uint8_t* buffer, int size, int& position, int key, const char* text);
    static bool WriteBlock(uint8_t* buffer, int size, int& position, int key, const uint8_t* bytes, int n);

    // Answers searches on the first port of [firstPort, endPort) that can be bound;
    // false when none can or a responder runs already.
    bool StartResponder(int firstPort, int endPort);
    // False when no responder runs.
    bool StopResponder();
    bool IsResponding() const;
    // The port the responder is bound to (0 when none).
    uint16_t GetResponderPort() const { return responderPort_; }
    // The answer to one datagram from a source at a time, as the responder thread
    // builds it: empty when the datagram is not a search or the source was answered
    // within kAnswerInterval.
    std::vector<uint8_t> HandleSearchDatagram(const uint8_t* bytes, int length, uint32_t sourceIp,
                                              std::chrono::steady_clock::time_point now);
    // The answer to a search, as the responder sends it.
    std::vector<uint8_t> BuildAnswer();

    void StartBroadcastSearch(int firstPort, int endPort);
    void StartAddressSearch(const std::string& address, int firstPort, int endPort);
    void StopSearch();
    bool IsSearching();
    // The search datagrams the last search sent.
    int GetSearchSentCount() const;
    // Where searches wait for answers (tests take a free one).
    void SetReceivePort(uint16_t port) { receivePort_ = port; }

    // Stores an answer as the receiver does: the row is the answer with the key-30 field
    // of the sender's address appended. False (with a trace line) for an answer that is
    // not one, that leaves no room for the address, or whose count cannot grow.
    bool AddAnswer(const uint8_t* bytes, int length, const std::string& senderAddress, int* row = nullptr);
    void ClearServers();
    int GetServerCount() const;
    // The value of the row's first field with the key; the default when the row or key is
    // missing or the field is not 4 bytes.
    int32_t GetInt(int row, int key, int32_t defaultValue) const;
    // The text of the row's first field with the key, up to its first zero (a copy);
    // length receives the field's n. The default when missing.
    std::string GetText(int row, int key, const char* defaultText, int* length = nullptr) const;
    // The bytes of the row's first field with the key; false when missing.
    bool GetBlock(int row, int key, std::vector<uint8_t>& bytes) const;
    // The ping measured to the row's sender in ms; 0 until known or without a reply.
    uint32_t GetPing(int row) const;
    // The row's bytes as stored.
    std::vector<uint8_t> GetRow(int row) const;

    // The ICMP echo time to the address in ms; 0 without an answer. Blocks up to 3 s.
    static uint32_t PingHost(const char* address);
    // The search datagram: the search text and its zero.
    static std::vector<uint8_t> MakeSearchDatagram();

private:
    friend class LanSearch;
    struct Row {
        std::vector<uint8_t> bytes;
        uint32_t pingMs = 0;
    };

    static unsigned ResponderEntry(void* self);
    void RunResponder();
    void FinishSearch();
    void SetPing(int row, uint32_t milliseconds);
    // The first field of the key in the row: its value's offset and n; false when the row
    // has none within its bytes.
    bool FindField(const Row& row, int key, int& offset, int& n) const;

    FieldWriter fieldWriter_;
    EventCallback eventCallback_;
    std::vector<int> keys_;
    int currentKey_ = 0;
    uint8_t answer_[kAnswerBytes] = {};
    int answerLength_ = 0;
    std::mutex answerMutex_;

    plat::Thread* responderThread_ = nullptr;
    std::atomic<bool> responderRunning_{false};
    std::optional<ResourcePointer<network::SocketManager>> responderManager_;
    SafePointer<network::Socket> responderSocket_;
    uint16_t responderPort_ = 0;
    std::map<uint32_t, std::chrono::steady_clock::time_point> answered_;

    // The list, its count and the searching flag: written by the receiver thread, read by
    // the main thread.
    mutable std::mutex listMutex_;
    std::map<int, Row> servers_;
    int serverCount_ = 0;
    bool searching_ = false;
    std::unique_ptr<LanSearch> search_;
    int searchSeconds_ = kBroadcastSeconds;
    uint16_t receivePort_ = LanSearch::kDefaultReceivePort;
};

} // namespace tarn
