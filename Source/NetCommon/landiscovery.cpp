/*
 * Answers search datagrams with a description of the hosted game, and runs searches that collect
 * such answers into numbered rows. On the answering side, RunResponder hands what it receives to
 * HandleSearchDatagram, and BuildAnswer asks the field writer for each key. On the searching side,
 * LanSearch runs a sender and a receiver thread over one socket, and the receiver passes answers
 * to AddAnswer and then stores a ping. The rows and the searching flag are shared between threads
 * under listMutex_, which is not held during callbacks, pings or waits for a thread. Keys are to
 * be added before the responder starts.
 */
#include "NetCommon/landiscovery.h"

#include <algorithm>
#include <cstring>

#include "App/Source/Frame/osman.h"
#include "Framework/ResourceManager.h"
#include "Framework/Trace.h"
#include "Net/Win32SocketManager.h"
#include "Platform/Net/IcmpPing.h"
#include "Platform/Net/Socket.h"
#include "Platform/System/System.h"

namespace tarn {

namespace {

// The search text is kept scrambled, so that it does not stand in the program as it is
// sent; the responder compares with the plain text.
constexpr uint8_t kScrambleKey = 0x5A;
// Has to spell the same 21 characters as kSearchText: MakeSearchDatagram sends these,
// HandleSearchDatagram compares with the plain text, and a change to just one of them leaves
// searches unanswered.
constexpr uint8_t kScrambledSearch[] = {
    'O' ^ kScrambleKey, 'N' ^ kScrambleKey, 'J' ^ kScrambleKey, '4' ^ kScrambleKey, '_' ^ kScrambleKey,
    'O' ^ kScrambleKey, 'z' ^ kScrambleKey, 'g' ^ kScrambleKey, 'y' ^ kScrambleKey, 'h' ^ kScrambleKey,
    'n' ^ kScrambleKey, '_' ^ kScrambleKey, 'E' ^ kScrambleKey, 'W' ^ kScrambleKey, '_' ^ kScrambleKey,
    'M' ^ kScrambleKey, 'c' ^ kScrambleKey, 'v' ^ kScrambleKey, 'o' ^ kScrambleKey, 'x' ^ kScrambleKey,
    'q' ^ kScrambleKey};
constexpr const char* kSearchText = "ONJ4_Ozgyhn_EW_Mcvoxq";

ResourcePointer<network::SocketManager> LandiscoveryObtainSocketManager()
{
    return ResourceManager::Instance().Create<network::SocketManager>("network::Win32SocketManager", ResourceId());
}

// A datagram socket bound to the port on any local address; empty when it cannot be.
SafePointer<network::Socket> BindDatagramSocket(network::SocketManager* manager, int port)
{
    network::Address address;
    if (!manager || !manager->Resolve(":" + std::to_string(port), &address))
        return SafePointer<network::Socket>();
    return manager->CreateSocket(address);
}

// Waits up to the stop limit for a thread, then lets go of it.
void EndThread(plat::Thread*& thread, const char* name)
{
    if (!thread)
        return;
    if (!plat::WaitThread(thread, LanDiscovery::kStopWaitMs))
        TRACE(1, "The LAN %s thread did not end within %d ms and was left to end alone", name,
              LanDiscovery::kStopWaitMs);
    plat::CloseThread(thread);
    // The caller's pointer is cleared through the reference, so a second stop returns at the null
    // test instead of waiting on a closed thread.
    thread = nullptr;
}

} // namespace

// --- Fields -----------------------------------------------------------------------------

bool LanDiscovery::WriteBlock(uint8_t* buffer, int size, int& position, int key, const uint8_t* bytes, int n)
{
    // The whole field is checked before a byte is written, so a refusal leaves both buffer and
    // position as they were. The length must fit its 16 bits, and bytes may be null only when n is
    // 0.
    if (!buffer || n < 0 || n > 0xFFFF || position < 0 || position + kFieldHeaderBytes + n > size)
        return false;
    buffer[position] = static_cast<uint8_t>(key);
    buffer[position + 1] = static_cast<uint8_t>(n & 0xFF);
    buffer[position + 2] = static_cast<uint8_t>(n >> 8);
    if (n > 0)
        std::memcpy(buffer + position + kFieldHeaderBytes, bytes, static_cast<size_t>(n));
    // A 4-byte value written at position 14 puts its key at 14, its length at 15 and 16 and its
    // value at 17 to 20, and leaves position at 21.
    position += kFieldHeaderBytes + n;
    return true;
}

bool LanDiscovery::WriteInt(uint8_t* buffer, int size, int& position, int key, int32_t value)
{
    // Shifting the unsigned value fixes the byte order whatever the machine's own is: -2 travels
    // as FE FF FF FF.
    const auto u = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                              static_cast<uint8_t>(u >> 24)};
    return WriteBlock(buffer, size, position, key, bytes, 4);
}

bool LanDiscovery::WriteText(uint8_t* buffer, int size, int& position, int key, const char* text)
{
    // A null text is written as an empty one, a field with n = 1 that holds just the zero. The
    // field therefore exists for readers, unlike one that was never written.
    const char* value = text ? text : "";
    return WriteBlock(buffer, size, position, key, reinterpret_cast<const uint8_t*>(value),
                      static_cast<int>(std::strlen(value)) + 1);
}

bool LanDiscovery::WriteInt(int key, int32_t value) { return WriteInt(answer_, kAnswerBytes, answerLength_, key, value); }
bool LanDiscovery::WriteText(int key, const char* text)
{
    return WriteText(answer_, kAnswerBytes, answerLength_, key, text);
}
bool LanDiscovery::WriteBlock(int key, const uint8_t* bytes, int n)
{
    return WriteBlock(answer_, kAnswerBytes, answerLength_, key, bytes, n);
}

// --- Construction -----------------------------------------------------------------------

LanDiscovery::LanDiscovery(FieldWriter fieldWriter, EventCallback eventCallback)
    : fieldWriter_(std::move(fieldWriter)), eventCallback_(std::move(eventCallback))
{
}

LanDiscovery::~LanDiscovery()
{
    // Both stops come first because the threads call into this object and use its list, mutexes
    // and callbacks.
    StopResponder();
    StopSearch();
    ClearServers();
}

// Fields are written in the order the keys are added, and a key added twice is asked for twice.
// The responder thread walks keys_ without a lock, so keys are added before StartResponder.
void LanDiscovery::AddKey(int key) { keys_.push_back(key); }

std::vector<uint8_t> LanDiscovery::MakeSearchDatagram()
{
    std::vector<uint8_t> datagram;
    for (uint8_t scrambled : kScrambledSearch)
        datagram.push_back(static_cast<uint8_t>(scrambled ^ kScrambleKey));
    datagram.push_back(0);
    return datagram;
}

// --- The responder ----------------------------------------------------------------------

std::vector<uint8_t> LanDiscovery::BuildAnswer()
{
    // Held while the field writer runs, so the writer must not call BuildAnswer itself. It learns
    // which field is wanted from GetCurrentKey and appends through the Write methods, which take
    // no lock.
    std::lock_guard<std::mutex> lock(answerMutex_);
    std::memset(answer_, 0, sizeof answer_);
    std::memcpy(answer_, kAnswerTag, kAnswerTagBytes);
    // Fields start behind the tag and the count byte; the count is filled in at the end, once it
    // is known.
    answerLength_ = kHeaderBytes;
    // The count says how many fields were written, so that a reader never takes the
    // cleared bytes of a field left out for a field of key 0.
    int written = 0;
    for (int key : keys_) {
        currentKey_ = key;
        const int before = answerLength_;
        if (fieldWriter_)
            fieldWriter_(*this);
        // A grown length shows that the writer appended something. A key counts once however much
        // was appended, so the writer may add at most one field per call, or the count falls short
        // and readers miss the last fields.
        if (answerLength_ > before)
            ++written;
    }
    answer_[kAnswerTagBytes] = static_cast<uint8_t>(std::min(written, 255));
    return std::vector<uint8_t>(answer_, answer_ + answerLength_);
}

std::vector<uint8_t> LanDiscovery::HandleSearchDatagram(const uint8_t* bytes, int length, uint32_t sourceIp,
                                                        std::chrono::steady_clock::time_point now)
{
    if (!bytes || length <= 0)
        return {};
    // The text up to its first zero, within the bytes that came.
    const auto* end = static_cast<const uint8_t*>(std::memchr(bytes, 0, static_cast<size_t>(length)));
    const size_t textLength = end ? static_cast<size_t>(end - bytes) : static_cast<size_t>(length);
    // Comparing lengths first keeps memcmp within the received bytes and refuses text that merely
    // begins like the search. A datagram without the closing zero still matches when its text is
    // exact.
    if (textLength != std::strlen(kSearchText) || std::memcmp(bytes, kSearchText, textLength) != 0)
        return {};
    // Expired sources are dropped on each valid search, which keeps the map down to those answered
    // within the interval. Any entry that remains therefore means "too soon": a source answered at
    // 0 ms is refused at 999 ms and answered again at 1000 ms.
    for (auto it = answered_.begin(); it != answered_.end();)
        it = now - it->second >= kAnswerInterval ? answered_.erase(it) : std::next(it);
    if (answered_.count(sourceIp))
        return {};
    // Only an answered search sets the time; a refused one does not extend the wait, so a source
    // that keeps asking still gets an answer each interval.
    answered_[sourceIp] = now;
    return BuildAnswer();
}

bool LanDiscovery::StartResponder(int firstPort, int endPort)
{
    if (responderSocket_)
        return false;
    ResourcePointer<network::SocketManager> manager = LandiscoveryObtainSocketManager();
    // Port 0 is skipped because binding to it lets the system choose a port, which searchers could
    // not know. A port already in use just moves the loop on to the next.
    for (int port = std::max(firstPort, 1); port < endPort && port <= 0xFFFF; ++port) {
        SafePointer<network::Socket> socket = BindDatagramSocket(manager.Get(), port);
        if (!socket)
            continue;
        responderManager_.emplace(manager);
        responderSocket_ = socket;
        responderPort_ = static_cast<uint16_t>(port);
        answered_.clear();
        // The socket, the port and the running flag are set before the thread is created, since
        // RunResponder reads the flag at once and would end if it were still false.
        responderRunning_ = true;
        responderThread_ = gOSMan.CreateWorkerThread(&LanDiscovery::ResponderEntry, this, 0, nullptr);
        if (!responderThread_) {
            // Without a thread everything is undone, so that a later StartResponder is not refused
            // because of a leftover socket. The remaining ports are not tried.
            responderRunning_ = false;
            responderSocket_ = SafePointer<network::Socket>();
            responderManager_.reset();
            responderPort_ = 0;
            return false;
        }
        return true;
    }
    return false;
}

bool LanDiscovery::StopResponder()
{
    if (!responderSocket_)
        return false;
    // The flag falls first, then the thread is waited for, and only then is the socket released,
    // because RunResponder uses it until its loop ends.
    responderRunning_ = false;
    EndThread(responderThread_, "responder");
    responderSocket_ = SafePointer<network::Socket>();
    responderManager_.reset();
    responderPort_ = 0;
    return true;
}

bool LanDiscovery::IsResponding() const { return responderRunning_; }

unsigned LanDiscovery::ResponderEntry(void* self)
{
    static_cast<LanDiscovery*>(self)->RunResponder();
    return 0;
}

void LanDiscovery::RunResponder()
{
    uint8_t datagram[kSearchBytes];
    while (responderRunning_) {
        // Every waiting search is read in one pass.
        for (;;) {
            const int length = responderSocket_->Receive(datagram, kSearchBytes - 1);
            if (length <= 0)
                break;
            plat::net::Endpoint source;
            // A datagram whose source cannot be read is skipped, and the loop goes on to the next
            // one waiting.
            if (!network::AddressToEndpoint(responderSocket_->GetAddress(), &source))
                continue;
            const std::vector<uint8_t> answer =
                HandleSearchDatagram(datagram, length, source.ip, std::chrono::steady_clock::now());
            // The answer goes back to the searcher because the socket's address is still the
            // source of the datagram just received; nothing may be received between the two calls.
            if (!answer.empty())
                responderSocket_->Send(answer.data(), static_cast<int>(answer.size()));
        }
        plat::SleepMs(kPassMs);
    }
}

// --- The list ---------------------------------------------------------------------------

bool LanDiscovery::AddAnswer(const uint8_t* bytes, int length, const std::string& senderAddress, int* rowOut)
{
    if (!bytes || length < kHeaderBytes || length > kAnswerBytes || std::memcmp(bytes, kAnswerTag, kAnswerTagBytes) != 0)
        return false;
    // The count is one byte and grows by one below for the address. At 255 it would wrap to 0 and
    // hide all fields of the row.
    if (bytes[kAnswerTagBytes] == 255) {
        TRACE(1, "A LAN answer from %s counts 255 fields and was not listed", senderAddress.c_str());
        return false;
    }
    Row row;
    row.bytes.assign(kAnswerBytes, 0);
    std::memcpy(row.bytes.data(), bytes, static_cast<size_t>(length));
    int position = length;
    if (!WriteText(row.bytes.data(), kAnswerBytes, position, kAddressKey, senderAddress.c_str())) {
        TRACE(1, "A LAN answer from %s leaves no room for its address and was not listed", senderAddress.c_str());
        return false;
    }
    row.bytes.resize(static_cast<size_t>(position));
    ++row.bytes[kAnswerTagBytes];
    // Readers find the address after the fields the answer brought; the count points at
    // it only when the answer's count was true, which the readers do not rely on.
    int number;
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        // Each accepted answer gets a new row, even when its sender is already listed. Numbers
        // start at 0 and follow the order of arrival.
        number = serverCount_++;
        servers_[number] = std::move(row);
    }
    if (rowOut)
        *rowOut = number;
    // Called after listMutex_ is released, because the row getters take that mutex and would block
    // if the callback used them. The receiver measures the ping only after this returns, so
    // GetPing still gives 0 here.
    if (eventCallback_)
        eventCallback_(*this, 0, number);
    return true;
}

void LanDiscovery::ClearServers()
{
    std::lock_guard<std::mutex> lock(listMutex_);
    servers_.clear();
    // Numbering starts again at 0, so row numbers remembered from before the clearing may later
    // name other servers.
    serverCount_ = 0;
}

int LanDiscovery::GetServerCount() const
{
    std::lock_guard<std::mutex> lock(listMutex_);
    return serverCount_;
}

bool LanDiscovery::FindField(const Row& row, int key, int& offset, int& n) const
{
    // The caller holds listMutex_, since the row is read in place. When no field is found, offset
    // and n keep their values.
    const std::vector<uint8_t>& bytes = row.bytes;
    if (bytes.size() <= static_cast<size_t>(kAnswerTagBytes))
        return false;
    const int count = bytes[kAnswerTagBytes];
    size_t position = kHeaderBytes;
    for (int i = 0; i < count; ++i) {
        // Count and lengths come from the sender, so the header and then the value are checked
        // against the stored bytes before either is read. A field that runs past the end stops the
        // search, as the start of the next one cannot be known.
        if (position + kFieldHeaderBytes > bytes.size())
            return false;
        const int fieldKey = bytes[position];
        const int fieldLength = bytes[position + 1] | (bytes[position + 2] << 8);
        const size_t value = position + kFieldHeaderBytes;
        if (value + static_cast<size_t>(fieldLength) > bytes.size())
            return false;
        if (fieldKey == key) {
            offset = static_cast<int>(value);
            n = fieldLength;
            return true;
        }
        position = value + static_cast<size_t>(fieldLength);
    }
    return false;
}

int32_t LanDiscovery::GetInt(int row, int key, int32_t defaultValue) const
{
    std::lock_guard<std::mutex> lock(listMutex_);
    const auto found = servers_.find(row);
    int offset = 0;
    int n = 0;
    if (found == servers_.end() || !FindField(found->second, key, offset, n) || n != 4)
        return defaultValue;
    const uint8_t* value = found->second.bytes.data() + offset;
    // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more does not
    // shift into the sign of an int.
    return static_cast<int32_t>(static_cast<uint32_t>(value[0]) | static_cast<uint32_t>(value[1]) << 8 |
                                static_cast<uint32_t>(value[2]) << 16 | static_cast<uint32_t>(value[3]) << 24);
}

std::string LanDiscovery::GetText(int row, int key, const char* defaultText, int* length) const
{
    std::lock_guard<std::mutex> lock(listMutex_);
    const auto found = servers_.find(row);
    int offset = 0;
    int n = 0;
    if (found == servers_.end() || !FindField(found->second, key, offset, n)) {
        if (length)
            *length = 0;
        return defaultText ? defaultText : "";
    }
    // The field's full n, which counts the closing zero: "abc" written by WriteText gives a length
    // of 4 and a returned string of 3 characters.
    if (length)
        *length = n;
    // A text without its zero within n bytes is its n bytes.
    const char* value = reinterpret_cast<const char*>(found->second.bytes.data() + offset);
    return std::string(value, strnlen(value, static_cast<size_t>(n)));
}

bool LanDiscovery::GetBlock(int row, int key, std::vector<uint8_t>& bytes) const
{
    std::lock_guard<std::mutex> lock(listMutex_);
    const auto found = servers_.find(row);
    int offset = 0;
    int n = 0;
    if (found == servers_.end() || !FindField(found->second, key, offset, n))
        return false;
    // Replaces what the vector held. A field with n = 0 gives an empty vector and true, while a
    // missing one gives false and leaves the vector alone.
    bytes.assign(found->second.bytes.begin() + offset, found->second.bytes.begin() + offset + n);
    return true;
}

uint32_t LanDiscovery::GetPing(int row) const
{
    std::lock_guard<std::mutex> lock(listMutex_);
    const auto found = servers_.find(row);
    return found == servers_.end() ? 0 : found->second.pingMs;
}

void LanDiscovery::SetPing(int row, uint32_t milliseconds)
{
    std::lock_guard<std::mutex> lock(listMutex_);
    const auto found = servers_.find(row);
    // The list may have been cleared while the ping was running, as no lock is held then; the time
    // of a row that is gone is dropped.
    if (found != servers_.end())
        found->second.pingMs = milliseconds;
}

std::vector<uint8_t> LanDiscovery::GetRow(int row) const
{
    std::lock_guard<std::mutex> lock(listMutex_);
    const auto found = servers_.find(row);
    return found == servers_.end() ? std::vector<uint8_t>() : found->second.bytes;
}

uint32_t LanDiscovery::PingHost(const char* address)
{
    plat::net::PingResult result;
    if (!plat::net::IcmpPing::Ping(address, &result, 0, kPingTimeoutMs, kPingFillBytes))
        return 0;
    return result.milliseconds;
}

// --- Searches ---------------------------------------------------------------------------

void LanDiscovery::StartBroadcastSearch(int firstPort, int endPort)
{
    StartAddressSearch(kBroadcastAddress, firstPort, endPort);
}

void LanDiscovery::StartAddressSearch(const std::string& address, int firstPort, int endPort)
{
    // A running search is not replaced; the call does nothing. When the last one has finished,
    // IsSearching also releases it, which frees the receive port for the new socket.
    if (IsSearching())
        return;
    search_.reset();
    auto search = std::make_unique<LanSearch>(this, receivePort_);
    if (!search->Open())
        return;
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        // Set before Start, because Start may call FinishSearch when its thread cannot be made;
        // setting the flag afterwards would leave it true with no search running. The threads also
        // read searchSeconds_ as soon as they run.
        searching_ = true;
        searchSeconds_ = address == kBroadcastAddress ? kBroadcastSeconds : kAddressSeconds;
    }
    search_ = std::move(search);
    search_->Start(address, firstPort, endPort);
}

void LanDiscovery::StopSearch()
{
    // Done without listMutex_, since the ending threads take it themselves. Not to be called from
    // the event callback: that runs on the receiver thread, which would wait for itself until the
    // stop limit.
    if (search_)
        search_->Stop();
    search_.reset();
    std::lock_guard<std::mutex> lock(listMutex_);
    searching_ = false;
}

bool LanDiscovery::IsSearching()
{
    bool searching;
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        searching = searching_;
    }
    // A finished search is released here, on the caller's thread, because its receiver cannot
    // destroy the object it is running in. The lock is already given back, as the release waits
    // for threads that may still need it.
    if (!searching && search_)
        search_.reset();
    return searching;
}

// The count goes with the search object: after IsSearching has returned false or StopSearch has
// run, this gives 0.
int LanDiscovery::GetSearchSentCount() const { return search_ ? search_->GetSentCount() : 0; }

void LanDiscovery::FinishSearch()
{
    std::lock_guard<std::mutex> lock(listMutex_);
    // Only lowers the flag, as it runs on the search's own threads; search_ stays until
    // IsSearching or StopSearch releases it.
    searching_ = false;
}

// --- LanSearch --------------------------------------------------------------------------

LanSearch::LanSearch(LanDiscovery* owner, uint16_t receivePort) : owner_(owner), receivePort_(receivePort) {}

LanSearch::~LanSearch()
{
    Stop();
    socket_ = SafePointer<network::Socket>();
    manager_.reset();
}

bool LanSearch::Open()
{
    libraryStarted_ = plat::net::Startup();
    manager_.emplace(LandiscoveryObtainSocketManager());
    // This one socket both sends the searches and receives the answers, since a responder replies
    // to the address and port a search came from.
    socket_ = BindDatagramSocket(manager_->Get(), receivePort_);
    return static_cast<bool>(socket_);
}

void LanSearch::Start(const std::string& address, int firstPort, int endPort)
{
    if (receiverThread_ && running_)
        return;
    target_ = address;
    firstPort_ = firstPort;
    endPort_ = endPort;
    // Target, ports and flags are set before the thread is created, because RunSender reads them
    // without a lock.
    running_ = true;
    senderDone_ = false;
    senderThread_ = gOSMan.CreateWorkerThread(&LanSearch::SenderEntry, this, 0, nullptr);
    if (!senderThread_) {
        running_ = false;
        owner_->FinishSearch();
    }
}

void LanSearch::Stop()
{
    running_ = false;
    // The sender is waited for first because it is the one that creates the receiver thread; once
    // it has ended, receiverThread_ no longer changes.
    EndThread(senderThread_, "search sender");
    EndThread(receiverThread_, "search receiver");
    if (libraryStarted_) {
        plat::net::Cleanup();
        // Cleared so that the destructor's call after an explicit Stop does not clean up the
        // library a second time.
        libraryStarted_ = false;
    }
}

bool LanSearch::SleepWhileRunning(int milliseconds)
{
    // Sleeps in steps of at most 100 ms so that a stop is noticed soon: 250 ms becomes 100, 100
    // and 50.
    for (int slept = 0; slept < milliseconds && running_; slept += LanDiscovery::kPassMs)
        plat::SleepMs(std::min(LanDiscovery::kPassMs, milliseconds - slept));
    return running_;
}

unsigned LanSearch::SenderEntry(void* self)
{
    static_cast<LanSearch*>(self)->RunSender();
    return 0;
}

unsigned LanSearch::ReceiverEntry(void* self)
{
    static_cast<LanSearch*>(self)->RunReceiver();
    return 0;
}

void LanSearch::RunSender()
{
    // The receiver starts before the first datagram goes out, so answers are collected while the
    // remaining ports are still being searched. If it cannot start, running_ is false and the port
    // loops below send nothing.
    receiverThread_ = gOSMan.CreateWorkerThread(&LanSearch::ReceiverEntry, this, 0, nullptr);
    if (!receiverThread_) {
        running_ = false;
        owner_->FinishSearch();
    }
    const std::vector<uint8_t> datagram = LanDiscovery::MakeSearchDatagram();
    const int length = static_cast<int>(datagram.size());
    ResourcePointer<network::SocketManager>& manager = *manager_;
    if (target_ != LanDiscovery::kBroadcastAddress) {
        for (int port = firstPort_; port < endPort_ && running_; ++port) {
            network::Address address;
            if (!manager->Resolve(target_ + ":" + std::to_string(port), &address))
                continue;
            // Target and send stay under one lock: a receive in between would replace the socket's
            // address, and the search would go to whoever answered last. The address is resolved
            // before locking, so the receiver does not wait for that.
            std::lock_guard<std::mutex> lock(socketMutex_);
            socket_->SetTarget(address);
            if (socket_->Send(datagram.data(), length) > 0)
                ++sent_;
        }
    } else {
        for (int port = firstPort_; port < endPort_ && running_; ++port) {
            std::lock_guard<std::mutex> lock(socketMutex_);
            socket_->SetBroadcast(port);
            if (socket_->Send(datagram.data(), length) > 0)
                ++sent_;
        }
        std::lock_guard<std::mutex> lock(socketMutex_);
        socket_->SetBroadcast(0);
    }
    int seconds;
    {
        std::lock_guard<std::mutex> lock(owner_->listMutex_);
        seconds = owner_->searchSeconds_;
    }
    // Leaves time for answers after the last port: 1.5 s of a broadcast's 3 s, 5 s of an address
    // search's 10 s. Until senderDone_ is set the receiver does not end by itself, however long
    // the ports took.
    SleepWhileRunning(seconds * 1000 / 2);
    senderDone_ = true;
}

void LanSearch::RunReceiver()
{
    int seconds;
    {
        std::lock_guard<std::mutex> lock(owner_->listMutex_);
        seconds = owner_->searchSeconds_;
    }
    std::vector<uint8_t> buffer(LanDiscovery::kAnswerBytes);
    int passes = 0;
    while (running_) {
        int length;
        plat::net::Endpoint endpoint;
        bool fromKnown;
        {
            std::lock_guard<std::mutex> lock(socketMutex_);
            length = socket_->Receive(buffer.data(), LanDiscovery::kAnswerBytes);
            // The source is read under the same lock as the receive, before the sender can set its
            // next target on the shared socket.
            fromKnown = length > 0 && network::AddressToEndpoint(socket_->GetAddress(), &endpoint);
        }
        if (fromKnown) {
            char dotted[16];
            std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", endpoint.ip >> 24, (endpoint.ip >> 16) & 0xFF,
                          (endpoint.ip >> 8) & 0xFF, endpoint.ip & 0xFF);
            int row = 0;
            // The ping may block for up to 3 s, so it runs outside both mutexes; the sender and
            // the list's readers go on meanwhile.
            if (owner_->AddAnswer(buffer.data(), length, dotted, &row))
                owner_->SetPing(row, LanDiscovery::PingHost(dotted));
        }
        // An idle pass lasts about 100 ms, so ten passes make a second: a 3 s search ends on pass
        // 31. Passes that bring an answer count too, though they skip the sleep and may take
        // longer because of the ping.
        if (++passes > seconds * 10) {
            while (!senderDone_ && running_)
                plat::SleepMs(LanDiscovery::kPassMs);
            running_ = false;
            break;
        }
        // Sleeps only when nothing came, so answers already waiting are read one after another
        // without a pause.
        if (length <= 0)
            plat::SleepMs(LanDiscovery::kPassMs);
    }
    // Reached by timeout and by Stop alike, so the owner's flag falls however the loop ended.
    owner_->FinishSearch();
}

} // namespace tarn
