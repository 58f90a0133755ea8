#include "Framework/Random.h"

#include <atomic>
#include <bit>
#include <time.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

// Constant-initialised: its tables are zero before any other global is built.
constinit RandomSource gRandomSource;

namespace tarn {

namespace {

// The portable generator of the C standard: a 32-bit congruential state whose bits 16 to
// 30 are the value. Atomic, so that a worker drawing beside the main thread cannot tear
// it.
constexpr uint32_t kFirstSeed = 1;
std::atomic<uint32_t> gRandState{kFirstSeed};
std::atomic<uint32_t> gShownRandState{kFirstSeed};

uint32_t Step(uint32_t state) { return state * 1103515245u + 12345u; }

int ValueOf(uint32_t state) { return static_cast<int>((state >> 16) & 0x7FFF); }

int Draw(std::atomic<uint32_t>& sequence)
{
    uint32_t state = sequence.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        next = Step(state);
    } while (!sequence.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return ValueOf(next);
}

} // namespace

int Rand() { return Draw(gRandState); }

int ShownRand() { return Draw(gShownRandState); }

int NextRandFrom(uint32_t& state)
{
    state = Step(state);
    return ValueOf(state);
}

void SeedRand(uint32_t seed)
{
    gRandState.store(seed, std::memory_order_relaxed);
}

void ResetRand()
{
    SeedRand(kFirstSeed);
    gShownRandState.store(kFirstSeed, std::memory_order_relaxed);
}

uint32_t TickCount()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

float RandomRangeFromDraw(int draw, float low, float high)
{
    const float fraction = static_cast<float>(draw / static_cast<double>(kRandMax));
    // The span is single precision; the product and the sum are not rounded until the end.
    const float span = high - low;
    return static_cast<float>(static_cast<double>(low) + static_cast<double>(fraction) * span);
}

float RandomRange(float low, float high)
{
    return RandomRangeFromDraw(Rand(), low, high);
}

} // namespace tarn

namespace {

uint32_t CycleCounterLow()
{
#if defined(__x86_64__) || defined(__i386__)
    return static_cast<uint32_t>(__rdtsc());
#else
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_nsec) ^ static_cast<uint32_t>(now.tv_sec);
#endif
}

} // namespace

void RandomSource::Init()
{
    InitFromSeed(tarn::TickCount());
}

void RandomSource::InitFromSeed(uint32_t seed)
{
    tarn::SeedRand(seed);
    Fill([] { return tarn::Rand(); });
}

void RandomSource::InitOwnFromSeed(uint32_t seed)
{
    uint32_t state = seed;
    Fill([&state] {
        state = tarn::Step(state);
        return tarn::ValueOf(state);
    });
}

template <class Draw>
void RandomSource::Fill(Draw draw)
{
    cursor_ = 0;
    for (float& value : uniform_)
        value = static_cast<float>(draw()) / 32767.0f;
    for (float& value : signed_)
        value = 2.0f * static_cast<float>(draw()) / 32767.0f - 1.0f;
    state_ = CycleCounterLow();
}

void RandomSource::Reset()
{
    *this = RandomSource();
}

uint32_t RandomSource::NextInt()
{
    uint32_t v = CycleCounterLow();
    state_ = state_ * 219837u + 439674u;
    v += state_;
    const float u = NextUniform();
    // u is in [0, 1], so the product lies within an int.
    const uint32_t k = tarn::TickCount() - static_cast<uint32_t>(static_cast<int32_t>(u * -3499.010009765625f));
    const uint32_t r = static_cast<uint32_t>(tarn::Rand());
    return v + k * (2u * r + 1u);
}

float RandomSource::NextGaussian()
{
    const int bits = std::popcount(NextInt());
    const float s = NextSigned();
    return (s * 0.5f + static_cast<float>(bits - 16)) / 2.8284270763397217f;
}
