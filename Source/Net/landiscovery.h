#pragma once
// The search for sessions on the local network and the list of the servers it found.
// Only the list's emptying exists yet.

namespace tarn {

class LanDiscovery {
public:
    // Forgets every server found.
    static void ClearServers();
};

} // namespace tarn
