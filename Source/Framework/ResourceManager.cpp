/*
 * Keeps the registry in which ids lead to shared entries, and builds objects through factories
 * looked up by type name. The first call of Instance boots the file storage, which registers its
 * own factory, object and alias in the manager; Reset empties everything and boots again.
 * CreateObject only builds, Register publishes an object under its own id, and Entry is the one
 * place that adds registry entries.
 */
#include "Framework/ResourceManager.h"

#include "Framework/ResourceStorage.h"
#include "Framework/Trace.h"

namespace tarn {

ResourceManager& ResourceManager::Instance()
{
    static ResourceManager manager;
    // Building the storage calls Instance again; those calls find the manager built and
    // the flag already set, so the storage is built once.
    static bool booted = false;
    if (!booted) {
        booted = true;
        manager.Boot();
    }
    return manager;
}

void ResourceManager::Boot()
{
    FileResourceStorage& storage = FileResourceStorage::Instance();
    // Unlinked while it is prepared; MountStorage links it again once the factory, the boot object
    // and the alias are in place.
    storage.SetManager(nullptr);
    FileResourceStorage::Prepare(*this);
    MountStorage(&storage);
}

void ResourceManager::Reset()
{
    ResourceManager& manager = Instance();
    // Open serializers were handed the storage's manager pointer, so they are destroyed before the
    // registry is emptied.
    FileResourceStorage::Instance().CloseAll();
    manager.Clear();
    manager.utility_ = std::make_unique<ResourceUtility>(&manager);
    manager.Boot();
}

ResourceManager::ResourceManager() : utility_(std::make_unique<ResourceUtility>(this)) {}

ResourceManager::~ResourceManager()
{
    // The utility holds a raw pointer to this manager, so it goes while the manager is still
    // whole.
    utility_.reset();
    Clear();
}

void ResourceManager::MountStorage(ResourceStorage* storage)
{
    storage_ = storage;
    if (storage)
        storage->SetManager(this);
}

void ResourceManager::Clear()
{
    storage_ = nullptr;
    aliases_.clear();
    factories_.clear();
    // In id order: the registry's reference goes, and with it every object that no other
    // pointer holds.
    while (!instances_.empty())
        instances_.erase(instances_.begin());
}

void ResourceManager::RegisterFactory(std::string_view typeName, ResourceFactory factory)
{
    // Null factories are dropped here, which lets CreateObject call what it finds without a test.
    if (factory)
        factories_.try_emplace(std::string(typeName), factory);
}

ResourceObject* ResourceManager::CreateObject(std::string_view typeName, const ResourceId& id)
{
    const auto found = factories_.find(typeName);
    if (found == factories_.end()) {
        const std::string name(typeName);
        TRACE(1, "No factory for the resource type \"%s\"", name.c_str());
        return nullptr;
    }
    ResourceObject* object = found->second();
    if (object && !id.IsNull())
        object->SetId(id);
    return object;
}

ResourcePointer<ResourceObject> ResourceManager::Register(ResourceObject* object)
{
    if (!object || object->GetId().IsNull())
        return ResourcePointer<ResourceObject>(object);
    ResourcePointer<ResourceObject>& entry = Entry(object->GetId());
    entry.Attach(object);
    return entry;
}

ResourcePointer<ResourceObject>& ResourceManager::Entry(const ResourceId& id)
{
    return instances_.try_emplace(id).first->second;
}

ResourceId ResourceManager::ResolveAlias(const ResourceId& id) const
{
    const auto found = aliases_.find(id);
    // With a -> b and b -> c, a gives b, not c.
    return found == aliases_.end() ? id : found->second;
}

void ResourceManager::SetAlias(const ResourceId& id, const ResourceId& target)
{
    aliases_.insert_or_assign(id, target);
}

bool ResourceManager::IsLoaded(const ResourceId& id) const
{
    const auto found = instances_.find(ResolveAlias(id));
    // Get leaves empty entries behind, so finding the id is not enough: the entry must also hold
    // an object.
    return found != instances_.end() && found->second;
}

} // namespace tarn
