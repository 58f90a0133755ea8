#include "Framework/PcOutFileStorage.h"

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Framework/InSerializer.h"
#include "Framework/PcFile.h"
#include "Framework/ResourceManager.h"
#include "Framework/StorageDisk.h"

namespace tarn {

// Each name is brought in alone: in a batched build this file's names reach the files after it.
using storage_detail::FolderEntry;
using storage_detail::ForgetFolderOf;
using storage_detail::IsNameUnderRoot;
using storage_detail::ListMatching;
using storage_detail::Lock;
using storage_detail::OpenExisting;
using storage_detail::ReportOpenError;
using storage_detail::ResolveOnDisk;
using storage_detail::UnixFromFileTime;

namespace {

// Removes what the wildcard matches in the folder; false when a folder could not be
// removed. A file that could not be deleted sets failed and the walk goes on.
bool DeleteTree(const std::string& folder, const std::string& wildcard, bool& failed)
{
    std::string realFolder;
    std::vector<FolderEntry> entries;
    if (!ListMatching(folder, wildcard, realFolder, entries) || entries.empty())
        return true;
    for (const FolderEntry& entry : entries) {
        const std::string real = realFolder + entry.name;
        // A link goes as a link: what it points to is not ours to delete.
        if (entry.isDirectory && !entry.isLink) {
            if (!DeleteTree(real + '/', "*.*", failed))
                return false;
            const bool removed = rmdir(real.c_str()) == 0;
            ForgetFolderOf(real);
            if (!removed)
                return false;
        } else {
            if (unlink(real.c_str()) != 0)
                failed = true;
            ForgetFolderOf(real);
        }
    }
    return true;
}

} // namespace

ResourceObject* CreatePcOutFileStorage()
{
    return new (std::nothrow) PcOutFileStorage;
}

namespace {

// The mirror of a write storage: a read storage of its own, registered under no id.
ResourcePointer<PcInFileStorage> MakeMirror()
{
    ResourceManager& manager = ResourceManager::Instance();
    manager.RegisterFactory(PcInFileStorage::kTypeName, &CreatePcInFileStorage);
    return manager.Create<PcInFileStorage>(PcInFileStorage::kTypeName, ResourceId());
}

} // namespace

PcOutFileStorage::PcOutFileStorage() : mirror_(MakeMirror()) {}

void PcOutFileStorage::Read(InSerializer& serializer)
{
    serializer.SetFieldName(FieldNameFromMember("m_root", true));
    serializer.ReadString(m_root);
}

ResourcePointer<InStorage> PcOutFileStorage::GetInStorage()
{
    return ResourcePointer<InStorage>(mirror_);
}

SafePointer<OutFile> PcOutFileStorage::OpenOutFile(const std::string& name, bool)
{
    int error = EINVAL;
    if (IsNameUnderRoot(name)) {
        std::string full = m_root + name;
        for (char& c : full)
            if (c == '\\')
                c = '/';
        // Every folder on the way; those that exist already (or a bare drive or root
        // prefix) simply fail to be made again.
        std::string real;
        for (size_t slash = full.find('/'); slash != std::string::npos; slash = full.find('/', slash + 1)) {
            if (slash == 0 || !ResolveOnDisk(full.substr(0, slash), true, real))
                continue;
            if (mkdir(real.c_str(), 0777) == 0)
                ForgetFolderOf(real);
        }
        error = ENOENT;
        if (ResolveOnDisk(full, true, real)) {
            const int descriptor = open(real.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            error = errno;
            if (descriptor >= 0) {
                ForgetFolderOf(real);
                struct stat info;
                // The lock comes before the old content goes: a file that someone holds
                // exclusively is left as it is.
                if (fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode))
                    error = EISDIR;
                else if (flock(descriptor, LOCK_SH | LOCK_NB) != 0 || ftruncate(descriptor, 0) != 0)
                    error = errno;
                else
                    return SafePointer<OutFile>(new PcOutFile(SafePointer<PcInFile>(new PcInFile(descriptor))));
                close(descriptor);
            }
        }
    }
    lastError_ = ReportOpenError(name, error);
    return SafePointer<OutFile>();
}

SafePointer<OutBuffer> PcOutFileStorage::OpenOutBuffer(const std::string& name, bool flag)
{
    return SafePointer<OutBuffer>(OpenOutFile(name, flag));
}

SafePointer<SeekableOutBuffer> PcOutFileStorage::OpenSeekableOutBuffer(const std::string& name, bool flag)
{
    return SafePointer<SeekableOutBuffer>(OpenOutFile(name, flag));
}

ResourcePointer<OutStorage> PcOutFileStorage::OpenSubStorage(const std::string&)
{
    return ResourceManager::Instance().Create<OutStorage>("SubOutFileStorage", ResourceId());
}

ResourcePointer<OutFileStorage> PcOutFileStorage::OpenSubFileStorage(const std::string&)
{
    return ResourceManager::Instance().Create<OutFileStorage>("SubOutFileStorage", ResourceId());
}

bool PcOutFileStorage::SetLastWriteTime(const std::string& name, uint64_t time)
{
    int descriptor = -1;
    if (IsNameUnderRoot(name))
        descriptor = OpenExisting(m_root + name, O_RDONLY, Lock::Shared);
    else
        errno = EINVAL;
    if (descriptor < 0) {
        lastError_ = ReportOpenError(name, errno);
        return false;
    }
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    UnixFromFileTime(time, seconds, nanoseconds);
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(nanoseconds);
    const bool set = futimens(descriptor, times) == 0;
    close(descriptor);
    return set;
}

bool PcOutFileStorage::DeleteFiles(const std::string& pathPattern)
{
    if (!IsNameUnderRoot(pathPattern))
        return false;
    const std::string full = m_root + pathPattern;
    const size_t separator = full.find_last_of("\\/");
    const std::string folder = separator == std::string::npos ? std::string() : full.substr(0, separator + 1);
    bool failed = false;
    return DeleteTree(folder, full.substr(folder.size()), failed) && !failed;
}

} // namespace tarn
