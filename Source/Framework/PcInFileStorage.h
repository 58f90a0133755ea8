#pragma once
// The read storage over the local disk, created by the resource manager under the type
// names "PcInFileStorage" and "InFileStorage". Every name is taken relative to the root
// (plain concatenation: a non-empty root ends with a separator; an empty root is the
// current folder) and found without regard to case.
#include <string>

#include "Framework/Storage.h"

namespace tarn {

class PcInFileStorage final : public InFileStorage {
public:
    static constexpr const char* kTypeName = "PcInFileStorage";

    // Reads the root from the field "root".
    void Read(InSerializer& serializer) override;

    SafePointer<InBuffer> OpenInBuffer(const std::string& name, bool exclusive) override;
    SafePointer<SeekableInBuffer> OpenSeekableInBuffer(const std::string& name, bool exclusive) override;
    // No sub-storage type is registered: always empty.
    ResourcePointer<InStorage> OpenSubStorage(const std::string& subPath) override;
    bool GetFileInfo(const std::string& name, FileInformation& info) override;
    bool FileExists(const std::string& name) override;
    std::string GetDescription() override { return std::string(); }
    // Lists the folder as given: the root is not put in front.
    SafePointer<FileList> ListFiles(const std::string& directory, const std::string& pattern, bool recursive) override;
    SafePointer<InFile> OpenInFile(const std::string& name, bool exclusive) override;
    ResourcePointer<InFileStorage> OpenSubFileStorage(const std::string& subPath) override;

    const std::string& GetRoot() const { return m_root; }
    // Whether a failed open composes its error text; on by default.
    void SetReportErrors(bool report) { reportErrors_ = report; }
    // The text composed for the last failed open that reported.
    const std::string& GetLastError() const { return lastError_; }

private:
    std::string m_root;
    bool reportErrors_ = true;
    std::string lastError_;
};

// The factory of the read storage; null when the allocation fails.
ResourceObject* CreatePcInFileStorage();

} // namespace tarn
