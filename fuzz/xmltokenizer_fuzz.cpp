// Arbitrary bytes as an XML document for the tokenizer, fed whole and in chunks whose
// sizes the input's first bytes choose. Besides not crashing or overrunning: both ways
// must give the same events, the same result and the same message.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Framework/XmlTokenizer.h"

namespace {

struct Outcome {
    std::string events;
    int status = 1;
    std::string message;
};

void OnStart(void* user, const char* name, const char** attributes, int line)
{
    std::string& events = static_cast<Outcome*>(user)->events;
    events += "<" + std::string(name) + "@" + std::to_string(line);
    // The array alternates names and values and ends at a null name, hence the step of two.
    for (; attributes[0]; attributes += 2)
        events += " " + std::string(attributes[0]) + "=" + attributes[1];
    events += '\n';
}

void OnEnd(void* user, const char* name, int line)
{
    static_cast<Outcome*>(user)->events += "</" + std::string(name) + "@" + std::to_string(line) + "\n";
}

// Each call logs its own record, so a run of text split at a chunk border in one feeding but not
// in the other makes the logs differ.
void OnText(void* user, const char* text, int length, int kind, int line)
{
    static_cast<Outcome*>(user)->events +=
        std::to_string(kind) + "@" + std::to_string(line) + ":" + std::string(text, static_cast<size_t>(length)) + "\n";
}

// An empty chunk list feeds everything in one call; otherwise the sizes repeat in turn until the
// input ends or the status is no longer 1.
Outcome Run(const uint8_t* data, size_t size, const std::vector<size_t>& chunks)
{
    Outcome outcome;
    XmlTokenizer* tokenizer = XmlTokenizerCreate(nullptr, nullptr);
    if (!tokenizer)
        std::abort();
    tokenizer->onStart = &OnStart;
    tokenizer->onEnd = &OnEnd;
    tokenizer->onText = &OnText;
    tokenizer->userData = &outcome;
    size_t at = 0;
    size_t next = 0;
    // The body runs once even for empty input, so the tokenizer still gets a final call of length
    // 0.
    do {
        const size_t step = chunks.empty() ? size : chunks[next++ % chunks.size()];
        const size_t length = step < size - at ? step : size - at;
        outcome.status = XmlTokenizerFeed(tokenizer, reinterpret_cast<const char*>(data) + at, length, at + length == size);
        at += length;
    } while (outcome.status == 1 && at < size);
    // Copied into the outcome before the tokenizer is destroyed.
    outcome.message = XmlTokenizerGetError(tokenizer);
    XmlTokenizerDestroy(tokenizer);
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<size_t> chunks;
    // Sizes run from 1 to 16, never 0, so every feed advances: "<?xm" gives 13, 16, 9 and 14.
    // These bytes also stay part of the document.
    for (size_t i = 0; i < 4 && i < size; ++i)
        chunks.push_back(1 + data[i] % 16);
    const Outcome whole = Run(data, size, {});
    const Outcome chunked = Run(data, size, chunks);
    if (whole.events != chunked.events || whole.status != chunked.status || whole.message != chunked.message)
        std::abort();
    return 0;
}
