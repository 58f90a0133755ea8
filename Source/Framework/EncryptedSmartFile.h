#pragma once
// A data file whose bytes run through a keyed byte-stream cipher (Encryptomatic), such as
// the career progress file. The stream cipher cannot change position, so the file reads
// and writes front to back only: seeking is refused, and Rewind and Reset restart the
// stream from the key.
//
// The data-file header's word 1 holds the cipher's kind number and word 2 its key. A
// file opened with OpenReadKeyed is deciphered only when its header names the key; a
// caller may force the cipher on with SetCipherOn and re-key it through GetCipher.
#include <cstdint>

#include "Framework/Encryptomatic.h"
#include "Framework/SmartFile.h"

namespace KovUtility {

class EncryptedSmartFile : public SmartFile {
public:
    static constexpr int kBlockSize = 512;

    EncryptedSmartFile();

    // Clears the line state, restarts the cipher, resets the file and switches the
    // cipher on.
    void Reset() override;
    bool OpenAppend(const char*, int = kPlain, bool = false, bool = false) override { return false; }
    // Enciphered when on, then written with SmartFile's write; writes of any length go
    // through the cipher's 1024-byte buffer in pieces. The count written.
    int Write(const void* bytes, int count) override;
    // Reads with SmartFile's read, in pieces of at most 1024 bytes, and deciphers when on.
    int Read(void* buffer, int count) override;
    // Cipher on: formats (any length), enciphers and writes; true when the text is not
    // empty and was written whole. Off: SmartFile's formatted write.
    bool VPrintf(const char* format, va_list args) override __attribute__((format(printf, 2, 0)));
    bool WriteString(const char* text) override;
    // Cipher on: the next line without its '\n', at most size - 1 characters (the rest of
    // a longer line is skipped), terminated; null at the end or for a size below 1. The
    // file is read in blocks of 512 bytes; a line may span blocks. Off: SmartFile's.
    char* ReadLine(char* buffer, int size) override;
    // Back to the data start with the cipher restarted.
    bool Rewind() override;
    bool SeekEnd() override { return false; }
    long Seek(long) override { return 0; }
    long Skip(long) override { return 0; }

    // Keys the cipher and opens for reading; the cipher is on only when the file has a
    // data-file header whose word 2 is the key. The open's result.
    bool OpenReadKeyed(const char* fileName, uint32_t key);
    // Opens for writing, keeping an existing file's state: if the file opens as with
    // OpenReadKeyed, the cipher stays as that open left it (off: key 0); a new file is
    // enciphered. Header word 2 := the key in use. SmartFile::OpenWrite with text mode off.
    bool OpenWriteKeyed(const char* fileName, int fileKind, uint32_t key, bool fail, bool keepKind);
    void SetCipherOn(bool on) { cipherOn = on ? 1 : 0; }
    bool IsCipherOn() const { return cipherOn != 0; }
    Encryption& GetCipher() { return cipher; }

private:
    void ClearLineState();
    // Reads the next block for ReadLine; its '\n' bytes become zeros and a zero follows
    // its last byte.
    void ReadBlock();

    uint8_t cipherOn = 1;
    Encryptomatic cipher;
    char lineBlock[kBlockSize + 1] = {}; // the byte past the block is always zero
    int32_t blockSize = kBlockSize;
    int32_t linePosition = -1; // -1: no block read yet
    int32_t blockLength = -1;  // -1: no block read yet
    uint8_t lineMode = 0;      // while set, deciphering turns every '\n' into a zero
};

} // namespace KovUtility
