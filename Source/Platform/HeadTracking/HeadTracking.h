#pragma once
// The head-tracking client: a camera on the player's head that reports the head's three
// angles and three offsets. Locating the client comes first; then nine calls, each 0 on
// success and kMissing when the client or the call is not there.
//
// Two back ends, chosen at start. "Not installed" (the default: no tracking client exists
// on this platform) cannot be located and answers kMissing to every call, so head tracking
// stays off. The test back end records every call with its argument and answers as the
// test scripts it, handing out data records from a queue. No code is ever loaded from a
// folder a setting names.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace plat {
struct WindowRecord;
} // namespace plat

namespace plat::headtrack {

enum class Backend { NotInstalled, Test };

// The answer of a missing client or call.
constexpr int kMissing = 4;

// One data record: a status (0: valid), the frame signature, the raw angles and offsets.
struct Data {
    uint16_t status = 0;
    uint16_t frameSignature = 0;
    float pitch = 0.0f;
    float yaw = 0.0f;
    float roll = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// 0 when the client is there.
int LocateClient();
int RegisterWindow(WindowRecord* window);
int UnregisterWindow();
int RegisterProgramProfile(int id);
int QueryVersion(uint16_t* version);
int RequestData(int bits);
int GetData(Data* out);
int Recenter();
int StartDataTransmission();
int StopDataTransmission();

void SelectBackend(Backend backend);
Backend GetBackend();

// ---- The test back end ----
struct Call {
    std::string name;
    int64_t value = 0;
};
struct TestTracker {
    std::vector<Call> calls;
    // A call named here ("locate" included) answers the code instead of 0.
    std::map<std::string, int> refusals;
    // GetData hands these out in order; the last one is repeated once the queue is down to
    // it, as a tracker that stopped updating does. An empty queue answers kMissing.
    std::deque<Data> data;
    uint16_t version = 0x0400;
};
TestTracker& GetTestTracker();

// Back to program start: the "not installed" back end, an empty test tracker.
void Reset();

} // namespace plat::headtrack
