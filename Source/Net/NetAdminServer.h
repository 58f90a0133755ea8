#pragma once
// The remote admin console: an operator connects with a terminal program, gives the
// password and types commands such as "status" or "shutdown". Other parts register their
// commands here. Each connection has a thread that only moves bytes; complete lines are
// handled on the main thread in Update, so that command handlers work on the state of the
// thread that owns it.
//
// The console is open to anyone who can reach its port, so guessing is kept slow: each
// line before the login is one attempt, the third wrong one closes the connection at once
// (the rest of what it sent is not read), and each address that keeps guessing waits
// longer and longer before its next attempt. The number of connections is capped and a
// connection that has not logged in within the login time is closed. A console that would
// listen beyond loopback with the public default password (or none) does not open.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Framework/SafePointer.h"
#include "Framework/Thread.h"

namespace tarn {

namespace network {
class SocketManager;
class SocketStream;
class SocketStreamListener;
} // namespace network

// A registered command. The argument text is written before each call of the handler.
struct NetAdminCommand {
    using Handler = void (*)(NetAdminCommand& entry);
    std::string name;
    std::string help;
    Handler handler = nullptr;
    void* context = nullptr;
    std::string argument;
};

class NetAdminServer;

// One operator's connection, served by a thread of its own.
class NetAdminConnection : public Thread {
public:
    // Longest input line kept; a longer line is dropped whole.
    static constexpr size_t kMaxLineLength = 1023;
    // Bytes read in one step.
    static constexpr int kReadPiece = 128;

    NetAdminConnection(NetAdminServer& server, SafePointer<network::SocketStream> stream, float inactivityLimit,
                       float stepSeconds, uint32_t remoteAddress, double openedAt);
    ~NetAdminConnection() override;

    // One step: false when the stream has closed.
    bool Tick(float seconds);

    void Stop();
    bool IsFinished();
    void SetCloseCountdown(float seconds);
    // Queues text for the operator; sent by the connection's thread.
    void AppendOutput(const std::string& text);
    // The complete lines received since the last call, in order.
    std::vector<std::string> TakeLines();

    bool IsAuthenticated() const { return authenticated_; }
    void SetAuthenticated() { authenticated_ = true; }
    // Counts a wrong password; returns the number so far.
    int CountWrongPassword() { return ++wrongPasswords_; }
    // Says goodbye: the text goes out, the connection closes a moment later, and nothing
    // more it sent is handled.
    void BeginClose(const std::string& farewell);
    bool IsClosing() const { return closing_; }
    // The peer's IPv4 address, the first octet in the highest byte.
    uint32_t GetRemoteAddress() const { return remoteAddress_; }
    // The server's clock when the connection was accepted.
    double GetOpenedAt() const { return openedAt_; }

protected:
    uint32_t Run() override;

private:
    void CollectInput(const char* bytes, int count);

    NetAdminServer& server_;
    std::mutex stateMutex_;
    bool stop_ = false;
    bool finished_ = false;
    float closeCountdown_ = -1.0f;
    float inactivityLimit_ = 0.0f;
    std::string input_;
    bool droppingLongLine_ = false;
    std::mutex linesMutex_;
    std::vector<std::string> lines_;
    std::mutex outputMutex_;
    std::string output_;
    SafePointer<network::SocketStream> stream_;
    float idle_ = 0.0f;
    float stepSeconds_ = 1.0f;
    const uint32_t remoteAddress_ = 0;
    const double openedAt_ = 0.0;
    // Touched only by the main thread.
    bool authenticated_ = false;
    bool closing_ = false;
    int wrongPasswords_ = 0;
};

class NetAdminServer {
public:
    static constexpr int kMaxCommands = 64;
    static constexpr int kDefaultFirstPort = 888;
    static constexpr int kDefaultLastPort = 897;
    static constexpr const char* kDefaultPassword = "tkvb";
    static constexpr const char* kDefaultAddress = "127.0.0.1";
    // The wrong password that closes a connection; every so many wrong passwords from one
    // address make that address wait before its next attempt.
    static constexpr int kWrongPasswordLimit = 3;

    // How far the console lets itself be used and guessed at.
    struct Limits {
        // Connections open at once; one more is told so and closed.
        int maxConnections = 8;
        // A connection that has not logged in by then is closed.
        float loginSeconds = 30.0f;
        // The first wait of an address after its third wrong password; each further
        // three wrong passwords double it, up to the longest.
        float firstWaitSeconds = 5.0f;
        float longestWaitSeconds = 600.0f;
    };
    // Addresses whose wrong passwords are remembered; beyond that the one seen longest
    // ago is forgotten.
    static constexpr size_t kMaxRememberedAddresses = 256;

    static NetAdminServer& Instance();
    ~NetAdminServer();

    // The switches of the command line: "+naactive", "+naport " and "+natimeout ".
    void Configure(bool enabled, int firstPort, int lastPort, float inactivityLimit);
    // The password and the listening address come from the server's settings file.
    void SetPassword(const std::string& password) { password_ = password; }
    void SetBindAddress(const std::string& address) { bindAddress_ = address; }
    const std::string& GetBindAddress() const { return bindAddress_; }
    bool IsEnabled() const { return enabled_; }
    // The port the listener took; 0 without one.
    int GetListenPort() const { return listenPort_; }

    // False when the console is off or no port of the range opens; the console then
    // switches itself off.
    bool OpenListener();
    // Null (and nothing stored) while the console is off or the table is full.
    NetAdminCommand* AddCommand(const char* name, const char* help, NetAdminCommand::Handler handler, void* context);
    int GetCommandCount() const { return static_cast<int>(commands_.size()); }
    const char* GetCommandName(int index) const;
    // Accepts pending connections, handles the lines received, and drops finished
    // connections. Call on the main thread.
    void Update(double seconds);
    // A command's reply, to every authenticated connection.
    void Broadcast(const char* text);
    // Interprets one line of a connection.
    void HandleLine(const std::string& line, NetAdminConnection& connection);
    int GetConnectionCount() const;

    // The wait between two steps of a connection (one second).
    void SetConnectionStepSeconds(float seconds) { connectionStepSeconds_ = seconds; }
    void SetLimits(const Limits& limits) { limits_ = limits; }
    const Limits& GetLimits() const { return limits_; }
    // Whole seconds until the address may try a password again; 0 when it may now.
    int SecondsToWait(uint32_t address) const;
    // Closes every connection and the listener, and forgets the commands and settings.
    void Reset();

private:
    NetAdminServer() = default;
    // What a remembered address has done wrong, on the server's clock.
    struct AddressRecord {
        int wrongPasswords = 0;
        double waitUntil = 0.0;
        double lastSeen = 0.0;
    };

    void CloseAll();
    void AcceptConnections();
    void CloseLateLogins();
    bool IsPassword(const std::string& typed) const;
    void CountWrongPassword(uint32_t address);
    bool IsLoopbackBindAddress();

    float inactivityLimit_ = 0.0f;
    std::optional<ResourcePointer<network::SocketManager>> manager_;
    SafePointer<network::SocketStreamListener> listener_;
    mutable std::mutex connectionsMutex_;
    std::vector<std::unique_ptr<NetAdminConnection>> connections_;
    std::deque<NetAdminCommand> commands_;
    float acceptTimer_ = 0.5f;
    bool enabled_ = false;
    int lastPort_ = kDefaultLastPort;
    int firstPort_ = kDefaultFirstPort;
    int listenPort_ = 0;
    std::string password_ = kDefaultPassword;
    std::string bindAddress_ = kDefaultAddress;
    float connectionStepSeconds_ = 1.0f;
    Limits limits_;
    // Seconds of Update so far: the waits and the login time run on it.
    double clock_ = 0.0;
    std::map<uint32_t, AddressRecord> addresses_;
};

} // namespace tarn
