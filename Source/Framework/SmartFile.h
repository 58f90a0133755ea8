#pragma once
// The engine's general data-file object. One object stands for three kinds of storage
// behind one virtual interface:
// - a plain file through the file access layer (Vfs.h);
// - a gzip stream (zlib's format), whose file input and output also go through the layer,
//   so that reads come from the mounted content when it is active;
// - a named in-memory file: a name starting with "?|". It outlives the object that wrote
//   it, so a later OpenRead of the same name (compared without regard to case) reads back
//   what was written.
//
// Every open for reading recognises an optional 46-byte data-file header:
//   0  6  "//[[kZ"
//   6  1  'a' = text mode
//   7  5  version text (e.g. "1.000")
//   12 1  'b' = binary
//   13 17 not interpreted
//   30 4  word 1, 32-bit little-endian
//   34 4  word 2
//   38 4  word 3
//   42 4  not interpreted
// The text fields are taken with the kind's line reader, so a '\n' in them ends the field
// early and shifts what follows (a valid header has none). Positions that callers see
// (Tell, Rewind) are relative to the end of the header; Seek takes absolute positions.
//
// Failures are return values: false, 0 or null. Nothing is logged.
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <vector>

#include "Framework/SmartString.h"

struct VfsFile;

namespace KovUtility {

class GzStream;   // zlib stream over a VfsFile (SmartFile.cpp)
class MemoryFile; // one named in-memory file

class SmartFile {
public:
    // Storage kinds. Every file opened for reading has kind 1 (the gzip reader also reads
    // uncompressed files unchanged); kinds 1 to 4 choose the compression level of a write.
    enum Kind : int32_t {
        kPlain = 0,
        kGzip1 = 1,
        kGzip4 = 2,
        kGzip7 = 3,
        kGzip9 = 4,
        kMemory = 5,
    };
    static constexpr int kHeaderSize = 46;
    static constexpr int kVersionSize = 32;
    // Names are copied into a buffer of this many characters before every open.
    static constexpr int kNameBufferSize = 1024;
    // Formatted writes of this size or less need no heap buffer.
    static constexpr int kPrintfBufferSize = 2048;

    // A closed object: kind 0, no name, version "1.000", header fields zero.
    SmartFile();
    // Closes the file.
    virtual ~SmartFile();
    SmartFile(const SmartFile&) = delete;
    SmartFile& operator=(const SmartFile&) = delete;

    // Closes (through Close), empties the name, zeroes the flags, kind and header words 1
    // and 2, version "1.000", data start 0, no header.
    virtual void Reset();
    // True if opened for reading.
    virtual bool IsReading() const;
    // Creates or truncates a file. With fail set the result is false and nothing changes.
    // A "?|" name forces kind 5; kinds 1 to 4 write gzip at levels 1, 4, 7, 9. With
    // keepKind set, header word 3 := the kind. Does not close a file that is still open:
    // callers close before reusing an object. False for a kind outside 0..5.
    virtual bool OpenWrite(const char* name, int kind = kPlain, bool text = false, bool fail = false,
                           bool keepKind = false);
    // Opens for appending: kind 0 appends to a plain file, a "?|" name keeps the in-memory
    // content with the position at its end, and kinds 1 to 4 append one more gzip member
    // (which the reader reads as a continuation of the same stream).
    virtual bool OpenAppend(const char* name, int kind = kPlain, bool text = false, bool fail = false);
    // Closes any open handle, then opens for reading: a "?|" name reads that in-memory
    // file, any other name a gzip or plain file through the layer. Reads the data-file
    // header. False when the file cannot be opened (no handle is left then).
    virtual bool OpenRead(const char* name, bool text = false);
    // True if a handle was closed without error.
    virtual bool Close();
    // Bytes written (short on failure).
    virtual int Write(const void* bytes, int count);
    // Bytes read: 0 at end of file or on failure.
    virtual int Read(void* buffer, int count);
    // Formats and writes; true when the text is at least one character long and was
    // written whole. Derived classes override VPrintf.
    bool Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual bool VPrintf(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    // Reads one line of at most size - 1 bytes, keeping its '\n', always terminated. The
    // buffer, or null at end of file (and for a null buffer or a size below 1).
    virtual char* ReadLine(char* buffer, int size);
    // Writes the text without its terminator; true on success.
    virtual bool WriteString(const char* text);
    // Back to the data start; true on success.
    virtual bool Rewind();
    // To the end; true on success. Gzip streams cannot seek to their end: false.
    virtual bool SeekEnd();
    // To an absolute position (not relative to the data start). Plain: the position, or -1
    // on failure. Gzip: the new position or -1. In memory: clamped to the size; gives 0.
    virtual long Seek(long position);
    // By an offset from the current position. Plain: 0 or -1. Gzip: the new position or
    // -1. In memory: clamped to [data start, size]; gives 0.
    virtual long Skip(long offset);
    // The position relative to the data start; -1 when closed.
    virtual long Tell();
    // True if a handle is held.
    virtual bool IsOpen() const;
    // True when a read met cut or corrupt compressed data, or the disk failed it: a read
    // that came back short then did not reach a true end of file.
    bool HasReadError() const;

    // Reads the optional data-file header at the start of the file's data and sets the
    // header fields and the data start; without a header, rewinds to the start. Called by
    // OpenRead; derived classes run it on their own raw files.
    void ReadHeader();

    const char* GetName() const { return name.CStr(); }
    int32_t GetKind() const { return kind; }
    bool IsTextMode() const { return textMode != 0; }
    const char* GetVersion() const { return version; }
    bool IsBinary() const { return binary != 0; }
    uint32_t GetHeaderWord1() const { return headerWord1; }
    uint32_t GetHeaderWord2() const { return headerWord2; }
    uint32_t GetHeaderWord3() const { return headerWord3; }
    void SetHeaderWord1(uint32_t value) { headerWord1 = value; }
    void SetHeaderWord2(uint32_t value) { headerWord2 = value; }
    void SetHeaderWord3(uint32_t value) { headerWord3 = value; }
    int32_t GetDataStart() const { return dataStart; }
    bool HasHeader() const { return headerPresent != 0; }

protected:
    // The handle of the current kind; exactly one is non-null while open. Derived classes
    // that open a raw file themselves store it in vfsFile with kind kPlain, so that the
    // plain operations above (and ReadHeader) work on it.
    VfsFile* vfsFile = nullptr;
    GzStream* gzFile = nullptr;
    std::shared_ptr<MemoryFile> memoryFile;

    SmartString name;
    int32_t textMode = 0;
    int32_t kind = kPlain;
    uint8_t reading = 0;
    char version[kVersionSize] = "1.000";
    uint8_t binary = 0;
    uint32_t headerWord2 = 0;
    uint32_t headerWord1 = 0;
    uint32_t headerWord3 = 0;
    int32_t dataStart = 0;
    uint8_t headerPresent = 0;
};

// In-memory files by name ("?|..."), in creation order. A file stays listed after it is
// closed until it is removed or the list is cleared. Its bytes lie in 4096-byte pages,
// each byte stored XORed with the low 8 bits of its position.
class MemoryFile {
public:
    static constexpr int kPageSize = 4096;

    explicit MemoryFile(const char* fileName);
    const char* GetName() const { return name.CStr(); }
    bool IsOpen() const { return open != 0; }
    int64_t GetSize() const { return size; }
    int64_t GetPosition() const { return position; }
    int GetPageCount() const { return static_cast<int>(pages.size()); }
    // The stored (scrambled) byte at a position below the size.
    uint8_t GetStoredByte(int64_t at) const;

    // Byte count written; 0 when memory runs out.
    int Write(const void* bytes, int count);
    // Byte count read: never more than size - position.
    int Read(void* buffer, int count);

private:
    friend class SmartFile;
    friend class MemoryFileList;
    uint8_t open = 0;
    SmartString name;
    std::vector<std::unique_ptr<uint8_t[]>> pages;
    int64_t size = 0;
    int64_t position = 0;
};

class MemoryFileList {
public:
    // The first listed file of that name (case-insensitive), or null.
    static std::shared_ptr<MemoryFile> Find(const char* fileName);
    // Opens the file for reading at position 0; null when it does not exist or is open.
    static std::shared_ptr<MemoryFile> OpenRead(const char* fileName);
    // Opens for writing: null if a file of that name is open. Otherwise an existing file is
    // emptied (or, appending, keeps its content with the position at the end); a new one
    // is appended to the list.
    static std::shared_ptr<MemoryFile> OpenWrite(const char* fileName, bool append);
    // Removes the first file of that name from the list; false when there is none. An
    // object that still has it open keeps working on it until it closes.
    static bool Remove(const char* fileName);
    static int GetCount();
    // Removes every file (at exit and between tests).
    static void Clear();
};

// Removes an in-memory file; false when there is none of that name.
bool DeleteMemoryFile(const char* fileName);

} // namespace KovUtility
