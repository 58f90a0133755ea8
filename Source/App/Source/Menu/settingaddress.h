#pragma once
// Where a spin box edits a setting of the player file in place.
#include <cstdint>

#include "App/Source/Profile/PlayerFields.h"

namespace tarn {

// Enumerated settings are 32-bit numbers: the boxes edit them in place as such.
template <class T>
int32_t* IntAddress(PFData<T>& field)
{
    static_assert(sizeof(T) == sizeof(int32_t));
    return reinterpret_cast<int32_t*>(field.ValueAddress());
}

} // namespace tarn
