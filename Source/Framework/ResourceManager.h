#pragma once
// Framework objects created by type name.
#include <string>

namespace tarn {

class ResourceManager {
public:
    using Factory = void* (*)();
    // Registers the factory of a type name; a second registration of a name replaces
    // the first.
    static void RegisterFactory(const char* typeName, Factory factory);
    static bool HasFactory(const char* typeName);
    static void Reset();
};

} // namespace tarn
