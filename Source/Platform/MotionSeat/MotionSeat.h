#pragma once
// The motion-seat client: a seat that moves with the car from the structures and events
// the program registers and posts. Every call answers 0 on success.
//
// Two back ends, chosen at start. "Not installed" (the default: no seat client exists on
// this platform) fails every call, so the game takes its no-seat path. The test back end
// records every call with its arguments and bytes and answers as the test scripts it;
// like a seat client it refuses registrations once started.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace plat::seat {

enum class Backend { NotInstalled, Test };

// What every call of the "not installed" back end answers.
constexpr int kNotInstalled = 1;
// What the test back end answers for a registration after start.
constexpr int kRefusedAfterStart = 2;

// One field of a registered structure: its type code, channel and byte offset.
struct Field {
    uint32_t type = 0;
    int32_t channel = 0;
    int32_t offset = 0;
};

int Open(const char* applicationKey, int version);
int Close();
int Start(int mode);
int Stop();
int Run();
int Pause();
int RegisterEvent(int id, int kind);
int RegisterStructure(int id, int kind, const Field* fields, int count);
int Post(int id, const void* data, int size);

void SelectBackend(Backend backend);
Backend GetBackend();

// ---- The test back end ----
struct Call {
    std::string name;
    std::string text;            // the application key of open
    std::vector<int64_t> values; // the numbers in the order of the signature
    std::vector<Field> fields;   // of a registered structure
    std::vector<uint8_t> bytes;  // of a post
};
struct TestSeat {
    std::vector<Call> calls;
    // A call named here answers the code instead of 0 (and does nothing else).
    std::map<std::string, int> refusals;
    bool started = false;
};
TestSeat& GetTestSeat();

// Back to program start: the "not installed" back end, an empty test seat.
void Reset();

} // namespace plat::seat
