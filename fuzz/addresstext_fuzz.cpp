// Received bytes as the address text of a join: an address taken is a real one, and
// written out again it reads back the same.
#include <cstdint>
#include <cstdio>
#include <string>

#include "Net/WinsockConnection.h"
#include "fuzz_check.h"

using fuzz_check::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    plat::net::Endpoint address;
    if (!VirIvevuv::WinsockConnection::ParseAddressText(text.c_str(), &address))
        return 0;
    Check(address.port >= 1);
    char again[32];
    std::snprintf(again, sizeof(again), "%u.%u.%u.%u:%u", address.ip >> 24, (address.ip >> 16) & 0xFF,
                  (address.ip >> 8) & 0xFF, address.ip & 0xFF, static_cast<unsigned>(address.port));
    plat::net::Endpoint reread;
    Check(VirIvevuv::WinsockConnection::ParseAddressText(again, &reread) && reread == address);
    return 0;
}
