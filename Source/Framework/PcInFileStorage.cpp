/*
 * Opens, describes and lists files of the local disk for the resource framework. The lookups by
 * name check the name with IsNameUnderRoot before joining it to m_root, then leave finding the
 * real file to the disk helpers. Both buffer forms go through OpenInFile, so the lock and the
 * error text are settled in one place.
 */
#include "Framework/PcInFileStorage.h"

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>

#include "Framework/InSerializer.h"
#include "Framework/PcFile.h"
#include "Framework/PcFileList.h"
#include "Framework/ResourceManager.h"
#include "Framework/StorageDisk.h"

namespace tarn {

// Each name is brought in alone: in a batched build this file's names reach the files after it.
using storage_detail::FileTimeFromUnix;
using storage_detail::IsNameUnderRoot;
using storage_detail::Lock;
using storage_detail::OpenExisting;
using storage_detail::ReportOpenError;
using storage_detail::ResolveOnDisk;

ResourceObject* CreatePcInFileStorage()
{
    return new (std::nothrow) PcInFileStorage;
}

void PcInFileStorage::Read(InSerializer& serializer)
{
    serializer.SetFieldName(FieldNameFromMember("m_root", true));
    serializer.ReadString(m_root);
}

SafePointer<InFile> PcInFileStorage::OpenInFile(const std::string& name, bool exclusive)
{
    int descriptor = -1;
    // The name is checked alone, before the root hides how it begins. A refused name never reaches
    // the disk, so errno is set by hand to give the report below a cause.
    if (IsNameUnderRoot(name))
        descriptor = OpenExisting(m_root + name, O_RDONLY, exclusive ? Lock::Exclusive : Lock::Shared);
    else
        errno = EINVAL;
    if (descriptor < 0) {
        // With reporting off, lastError_ keeps its earlier text; a successful open does not clear
        // it either.
        if (reportErrors_)
            lastError_ = ReportOpenError(name, errno);
        return SafePointer<InFile>();
    }
    return SafePointer<InFile>(new PcInFile(descriptor));
}

SafePointer<InBuffer> PcInFileStorage::OpenInBuffer(const std::string& name, bool exclusive)
{
    return SafePointer<InBuffer>(OpenInFile(name, exclusive));
}

SafePointer<SeekableInBuffer> PcInFileStorage::OpenSeekableInBuffer(const std::string& name, bool exclusive)
{
    return SafePointer<SeekableInBuffer>(OpenInFile(name, exclusive));
}

ResourcePointer<InStorage> PcInFileStorage::OpenSubStorage(const std::string&)
{
    return ResourceManager::Instance().Create<InStorage>("SubInFileStorage", ResourceId());
}

ResourcePointer<InFileStorage> PcInFileStorage::OpenSubFileStorage(const std::string&)
{
    return ResourceManager::Instance().Create<InFileStorage>("SubInFileStorage", ResourceId());
}

bool PcInFileStorage::GetFileInfo(const std::string& name, FileInformation& info)
{
    if (!IsNameUnderRoot(name))
        return false;
    // The local PcInFile owns the descriptor, so each return below closes it. info is filled only
    // after both the open and fstat have succeeded.
    PcInFile file(OpenExisting(m_root + name, O_RDONLY, Lock::Shared));
    struct stat facts;
    if (file.GetDescriptor() < 0 || fstat(file.GetDescriptor(), &facts) != 0)
        return false;
    info.attributes = S_ISDIR(facts.st_mode) ? 0x10u : 0u;
    info.size = static_cast<uint64_t>(facts.st_size);
    // st_blocks counts units of 512 bytes whatever the block size of the disk: a file of 1000
    // bytes with 8 such units gives 4096.
    info.sizeOnDisk = static_cast<uint64_t>(facts.st_blocks) * 512u;
    info.lastWriteTime = FileTimeFromUnix(facts.st_mtim.tv_sec, facts.st_mtim.tv_nsec);
    return true;
}

bool PcInFileStorage::FileExists(const std::string& name)
{
    std::string real;
    struct stat facts;
    // The order matters: real is filled by ResolveOnDisk before stat uses it. The file is not
    // opened, so no lock is taken, and a folder of that name counts as missing.
    return IsNameUnderRoot(name) && ResolveOnDisk(m_root + name, false, real) && stat(real.c_str(), &facts) == 0 &&
           !S_ISDIR(facts.st_mode);
}

SafePointer<FileList> PcInFileStorage::ListFiles(const std::string& directory, const std::string& pattern,
                                                 bool recursive)
{
    // Only the query is stored here; the disk is first read when Begin makes an iterator, and each
    // Begin lists anew.
    return SafePointer<FileList>(new PcFileList(directory, pattern, recursive));
}

} // namespace tarn
