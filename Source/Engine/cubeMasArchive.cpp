// MAS archives: the header and directory reader, the registry of opened archives, the
// locator's archive references and the engine's open and close calls.
#include "Engine/cubeMasArchive.h"

#include <algorithm>
#include <cstring>

#include "Engine/cubeEngine.h"
#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeFileLocator.h"
#include "Framework/StringUtil.h"
#include "Framework/Vfs.h"

namespace tarn {

namespace {

// Reads MAS archives and keeps each opened one in a process-wide registry. OpenArchive locates the
// file, reuses the record registered under the found name or reads and registers a new one, then
// adds a reference to the locator's scene or general list. The lists hold plain pointers while the
// registry owns the records, so dropping a reference closes nothing. The files close when the
// registry is reset or destroyed, and the lists must be emptied before a reset.
struct Registry {
    std::vector<std::unique_ptr<MasArchiveRecord>> records; // owns every record
    std::map<std::string, MasArchiveRecord*> byName;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

uint32_t ReadWord(const unsigned char* bytes)
{
    // The lowest byte comes first whatever the host's byte order: 01 02 00 00 gives 0x0201, or
    // 513. Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of an
    // int.
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void ReadEntry(const unsigned char* bytes, MasDirectoryEntry& entry)
{
    for (int i = 0; i < 4; ++i)
        entry.words[i] = ReadWord(bytes + 4 * i);
    std::memcpy(entry.name, bytes + 16, MasDirectoryEntry::kNameSize);
    entry.name[MasDirectoryEntry::kNameSize] = '\0';
    // The last word sits at offset 16 + 236 = 252 and ends the 256-byte entry.
    entry.lastWord = ReadWord(bytes + 16 + MasDirectoryEntry::kNameSize);
}

std::string UpperEntryName(const char* name)
{
    // The length is bounded by the field size, so a name that fills all 236 bytes is taken whole.
    std::string upper(name, strnlen(name, MasDirectoryEntry::kNameSize));
    AsciiUpperInPlace(upper);
    return upper;
}

std::vector<MasArchiveRecord*>& ChosenArchives(std::vector<MasArchiveRecord*>& scene,
                                               std::vector<MasArchiveRecord*>& general, int chooseScene)
{
    return chooseScene ? scene : general;
}

} // namespace

// ---- The reader ----

cubeMasArchive::cubeMasArchive()
{
    // Clears the engine's last error, so an error read after Open stems from this archive and not
    // from earlier work.
    cubeErrorTrack::ClearError();
    std::memcpy(magic_, kMagic, sizeof magic_);
}

cubeMasArchive::~cubeMasArchive() { Close(); }

void cubeMasArchive::Close()
{
    if (file_)
        VfsClose(file_);
    file_ = nullptr;
}

// The common exit for a malformed file. name_ is kept because the message needs it, and
// shrink_to_fit gives back the memory of a partly read directory.
int cubeMasArchive::Refuse()
{
    Close();
    entries_.clear();
    entries_.shrink_to_fit();
    cubeErrorTrack::SetError(-1, "Wrong MAS file version for %s", name_.c_str());
    return -1;
}

int cubeMasArchive::Open(const char* name)
{
    if (!name || !*name) {
        cubeErrorTrack::SetError(-1, "Invalid MAS file name for %s", name ? name : "");
        return -1;
    }
    // An object can be opened again: the former file and directory go first, which ends the life
    // of pointers got from GetEntry.
    Close();
    entries_.clear();
    name_ = name;
    file_ = VfsOpen(name_.c_str(), "rb");
    if (!file_) {
        cubeErrorTrack::SetError(-2, "fopen('%s') failed\n", name_.c_str());
        return -2;
    }

    // All 12 bytes count, the final 0 too: the magic is not a text.
    if (VfsRead(magic_, 1, sizeof magic_, file_) != sizeof magic_ || std::memcmp(magic_, kMagic, sizeof magic_) != 0)
        return Refuse();
    unsigned char words[12];
    if (VfsRead(words, 1, sizeof words, file_) != sizeof words)
        return Refuse();
    headerWord1_ = ReadWord(words);
    entryCount_ = ReadWord(words + 4);
    headerWord3_ = ReadWord(words + 8);

    // The directory must fit in the file before anything is allocated for it.
    if (VfsSeek(file_, 0, 2) != 0)
        return Refuse();
    const long size = VfsTell(file_);
    // The product is taken in 64 bits: a count of 0x1000000 times 256 is 2^32, which would wrap to
    // 0 in 32 bits and pass the size check.
    const uint64_t directoryBytes = static_cast<uint64_t>(entryCount_) * MasDirectoryEntry::kSize;
    // The header size is tested first, so the subtraction cannot go below zero. The last condition
    // moves back from the end of the file to the first entry at byte 24.
    if (size < kHeaderSize || directoryBytes > static_cast<uint64_t>(size - kHeaderSize) ||
        VfsSeek(file_, kHeaderSize, 0) != 0)
        return Refuse();

    entries_.resize(entryCount_);
    unsigned char bytes[MasDirectoryEntry::kSize];
    for (MasDirectoryEntry& entry : entries_) {
        if (VfsRead(bytes, 1, sizeof bytes, file_) != sizeof bytes)
            return Refuse();
        ReadEntry(bytes, entry);
    }
    // With two entries the data starts at 24 + 512 = 536.
    dataOffset_ = kHeaderSize + directoryBytes;
    return 0;
}

const MasDirectoryEntry* cubeMasArchive::GetEntry(uint32_t n) const
{
    // Tested against the entries actually read, not the count from the header.
    return n < entries_.size() ? &entries_[n] : nullptr;
}

// ---- The registry ----

MasArchiveRecord* MasArchiveRegistry::Find(const std::string& name)
{
    Registry& registry = TheRegistry();
    const auto found = registry.byName.find(name);
    return found == registry.byName.end() ? nullptr : found->second;
}

MasArchiveRecord* MasArchiveRegistry::Add(std::unique_ptr<MasArchiveRecord> record)
{
    Registry& registry = TheRegistry();
    // The raw pointer is taken before the move empties the unique_ptr. It stays valid as the
    // vector grows, since only the owning pointers are relocated.
    MasArchiveRecord* added = record.get();
    registry.records.push_back(std::move(record));
    // emplace keeps an existing entry of the same name, so callers look the name up with Find
    // first.
    registry.byName.emplace(added->name, added);
    return added;
}

int MasArchiveRegistry::GetCount() { return static_cast<int>(TheRegistry().records.size()); }

void MasArchiveRegistry::Reset()
{
    Registry& registry = TheRegistry();
    // The names go first because they point into the records, whose destruction closes the files.
    registry.byName.clear();
    registry.records.clear();
}

// ---- The locator's archives ----

bool cubeFileLocator::OpenArchive(cubeMasArchive** handleOut, const char* name, int toScene, int searchGeneral)
{
    if (!name)
        return false;
    char fullPath[kPathSize];
    char foundName[kPathSize];
    if (!Locate(searchGeneral, name, fullPath, foundName))
        return false;

    // A name already registered skips the reading; the call then only adds another reference.
    MasArchiveRecord* record = MasArchiveRegistry::Find(foundName);
    if (!record) {
        auto archive = std::make_unique<cubeMasArchive>();
        // On failure the local unique_ptr frees the archive, and neither the registry nor a list
        // has changed.
        if (archive->Open(fullPath) != 0)
            return false;
        auto added = std::make_unique<MasArchiveRecord>();
        added->name = foundName;
        // The names are collected before the archive moves into the record, as the loop still
        // reads through the local pointer.
        for (uint32_t i = 0; i < archive->GetEntryCount(); ++i)
            added->entryNames.insert(UpperEntryName(archive->GetEntry(i)->name));
        added->archive = std::move(archive);
        record = MasArchiveRegistry::Add(std::move(added));
    }

    if (handleOut)
        *handleOut = record->archive.get();
    AutoLocker locker(lock_);
    // Duplicates are kept on purpose as a reference count: opening twice lists the record twice
    // and needs two removals.
    ChosenArchives(sceneArchives_, generalArchives_, toScene).push_back(record);
    return true;
}

void cubeFileLocator::RemoveArchive(cubeMasArchive* handle, int fromScene)
{
    AutoLocker locker(lock_);
    std::vector<MasArchiveRecord*>& list = ChosenArchives(sceneArchives_, generalArchives_, fromScene);
    const auto found =
        std::find_if(list.begin(), list.end(), [handle](const MasArchiveRecord* r) { return r->archive.get() == handle; });
    // Only the first match is erased, one reference per call; a handle not in the chosen list
    // changes nothing.
    if (found != list.end())
        list.erase(found);
}

int cubeFileLocator::CountArchiveReferences(const cubeMasArchive* handle, int scene) const
{
    AutoLocker locker(lock_);
    const std::vector<MasArchiveRecord*>& list = scene ? sceneArchives_ : generalArchives_;
    return static_cast<int>(
        std::count_if(list.begin(), list.end(), [handle](const MasArchiveRecord* r) { return r->archive.get() == handle; }));
}

// ---- The engine's calls ----

int cubeEngine::OpenMASFile(cubeMasArchive** handle, const char* name, int toScene)
{
    if (!GetFileLocator().OpenArchive(handle, name, toScene, GetArchiveLookupMode())) {
        cubeErrorTrack::SetError(-1, "Error opening MAS file %s", name ? name : "");
        return -1;
    }
    return 0;
}

int cubeEngine::CloseMASFile(cubeMasArchive* handle, int fromScene)
{
    if (!handle) {
        cubeErrorTrack::SetError(-1, "Invalid MAS file pointer");
        return -1;
    }
    // Pass the same list choice as at opening, since only that list is searched. The result is 0
    // even when the handle was not found there.
    GetFileLocator().RemoveArchive(handle, fromScene);
    return 0;
}

} // namespace tarn
