#pragma once
// Game data files that may be stored plain or as Blowfish-enciphered containers, and the
// table of data-file keys.
//
// Container layout (all words 32-bit little-endian):
//   0  4  signature 0xFFFFB10F (bytes 0F B1 FF FF)
//   4  4  mode word: bit 0 = the body is a zlib stream; bits 1-3 = key index (0..7)
//   8  4  plain length: the content's length in bytes
//   12 4  stored length: the zlib stream's length when bit 0 is set, otherwise 0
//   16 n  body: n = stored length (bit 0) or plain length, rounded up to a multiple of 8
// The body is the content with every byte XORed with kMask, then zlib-compressed when
// bit 0 is set, zero-filled to the multiple of 8 and enciphered (ECB) under the key of
// the key index. The program writes mode word 2 (key index 1, not compressed) and reads
// every form. A file that does not begin with the signature is a plain data file, read
// unchanged, with the data-file header of SmartFile recognised.
//
// A container is read, checked and deciphered as a whole when it is opened, so a damaged
// one fails the open instead of delivering garbage, and is then served from memory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Framework/SmartFile.h"

class BlowfishCipher;

namespace KovUtility {

class BlowFishFile : public SmartFile {
public:
    static constexpr uint32_t kSignature = 0xFFFFB10Fu;
    static constexpr int kContainerHeaderSize = 16;
    static constexpr uint32_t kCompressedBit = 1;
    // Mode word of the containers the program writes: key index 1, not compressed.
    static constexpr uint32_t kWriteModeWord = 2;
    static constexpr int kWriteKeyIndex = 1;
    // Every content byte is XORed with this before it is compressed or enciphered.
    static constexpr uint8_t kMask = 0xA7;
    // Key indices 0 to 8; a container can name only 0 to 7.
    static constexpr int kKeyCount = 9;
    // Longest content a container can hold: its padded length still fits in 32 bits.
    static constexpr uint32_t kMaxContent = 0xFFFFFFF8u;

    enum Mode : int32_t {
        kClosed = 0,
        kPlainRead = 1,      // a plain file, read through SmartFile's plain operations
        kContainerRead = 2,  // a container, deciphered into memory
        kContainerWrite = 3, // a container being collected; written out by Close
    };

    BlowFishFile();
    // Closes: a container being written is written out.
    ~BlowFishFile() override;

    // Does nothing: the object is reset by the next open.
    void Reset() override {}
    bool IsReading() const override { return true; }
    // Starts a container: the file is created (truncated) at once, through the local disk.
    // kind and keepKind are kept for the interface but unused. False with fail set, when
    // the write key (index 1) is not loaded (checked first, so nothing is truncated), or
    // when the file cannot be created. A file still open is closed first.
    bool OpenWrite(const char* name, int kind = kPlain, bool text = false, bool fail = false,
                   bool keepKind = false) override;
    // Containers cannot be appended to.
    bool OpenAppend(const char*, int = kPlain, bool = false, bool = false) override { return false; }
    // Opens a plain file or a container. A container is checked against the file's size,
    // deciphered and, if compressed, inflated to exactly its plain length; anything else
    // (truncation, a key that is not loaded, a damaged zlib stream) fails the open with a
    // trace at level 1 and leaves the object closed. A "?|" name reads that in-memory
    // file as it stands.
    bool OpenRead(const char* name, bool text = false) override;
    // OpenRead for the small files the program reads whole: only a regular file of at most
    // maxBytes (on disk) is opened, without blocking on anything else at the name; what is
    // refused is traced at level 1 with the reason.
    bool OpenReadSmall(const char* name, bool text, size_t maxBytes);
    // Container being written: writes it out (false if the key is gone or a write
    // failed). Container read: frees the content. Plain file: SmartFile's close.
    bool Close() override;
    // Collects bytes of a container being written; the count collected (0 otherwise).
    int Write(const void* bytes, int count) override;
    // Container: at most the content left; plain file: SmartFile's read.
    int Read(void* buffer, int count) override;
    // Collects the formatted text, however long; true when it is not empty.
    bool VPrintf(const char* format, va_list args) override __attribute__((format(printf, 2, 0)));
    // Container: up to size - 1 bytes, ending after a '\n', terminated; null when nothing
    // is left or size is below 2. Plain file: SmartFile's line read.
    char* ReadLine(char* buffer, int size) override;
    bool WriteString(const char* text) override;
    bool Rewind() override;
    bool SeekEnd() override;
    // Position relative to the data start. Container: 1, or -1 (position unchanged) when
    // it lies outside the content. Plain file: the position, or -1.
    long Seek(long position) override;
    // Container: the new position, or -1 (unchanged) when it would leave the content.
    long Skip(long offset) override;
    long Tell() override;
    bool IsOpen() const override;

    // Container: the plain length. Otherwise the file's size, measured by seeking to its
    // end and back; -1 when closed or the file cannot seek.
    long GetSize();
    int32_t GetMode() const { return mode; }
    // The container header last read or written.
    uint32_t GetModeWord() const { return headerModeWord; }
    uint32_t GetPlainLength() const { return headerPlainLength; }

    // ---- Data-file keys ----

    // Keys the cipher of an index (0..8) afresh; the cipher starts from S-box set
    // min(index, 2). False for another index or an empty key.
    static bool RegisterKey(int index, const uint8_t* key, size_t length);
    static const BlowfishCipher* FindKey(int index);
    // Wipes and deletes every cipher, and forgets the key file's state.
    static void ClearKeys();
    // Reads the data-file keys from a key file and registers them all, replacing any
    // registered before. On any failure (missing, unreadable or malformed file) no key is
    // left registered, the reason is traced at level 1 and kept for the traces of
    // containers that cannot be opened, and the result is false; plain files still load.
    static bool LoadKeyFile(const char* path);
    // Why the keys are not loaded ("no key file loaded" before any attempt); empty after
    // a successful load.
    static const std::string& GetKeyFileError();

private:
    // OpenRead's work once the file is open; the object owns file from here.
    bool OpenReadFrom(VfsFile* file, const char* name, bool text);
    bool LoadContainer();
    // Room for needed bytes; when growing, room for wanted if that is more.
    bool Reserve(uint64_t needed, uint64_t wanted);
    void FreeBuffer();

    std::unique_ptr<uint8_t[]> buffer; // content read, or content collected
    uint32_t capacity = 0;
    uint32_t position = 0;
    int32_t mode = kClosed;
    uint32_t headerModeWord = 0;
    uint32_t headerPlainLength = 0;
    uint32_t headerStoredLength = 0;
};

} // namespace KovUtility
