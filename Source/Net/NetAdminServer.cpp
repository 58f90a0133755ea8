#include "Net/NetAdminServer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "Framework/ResourceManager.h"
#include "Framework/Timer.h"
#include "Framework/Trace.h"
#include "Net/SocketManager.h"

namespace tarn {

namespace {

constexpr const char* kGreeting = "Zentra Dedicated Server Admin\r\nUSE THIS AT YOUR OWN RISK!\r\n";
constexpr const char* kPasswordPrompt = "Please enter password\r\n";
constexpr float kAcceptInterval = 0.5f;
constexpr float kCloseDelay = 1.0f;
// Connections taken in one Update, so that a flood of them cannot hold the main thread.
constexpr int kMaxAcceptsPerUpdate = 32;

std::string WaitText(int seconds)
{
    return "Too many wrong passwords: try again in " + std::to_string(seconds) + " s\r\n";
}

bool SameWord(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

} // namespace

// ---- Connection ----

NetAdminConnection::NetAdminConnection(NetAdminServer& server, SafePointer<network::SocketStream> stream,
                                       float inactivityLimit, float stepSeconds, uint32_t remoteAddress,
                                       double openedAt)
    : server_(server), inactivityLimit_(inactivityLimit), stream_(std::move(stream)), stepSeconds_(stepSeconds),
      remoteAddress_(remoteAddress), openedAt_(openedAt)
{
}

NetAdminConnection::~NetAdminConnection()
{
    Stop();
    Join(0.0f);
}

void NetAdminConnection::Stop()
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    stop_ = true;
}

bool NetAdminConnection::IsFinished()
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    return finished_;
}

void NetAdminConnection::SetCloseCountdown(float seconds)
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    closeCountdown_ = seconds;
}

void NetAdminConnection::AppendOutput(const std::string& text)
{
    std::lock_guard<std::mutex> lock(outputMutex_);
    output_ += text;
}

void NetAdminConnection::BeginClose(const std::string& farewell)
{
    if (closing_)
        return;
    closing_ = true;
    AppendOutput(farewell);
    SetCloseCountdown(kCloseDelay);
}

std::vector<std::string> NetAdminConnection::TakeLines()
{
    std::lock_guard<std::mutex> lock(linesMutex_);
    std::vector<std::string> taken;
    taken.swap(lines_);
    return taken;
}

uint32_t NetAdminConnection::Run()
{
    Timer stopwatch;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            if (stop_)
                break;
        }
        stopwatch.Update();
        if (!Tick(stopwatch.GetElapsed()))
            break;
    }
    std::lock_guard<std::mutex> lock(stateMutex_);
    finished_ = true;
    return 0;
}

bool NetAdminConnection::Tick(float seconds)
{
    if (!stream_ || stream_->IsAtEnd())
        return false;
    idle_ += seconds;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (inactivityLimit_ > 0.0f && idle_ > inactivityLimit_) {
            idle_ = 0.0f;
            AppendOutput("Disconnected: Inactivity\r\n");
            closeCountdown_ = kCloseDelay;
        }
        if (closeCountdown_ >= 0.0f) {
            closeCountdown_ -= seconds;
            if (closeCountdown_ <= 0.0f) {
                stop_ = true;
                closeCountdown_ = -1.0f;
            }
        }
    }

    char piece[kReadPiece];
    const uint64_t received = stream_->Read(piece, sizeof(piece));
    if (received > 0)
        CollectInput(piece, static_cast<int>(received));

    // What the stream does not take now goes out at the next step.
    {
        std::lock_guard<std::mutex> lock(outputMutex_);
        if (!output_.empty()) {
            const uint64_t sent = stream_->Write(output_.data(), output_.size());
            output_.erase(0, static_cast<size_t>(std::min<uint64_t>(sent, output_.size())));
        }
    }
    SleepSeconds(stepSeconds_);
    return true;
}

// Each complete line is handed over on its own; a backspace takes back the character
// before it, and a line longer than the limit is dropped whole so the input stays bounded.
void NetAdminConnection::CollectInput(const char* bytes, int count)
{
    for (int i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (c == '\b') {
            if (!input_.empty())
                input_.pop_back();
            continue;
        }
        if (c == '\n') {
            if (!droppingLongLine_) {
                input_ += c;
                std::lock_guard<std::mutex> lock(linesMutex_);
                lines_.push_back(input_);
            }
            input_.clear();
            droppingLongLine_ = false;
            continue;
        }
        if (droppingLongLine_)
            continue;
        if (input_.size() >= NetAdminConnection::kMaxLineLength) {
            input_.clear();
            droppingLongLine_ = true;
            continue;
        }
        input_ += c;
    }
}

// ---- Server ----

NetAdminServer& NetAdminServer::Instance()
{
    static NetAdminServer instance;
    return instance;
}

NetAdminServer::~NetAdminServer() { CloseAll(); }

void NetAdminServer::Configure(bool enabled, int firstPort, int lastPort, float inactivityLimit)
{
    enabled_ = enabled;
    if (firstPort > 0 && lastPort >= firstPort) {
        firstPort_ = firstPort;
        lastPort_ = lastPort;
    }
    inactivityLimit_ = inactivityLimit;
}

bool NetAdminServer::OpenListener()
{
    TRACE(2, "Entered NetAdminServer::OpenListener()");
    if (!enabled_)
        return false;
    manager_.emplace(ResourceManager::Instance().Create<network::SocketManager>("network::Win32SocketManager",
                                                                                ResourceId()));
    // The default password is printed in the documentation, so beyond loopback it would
    // let anyone in: nothing is bound then.
    if (*manager_ && (password_.empty() || password_ == kDefaultPassword) && !IsLoopbackBindAddress()) {
        TRACE(1,
              "The admin console will not listen on %s with %s: set \"AdminPassword\" in the server's settings "
              "or listen on 127.0.0.1; the console is off",
              bindAddress_.c_str(), password_.empty() ? "no password" : "the default password");
        enabled_ = false;
        manager_.reset();
        return false;
    }
    if (*manager_) {
        for (int port = firstPort_; port <= lastPort_ && !listener_; ++port) {
            network::Address address;
            if ((*manager_)->Resolve(bindAddress_ + ":" + std::to_string(port), &address))
                listener_ = (*manager_)->CreateListener(address);
            if (listener_)
                listenPort_ = port;
        }
    }
    if (!listener_) {
        TRACE(1, "The admin console could not listen on %s, ports %d..%d, and is off", bindAddress_.c_str(),
              firstPort_, lastPort_);
        enabled_ = false;
        manager_.reset();
        return false;
    }
    TRACE(2, "The admin console listens on %s:%d", bindAddress_.c_str(), listenPort_);
    return true;
}

// Only 127.x.x.x counts: the address as the manager writes it back, so that a host name
// or a spelling of the address cannot pass for loopback.
bool NetAdminServer::IsLoopbackBindAddress()
{
    network::Address address;
    std::string text;
    if (!manager_ || !*manager_ || !(*manager_)->Resolve(bindAddress_ + ":0", &address) ||
        !(*manager_)->AddressToText(address, text))
        return false;
    return text.rfind("127.", 0) == 0;
}

NetAdminCommand* NetAdminServer::AddCommand(const char* name, const char* help, NetAdminCommand::Handler handler,
                                            void* context)
{
    if (!enabled_ || !name || static_cast<int>(commands_.size()) >= kMaxCommands)
        return nullptr;
    NetAdminCommand& entry = commands_.emplace_back();
    entry.name = name;
    entry.help = help ? help : "";
    entry.handler = handler;
    entry.context = context;
    return &entry;
}

const char* NetAdminServer::GetCommandName(int index) const
{
    return index >= 0 && index < GetCommandCount() ? commands_[static_cast<size_t>(index)].name.c_str() : nullptr;
}

int NetAdminServer::GetConnectionCount() const
{
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    return static_cast<int>(connections_.size());
}

void NetAdminServer::Update(double seconds)
{
    if (!enabled_)
        return;
    if (seconds > 0.0)
        clock_ += seconds;
    acceptTimer_ -= static_cast<float>(seconds);
    if (acceptTimer_ <= 0.0f && listener_) {
        acceptTimer_ = kAcceptInterval;
        AcceptConnections();
    }

    // Handlers may broadcast, so the lines are handled without the list's lock; the list
    // changes only on this thread. Once a connection is closing, what else it sent is
    // not read: a batch of guesses ends at the third wrong one.
    for (size_t i = 0; i < connections_.size(); ++i) {
        NetAdminConnection& connection = *connections_[i];
        for (const std::string& line : connection.TakeLines()) {
            if (connection.IsClosing())
                break;
            HandleLine(line, connection);
        }
    }
    CloseLateLogins();

    std::vector<std::unique_ptr<NetAdminConnection>> finished;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->IsFinished()) {
                finished.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& connection : finished)
        connection->Join(0.0f);
}

// A connection beyond the cap, or from an address that must wait, is told why and closed
// here, without a thread of its own; the text is short enough for any socket's buffer.
void NetAdminServer::AcceptConnections()
{
    for (int taken = 0; taken < kMaxAcceptsPerUpdate; ++taken) {
        SafePointer<network::SocketStream> stream = listener_->Accept();
        if (!stream)
            return;
        const uint32_t address = stream->GetRemoteAddress();
        std::string refusal;
        if (GetConnectionCount() >= limits_.maxConnections)
            refusal = "Too many connections: try again later\r\n";
        else if (const int wait = SecondsToWait(address); wait > 0)
            refusal = WaitText(wait);
        if (!refusal.empty()) {
            // What the peer already sent is taken first, so that closing sends the refusal
            // and an orderly end rather than a reset that could discard it.
            char unread[NetAdminConnection::kReadPiece];
            for (int piece = 0; piece < 8 && stream->Read(unread, sizeof unread) > 0; ++piece) {
            }
            stream->Write(refusal.data(), refusal.size());
            continue;
        }
        auto connection = std::make_unique<NetAdminConnection>(*this, std::move(stream), inactivityLimit_,
                                                               connectionStepSeconds_, address, clock_);
        connection->AppendOutput(kGreeting);
        connection->AppendOutput(kPasswordPrompt);
        if (!connection->Start("Connection", Thread::kNormal, 0))
            continue;
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        connections_.push_back(std::move(connection));
    }
}

// The login time holds whether the connection is silent or keeps guessing, so a place
// among the capped connections is never held for long by someone without the password.
void NetAdminServer::CloseLateLogins()
{
    for (auto& connection : connections_)
        if (!connection->IsAuthenticated() && !connection->IsClosing() &&
            clock_ - connection->GetOpenedAt() >= static_cast<double>(limits_.loginSeconds))
            connection->BeginClose("Disconnected: Login time-out\r\n");
}

int NetAdminServer::SecondsToWait(uint32_t address) const
{
    const auto it = addresses_.find(address);
    if (it == addresses_.end() || it->second.waitUntil <= clock_)
        return 0;
    return static_cast<int>(std::ceil(it->second.waitUntil - clock_));
}

// Every third wrong password from an address starts a wait twice as long as the one
// before, so that reconnecting or connecting in parallel gains nothing.
void NetAdminServer::CountWrongPassword(uint32_t address)
{
    auto it = addresses_.find(address);
    if (it == addresses_.end()) {
        if (addresses_.size() >= kMaxRememberedAddresses) {
            auto oldest = std::min_element(addresses_.begin(), addresses_.end(), [](const auto& a, const auto& b) {
                return a.second.lastSeen < b.second.lastSeen;
            });
            addresses_.erase(oldest);
        }
        it = addresses_.emplace(address, AddressRecord{}).first;
    }
    AddressRecord& record = it->second;
    record.lastSeen = clock_;
    ++record.wrongPasswords;
    if (record.wrongPasswords % kWrongPasswordLimit != 0)
        return;
    const int doublings = std::min(record.wrongPasswords / kWrongPasswordLimit - 1, 30);
    const double wait = std::min(static_cast<double>(limits_.firstWaitSeconds) * std::ldexp(1.0, doublings),
                                 static_cast<double>(limits_.longestWaitSeconds));
    record.waitUntil = clock_ + wait;
}

void NetAdminServer::Broadcast(const char* text)
{
    if (!enabled_ || !text)
        return;
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    for (auto& connection : connections_)
        if (connection->IsAuthenticated())
            connection->AppendOutput(text);
}

// Compares every character whatever the typed text is, so the time taken tells nothing
// about how much of a guess was right.
bool NetAdminServer::IsPassword(const std::string& typed) const
{
    const size_t length = std::max(typed.size(), password_.size());
    unsigned difference = typed.size() == password_.size() ? 0u : 1u;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char a = i < typed.size() ? static_cast<unsigned char>(typed[i]) : 0;
        const unsigned char b = i < password_.size() ? static_cast<unsigned char>(password_[i]) : 0;
        difference |= static_cast<unsigned>(a ^ b);
    }
    return difference == 0 && !password_.empty();
}

void NetAdminServer::HandleLine(const std::string& line, NetAdminConnection& connection)
{
    if (!enabled_)
        return;
    if (connection.IsClosing())
        return;
    if (!connection.IsAuthenticated()) {
        // An address that must wait is not heard at all, so a connection opened before the
        // wait began cannot go on guessing.
        if (const int wait = SecondsToWait(connection.GetRemoteAddress()); wait > 0) {
            connection.BeginClose(WaitText(wait));
            return;
        }
        std::string typed;
        for (char c : line)
            if (c != '\r' && c != '\n')
                typed += c;
        if (IsPassword(typed)) {
            connection.SetAuthenticated();
            addresses_.erase(connection.GetRemoteAddress());
            connection.AppendOutput("Authenticated\r\n");
        } else {
            CountWrongPassword(connection.GetRemoteAddress());
            if (connection.CountWrongPassword() >= kWrongPasswordLimit)
                connection.BeginClose("Wrong password\r\n");
            else
                connection.AppendOutput("Wrong password\r\n");
        }
        return;
    }

    std::string command;
    std::string argument;
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) {
        command = line.substr(0, line.find_first_of("\r\n"));
    } else {
        command = line.substr(0, blank);
        argument = line.substr(blank + 1);
        argument = argument.substr(0, argument.find_first_of("\r\n"));
    }

    bool handled = false;
    if (SameWord(command, "help")) {
        std::string reply = "----------\r\nHelp\r\n----------\r\n";
        for (const NetAdminCommand& entry : commands_)
            reply += entry.name + " - " + entry.help + "\r\n";
        reply += "close - closes your connection to server\r\n";
        connection.AppendOutput(reply);
        handled = true;
    } else if (SameWord(command, "ping")) {
        connection.AppendOutput("pong\r\n");
        handled = true;
    } else if (SameWord(command, "close")) {
        connection.BeginClose("Disconnected: Client Request\r\n");
        handled = true;
    }

    for (NetAdminCommand& entry : commands_) {
        if (SameWord(command, entry.name.c_str())) {
            entry.argument = argument;
            if (entry.handler)
                entry.handler(entry);
            return;
        }
    }
    if (!handled)
        connection.AppendOutput("Invalid command: " + command + "\r\n");
}

void NetAdminServer::CloseAll()
{
    std::vector<std::unique_ptr<NetAdminConnection>> closing;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        closing.swap(connections_);
    }
    for (auto& connection : closing) {
        connection->SetCloseCountdown(0.0f);
        connection->Stop();
        connection->Join(0.0f);
    }
    closing.clear();
    commands_.clear();
    listener_ = SafePointer<network::SocketStreamListener>();
    manager_.reset();
}

void NetAdminServer::Reset()
{
    CloseAll();
    inactivityLimit_ = 0.0f;
    acceptTimer_ = kAcceptInterval;
    enabled_ = false;
    firstPort_ = kDefaultFirstPort;
    lastPort_ = kDefaultLastPort;
    listenPort_ = 0;
    password_ = kDefaultPassword;
    bindAddress_ = kDefaultAddress;
    connectionStepSeconds_ = 1.0f;
    limits_ = Limits();
    clock_ = 0.0;
    addresses_.clear();
}

} // namespace tarn
