/*
 * Downloads one address into a byte vector with libcurl's easy interface, blocking the calling
 * thread until the transfer ends. HttpFetch checks the address and then the back end before it
 * touches curl. A Transfer on its stack takes the caller's limit and stop flag into the two curl
 * callbacks and brings back which of them ended the transfer. The back-end choice is one
 * process-wide value behind a mutex, filled on first use or by an earlier selection.
 */
#include "Platform/Http/Http.h"

#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <mutex>
#include <optional>
#include <strings.h>

namespace plat {

namespace {

std::optional<HttpBackend>& Chosen()
{
    static std::optional<HttpBackend> chosen;
    return chosen;
}

std::mutex& ChoiceMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The agent name the servers see.
constexpr const char* kAgent = "Vorante";
constexpr long kMaxRedirects = 5;
constexpr long kConnectSeconds = 30;

struct Transfer {
    std::vector<uint8_t>* body = nullptr;
    size_t maxBytes = 0;
    bool tooLarge = false;
    const std::atomic<bool>* stop = nullptr;
    bool stopped = false;
};

size_t Write(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // A piece that would pass the limit is refused whole: with a limit of 100 and 90 bytes held, a
    // piece of 16 adds nothing. The default limit of 0 refuses the first byte.
    if (transfer->body->size() + bytes > transfer->maxBytes) {
        transfer->tooLarge = true;
        return 0; // anything but the byte count ends the transfer
    }
    transfer->body->insert(transfer->body->end(), data, data + bytes);
    return bytes;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->stop && transfer->stop->load(std::memory_order_relaxed)) {
        transfer->stopped = true;
        return 1;
    }
    return 0;
}

void InitOnce()
{
    static std::once_flag once;
    // Global setup must come before the first easy handle and is not thread-safe in every libcurl
    // build, so concurrent first fetches wait here for one call.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

} // namespace

HttpBackend GetHttpBackend()
{
    // The lock covers both the test and the filling, so two threads on first use get the same
    // answer.
    std::lock_guard<std::mutex> lock(ChoiceMutex());
    if (!Chosen()) {
        const char* wanted = std::getenv("VORANTE_HTTP");
        Chosen() = wanted && std::strcmp(wanted, "null") == 0 ? HttpBackend::Null : HttpBackend::Curl;
    }
    return *Chosen();
}

void SelectHttpBackend(HttpBackend backend)
{
    std::lock_guard<std::mutex> lock(ChoiceMutex());
    Chosen() = backend;
}

bool IsHttpAddress(const std::string& address)
{
    return strncasecmp(address.c_str(), "http://", 7) == 0 || strncasecmp(address.c_str(), "https://", 8) == 0;
}

bool HttpFetch(const std::string& address, const HttpFetchOptions& options, std::vector<uint8_t>* body,
               std::string* error)
{
    if (!body)
        return false;
    body->clear();
    if (!IsHttpAddress(address)) {
        SetError(error, "not an http or https address");
        return false;
    }
    // Read as unsigned char so that bytes from 0x80 up do not turn negative and pass for control
    // bytes.
    for (unsigned char c : address)
        if (c <= ' ' || c == 0x7F) {
            SetError(error, "blank or control byte in the address");
            return false;
        }
    if (GetHttpBackend() == HttpBackend::Null) {
        SetError(error, "no network (null back end)");
        return false;
    }
    InitOnce();
    CURL* curl = curl_easy_init();
    if (!curl) {
        SetError(error, "cannot start a transfer");
        return false;
    }
    Transfer transfer;
    transfer.body = body;
    transfer.maxBytes = options.maxBytes;
    transfer.stop = options.stop;
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kAgent);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Without this a 404 page would arrive as if it were the requested file.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // Worker threads fetch; curl must not use signals for its timeouts there.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stallSeconds));
    // Lets curl refuse on an announced size; Write still counts, since a response may announce
    // none.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // Curl calls Progress only with this set to 0; otherwise the stop flag would go unread.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (result == CURLE_OK)
        return true;
    // Pieces may have arrived before the failure; the caller must not see a partial body.
    body->clear();
    body->shrink_to_fit();
    // The flags come first because curl reports a callback's abort with a general code that would
    // hide the reason.
    if (transfer.stopped)
        SetError(error, "stopped");
    else if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
        SetError(error, "larger than " + std::to_string(options.maxBytes) + " bytes");
    else
        SetError(error, curl_easy_strerror(result));
    return false;
}

} // namespace plat
