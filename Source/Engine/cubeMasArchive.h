#pragma once
// MAS archives: packed files of game assets with a fixed header and a directory of
// 256-byte entries. Managers open the archives that belong to what they are about to load
// (a track's texture archive, the pit and crew animations, a scene's "MASFILE" entries);
// the engine checks the header, reads the directory, and registers the archive under the
// name the locator found it by, for the rest of the run. Finding files does not change:
// every look-up still goes through the locator's search paths.
//
// Layout (little-endian, packed):
//   0   12  magic: "TRIVEXMAS10" and a 0 byte
//   12  4   header word 1 (kept, not used)
//   16  4   entry count, unsigned
//   20  4   header word 3 (kept, not used)
//   24  256 × count  directory entries
//   then    the data area, to the end of the file
// Entry: four words (kept, not used), a 236-byte name (0-terminated when shorter), a word.
//
// Archives come from outside, so the reader trusts none of it: the directory must fit in
// the file before anything is allocated for it.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct VfsFile;

namespace tarn {

// One directory entry.
struct MasDirectoryEntry {
    static constexpr int kSize = 256;
    static constexpr int kNameSize = 236;

    uint32_t words[4] = {};
    // A name that fills all 236 bytes has no 0 of its own in the file: the extra byte
    // keeps every name terminated.
    char name[kNameSize + 1] = {};
    uint32_t lastWord = 0;
};

// One opened archive; its file stays open for the archive's life.
class cubeMasArchive {
public:
    static constexpr char kMagic[12] = "TRIVEXMAS10"; // with its 0 byte: all 12 are compared
    static constexpr int kHeaderSize = 24;

    cubeMasArchive();
    ~cubeMasArchive();
    cubeMasArchive(const cubeMasArchive&) = delete;
    cubeMasArchive& operator=(const cubeMasArchive&) = delete;

    // Reads the header and the directory of the named file: 0; -1 with "Invalid MAS file
    // name for %s" (null or empty name) or "Wrong MAS file version for %s" (the magic
    // differs, the header is short, or the directory does not fit in the file); -2 with
    // "fopen('%s') failed\n" when the file cannot be opened. After a failure the file is
    // closed and the directory empty.
    int Open(const char* name);

    const std::string& GetName() const { return name_; }
    const char* GetMagic() const { return magic_; } // 12 bytes, not a text
    uint32_t GetHeaderWord1() const { return headerWord1_; }
    uint32_t GetHeaderWord3() const { return headerWord3_; }
    uint32_t GetEntryCount() const { return entryCount_; }
    uint64_t GetDataOffset() const { return dataOffset_; }
    // Entry n, or null past the directory.
    const MasDirectoryEntry* GetEntry(uint32_t n) const;
    bool IsOpen() const { return file_ != nullptr; }

private:
    int Refuse(); // closes and forgets the directory: -1 "Wrong MAS file version for %s"
    void Close();

    uint32_t headerWord1_ = 0;
    char magic_[12];
    VfsFile* file_ = nullptr;
    std::string name_;
    uint32_t entryCount_ = 0;
    uint64_t dataOffset_ = 0;
    uint32_t headerWord3_ = 0;
    std::vector<MasDirectoryEntry> entries_;
};

// One registered archive.
class MasArchiveRecord {
public:
    std::string name; // the file name the locator found, without folder
    std::unique_ptr<cubeMasArchive> archive;
    std::set<std::string> entryNames; // the directory's names, upper-cased
};

// Every archive opened in this run, by found name (compared with case). Records are never
// removed before the end of the run.
class MasArchiveRegistry {
public:
    static MasArchiveRecord* Find(const std::string& name);
    // Takes the record and enters it under its name.
    static MasArchiveRecord* Add(std::unique_ptr<MasArchiveRecord> record);
    static int GetCount();
    // Closes and forgets every registered archive (program end, tests). The locator's
    // references must be dropped first (cubeEngine::Reset does both).
    static void Reset();
};

} // namespace tarn
