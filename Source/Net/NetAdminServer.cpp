#include "Net/NetAdminServer.h"

#include <algorithm>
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

bool SameWord(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

} // namespace

// ---- Connection ----

NetAdminConnection::NetAdminConnection(NetAdminServer& server, SafePointer<network::SocketStream> stream,
                                       float inactivityLimit, float stepSeconds)
    : server_(server), inactivityLimit_(inactivityLimit), stream_(std::move(stream)), stepSeconds_(stepSeconds)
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
    acceptTimer_ -= static_cast<float>(seconds);
    if (acceptTimer_ <= 0.0f && listener_) {
        acceptTimer_ = kAcceptInterval;
        for (SafePointer<network::SocketStream> stream = listener_->Accept(); stream; stream = listener_->Accept()) {
            auto connection =
                std::make_unique<NetAdminConnection>(*this, std::move(stream), inactivityLimit_, connectionStepSeconds_);
            connection->AppendOutput(kGreeting);
            connection->AppendOutput(kPasswordPrompt);
            if (!connection->Start("Connection", Thread::kNormal, 0))
                continue;
            std::lock_guard<std::mutex> lock(connectionsMutex_);
            connections_.push_back(std::move(connection));
        }
    }

    // Handlers may broadcast, so the lines are handled without the list's lock; the list
    // changes only on this thread.
    for (size_t i = 0; i < connections_.size(); ++i) {
        NetAdminConnection& connection = *connections_[i];
        for (const std::string& line : connection.TakeLines())
            HandleLine(line, connection);
    }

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
    if (!connection.IsAuthenticated()) {
        std::string typed;
        for (char c : line)
            if (c != '\r' && c != '\n')
                typed += c;
        if (IsPassword(typed)) {
            connection.SetAuthenticated();
            connection.AppendOutput("Authenticated\r\n");
        } else {
            connection.AppendOutput("Wrong password\r\n");
            if (connection.CountWrongPassword() >= kWrongPasswordLimit)
                connection.SetCloseCountdown(kCloseDelay);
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
        connection.AppendOutput("Disconnected: Client Request\r\n");
        connection.SetCloseCountdown(kCloseDelay);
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
}

} // namespace tarn
