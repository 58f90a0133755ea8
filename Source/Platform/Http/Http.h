#pragma once
// Fetching a file over HTTP: the one client the program has for the web. Only http and
// https addresses are fetched, and a redirect is followed only to one of those. A
// transfer ends when the server has sent the whole response; one larger than the
// caller's limit, one that stalls, an answer other than success and a stop asked by the
// caller all give nothing, so a server can neither fill the memory nor hold a thread.
//
// The null back end (VORANTE_HTTP=null) reaches no network: every fetch gives nothing.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

enum class HttpBackend { Curl, Null };

// The back end: chosen from VORANTE_HTTP on first use unless selected.
HttpBackend GetHttpBackend();
void SelectHttpBackend(HttpBackend backend);

// A transfer that moves no byte for this long is given up.
constexpr int kHttpStallSeconds = 30;

struct HttpFetchOptions {
    // Polled between pieces of the transfer: a stop set by another thread ends it within
    // one of the transfer's progress calls.
    const std::atomic<bool>* stop = nullptr;
    // The largest body kept; a larger one is given up.
    size_t maxBytes = 0;
    int stallSeconds = kHttpStallSeconds;
};

// The body of the address, or false with the reason in error (when given).
bool HttpFetch(const std::string& address, const HttpFetchOptions& options, std::vector<uint8_t>* body,
               std::string* error = nullptr);

// True for an address with the scheme http or https (any case).
bool IsHttpAddress(const std::string& address);

} // namespace plat
