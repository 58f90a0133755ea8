#pragma once
// The write storage over the disk, created by the resource manager under the type name
// "PcOutFileStorage".
#include "Framework/Resource.h"

namespace tarn {

class OutStorage;

class PcOutFileStorage : public Resource<OutStorage> {
public:
    static constexpr const char* kTypeName = "PcOutFileStorage";

    void Read(InSerializer&) override {}
};

// The factory registered under kTypeName; null when the allocation fails.
ResourceObject* CreatePcOutFileStorage();

} // namespace tarn
