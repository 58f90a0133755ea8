// Received bytes as a "host:port" text for the socket manager. Lookups by name are off:
// the split, the port and the numeric path are what is fuzzed, and an address given is
// always a whole IPv4 socket address.
#include <cstdint>
#include <string>

#include "Net/Win32SocketManager.h"
#include "fuzz_check.h"

using fuzz_check::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    plat::net::SetNameLookupEnabled(false);
    static tarn::network::Win32SocketManager manager;
    const std::string text(reinterpret_cast<const char*>(data), size);
    tarn::network::Address address;
    if (!manager.Resolve(text, &address))
        return 0;
    Check(address.GetLength() == plat::net::kSocketAddressBytes);
    std::string back;
    Check(manager.AddressToText(address, back));
    tarn::network::Address again;
    Check(manager.Resolve(back, &again) && again == address);
    return 0;
}
