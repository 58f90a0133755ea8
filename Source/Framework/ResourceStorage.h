#pragma once
// Reading resources from files by id. The resource manager mounts one storage, the file
// resource storage: it maps an id to a file name under the input storage
// "/main_storage" (an alias of "/boot_storage"), tells whether the resource exists and
// in which form, and opens a serializer on it: binary for a ".tnrc" file, otherwise XML
// for the ".xml" file with an optional ".bin" companion for bulk bytes.
//
// While an object is read, the objects it refers to are created or read again through
// the resource utility, which records in a dependency tree which object was being read
// when each other one was. References may nest only so deep: a file could otherwise nest
// them without end and exhaust the stack.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Resource.h"

namespace tarn {

class InSerializer;
class ResourceManager;

class ResourceStorage {
public:
    virtual ~ResourceStorage() = default;
    virtual bool Exists(const ResourceId& id) = 0;
    virtual bool IsBinary(const ResourceId& id) = 0;
    // A serializer on the resource's file, owned by the storage until Close. isBinary
    // tells the form.
    virtual InSerializer* Open(const ResourceId& id, bool& isBinary) = 0;
    virtual void Close(InSerializer* serializer) = 0;

    ResourceManager* GetManager() const { return manager_; }
    void SetManager(ResourceManager* manager) { manager_ = manager; }

private:
    ResourceManager* manager_ = nullptr;
};

class FileResourceStorage final : public ResourceStorage {
public:
    FileResourceStorage() = default;
    FileResourceStorage(const FileResourceStorage&) = delete;
    FileResourceStorage& operator=(const FileResourceStorage&) = delete;
    // Serializers still open are deleted.
    ~FileResourceStorage() override;

    // The process's storage, which the manager mounts at its first use.
    static FileResourceStorage& Instance();
    // Registers "InFileStorage", creates "/boot_storage" and aliases "/main_storage" to it.
    static void Prepare(ResourceManager& manager);

    bool Exists(const ResourceId& id) override;
    bool IsBinary(const ResourceId& id) override;
    InSerializer* Open(const ResourceId& id, bool& isBinary) override;
    void Close(InSerializer* serializer) override;

    // The file (without extension) that holds the resource: its own, else that of the
    // nearest ancestor that has one, else its own name. No leading '/'.
    std::string GetFileName(const ResourceId& id);
    // True when the name with ".xml" or ".tnrc" is a file of "/main_storage".
    bool FileExists(const std::string& name);
    // Deletes the open serializers (tests; the program's storage lives until exit).
    void CloseAll();

private:
    bool MainStorageHas(const std::string& name);

    std::string namePrefix_;
    std::map<InSerializer*, std::unique_ptr<InSerializer>> open_;
};

// Which object was being read when each other object was read.
class DependencyTree {
public:
    struct Node {
        std::vector<Node*> children; // in the order added; not owned, may repeat
        std::string name;
    };

    DependencyTree() { Reset(); }
    DependencyTree(const DependencyTree&) = delete;
    DependencyTree& operator=(const DependencyTree&) = delete;
    virtual ~DependencyTree() = default;

    // Back to a lone root (empty name) on the stack.
    void Reset();
    // The node of that name, made when missing.
    Node* GetNode(const std::string& name);
    // The node becomes a child of the top of the stack and the new top.
    void Push(const std::string& name);
    // Nothing happens on an empty stack.
    void Pop();

    Node* GetRoot() const { return root_.get(); }
    // The objects being read, the root not counted.
    size_t GetDepth() const { return stack_.empty() ? 0 : stack_.size() - 1; }

private:
    std::unique_ptr<Node> root_;
    std::vector<Node*> stack_;
    std::map<std::string, std::unique_ptr<Node>> nodes_;
};

class ResourceUtility {
public:
    // The deepest nesting of references that is read.
    static constexpr size_t kMaxNesting = 64;

    explicit ResourceUtility(ResourceManager* manager) : manager_(manager) {}
    ResourceUtility(const ResourceUtility&) = delete;
    ResourceUtility& operator=(const ResourceUtility&) = delete;
    virtual ~ResourceUtility() = default;

    // Reads a referenced object: one registered under the id reads its fields again and
    // is returned; otherwise a new object of the type is made with the id and reads its
    // fields (the caller owns it). Nothing happens for an empty id text, or when the
    // nesting is already kMaxNesting deep.
    void ReadObject(InSerializer& serializer, ResourceObject*& object, const std::string& typeName,
                    const std::string& idText);

    DependencyTree& GetTree() { return tree_; }

private:
    ResourceManager& Manager() const;

    DependencyTree tree_;
    ResourceManager* manager_;
};

} // namespace tarn
