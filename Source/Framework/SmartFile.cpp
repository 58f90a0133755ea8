/*
 * Reads and writes one file through whichever of three handles is set: a VFS file, a gzip stream
 * or an in-memory file. An open call picks the handle from the requested kind or the name, and
 * each later operation tests which handle is set and forwards to it. Opening for reading also
 * parses an optional signed header, which sets dataStart, the origin that Rewind and Tell use.
 * In-memory files live in pages on a list shared by the whole process, so their contents outlast
 * the SmartFile that wrote them, until they are removed or the list is cleared.
 */
#include "Framework/SmartFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

#include "Framework/GzStream.h"
#include "Framework/Vfs.h"

namespace KovUtility {

namespace {

constexpr char kSignature[] = "//[[kZ";
// Indexed by file kind for the kinds between kPlain and kMemory. Those two never reach the table,
// because the open methods handle them first.
constexpr int kGzipLevels[] = {0, 1, 4, 7, 9};
constexpr long kMemoryLineBlock = 32;

// The second character is read only when the first is '?', so an empty name is fine. Null is not,
// which is why callers run NameFits first.
bool IsMemoryName(const char* name)
{
    return name[0] == '?' && name[1] == '|';
}

// Names pass through a buffer of kNameBufferSize characters before every open; a longer
// name would be cut into another name, so it is refused.
bool NameFits(const char* name)
{
    return name && std::strlen(name) < static_cast<size_t>(SmartFile::kNameBufferSize);
}

// Builds the value byte by byte, so the result does not depend on the machine's byte order: 01 02
// 00 00 gives 1 + 2 * 256 = 513. Each byte is widened to unsigned before its shift, since a high
// byte shifted by 24 could overflow a signed int.
uint32_t LittleEndian32(const unsigned char* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

} // namespace

// ---- SmartFile ----

SmartFile::SmartFile() = default;

// By now any derived part is already destroyed, so the base version of Close is named outright.
SmartFile::~SmartFile()
{
    SmartFile::Close();
}

void SmartFile::Reset()
{
    Close();
    name.Clear();
    textMode = 0;
    kind = kPlain;
    reading = 0;
    binary = 0;
    headerWord1 = 0;
    headerWord2 = 0;
    std::strcpy(version, "1.000");
    dataStart = 0;
    headerPresent = 0;
}

bool SmartFile::IsReading() const
{
    return reading != 0;
}

bool SmartFile::OpenWrite(const char* fileName, int fileKind, bool text, bool fail, bool keepKind)
{
    dataStart = 0;
    if (fail || !NameFits(fileName))
        return false;
    // The name outranks the requested kind: a "?|" name goes to memory even when a plain or gzip
    // file was asked for. The range check comes after this, so such a name also passes with an
    // out-of-range kind.
    if (IsMemoryName(fileName))
        fileKind = kMemory;
    if (fileKind < kPlain || fileKind > kMemory)
        return false;
    // A handle still open here would never be flushed or released.
    if (IsOpen())
        SmartFile::Close();
    kind = fileKind;
    // Records the kind in the third header word, taken after the name may have turned it into
    // kMemory.
    if (keepKind)
        headerWord3 = static_cast<uint32_t>(fileKind);
    textMode = text ? 1 : 0;
    if (kind == kPlain)
        vfsFile = VfsOpen(fileName, text ? "wt+" : "wb+");
    else if (kind == kMemory)
        memoryFile = MemoryFileList::OpenWrite(fileName, false);
    else
        gzFile = GzStream::OpenWrite(fileName, kGzipLevels[kind], false);
    if (!IsOpen())
        return false;
    reading = 0;
    name.Assign(fileName);
    return true;
}

// Like OpenWrite, but existing contents stay and writing goes on at the end. headerWord3 is left
// as it is, and with dataStart at 0 a Rewind goes to the first byte, not past a header.
bool SmartFile::OpenAppend(const char* fileName, int fileKind, bool text, bool fail)
{
    dataStart = 0;
    if (fail || !NameFits(fileName))
        return false;
    if (IsMemoryName(fileName))
        fileKind = kMemory;
    if (fileKind < kPlain || fileKind > kMemory)
        return false;
    if (IsOpen())
        SmartFile::Close();
    kind = fileKind;
    textMode = text ? 1 : 0;
    if (kind == kPlain)
        vfsFile = VfsOpen(fileName, text ? "at+" : "ab+");
    else if (kind == kMemory)
        memoryFile = MemoryFileList::OpenWrite(fileName, true);
    else
        gzFile = GzStream::OpenWrite(fileName, kGzipLevels[kind], true);
    if (!IsOpen())
        return false;
    reading = 0;
    name.Assign(fileName);
    return true;
}

bool SmartFile::OpenRead(const char* fileName, bool text)
{
    dataStart = 0;
    Close();
    if (!NameFits(fileName))
        return false;
    if (IsMemoryName(fileName)) {
        kind = kMemory;
        memoryFile = MemoryFileList::OpenRead(fileName);
    } else {
        // Every name outside memory is read through GzStream, however it was written, so kind then
        // says how the file is read and not which kind was passed when writing it.
        kind = kGzip1;
        gzFile = GzStream::OpenRead(fileName);
    }
    if (!IsOpen())
        return false;
    textMode = text ? 1 : 0;
    reading = 1;
    name.Assign(fileName);
    // Needs the open handle, and comes after textMode is set because a header found in the file
    // overrides the caller's text argument.
    ReadHeader();
    return true;
}

// At most one handle is set at a time, so one branch is enough. With nothing open the result is
// false, which makes a repeated Close harmless.
bool SmartFile::Close()
{
    bool ok = false;
    if (vfsFile) {
        ok = VfsClose(vfsFile) == 0;
        vfsFile = nullptr;
    } else if (gzFile) {
        ok = gzFile->Close() == 0;
        delete gzFile;
        gzFile = nullptr;
    } else if (memoryFile) {
        // The mark is cleared before the reference is dropped. The list keeps the file alive, and
        // would refuse every later open of that name if the mark stayed set.
        memoryFile->open = 0;
        memoryFile.reset();
        ok = true;
    }
    return ok;
}

int SmartFile::Write(const void* bytes, int count)
{
    if (!bytes || count <= 0)
        return 0;
    if (vfsFile)
        return static_cast<int>(VfsWrite(bytes, 1, static_cast<size_t>(count), vfsFile));
    if (gzFile)
        return gzFile->Write(bytes, count);
    if (memoryFile)
        return memoryFile->Write(bytes, count);
    return 0;
}

int SmartFile::Read(void* buffer, int count)
{
    if (!buffer || count <= 0)
        return 0;
    if (vfsFile)
        return static_cast<int>(VfsRead(buffer, 1, static_cast<size_t>(count), vfsFile));
    if (gzFile)
        return gzFile->Read(buffer, count);
    if (memoryFile)
        return memoryFile->Read(buffer, count);
    return 0;
}

bool SmartFile::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool result = VPrintf(format, args);
    va_end(args);
    return result;
}

// Only the in-memory and gzip handles need formatting here; the VFS formats for itself. An empty
// result counts as failure, as does a write that stores fewer bytes than were formatted.
bool SmartFile::VPrintf(const char* format, va_list args)
{
    if (!format || !IsOpen())
        return false;
    if (vfsFile)
        return VfsVprintf(vfsFile, format, args) > 0;
    // Small texts are formatted on the stack; a longer one gets a buffer of its own
    // rather than being cut.
    char local[kPrintfBufferSize];
    // Formatting uses up an argument list, and a long text is formatted twice: once to learn its
    // length and once into the heap buffer. Each pass therefore works on its own copy.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(local, sizeof(local), format, copy);
    va_end(copy);
    if (length <= 0)
        return false;
    // Strictly less, because the terminating zero needs a place too: a text of exactly
    // kPrintfBufferSize characters would lose its last one.
    if (length < kPrintfBufferSize)
        return Write(local, length) == length;
    std::vector<char> heap;
    heap.resize(static_cast<size_t>(length) + 1);
    va_copy(copy, args);
    std::vsnprintf(heap.data(), heap.size(), format, copy);
    va_end(copy);
    return Write(heap.data(), length) == length;
}

// Keeps the '\n' and ends the text with a zero, storing at most size - 1 characters, so a longer
// line comes back in pieces over several calls. Null means the end was reached before anything was
// read.
char* SmartFile::ReadLine(char* buffer, int size)
{
    if (!buffer || size < 1)
        return nullptr;
    if (vfsFile)
        return VfsGets(buffer, size, vfsFile);
    if (gzFile)
        return gzFile->Gets(buffer, size);
    if (!memoryFile)
        return nullptr;
    MemoryFile& memory = *memoryFile;
    if (memory.position >= memory.size)
        return nullptr;
    // Blocks of up to 32 bytes; on a '\n' the position steps back to just after it.
    int length = 0;
    for (;;) {
        const int block = static_cast<int>(std::min<long>(size - 1 - length, kMemoryLineBlock));
        if (block <= 0)
            break;
        const int got = memory.Read(buffer + length, block);
        if (got <= 0)
            break;
        const void* newline = std::memchr(buffer + length, '\n', static_cast<size_t>(got));
        if (newline) {
            const int used = static_cast<int>(static_cast<const char*>(newline) - (buffer + length)) + 1;
            // Gives back what was read beyond the newline. With "ab\ncd" and size 10, five bytes
            // arrive and the newline is at index 2, so used is 3, the position steps back by 2 and
            // the next call starts at 'c'.
            memory.position -= got - used;
            length += used;
            break;
        }
        length += got;
    }
    buffer[length] = 0;
    return buffer;
}

bool SmartFile::WriteString(const char* text)
{
    if (!text)
        return false;
    if (vfsFile)
        return VfsPuts(text, vfsFile) != -1;
    if (gzFile)
        return gzFile->Puts(text) != -1;
    if (memoryFile) {
        const size_t length = std::strlen(text);
        // Write takes an int count, so a longer text is refused before the cast could change its
        // length.
        if (length > static_cast<size_t>(INT32_MAX))
            return false;
        return memoryFile->Write(text, static_cast<int>(length)) == static_cast<int>(length);
    }
    return false;
}

// Returns to the start of the data, not of the file: after a header was read from a gzip stream
// this is the byte behind it. The gzip seek answers with the position reached, hence the
// comparison with dataStart.
bool SmartFile::Rewind()
{
    if (vfsFile)
        return VfsSeek(vfsFile, dataStart, 0) == 0;
    if (gzFile)
        return gzFile->Seek(dataStart, 0) == dataStart;
    if (memoryFile) {
        memoryFile->position = std::min<int64_t>(dataStart, memoryFile->size);
        return true;
    }
    return false;
}

bool SmartFile::SeekEnd()
{
    if (vfsFile)
        return VfsSeek(vfsFile, 0, 2) == 0;
    if (gzFile)
        return false; // a gzip stream cannot seek to its end
    if (memoryFile) {
        memoryFile->position = memoryFile->size;
        return true;
    }
    return false;
}

// The position counts from the first stored byte, header included, while Tell counts from
// dataStart. With dataStart 46, a Tell of 10 belongs to Seek(56).
long SmartFile::Seek(long position)
{
    if (vfsFile)
        return VfsSeek(vfsFile, position, 0) == 0 ? position : -1;
    if (gzFile)
        return gzFile->Seek(position, 0);
    if (memoryFile) {
        memoryFile->position = std::clamp<int64_t>(position, 0, memoryFile->size);
        return 0;
    }
    return -1;
}

long SmartFile::Skip(long offset)
{
    if (vfsFile)
        return VfsSeek(vfsFile, offset, 1) == 0 ? 0 : -1;
    if (gzFile)
        return gzFile->Seek(offset, 1);
    if (memoryFile) {
        MemoryFile& memory = *memoryFile;
        const int64_t low = std::min<int64_t>(dataStart, memory.size);
        // A move past either end stops there instead of failing: at position 90 of 100, skipping
        // 20 ends at 100. MemoryFile relies on the position never exceeding the size.
        memory.position = std::clamp<int64_t>(memory.position + offset, low, memory.size);
        return 0;
    }
    return -1;
}

long SmartFile::Tell()
{
    if (vfsFile) {
        const long position = VfsTell(vfsFile);
        return position < 0 ? -1 : position - dataStart;
    }
    if (gzFile)
        return gzFile->Tell() - dataStart;
    if (memoryFile)
        return static_cast<long>(memoryFile->position);
    return -1;
}

// An in-memory file, like a closed one, has no error state and reports false.
bool SmartFile::HasReadError() const
{
    if (gzFile)
        return gzFile->HasError();
    if (vfsFile)
        return VfsReadFailed(vfsFile);
    return false;
}

bool SmartFile::IsOpen() const
{
    return vfsFile || gzFile || memoryFile;
}

// Fields follow each other at fixed widths: 6 signature characters, 1 for text mode, 5 of version,
// 1 for binary, 17 skipped, three 4-byte words and 4 more skipped, so the data normally starts at
// byte 46. Each ReadLine size is one more than its width, for the terminating zero. A newline
// inside a text field ends that field early.
void SmartFile::ReadHeader()
{
    // The base class's own operations, also when a derived class runs this on its raw
    // file: the header lies in the stored bytes.
    char field[24];
    if (!SmartFile::ReadLine(field, 7) || std::strcmp(field, kSignature) != 0) {
        headerPresent = 0;
        // Set before Rewind, which seeks to dataStart; the characters consumed by the signature
        // test are then read again as data.
        dataStart = 0;
        SmartFile::Rewind();
        return;
    }
    // ReadLine leaves the buffer untouched at the end of the file. Clearing it first keeps a
    // character of the signature from being taken for the mode.
    field[0] = 0;
    SmartFile::ReadLine(field, 2);
    textMode = field[0] == 'a' ? 1 : 0;
    if (!SmartFile::ReadLine(version, 6))
        version[0] = 0;
    field[0] = 0;
    SmartFile::ReadLine(field, 2);
    binary = field[0] == 'b' ? 1 : 0;
    SmartFile::ReadLine(field, 18);
    uint32_t* words[] = {&headerWord1, &headerWord2, &headerWord3};
    for (uint32_t* word : words) {
        // Zeroed first, so that a file ending inside the header yields zero for the bytes it
        // lacks.
        unsigned char bytes[4] = {};
        SmartFile::Read(bytes, 4);
        *word = LittleEndian32(bytes);
    }
    SmartFile::ReadLine(field, 5);
    if (vfsFile)
        dataStart = static_cast<int32_t>(std::max(0L, VfsTell(vfsFile)));
    else if (gzFile)
        dataStart = static_cast<int32_t>(gzFile->Tell());
    else
        dataStart = 0; // an in-memory file keeps counting from its first byte
    headerPresent = 1;
}

// ---- In-memory files ----

MemoryFile::MemoryFile(const char* fileName) : name(fileName) {}

// Returns the byte as it lies in the page, without undoing the XOR that Read undoes. Positions
// outside the file give 0.
uint8_t MemoryFile::GetStoredByte(int64_t at) const
{
    if (at < 0 || at >= size)
        return 0;
    return pages[static_cast<size_t>(at / kPageSize)][static_cast<size_t>(at % kPageSize)];
}

int MemoryFile::Write(const void* bytes, int count)
{
    if (!bytes || count <= 0)
        return 0;
    const auto* in = static_cast<const uint8_t*>(bytes);
    int done = 0;
    while (done < count) {
        const auto pageIndex = static_cast<size_t>(position / kPageSize);
        // Since the position never exceeds the size, the page needed is at most one past the last,
        // and adding a single page is enough.
        if (pageIndex >= pages.size()) {
            uint8_t* page = new (std::nothrow) uint8_t[kPageSize];
            // Out of memory ends the write early; the bytes already stored count, and the caller
            // sees a result smaller than count.
            if (!page)
                break;
            pages.emplace_back(page);
        }
        uint8_t* page = pages[pageIndex].get();
        const int offset = static_cast<int>(position % kPageSize);
        const int run = std::min(count - done, kPageSize - offset);
        for (int i = 0; i < run; ++i) {
            const int64_t at = position + i;
            // Each byte is stored XORed with the low 8 bits of its position in the file: at
            // position 300 that is 44. Read applies the same value again, so stored bytes cannot
            // be moved to another position without being recoded.
            page[offset + i] = static_cast<uint8_t>(in[done + i] ^ (at & 0xFF));
        }
        position += run;
        done += run;
    }
    // Overwriting in the middle leaves the size alone; only writing past the old end raises it.
    size = std::max(size, position);
    return done;
}

int MemoryFile::Read(void* buffer, int count)
{
    if (!buffer || count <= 0 || position >= size)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    const int total = static_cast<int>(std::min<int64_t>(count, size - position));
    int done = 0;
    while (done < total) {
        const uint8_t* page = pages[static_cast<size_t>(position / kPageSize)].get();
        const int offset = static_cast<int>(position % kPageSize);
        const int run = std::min(total - done, kPageSize - offset);
        for (int i = 0; i < run; ++i) {
            const int64_t at = position + i;
            out[done + i] = static_cast<uint8_t>(page[offset + i] ^ (at & 0xFF));
        }
        position += run;
        done += run;
    }
    return done;
}

namespace {

std::vector<std::shared_ptr<MemoryFile>>& MemoryFiles()
{
    static std::vector<std::shared_ptr<MemoryFile>> files;
    return files;
}

} // namespace

// Letter case is ignored, so "?|Map" and "?|MAP" are one file.
std::shared_ptr<MemoryFile> MemoryFileList::Find(const char* fileName)
{
    if (!fileName)
        return nullptr;
    for (const auto& file : MemoryFiles())
        if (strcasecmp(file->GetName(), fileName) == 0)
            return file;
    return nullptr;
}

std::shared_ptr<MemoryFile> MemoryFileList::OpenRead(const char* fileName)
{
    std::shared_ptr<MemoryFile> file = Find(fileName);
    // A file has a single position, so it can be open only once at a time, for reading or writing.
    if (!file || file->open)
        return nullptr;
    file->open = 1;
    file->position = 0;
    return file;
}

std::shared_ptr<MemoryFile> MemoryFileList::OpenWrite(const char* fileName, bool append)
{
    if (!fileName)
        return nullptr;
    std::shared_ptr<MemoryFile> file = Find(fileName);
    if (file) {
        if (file->open)
            return nullptr;
        if (append) {
            file->position = file->size;
        } else {
            // Truncates the existing object rather than replacing it. Pages, size and position
            // must change together, because Read finds pages from the size alone.
            file->pages.clear();
            file->size = 0;
            file->position = 0;
        }
    } else {
        file = std::make_shared<MemoryFile>(fileName);
        MemoryFiles().push_back(file);
    }
    file->open = 1;
    return file;
}

// Takes the file off the list only. A SmartFile that has it open shares ownership and can go on
// using it, while a new file of the same name may be created meanwhile.
bool MemoryFileList::Remove(const char* fileName)
{
    if (!fileName)
        return false;
    auto& files = MemoryFiles();
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (strcasecmp((*it)->GetName(), fileName) == 0) {
            files.erase(it);
            return true;
        }
    }
    return false;
}

int MemoryFileList::GetCount()
{
    return static_cast<int>(MemoryFiles().size());
}

// Files that are open survive until their holders close them, as with Remove, but can no longer be
// found by name.
void MemoryFileList::Clear()
{
    MemoryFiles().clear();
}

bool DeleteMemoryFile(const char* fileName)
{
    return MemoryFileList::Remove(fileName);
}

} // namespace KovUtility
