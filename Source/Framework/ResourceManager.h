#pragma once
// The process's resource manager: factories by type name, the registry of objects by id,
// the id aliases, the mounted resource storage and the utility that reads referenced
// objects from resource files.
//
// Every id in the registry has one entry holding one reference, and every pointer handed
// out for that id shares the entry's proxy: a pointer taken before any object has the id
// reads null, and follows whatever object is registered under the id later. Lookups add
// entries; entries stay until the manager is reset or the process ends.
//
// The first use of the manager also mounts the file resource storage, which registers
// the factory "InFileStorage", the read storage "/boot_storage" and the alias
// "/main_storage" (ResourceStorage.h).
//
// The manager takes no lock: it is used by one thread at a time.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "Framework/Resource.h"

namespace tarn {

class ResourceStorage;
class ResourceUtility;

// Allocates one object of its type and returns its resource part, or null when the
// allocation fails. The caller owns the object.
using ResourceFactory = ResourceObject* (*)();

class ResourceManager {
public:
    // The one manager of the process, built on first use with its storage mounted.
    static ResourceManager& Instance();
    // Returns the manager to its state at program start (tests): the registry's
    // references are released, the factories and aliases forgotten, the utility made
    // anew, and the file resource storage mounted again with its boot storage.
    static void Reset();

    ResourceManager();
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;
    ~ResourceManager();

    // The first registration of a name stays in force; later ones are ignored.
    void RegisterFactory(std::string_view typeName, ResourceFactory factory);

    // A new object of the type; a non-null id replaces its default id. Not registered: the
    // caller owns it. Null when no factory has the name or the factory fails.
    ResourceObject* CreateObject(std::string_view typeName, const ResourceId& id);

    // Puts the object in the registry under its own id (no alias step). An object already
    // there is detached, not deleted, and every pointer for the id reads the new one.
    // Returns a new reference on the entry. An object whose id is null is not registered:
    // it gets a private reference.
    ResourcePointer<ResourceObject> Register(ResourceObject* object);

    // A new object of the type. With the null id it is private: the returned pointer is
    // its only owner. Otherwise it is registered under the id. Reads null when the object
    // cannot be created (the registry is then left as it was). T must be the type that the
    // factory creates.
    template <class T>
    ResourcePointer<T> Create(std::string_view typeName, const ResourceId& id)
    {
        ResourceObject* object = CreateObject(typeName, id);
        if (!object)
            return ResourcePointer<T>();
        if (id.IsNull())
            return ResourcePointer<T>(ResourcePointer<ResourceObject>(object));
        return ResourcePointer<T>(Register(object));
    }

    // Points out at the registry entry of the id (after one alias step), adding an empty
    // entry when there is none. The null id gives a pointer of its own that reads null.
    // Never creates or loads an object.
    template <class T>
    void Get(SafePointer<T>& out, const ResourceId& id)
    {
        if (id.IsNull())
            out.Assign(SafePointer<T>());
        else
            out.Assign(Entry(ResolveAlias(id)));
    }

    // The alias target of the id, or the id itself. One step only.
    ResourceId ResolveAlias(const ResourceId& id) const;
    void SetAlias(const ResourceId& id, const ResourceId& target);

    // True when (after one alias step) an object is registered under the id. Adds no entry.
    bool IsLoaded(const ResourceId& id) const;

    // Stores the storage (not owned) and links it back to this manager.
    void MountStorage(ResourceStorage* storage);
    ResourceStorage* GetStorage() const { return storage_; }
    ResourceUtility& GetUtility() { return *utility_; }

private:
    ResourcePointer<ResourceObject>& Entry(const ResourceId& id);
    void Clear();
    // Mounts the file resource storage, as the first use does.
    void Boot();

    ResourceStorage* storage_ = nullptr;
    std::map<ResourceId, ResourcePointer<ResourceObject>> instances_;
    std::map<std::string, ResourceFactory, std::less<>> factories_;
    std::map<ResourceId, ResourceId> aliases_;
    std::unique_ptr<ResourceUtility> utility_;
};

} // namespace tarn
