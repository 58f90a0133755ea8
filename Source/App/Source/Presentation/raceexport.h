// The race state for programs beside the game: while the game runs, the viewed car's
// engine, fuel, lap, position and motion figures are published in a 180-byte named
// shared block ("$Zentra$") that external dashboards read. The game only writes it.
// Without a block (the system refused it, or the null platform back end) every call
// does nothing and the game runs as usual.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {
struct SharedBlock;
}

namespace tarn {

class RaceExport {
public:
    static constexpr const char* kBlockName = "$Zentra$";
    static constexpr size_t kBlockSize = 180;

    // Creates the block when the game enters, then Reset.
    static void Open();
    // Writes the values readers see between sessions.
    static void Reset();
    // Copies the viewed car's state; once per race frame.
    static void Update();
    // Unmaps and removes the block when the game exits.
    static void Close();
    static bool IsOpen();
    // Tests running side by side publish under names of their own; null restores the
    // game's name. Taken at the next Open.
    static void SetBlockNameForTest(const char* name);

private:
    static plat::SharedBlock* block_;
    static const char* blockName_;
};

} // namespace tarn
