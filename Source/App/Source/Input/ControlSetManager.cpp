/*
 * Loads .rcs files into one list of control sets and answers look-ups, copies, saves and deletions
 * on it. LoadAllFiles appends the shipped folder first, so a name present in both folders resolves
 * to the shipped set. Walks use sets_.First and sets_.Next, whose position lives in the list
 * itself, so one walk must not run inside another. Device look-ups match HWInput's product name
 * against ffb.deviceName; ports count from 1 here and from 0 in HWInput.
 */
#include "App/Source/Input/ControlSetManager.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <strings.h>
#include <unistd.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Input/hwinput.h"
#include "Framework/FileList.h"
#include "Framework/FileReplace.h"
#include "Framework/Trace.h"
#include "Platform/Content/Content.h"

namespace tarn {

namespace {

std::unique_ptr<ControlSetManager> gManager;

std::string FolderOrShipped(const char* folder)
{
    // Null selects the shipped folder. An empty path stays empty below, since a lone slash would
    // mean the root of the disk.
    std::string path = folder ? ToSystemPath(folder) : plat::content::GetContentDir() + "GameData/ControlSet/";
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

bool SameText(const char* a, const char* b)
{
    // strcasecmp needs two real strings, so a null on either side is no match, even null against
    // null: a device without a product name finds no set.
    return a && b && strcasecmp(a, b) == 0;
}

} // namespace

ControlSetManager& ControlSetManager::Instance()
{
    if (!gManager) {
        gManager.reset(new ControlSetManager());
        CreateDirectoryPath(GetUserControlSetFolder());
    }
    return *gManager;
}

void ControlSetManager::DestroyInstance()
{
    gManager.reset();
    ResetUserControlSetFolder();
}

int ControlSetManager::LoadAllFiles(bool clearFirst)
{
    if (clearFirst)
        Clear();
    // This count is dropped because the next one covers the whole list: 12 shipped and 3 user sets
    // give 15. Without clearFirst, sets already in the list stay and the new ones are added behind
    // them.
    LoadFolder(nullptr);
    return LoadFolder(GetUserControlSetFolder().c_str());
}

int ControlSetManager::LoadFolder(const char* folder)
{
    FileList files;
    files.Scan("*.rcs", true, FolderOrShipped(folder).c_str(), true);
    for (bool more = files.First(); more; more = files.Next())
        sets_.PushBack(new ControlSet(files.GetPath()), true);
    return sets_.GetCount();
}

int ControlSetManager::CountFiles(const char* folder) const
{
    FileList files;
    files.Scan("*.rcs", true, FolderOrShipped(folder).c_str(), true);
    return files.GetCount();
}

int ControlSetManager::CountSets(bool writableOnly)
{
    if (!writableOnly)
        return sets_.GetCount();
    int count = 0;
    for (ControlSet* set = sets_.First(); set; set = sets_.Next())
        count += set->readOnly.Get() ? 0 : 1;
    return count;
}

ControlSet* ControlSetManager::FindByName(const char* name)
{
    for (ControlSet* set = sets_.First(); set; set = sets_.Next()) {
        if (SameText(set->GetName(), name))
            return set;
    }
    return nullptr;
}

ControlSet* ControlSetManager::FindByFFBDevice(const char* deviceName)
{
    for (ControlSet* set = sets_.First(); set; set = sets_.Next()) {
        if (SameText(set->ffb.deviceName.Get(), deviceName))
            return set;
    }
    return nullptr;
}

int ControlSetManager::PortOfDevice(const char* deviceName)
{
    // Slots count from 0 but the result from 1, which leaves 0 free for no match: a hit in slot 2
    // returns 3.
    for (int port = 0; port < HWInput::kControllerSlotCount; ++port) {
        if (SameText(HWInput::GetInputDevice(port)->GetProductName(), deviceName))
            return port + 1;
    }
    return 0;
}

int ControlSetManager::PortOfFFBDevice(const ControlSet* set)
{
    return set ? PortOfDevice(set->ffb.deviceName.Get()) : 0;
}

ControlSet* ControlSetManager::FindForDevice(int port)
{
    const InputDevice* device = HWInput::GetInputDevice(port - 1);
    const char* product = device ? device->GetProductName() : nullptr;
    return product ? FindByFFBDevice(product) : nullptr;
}

ControlSet* ControlSetManager::FindForAttachedControllers()
{
    bool anyController = false;
    for (int port = 1; port <= HWInput::kControllerSlotCount; ++port) {
        if (HWInput::GetInputDevice(port - 1)->deviceType != InputDevice::kTypeGameController)
            continue;
        anyController = true;
        if (ControlSet* set = FindForDevice(port))
            return set;
    }
    // Null here means that controllers are attached but none has a set. With no controller at all,
    // port 1 is still tried, whatever its device type.
    return anyController ? nullptr : FindForDevice(1);
}

ControlSet* ControlSetManager::CreateNew(const char* name)
{
    return CreateCopy(nullptr, name);
}

ControlSet* ControlSetManager::CreateCopy(const ControlSet* source, const char* name)
{
    auto* set = new ControlSet();
    if (source)
        set->CopyFrom(*source);
    // These three follow CopyFrom so that a copy of a shipped set has its own name, a user path
    // and the writable flag before Save runs.
    set->name.Set(name);
    set->SetFilePath(ControlSet::UserFilePath(name).c_str());
    set->readOnly.Set(false);
    sets_.PushBack(set, true);
    set->Save();
    return set;
}

bool ControlSetManager::CopyInto(ControlSet* target, const ControlSet& source)
{
    if (!target || target == &source || target->readOnly.Get())
        return false;
    // Kept as separate strings because CopyFrom may overwrite the target's fields, and a bare
    // pointer from GetName could then show the source's name.
    const std::string name = target->GetName();
    const std::string path = target->GetFilePath();
    target->CopyFrom(source);
    target->name.Set(name.c_str());
    target->SetFilePath(path.c_str());
    target->readOnly.Set(false);
    return target->Save();
}

ControlSet* ControlSetManager::GetCustomCopy(const ControlSet* source)
{
    if (!source)
        return nullptr;
    // "Pad" leads to "Pad Custom"; a later call returns that set as it stands, without copying
    // newer settings from the source.
    const std::string name = std::string(source->GetName()) + " Custom";
    if (ControlSet* existing = FindByName(name.c_str()))
        return existing;
    return CreateCopy(source, name.c_str());
}

int ControlSetManager::SaveAll()
{
    int saved = 0;
    for (ControlSet* set = sets_.First(); set; set = sets_.Next())
        saved += set->Save() ? 1 : 0;
    return saved;
}

bool ControlSetManager::Remove(ControlSet* set, bool deleteIt)
{
    return set && sets_.Remove(set, deleteIt);
}

bool ControlSetManager::DeleteByName(const char* name, bool deleteFile)
{
    ControlSet* set = FindByName(name);
    if (!set)
        return false;
    if (deleteFile && !set->readOnly.Get() && !set->GetFilePath().empty()) {
        // Only the player's own files are ever deleted.
        if (!IsInsideFolder(set->GetFilePath(), GetUserControlSetFolder()))
            TRACE(1, "Control set file \"%s\" not deleted: it is outside %s", set->GetFilePath().c_str(),
                  GetUserControlSetFolder().c_str());
        else if (::unlink(set->GetFilePath().c_str()) != 0 && errno != ENOENT)
            TRACE(1, "Control set file \"%s\" not deleted: %s", set->GetFilePath().c_str(), std::strerror(errno));
    }
    // Comes last because the file steps read the path from the set. The result is true even when
    // the file stays on disk.
    Remove(set, true);
    return true;
}

void ControlSetManager::Clear() { sets_.Clear(); }

ControlSet* ControlSetManager::GetFirst() { return sets_.GetAt(0); }

void ControlSetManager::ReconcileDevices(ControlSet* current)
{
    if (current)
        current->RemapDevices();
}

} // namespace tarn
