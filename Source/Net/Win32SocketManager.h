#pragma once
// The socket manager of the network transport, created by the resource manager under the
// type name "network::Win32SocketManager". Each network user creates its own with the
// null id and holds it through a ResourcePointer.
#include "Framework/Resource.h"

namespace tarn::network {

class SocketManager;

class Win32SocketManager : public Resource<SocketManager> {
public:
    static constexpr const char* kTypeName = "network::Win32SocketManager";

    // It has no settings to read.
    void Read(InSerializer&) override {}
};

// The factory registered under kTypeName; null when the allocation fails.
ResourceObject* CreateWin32SocketManager();

} // namespace tarn::network
