#include "Framework/ResourceManager.h"

#include <map>

namespace tarn {

namespace {
std::map<std::string, ResourceManager::Factory>& Factories()
{
    static std::map<std::string, ResourceManager::Factory> factories;
    return factories;
}
}

void ResourceManager::RegisterFactory(const char* typeName, Factory factory)
{
    if (typeName)
        Factories()[typeName] = factory;
}

bool ResourceManager::HasFactory(const char* typeName)
{
    return typeName && Factories().count(typeName) != 0;
}

void ResourceManager::Reset()
{
    Factories().clear();
}

} // namespace tarn
