#include "Framework/BufferedLogTarget.h"

#include <new>

namespace tarn {

ResourceObject* CreateBufferedLogTarget()
{
    return new (std::nothrow) BufferedLogTarget;
}

ResourceObject* CreateBufferedShowLogTarget()
{
    return new (std::nothrow) BufferedShowLogTarget;
}

} // namespace tarn
