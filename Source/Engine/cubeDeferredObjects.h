#pragma once
// The scene engine's deferred-object handling: while it is on, objects that loading
// creates wait in a list instead of entering the scene one by one, and a flush lets
// them in together. The network session switches it on around the loading of the cars
// of a frame's player list.
#include <cstdint>

namespace tarn {

class cubeDeferredObjects {
public:
    static void SetHandling(bool on);
    static bool IsHandling();
    // Lets the waiting objects into the scene; the handling stays as it is.
    static void Flush();
    // How often the list was flushed since the program started (tests read it).
    static int64_t GetFlushCount();
};

} // namespace tarn
