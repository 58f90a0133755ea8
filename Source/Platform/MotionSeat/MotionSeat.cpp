// The motion-seat client's two back ends: not installed, and the scripted test seat.
#include "Platform/MotionSeat/MotionSeat.h"

#include <memory>

namespace plat::seat {

namespace {

// Every client call checks the chosen back end first and answers kNotInstalled, recording nothing,
// unless the test back end is selected. With it, the call is packed into a Call and appended to
// the test seat's log, and the answer comes from the scripted refusals. All calls share one lazily
// built State, whose started flag, moved by Start and Stop, decides whether registrations are
// refused.
struct State {
    Backend backend = Backend::NotInstalled;
    TestSeat test;
};

// Built on first use, so that Reset can put it back.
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

// Records a call on the test seat; its scripted answer, or 0.
int Record(Call call)
{
    TestSeat& seat = GetState().test;
    // The look-up must come before the push_back below, which moves the call and its name away. A
    // refused call is logged too.
    const auto refused = seat.refusals.find(call.name);
    const int answer = refused == seat.refusals.end() ? 0 : refused->second;
    seat.calls.push_back(std::move(call));
    return answer;
}

bool Installed() { return GetState().backend == Backend::Test; }

} // namespace

int Open(const char* applicationKey, int version)
{
    if (!Installed())
        return kNotInstalled;
    return Record({"open", applicationKey ? applicationKey : "", {version}, {}, {}});
}

int Close()
{
    if (!Installed())
        return kNotInstalled;
    return Record({"close", "", {}, {}, {}});
}

int Start(int mode)
{
    if (!Installed())
        return kNotInstalled;
    const int answer = Record({"start", "", {mode}, {}, {}});
    // A scripted refusal leaves the flag as it was, so registrations stay open after a failed
    // start.
    if (answer == 0)
        GetState().test.started = true;
    return answer;
}

int Stop()
{
    if (!Installed())
        return kNotInstalled;
    const int answer = Record({"stop", "", {}, {}, {}});
    if (answer == 0)
        GetState().test.started = false;
    return answer;
}

int Run()
{
    if (!Installed())
        return kNotInstalled;
    return Record({"run", "", {}, {}, {}});
}

int Pause()
{
    if (!Installed())
        return kNotInstalled;
    return Record({"pause", "", {}, {}, {}});
}

int RegisterEvent(int id, int kind)
{
    if (!Installed())
        return kNotInstalled;
    const int answer = Record({"register event", "", {id, kind}, {}, {}});
    // Being started outranks the script: with a refusal of 7 scripted, the answer is 7 before
    // Start and kRefusedAfterStart after it.
    return GetState().test.started ? kRefusedAfterStart : answer;
}

int RegisterStructure(int id, int kind, const Field* fields, int count)
{
    if (!Installed())
        return kNotInstalled;
    Call call{"register structure", "", {id, kind, count}, {}, {}};
    // The fields are copied, so the caller's array need not outlive the call. Null fields leave
    // the list empty, while values still holds the count as passed.
    if (fields && count > 0)
        call.fields.assign(fields, fields + count);
    const int answer = Record(std::move(call));
    return GetState().test.started ? kRefusedAfterStart : answer;
}

int Post(int id, const void* data, int size)
{
    if (!Installed())
        return kNotInstalled;
    Call call{"post", "", {id, size}, {}, {}};
    if (data && size > 0)
        call.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return Record(std::move(call));
}

void SelectBackend(Backend backend) { GetState().backend = backend; }
Backend GetBackend() { return GetState().backend; }
TestSeat& GetTestSeat() { return GetState().test; }
// Destroys the State, so references from GetTestSeat dangle afterwards; the next access builds a
// fresh one.
void Reset() { StateSlot().reset(); }

} // namespace plat::seat
