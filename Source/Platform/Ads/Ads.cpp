// The advertising kit's two back ends: not installed, and the scripted test kit.
#include "Platform/Ads/Ads.h"

#include <cstring>
#include <memory>

namespace plat::ads {

namespace {

// The chosen back end and the test kit's script and records live in one object, so Reset drops
// them together and the next access starts again with NotInstalled.
struct State {
    Backend backend = Backend::NotInstalled;
    TestKit test;
};

std::unique_ptr<State>& StateSlot()
{
    static std::unique_ptr<State> state;
    return state;
}

State& GetState()
{
    // Held by reference, so the object made below stays in the slot. After Reset, a reference got
    // earlier from GetTestKit dangles.
    std::unique_ptr<State>& state = StateSlot();
    if (!state)
        state = std::make_unique<State>();
    return *state;
}

bool Installed() { return GetState().backend == Backend::Test; }

} // namespace

int Start(WorkRecord* work)
{
    if (!Installed() || !work)
        return kNotInstalled;
    TestKit& kit = GetState().test;
    kit.calls.push_back("start");
    kit.started = *work;
    // A start can answer 0 and still raise the failure flag. It goes on the caller's record after
    // the copy was taken, so kit.started keeps the flag as the caller passed it.
    if (kit.startAnswer == 0 && kit.failAfterStart)
        work->failed = 1;
    return kit.startAnswer;
}

void Shutdown(WorkRecord*)
{
    if (Installed())
        GetState().test.calls.push_back("shutdown");
}

int GetCellContent(WorkRecord*, int cell, CellContent* result)
{
    if (!Installed() || !result)
        return kNotInstalled;
    TestKit& kit = GetState().test;
    kit.calls.push_back("content " + std::to_string(cell));
    const auto found = kit.contents.find(cell);
    if (found == kit.contents.end())
        return kNoContent;
    const Content& content = found->second;
    const bool second = result->buffer != nullptr;
    ++kit.contentQueries;
    result->idLow = static_cast<uint32_t>(content.id);
    result->idHigh = static_cast<uint32_t>(content.id >> 32);
    const int32_t size = static_cast<int32_t>(content.bytes.size());
    // This tests the caller's size, so it has to run before the next statement overwrites it. With
    // 100 bytes and secondSize 80, a second query passing size 100 gets all 100 bytes and then
    // reads 80.
    if (second && result->size == size && !content.bytes.empty())
        std::memcpy(result->buffer, content.bytes.data(), content.bytes.size());
    result->size = second && content.secondSize >= 0 ? content.secondSize : size;
    return 0;
}

void ReportCell(WorkRecord*, int cell, uint32_t idLow, uint32_t idHigh, float coverage, float angle)
{
    if (Installed())
        GetState().test.reports.push_back({cell, idLow, idHigh, coverage, angle});
}

void SelectBackend(Backend backend) { GetState().backend = backend; }
Backend GetBackend() { return GetState().backend; }
TestKit& GetTestKit() { return GetState().test; }
void Reset() { StateSlot().reset(); }

} // namespace plat::ads
