// Shared blocks over shm_open and mmap.
#include "Platform/System/SharedBlock.h"

#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

// Keeps what closing needs: the name with its slash for shm_unlink, and the mapped address and
// size for munmap.
struct SharedBlock {
    std::string name;
    uint8_t* bytes = nullptr;
    size_t size = 0;
};

namespace {

struct SharedBlockState {
    SharedBlockBackend backend = SharedBlockBackend::System;
    bool openFails = false;
};

SharedBlockState& SharedBlocks()
{
    static SharedBlockState state;
    return state;
}

} // namespace

void SetSharedBlockBackend(SharedBlockBackend backend) { SharedBlocks().backend = backend; }
SharedBlockBackend GetSharedBlockBackend() { return SharedBlocks().backend; }
void SetSharedBlockOpenFailsForTest(bool fails) { SharedBlocks().openFails = fails; }
// Blocks already open keep working, since their handles do not depend on this state.
void ResetSharedBlocks() { SharedBlocks() = SharedBlockState(); }

SharedBlock* OpenSharedBlock(const char* name, size_t size)
{
    if (!name || !*name || size == 0 || SharedBlocks().backend == SharedBlockBackend::Null || SharedBlocks().openFails)
        return nullptr;
    // "score" becomes "/score", while "/score" stays as it is.
    const std::string objectName = name[0] == '/' ? std::string(name) : "/" + std::string(name);
    const int fd = ::shm_open(objectName.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return nullptr;
    // An object somebody else made (or made readable to others) is not ours to fill:
    // whatever we wrote there, they could read or change.
    struct stat info {};
    // Asked of the open descriptor and not of the name, so the object examined is the one that
    // gets mapped.
    bool ok = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
    // Grows only: an object of 8192 bytes opened for 4096 keeps its length, and 4096 bytes of it
    // are mapped.
    if (ok && static_cast<size_t>(info.st_size) < size)
        ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    // A failed step ends up as MAP_FAILED, so the descriptor is closed on success and failure
    // alike; the mapping does not need it afterwards.
    void* view = ok ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (view == MAP_FAILED)
        return nullptr;
    auto* block = new SharedBlock;
    block->name = objectName;
    block->bytes = static_cast<uint8_t*>(view);
    block->size = size;
    return block;
}

// Programs that still have the object mapped keep their memory, but a later open of this name
// makes a new object.
void CloseSharedBlock(SharedBlock* block)
{
    if (!block)
        return;
    ::munmap(block->bytes, block->size);
    ::shm_unlink(block->name.c_str());
    delete block;
}

uint8_t* GetSharedBlockBytes(SharedBlock* block) { return block ? block->bytes : nullptr; }
size_t GetSharedBlockSize(const SharedBlock* block) { return block ? block->size : 0; }

} // namespace plat
