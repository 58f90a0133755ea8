#include "Framework/PcOutFileStorage.h"

#include <new>

namespace tarn {

ResourceObject* CreatePcOutFileStorage()
{
    return new (std::nothrow) PcOutFileStorage;
}

} // namespace tarn
