/*
 * Turns resource ids into files of the main storage and reads objects from them.
 * FileResourceStorage maps an id to a file name, opens a binary or XML serializer on it and owns
 * that serializer until Close or CloseAll. ResourceUtility reads one referenced object, into the
 * registered instance if there is one and otherwise into a new one, and brackets each read with
 * Push and Pop on the DependencyTree, whose stack also bounds the nesting.
 */
#include "Framework/ResourceStorage.h"

#include "Framework/InStream.h"
#include "Framework/PcInFileStorage.h"
#include "Framework/ResourceManager.h"
#include "Framework/StreamInSerializer.h"
#include "Framework/Trace.h"
#include "Framework/XmlInSerializer.h"

namespace tarn {

namespace {

const ResourceId kBootStorage("/boot_storage");
const ResourceId kMainStorage("/main_storage");

} // namespace

FileResourceStorage::~FileResourceStorage()
{
    CloseAll();
}

FileResourceStorage& FileResourceStorage::Instance()
{
    static FileResourceStorage storage;
    return storage;
}

void FileResourceStorage::Prepare(ResourceManager& manager)
{
    // The factory must be known before Create asks for it by name. File lookups go through the
    // alias, so pointing "/main_storage" elsewhere redirects them all.
    manager.RegisterFactory("InFileStorage", &CreatePcInFileStorage);
    // The registry holds the storage from now on.
    const ResourcePointer<InFileStorage> boot = manager.Create<InFileStorage>("InFileStorage", kBootStorage);
    manager.SetAlias(kMainStorage, kBootStorage);
}

void FileResourceStorage::CloseAll()
{
    open_.clear();
}

bool FileResourceStorage::MainStorageHas(const std::string& name)
{
    ResourceManager& manager = GetManager() ? *GetManager() : ResourceManager::Instance();
    SafePointer<InFileStorage> storage;
    manager.Get(storage, kMainStorage);
    return storage && storage->FileExists(name);
}

bool FileResourceStorage::FileExists(const std::string& name)
{
    // Either form will do here; when both exist, Open takes the ".tnrc" one.
    return MainStorageHas(name + ".xml") || MainStorageHas(name + ".tnrc");
}

std::string FileResourceStorage::GetFileName(const ResourceId& id)
{
    // An object may be described in the file of one of its ancestors, so the last segment is cut
    // off until a file is found. With an empty prefix, "/ui/menu/ok" tries "ui/menu/ok", "ui/menu"
    // and "ui", then stops because the only slash left is at position 0.
    std::string path = namePrefix_ + id.GetText();
    for (;;) {
        const std::string candidate = !path.empty() && path[0] == '/' ? path.substr(1) : path;
        if (FileExists(candidate))
            return candidate;
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0)
            break;
        path.resize(slash);
    }
    // Nothing matched: the full name is returned, and the caller's own file check then fails on
    // it.
    std::string name = namePrefix_ + id.GetText();
    return !name.empty() && name[0] == '/' ? name.substr(1) : name;
}

bool FileResourceStorage::Exists(const ResourceId& id)
{
    // True as soon as an ancestor's file exists; whether that file describes the id is not looked
    // at.
    return FileExists(GetFileName(id));
}

bool FileResourceStorage::IsBinary(const ResourceId& id)
{
    return MainStorageHas(GetFileName(id) + ".tnrc");
}

InSerializer* FileResourceStorage::Open(const ResourceId& id, bool& isBinary)
{
    const std::string name = GetFileName(id);
    ResourceManager& manager = GetManager() ? *GetManager() : ResourceManager::Instance();
    SafePointer<InFileStorage> storage;
    manager.Get(storage, kMainStorage);
    std::unique_ptr<InSerializer> serializer;
    if (storage && storage->FileExists(name + ".tnrc")) {
        isBinary = true;
        SafePointer<InBuffer> buffer = storage->OpenInBuffer(name + ".tnrc", false);
        serializer.reset(new StreamInSerializer(SafePointer<InStream>(new BinaryInStream(buffer)), GetManager()));
    } else {
        isBinary = false;
        auto xml = std::make_unique<XmlInSerializer>(GetManager());
        SafePointer<InBuffer> source;
        SafePointer<SeekableInBuffer> companion;
        if (storage) {
            source = storage->OpenInBuffer(name + ".xml", false);
            // The ".bin" companion is optional; without it the serializer gets a null pointer.
            if (storage->FileExists(name + ".bin"))
                companion = storage->OpenSeekableInBuffer(name + ".bin", false);
        }
        const std::string& text = id.GetText();
        const size_t slash = text.rfind('/');
        xml->SetName(name);
        // The base is the parent part of the id asked for, not of the file found: "/ui/menu/ok"
        // gives "/ui/menu", even when the file is "ui.xml".
        xml->Open(companion, source, slash == std::string::npos ? std::string() : text.substr(0, slash));
        serializer = std::move(xml);
    }
    // Taken before the move empties the unique_ptr. The caller only borrows it: it is valid until
    // Close or CloseAll.
    InSerializer* opened = serializer.get();
    open_.emplace(opened, std::move(serializer));
    return opened;
}

void FileResourceStorage::Close(InSerializer* serializer)
{
    open_.erase(serializer);
}

void DependencyTree::Reset()
{
    nodes_.clear();
    stack_.clear();
    // The root has no name and stays out of nodes_, so GetNode cannot return it; top-level reads
    // become its children.
    root_ = std::make_unique<Node>();
    stack_.push_back(root_.get());
}

DependencyTree::Node* DependencyTree::GetNode(const std::string& name)
{
    // One node per name, so an object referenced from several places is one node with several
    // parents. The map owns the nodes; the stack and the child lists hold raw pointers until
    // Reset.
    std::unique_ptr<Node>& node = nodes_[name];
    if (!node) {
        node = std::make_unique<Node>();
        node->name = name;
    }
    return node.get();
}

void DependencyTree::Push(const std::string& name)
{
    Node* node = GetNode(name);
    if (!stack_.empty())
        stack_.back()->children.push_back(node);
    stack_.push_back(node);
}

void DependencyTree::Pop()
{
    if (!stack_.empty())
        stack_.pop_back();
}

ResourceManager& ResourceUtility::Manager() const
{
    return manager_ ? *manager_ : ResourceManager::Instance();
}

void ResourceUtility::ReadObject(InSerializer& serializer, ResourceObject*& object, const std::string& typeName,
                                 const std::string& idText)
{
    // This return and the next leave the caller's pointer as it was, whereas a failed creation
    // below sets it to null.
    if (idText.empty())
        return;
    // Bounds the recursion when objects refer to each other in a circle.
    if (tree_.GetDepth() >= kMaxNesting) {
        TRACE(1, "References nested deeper than %zu: \"%s\" is not read", kMaxNesting, idText.c_str());
        return;
    }
    // A text that is not a valid id, such as one with upper case, becomes the null id; an object
    // created for it keeps its default "/id_<number>".
    const ResourceId id(idText);
    ResourceManager& manager = Manager();
    if (manager.IsLoaded(id)) {
        SafePointer<ResourceObject> registered;
        manager.Get(registered, id);
        tree_.Push(id.GetText());
        // Read again in place, so pointers already handed out for the id stay on the same object.
        registered->Read(serializer);
        tree_.Pop();
        object = registered.Get();
        return;
    }
    ResourceObject* created = manager.CreateObject(typeName, id);
    if (created) {
        tree_.Push(id.GetText());
        created->Read(serializer);
        tree_.Pop();
    }
    // Not registered here: ownership passes to the caller through the raw pointer.
    object = created;
}

} // namespace tarn
