#pragma once
// The file access layer. Every file the program opens goes through here instead of
// stdio and the directory calls, so that one place decides where a file lives.
//
// Two back ends stand behind one handle type:
// - the local disk: relative names resolve against the current directory;
// - the platform file system: the game's mounted, read-only content folder
//   (plat::content::GetContentDir()). Relative names are looked up there first and then on
//   the local disk, so a file the program wrote locally can be read back through it.
//   Anything opened for writing through it lands on the local disk, because the content
//   itself is never changed.
// Reads go to the platform once it is active; while the writes-local switch is on (as
// start-up leaves it), every create, truncate or append goes to the local disk.
//
// Game data names files the Windows way. Every name has '\' mapped to '/' and is resolved
// component by component without regard to case, so "GAMEDATA\\x.gdb" opens
// GameData/X.GDB. Folder listings are cached: the content folder's for good (it never
// changes while the program runs), a local folder's while its modification time shows no
// change. Local names are tried as spelled first, so a correctly spelled name costs no
// listing. A name that does not exist keeps the case it was given, so files the program
// creates are named as the program spells them.
//
// Different files may be used on different threads (loaders do): the shared listing
// caches are locked and the platform error record is per thread. One file or search
// handle is used by one thread at a time. Failures are return values, as the stdio
// counterparts give them; nothing is logged.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

struct VfsFile;       // one open file; created by VfsOpen, destroyed by VfsClose
struct VfsFindHandle; // one directory search; created by VfsFindFirst(All), ended by VfsFindClose

// Longest file name the layer accepts (characters, without the terminator). Longer names
// fail rather than being cut, which would name another file.
constexpr int kVfsMaxName = 1023;

// Find record attribute bits.
constexpr uint32_t kVfsAttributeDirectory = 0x10;
constexpr uint32_t kVfsAttributeOffline = 0x1000;

// One directory entry, as both back ends report it. Times are 100-ns units since
// 1601-01-01 (UTC).
struct VfsFindData {
    uint32_t attributes = 0;
    uint64_t creationTime = 0;
    uint64_t lastAccessTime = 0;
    uint64_t lastWriteTime = 0;
    uint32_t sizeHigh = 0;
    uint32_t sizeLow = 0;
    char name[260] = {};
    char alternateName[14] = {};
};

// Platform error record codes (per thread). 0 and 11 are fixed; the others are ours.
constexpr int kVfsErrorNone = 0;
constexpr int kVfsErrorNotFound = 1;
constexpr int kVfsErrorAccess = 2;
constexpr int kVfsErrorRead = 3;
constexpr int kVfsErrorWrite = 4;
constexpr int kVfsErrorSeek = 5;
constexpr int kVfsErrorInvalid = 6;
constexpr int kVfsErrorEndOfFile = 11;

// ---- Stream operations (the local back end behaves as the stdio call named beside it) ----

// fopen. Null for a null name or mode, a name longer than kVfsMaxName, or a failed open.
VfsFile* VfsOpen(const char* name, const char* mode);
// VfsOpen(name, "rb") for the small files the program reads whole: only a regular file
// of at most maxBytes is opened, and nothing else at the name is waited on (a FIFO, a
// device). Null otherwise; *why (when given) then says what was refused and why, and is
// empty when there is nothing at the name.
VfsFile* VfsOpenSmall(const char* name, size_t maxBytes, std::string* why);
// fclose; 0 on success, -1 (EOF) on failure or for a null file. Frees the handle always.
int VfsClose(VfsFile* file);
// fread: whole elements read. Platform reads go in chunks of at most 512 KiB.
size_t VfsRead(void* buffer, size_t size, size_t count, VfsFile* file);
// fwrite: whole elements written.
size_t VfsWrite(const void* buffer, size_t size, size_t count, VfsFile* file);
// fgetc / fputc: the character, or -1 (EOF).
int VfsGetc(VfsFile* file);
int VfsPutc(int c, VfsFile* file);
// fgets: reads up to size - 1 bytes, stopping after a '\n', and terminates. The buffer, or
// null when nothing could be read. A size of 1 gives an empty text at once; a size below 1
// or a null buffer gives null.
char* VfsGets(char* buffer, int size, VfsFile* file);
// fgetws over 2-byte little-endian UTF-16 units: reads up to size - 1 units, stopping
// after a newline unit, and terminates with a zero unit. The last line is returned even
// without a newline unit; null at end of file before any unit.
char16_t* VfsGetws(char16_t* buffer, int size, VfsFile* file);
// fputs: non-negative on success, -1 on failure (also for a null text).
int VfsPuts(const char* text, VfsFile* file);
// fprintf / vfprintf: characters written, or -1. The format is always the program's own.
int VfsPrintf(VfsFile* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
int VfsVprintf(VfsFile* file, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
// fseek with origin 0 start, 1 current, 2 end; 0 on success, -1 on failure.
int VfsSeek(VfsFile* file, long offset, int origin);
// ftell; -1 on failure.
long VfsTell(VfsFile* file);
// Non-zero at end of file. On a platform file this tests the position against the end
// (and stays there when it is the end), so it is true before a read has hit the end.
int VfsEof(VfsFile* file);
// Non-zero when an error is pending.
int VfsError(VfsFile* file);
// True when a read stopped on an error rather than at the end of the file. VfsError on a
// platform file also counts the end of the file, which a reader that reads to the end
// reaches every time.
bool VfsReadFailed(VfsFile* file);
// rewind: to the start, clearing the error state.
void VfsRewind(VfsFile* file);
// fflush; 0 or -1.
int VfsFlush(VfsFile* file);
// True when the file was opened through the platform file system.
bool VfsIsPlatformFile(const VfsFile* file);

// ---- Whole-file and directory operations ----

// Reads a whole file into a buffer allocated with malloc, which the caller frees with
// std::free. The buffer holds *size bytes followed by one zero byte (so text can be used
// in place). Null and *size 0 when the file cannot be opened or the buffer cannot grow.
char* VfsLoadFile(const char* name, size_t* size);
// True if the file opens "rb" through VfsOpen (it is closed again at once).
bool VfsCanOpen(const char* name);
// True if the file exists. Folders of the read-only game content are listed once and then
// answered from a cache (a file created there later still reads as missing); the writable
// folders ("UserData\", "CustomSkins\", "TIMEATTACK\", "REPLAYDATA\") and absolute names
// always ask the disk.
bool VfsFileExists(const char* name);
// What a name denotes on the local disk (resolved without regard to case, like opens).
enum VfsPathKind { kVfsPathMissing = 0, kVfsPathFile = 1, kVfsPathDirectory = 2 };
VfsPathKind VfsGetPathKind(const char* name);
// The local disk's path of what a name denotes (resolved without regard to case, like
// opens), for the calls the layer does not make itself; false when nothing is there.
bool VfsGetLocalPath(const char* name, std::string& out);
// Start a directory search for a wildcard pattern ('*' and '?', case-insensitive; "*.*"
// matches every name). The first match goes into the record; null when nothing matches.
// Entries come in a stable order: names compared without regard to case, ties by bytes.
// "." and ".." are never reported. VfsFindFirst lists the local disk only; VfsFindFirstAll
// also lists the game content when the platform is active.
VfsFindHandle* VfsFindFirst(const char* pattern, VfsFindData* record);
VfsFindHandle* VfsFindFirstAll(const char* pattern, VfsFindData* record);
// The next match; false when there is none.
bool VfsFindNext(VfsFindHandle* handle, VfsFindData* record);
// Ends the search and frees the handle; false for a null handle.
bool VfsFindClose(VfsFindHandle* handle);
// Copies or moves a file or a whole directory tree on the local disk, replacing files at
// the destination. True when every entry succeeded; false when the source does not exist
// or any part failed. A file is never copied onto itself, nor a tree into itself.
bool VfsCopyOrMove(const char* source, const char* destination, bool move);

// ---- Switches and state ----

// Platform active: off at start; start-up switches it on once the content is mounted.
void SetPlatformFileSystemActive(int active);
// Writes-local: on at start. While on, opens for writing or appending go to the local disk
// even when the platform is active.
void SetPlatformFileSystemForReads(int allowed);
bool IsPlatformFileSystemActive();
bool IsPlatformFileSystemForReads();

// The calling thread's platform error record.
int VfsGetPlatformError();
void VfsClearPlatformError();

// Back to the state at program start: both switches as at start, the listing caches
// emptied, this thread's error record cleared. Open files and searches stay valid.
void VfsReset();
