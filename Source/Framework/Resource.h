#pragma once
// Framework objects that can be created by type name and found by id.
#include <cstdint>

#include "Framework/ResourceId.h"
#include "Framework/SafePointer.h"

namespace tarn {

class InSerializer;

// What an object reads of itself from a resource file.
class InSerializable {
public:
    virtual ~InSerializable() = default;
    // Classes with nothing to read do nothing here.
    virtual void Read(InSerializer& serializer) = 0;
};

// The base of every resource class. Each construction takes the next number of a
// process-wide counter and names the object "/id_<number>"; an object given another id
// later has used its number all the same.
class ResourceObject : public SafePointerTargetInterface, public InSerializable {
public:
    ResourceObject();
    // A resource has an identity and a number of its own: it is not copied.
    ResourceObject(const ResourceObject&) = delete;
    ResourceObject& operator=(const ResourceObject&) = delete;
    ~ResourceObject() override = default;

    // Takes the id's text as it stands.
    virtual void SetId(const ResourceId& id) { id_ = id; }
    const ResourceId& GetId() const { return id_; }

    // Starts the default numbering again at 1, as in a new process (tests).
    static void ResetIdCounter();

private:
    ResourceId id_;
};

// The common base of a family of resource classes with the interface T.
template <class T>
class Resource : public ResourceObject {};

} // namespace tarn
