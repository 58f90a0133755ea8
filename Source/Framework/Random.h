#pragma once
// The program's own 15-bit random generator, standing where the game's code calls the C
// library's rand(), so that draws do not depend on the C library; and the shared table
// source of cheap random numbers.
#include <cstdint>

namespace tarn {

// The largest value of Rand, as the game's code expects of RAND_MAX.
constexpr int kRandMax = 32767;

// The next value in 0..kRandMax.
int Rand();
// The draws of what is only shown or heard (a lamp flashed, a sample picked), in 0..kRandMax
// from a sequence of their own: a race then draws the same from Rand, and so ends the same,
// whether it is drawn or runs with nothing to show.
int ShownRand();
// The next value in 0..kRandMax of a sequence of Rand's kind whose state its owner keeps:
// draws that must not move the game's sequence (a shuffle, a unique name) take it.
int NextRandFrom(uint32_t& state);
// Starts the sequence that the seed selects.
void SeedRand(uint32_t seed);
// The sequence of a program that never seeded (seed 1).
void ResetRand();

// A uniformly distributed value between low and high (inclusive, in either order), drawn
// with Rand.
float RandomRange(float low, float high);
// The value RandomRange gives for one draw of Rand (0..kRandMax).
float RandomRangeFromDraw(int draw, float low, float high);

// Milliseconds since an arbitrary start, wrapping at 32 bits.
uint32_t TickCount();

} // namespace tarn

// The game's one source of cheap random numbers: a table of 256 values in [0, 1] and one
// of 256 in [-1, 1], read through one shared cursor, so that a draw costs a table read
// and an increment; both streams repeat every 256 draws. Both tables are zero until
// Init. Not thread-safe: drawn from the main thread.
class RandomSource {
public:
    constexpr RandomSource() = default;

    // Seeds Rand with the tick count and fills the tables from it.
    void Init();
    // The same fill from a given seed, so that a field or a simulated session can be
    // reproduced.
    void InitFromSeed(uint32_t seed);
    // The tables InitFromSeed fills, drawn from a sequence of their own, leaving Rand where
    // it was: a source of what only shows must not move the game's draws, or the first
    // session after it is made would field other cars than the seed picked.
    void InitOwnFromSeed(uint32_t seed);
    // Back to the state before Init: tables zero, cursor 0 (tests).
    void Reset();

    float NextUniform() { return uniform_[cursor_++ & 255]; }
    float NextSigned() { return signed_[cursor_++ & 255]; }
    // The uniform table at a position of its own (mod 256), without moving the cursor:
    // a noise that follows a clock reads it so.
    float UniformAt(int64_t i) const { return uniform_[static_cast<uint64_t>(i) & 255]; }
    // A 32-bit integer mixed from the processor's cycle counter, a congruential state,
    // the clock and Rand.
    uint32_t NextInt();
    // An approximately standard-normal value: the bit count of NextInt, centred and
    // scaled, with a little of the signed table added.
    float NextGaussian();

private:
    // Both tables from 512 successive draws.
    template <class Draw>
    void Fill(Draw draw);

    // Unsigned so that it wraps after 2^32 draws; only its low 8 bits are read.
    uint32_t cursor_ = 0;
    float uniform_[256] = {};
    float signed_[256] = {};
    uint32_t state_ = 0;
};

extern RandomSource gRandomSource;
