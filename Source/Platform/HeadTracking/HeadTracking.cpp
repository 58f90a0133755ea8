// The head-tracking client's two back ends: not installed, and the scripted test tracker.
#include "Platform/HeadTracking/HeadTracking.h"

#include <memory>

namespace plat::headtrack {

namespace {

struct State {
    Backend backend = Backend::NotInstalled;
    TestTracker test;
};

// Holds the state behind a pointer that may be empty, so Reset can drop it and the next GetState
// builds a new one with the defaults.
std::unique_ptr<State>& StateSlot()
{
    static std::unique_ptr<State> state;
    return state;
}

State& GetState()
{
    std::unique_ptr<State>& state = StateSlot();
    if (!state)
        state = std::make_unique<State>();
    return *state;
}

// Records a call on the test tracker; its scripted answer, or 0. The "not installed"
// back end answers kMissing.
int Answer(const char* name, int64_t value = 0)
{
    State& state = GetState();
    // The back end is tested before the call is stored, so a call made while "not installed" is
    // selected leaves no trace in calls.
    if (state.backend != Backend::Test)
        return kMissing;
    // Stored before the refusal is looked up, so a refused call is recorded too.
    state.test.calls.push_back({name, value});
    const auto refused = state.test.refusals.find(name);
    return refused == state.test.refusals.end() ? 0 : refused->second;
}

} // namespace

int LocateClient() { return Answer("locate"); }
int RegisterWindow(WindowRecord* window) { return Answer("register window", window ? 1 : 0); }
int UnregisterWindow() { return Answer("unregister window"); }
int RegisterProgramProfile(int id) { return Answer("register profile", id); }

int QueryVersion(uint16_t* version)
{
    // On a refusal the caller's version stays as it was; a null pointer still gets the answer.
    const int answer = Answer("query version");
    if (answer == 0 && version)
        *version = GetState().test.version;
    return answer;
}

int RequestData(int bits) { return Answer("request data", bits); }

int GetData(Data* out)
{
    const int answer = Answer("get data");
    if (answer != 0)
        return answer;
    std::deque<Data>& queue = GetState().test.data;
    if (queue.empty())
        return kMissing;
    if (out)
        *out = queue.front();
    // A null out still uses up a record: with two queued, GetData(nullptr) drops the first and the
    // next call hands out the second.
    if (queue.size() > 1)
        queue.pop_front();
    return 0;
}

int Recenter() { return Answer("recenter"); }
int StartDataTransmission() { return Answer("start transmission"); }
int StopDataTransmission() { return Answer("stop transmission"); }

void SelectBackend(Backend backend) { GetState().backend = backend; }
Backend GetBackend() { return GetState().backend; }
TestTracker& GetTestTracker() { return GetState().test; }
// Destroys the tracker that GetTestTracker refers to, so a reference taken earlier must be fetched
// again.
void Reset() { StateSlot().reset(); }

} // namespace plat::headtrack
