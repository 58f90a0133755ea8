// The texture-stage and sampler calls, and the null back end's record of what was sent.
#include "Platform/Graphics/GraphicsStates.h"

namespace plat::gfx {

namespace {

// State ids run below this bound in both vocabularies.
constexpr int kStateSlots = 32;

// The slots are 64 bits wide so that -1 can mean nothing sent: a sent 0xFFFFFFFF is kept as
// 4294967295 and stays distinct from it.
struct StateRecord {
    int64_t stage[kMaxStages][kStateSlots];
    int64_t sampler[kMaxStages][kStateSlots];
    void* textures[kMaxStages];
    int stageCalls;
    int samplerCalls;
    int textureCalls;

    void Reset()
    {
        for (int i = 0; i < kMaxStages; ++i) {
            for (int j = 0; j < kStateSlots; ++j) {
                stage[i][j] = -1;
                sampler[i][j] = -1;
            }
            textures[i] = nullptr;
        }
        stageCalls = samplerCalls = textureCalls = 0;
    }
};

// Built on first use, so a call made during another file's static initialisation already finds the
// slots at -1; plain zeroed memory would read as a sent 0.
StateRecord& StatesRecord()
{
    static StateRecord record = [] {
        StateRecord fresh;
        fresh.Reset();
        return fresh;
    }();
    return record;
}

StateBackend* gBackend = nullptr;

// Unit 7 with state 31 is the last pair accepted; 8 or 32 would index past the arrays.
bool IsStageSlot(int unit, int state) { return unit >= 0 && unit < kMaxStages && state >= 0 && state < kStateSlots; }

} // namespace

void SetTextureStageState(int stage, int state, uint32_t value)
{
    StateRecord& record = StatesRecord();
    ++record.stageCalls;
    // The count above has already gone up, so a call outside the table is counted but leaves no
    // value.
    if (IsStageSlot(stage, state))
        record.stage[stage][state] = value;
    // The back end gets the numbers unfiltered, even those the record has no slot for.
    if (gBackend)
        gBackend->SetTextureStageState(stage, state, value);
}

void SetSamplerState(int sampler, int state, uint32_t value)
{
    StateRecord& record = StatesRecord();
    ++record.samplerCalls;
    if (IsStageSlot(sampler, state))
        record.sampler[sampler][state] = value;
    if (gBackend)
        gBackend->SetSamplerState(sampler, state, value);
}

void SetTexture(int sampler, void* texture)
{
    StateRecord& record = StatesRecord();
    ++record.textureCalls;
    // Textures have no state id; the 0 always passes, leaving only the sampler number to be
    // checked.
    if (IsStageSlot(sampler, 0))
        record.textures[sampler] = texture;
    if (gBackend)
        gBackend->SetTexture(sampler, texture);
}

void SetStateBackend(StateBackend* backend) { gBackend = backend; }
StateBackend* GetStateBackend() { return gBackend; }

int StageStateCallCount() { return StatesRecord().stageCalls; }
int SamplerStateCallCount() { return StatesRecord().samplerCalls; }
int TextureCallCount() { return StatesRecord().textureCalls; }

int64_t LastStageState(int stage, int state) { return IsStageSlot(stage, state) ? StatesRecord().stage[stage][state] : -1; }
int64_t LastSamplerState(int sampler, int state) { return IsStageSlot(sampler, state) ? StatesRecord().sampler[sampler][state] : -1; }
// Null also comes back for a sampler number out of range.
void* LastTexture(int sampler) { return IsStageSlot(sampler, 0) ? StatesRecord().textures[sampler] : nullptr; }

// The installed back end stays in place.
void ResetStateRecord() { StatesRecord().Reset(); }

} // namespace plat::gfx
