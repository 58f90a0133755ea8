#include "Net/Win32SocketManager.h"

#include <new>

namespace tarn::network {

ResourceObject* CreateWin32SocketManager()
{
    return new (std::nothrow) Win32SocketManager;
}

} // namespace tarn::network
