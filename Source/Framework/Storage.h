#pragma once
// Storages: named resource objects that hand out files under a root directory. A read
// storage opens existing files, answers existence and information queries and lists
// folders; a write storage creates files, stamps their time and deletes files and
// folder trees. Each reads its one setting, the root, from its resource file.
#include <cstdint>
#include <string>

#include "Framework/Buffer.h"
#include "Framework/Resource.h"

namespace tarn {

class FileList;

// What GetFileInfo tells about a file.
struct FileInformation {
    uint32_t attributes = 0; // 0x10: a folder
    uint64_t size = 0;
    uint64_t sizeOnDisk = 0;    // the blocks the file takes
    uint64_t lastWriteTime = 0; // 100-ns units since 1601-01-01 UTC
};

class InStorage : public Resource<InStorage> {
public:
    // Open the file read-only. With exclusive, nobody else may open it meanwhile (and
    // the open fails while anyone else has it open). Empty when the file cannot be opened.
    virtual SafePointer<InBuffer> OpenInBuffer(const std::string& name, bool exclusive) = 0;
    virtual SafePointer<SeekableInBuffer> OpenSeekableInBuffer(const std::string& name, bool exclusive) = 0;
    virtual ResourcePointer<InStorage> OpenSubStorage(const std::string& subPath) = 0;
    // False when the file cannot be opened or examined; reports nothing.
    virtual bool GetFileInfo(const std::string& name, FileInformation& info) = 0;
    // True for a file; false for a folder or nothing.
    virtual bool FileExists(const std::string& name) = 0;
    virtual std::string GetDescription() = 0;
};

class InFileStorage : public InStorage {
public:
    // The files under a folder that match the pattern, optionally in every subfolder.
    virtual SafePointer<FileList> ListFiles(const std::string& directory, const std::string& pattern,
                                            bool recursive) = 0;
    virtual SafePointer<InFile> OpenInFile(const std::string& name, bool exclusive) = 0;
    virtual ResourcePointer<InFileStorage> OpenSubFileStorage(const std::string& subPath) = 0;
};

class OutStorage : public Resource<OutStorage> {
public:
    // A read storage over the same disk.
    virtual ResourcePointer<InStorage> GetInStorage() = 0;
    // Create the file, replacing one that exists. Empty when it cannot be created.
    virtual SafePointer<OutBuffer> OpenOutBuffer(const std::string& name, bool flag) = 0;
    virtual SafePointer<SeekableOutBuffer> OpenSeekableOutBuffer(const std::string& name, bool flag) = 0;
    virtual ResourcePointer<OutStorage> OpenSubStorage(const std::string& subPath) = 0;
};

class OutFileStorage : public OutStorage {
public:
    virtual SafePointer<OutFile> OpenOutFile(const std::string& name, bool flag) = 0;
    virtual ResourcePointer<OutFileStorage> OpenSubFileStorage(const std::string& subPath) = 0;
    // time: 100-ns units since 1601-01-01 UTC.
    virtual bool SetLastWriteTime(const std::string& name, uint64_t time) = 0;
    // Deletes the files and folder trees that "folder/pattern" matches.
    virtual bool DeleteFiles(const std::string& pathPattern) = 0;
};

} // namespace tarn
