// The connection facade and the process-wide list of connections. The list owns what is
// registered in it; what is still there when the program ends is shut down with it.
#include <algorithm>
#include <mutex>

#include "Net/VirIvevuv.h"
#include "Net/WinsockConnection.h"

namespace VirIvevuv {

namespace {

// Calls may come from different threads, since mutex_ guards every touch of list_. The pointers
// are raw, so whoever takes one out of the list has to delete it.
class ConnectionList {
public:
    ~ConnectionList() { DestroyAll(); }

    void Add(Connection* connection)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        list_.push_back(connection);
    }
    // True means the caller has taken the connection over and must delete it. A pointer that was
    // never added, or was already taken out, gives false, so two callers cannot both end up owning
    // it.
    bool Remove(Connection* connection)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = std::find(list_.begin(), list_.end(), connection);
        if (it == list_.end())
            return false;
        list_.erase(it);
        return true;
    }
    void DestroyAll()
    {
        // The pointers move to a local vector first, so that Shutdown and delete run with the lock
        // free. The mutex is not recursive: a shutdown that came back to this list on the same
        // thread would otherwise block for good.
        std::vector<Connection*> left;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            left.swap(list_);
        }
        for (Connection* connection : left) {
            connection->Shutdown();
            delete connection;
        }
    }

private:
    std::mutex mutex_;
    std::vector<Connection*> list_;
};

// Built on first use, which C++ makes thread-safe. The static's destructor is what shuts the
// leftovers down at program end.
ConnectionList& Connections()
{
    static ConnectionList list;
    return list;
}

} // namespace

// Builds the implementation, wraps it in a facade and registers that. Unless out itself is null,
// *out is null after any failure.
bool CreateConnection(const ConnectionSettings& settings, Connection** out)
{
    if (!out)
        return false;
    *out = nullptr;
    // Settings newer than this code knows are refused; an equal or lower version passes.
    if (settings.version > ConnectionSettings::kVersion)
        return false;
    // Init is tried only when the constructor has left the implementation started. On failure no
    // facade owns impl yet, so it is deleted here.
    auto* impl = new WinsockConnection(settings);
    if (!impl->IsStarted() || impl->Init() != kResultOk) {
        delete impl;
        return false;
    }
    // From here on the facade owns impl and deletes it in its Shutdown.
    auto* connection = new Connection(impl);
    // The response hears of the attachment only once Init has succeeded, but before the connection
    // is listed or *out is set, so OnAttach cannot rely on either.
    if (settings.response)
        settings.response->OnAttach();
    Connections().Add(connection);
    *out = connection;
    return true;
}

bool DestroyConnection(Connection** connection)
{
    if (!connection || !*connection)
        return false;
    Connection* which = *connection;
    // Leaving the list settles ownership before the connection is touched: a pointer that is not
    // listed is left alone, and DestroyAll can no longer reach this one.
    if (!Connections().Remove(which))
        return false;
    // This has to come before Shutdown, which clears impl_ and so turns NotifyDetach into a call
    // without effect.
    which->NotifyDetach();
    which->Shutdown();
    delete which;
    *connection = nullptr;
    return true;
}

void DestroyAllConnections() { Connections().DestroyAll(); }

Connection::~Connection() { Shutdown(); }

// May be called repeatedly: DestroyConnection calls it and the destructor calls it again, finding
// impl_ null. Afterwards the forwarding methods do nothing or answer with their fallback values.
void Connection::Shutdown()
{
    if (!impl_)
        return;
    impl_->Shutdown();
    delete impl_;
    impl_ = nullptr;
}

void Connection::NotifyDetach()
{
    if (impl_)
        impl_->NotifyDetach();
}

int Connection::HostSession(const uint8_t* identity, SessionDescription* description, const char* password, int* udpPort)
{
    return impl_ ? impl_->HostSession(identity, description, password, udpPort) : kResultNotStarted;
}
void Connection::SetPassword(const char* text)
{
    if (impl_)
        impl_->SetPassword(text);
}
void Connection::SetAcceptingJoins(bool accepting)
{
    if (impl_)
        impl_->SetAcceptingJoins(accepting);
}
// A missing implementation and a refused removal look the same to the caller: both give
// kResultFailed.
int Connection::RemoveNode(int32_t nodeId) { return impl_ && impl_->RemoveNode(nodeId) ? kResultOk : kResultFailed; }
int Connection::AddLocalNode(int32_t* nodeId) { return impl_ ? impl_->AddLocalNode(nodeId) : kResultFailed; }
int Connection::JoinSession(const char* addressText, const char* password)
{
    return impl_ ? impl_->JoinSession(addressText, password) : kResultFailed;
}
int Connection::GetJoinResult(char* message) { return impl_ ? impl_->GetJoinResult(message) : kJoinNoResult; }
void Connection::RequestClockSync()
{
    if (impl_)
        impl_->RequestClockSync();
}
bool Connection::GetSyncedClock(float* clock, const uint8_t** data, int* length)
{
    return impl_ && impl_->GetSyncedClock(clock, data, length);
}
// The local node's data is cleared whatever the leave returned, and the caller gets the result of
// the leave, not of the clearing. Without an implementation the answer is 1.
int Connection::LeaveSession()
{
    if (!impl_)
        return 1;
    const int result = impl_->LeaveSession();
    impl_->SetLocalNodeData(nullptr, 0);
    return result;
}
SendList* Connection::NewSendList() { return impl_ ? impl_->NewSendList() : nullptr; }
void Connection::FreeSendList(SendList* list)
{
    if (impl_)
        impl_->FreeSendList(list);
}
int Connection::Send(const uint8_t* data, int length, SendList* to, bool guaranteed, int channel, int tag, bool immediate)
{
    return impl_ ? impl_->Send(data, length, to, guaranteed, channel, tag, immediate) : kResultNoPacket;
}
void Connection::Wake(int minimumBytes)
{
    if (impl_)
        impl_->Wake(minimumBytes);
}
void Connection::SetBundleLimit(int bytes)
{
    if (impl_)
        impl_->SetBundleLimit(bytes);
}
int Connection::Receive(uint8_t* buffer, int* size, int32_t* sender)
{
    return impl_ ? impl_->Receive(buffer, size, sender) : kResultNothingToReceive;
}
int Connection::EnumerateNodes() { return impl_ ? impl_->EnumerateNodes() : kResultOk; }
int32_t Connection::GetLocalNodeId() { return impl_ ? impl_->GetLocalNodeId() : -1; }
int Connection::GetNodeCount() { return impl_ ? impl_->GetNodeCount() : 0; }
int Connection::CountNodes(int32_t kind) { return impl_ ? impl_->CountNodes(kind) : 0; }
Node* Connection::GetNodeAt(int index) { return impl_ ? impl_->GetNodeAt(index) : nullptr; }
void Connection::LockNodes()
{
    if (impl_)
        impl_->LockNodes();
}
void Connection::UnlockNodes()
{
    if (impl_)
        impl_->UnlockNodes();
}
int Connection::SetLocalNodeData(const uint8_t* data, int length)
{
    return impl_ ? impl_->SetLocalNodeData(data, length) : kResultFailed;
}
int Connection::SetNodeData(int32_t nodeId, const uint8_t* data, int length)
{
    return impl_ ? impl_->SetNodeData(nodeId, data, length) : kResultFailed;
}
int Connection::GetLocalNodeData(uint8_t* buffer, int size, int* length)
{
    return impl_ ? impl_->GetLocalNodeData(buffer, size, length) : kResultFailed;
}
// Null without an implementation, so callers test the result before they use it.
SessionDescription* Connection::LockSessionDescription() { return impl_ ? impl_->LockSessionDescription() : nullptr; }
void Connection::UnlockSessionDescription(SessionDescription* description)
{
    if (impl_)
        impl_->UnlockSessionDescription(description);
}
int Connection::SetSessionDescription(const SessionDescription* description)
{
    return impl_ ? impl_->SetSessionDescription(description) : kResultFailed;
}
int Connection::GetSessionDescription(SessionDescription* description)
{
    return impl_ ? impl_->GetSessionDescription(description) : kResultFailed;
}
int32_t Connection::GetState() { return impl_ ? impl_->GetState() : kStateIdle; }
bool Connection::SuspendThread() { return impl_ && impl_->SuspendNetworkThread(); }
bool Connection::ResumeThread() { return impl_ && impl_->ResumeNetworkThread(); }
uint32_t Connection::GetNodeAddress(int32_t nodeId) { return impl_ ? impl_->GetNodeAddress(nodeId) : 0; }
void Connection::SetJoinTextProvider(JoinTextProvider provider)
{
    if (impl_)
        impl_->SetJoinTextProvider(std::move(provider));
}
void Connection::SetJoinTextCheck(JoinTextCheck check)
{
    if (impl_)
        impl_->SetJoinTextCheck(std::move(check));
}

} // namespace VirIvevuv
