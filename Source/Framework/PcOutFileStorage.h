#pragma once
// The write storage over the local disk, created by the resource manager under the type
// name "PcOutFileStorage". Names are taken relative to the root as in the read storage;
// folders missing on the way to a new file are created, and new names keep their case.
#include <string>

#include "Framework/PcInFileStorage.h"
#include "Framework/Storage.h"

namespace tarn {

class PcOutFileStorage final : public OutFileStorage {
public:
    static constexpr const char* kTypeName = "PcOutFileStorage";

    // Registers "PcInFileStorage" (unless it is) and makes the mirror, a read storage
    // with an empty root.
    PcOutFileStorage();

    // Reads the root from the field "root".
    void Read(InSerializer& serializer) override;

    ResourcePointer<InStorage> GetInStorage() override;
    SafePointer<OutBuffer> OpenOutBuffer(const std::string& name, bool flag) override;
    SafePointer<SeekableOutBuffer> OpenSeekableOutBuffer(const std::string& name, bool flag) override;
    // No sub-storage type is registered: always empty.
    ResourcePointer<OutStorage> OpenSubStorage(const std::string& subPath) override;
    // Creates the file (replacing one), after the folders on its path. The flag is unused.
    SafePointer<OutFile> OpenOutFile(const std::string& name, bool flag) override;
    ResourcePointer<OutFileStorage> OpenSubFileStorage(const std::string& subPath) override;
    bool SetLastWriteTime(const std::string& name, uint64_t time) override;
    // Everything that "folder/pattern" matches goes, folders with all they hold; a link
    // goes as a link. True when all of it went (also when nothing matched). A folder
    // that cannot be removed stops the work; a file that cannot is passed over.
    bool DeleteFiles(const std::string& pathPattern) override;

    const std::string& GetRoot() const { return m_root; }
    // The text composed for the last failed open.
    const std::string& GetLastError() const { return lastError_; }

private:
    ResourcePointer<PcInFileStorage> mirror_;
    std::string m_root;
    std::string lastError_;
};

// The factory registered under kTypeName; null when the allocation fails.
ResourceObject* CreatePcOutFileStorage();

} // namespace tarn
