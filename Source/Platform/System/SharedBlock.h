#pragma once
// Named blocks of memory shared with other programs on the same machine: POSIX shared
// memory objects, created owner-only so that other users can neither read nor change
// them. A null back end (for tests and servers) opens nothing, so callers take their
// "no block" path; a test can also make the system back end's open fail.
#include <cstddef>
#include <cstdint>

namespace plat {

// A mapped block; null stands for "no block".
struct SharedBlock;

enum class SharedBlockBackend { System, Null };
void SetSharedBlockBackend(SharedBlockBackend backend);
SharedBlockBackend GetSharedBlockBackend();
void SetSharedBlockOpenFailsForTest(bool fails);
// Puts the back end choice and the test switch back as at start.
void ResetSharedBlocks();

// Opens (creating it when missing) the object of this name ("/name") and maps size
// bytes of it for reading and writing; an object smaller than size is grown to it, one
// that exists is used as it is. Null when any step fails; nothing is left open then.
SharedBlock* OpenSharedBlock(const char* name, size_t size);
// Unmaps the block and removes the name. Null does nothing.
void CloseSharedBlock(SharedBlock* block);
// The mapped bytes and their count.
uint8_t* GetSharedBlockBytes(SharedBlock* block);
size_t GetSharedBlockSize(const SharedBlock* block);

} // namespace plat
