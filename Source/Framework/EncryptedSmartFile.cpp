/*
 * Puts a keyed cipher between callers and SmartFile. Written bytes are enciphered piece by piece
 * before the base class stores them, and read bytes are deciphered after it fetches them;
 * formatted and string output funnel through Write, and line reading through Read. While cipherOn
 * is 0, bytes pass through unchanged. The keyed open calls choose that mode, so they come before
 * any transfer that depends on it.
 */
#include "Framework/EncryptedSmartFile.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace KovUtility {

namespace {
constexpr int kPiece = static_cast<int>(Encryption::kMaxBytes);
}

EncryptedSmartFile::EncryptedSmartFile()
{
    headerWord1 = static_cast<uint32_t>(cipher.GetKind());
}

void EncryptedSmartFile::ClearLineState()
{
    linePosition = -1;
    // -1 means no block has been fetched yet, while 0 means a fetch found nothing more, which
    // ReadLine takes as the end.
    blockLength = -1;
    lineMode = 0;
}

void EncryptedSmartFile::Reset()
{
    ClearLineState();
    cipher.Reset();
    SmartFile::Reset();
    cipherOn = 1;
}

int EncryptedSmartFile::Write(const void* bytes, int count)
{
    if (!cipherOn)
        return SmartFile::Write(bytes, count);
    if (!bytes || count <= 0)
        return 0;
    const auto* from = static_cast<const uint8_t*>(bytes);
    int written = 0;
    // One cipher call takes at most kPiece bytes, so a count of 2 * kPiece + 5 goes out as two
    // full pieces and one of 5. A short write ends the loop, and the total tells the caller how
    // much was stored.
    while (written < count) {
        const int piece = count - written < kPiece ? count - written : kPiece;
        const uint8_t* enciphered = cipher.Encrypt(from + written, static_cast<size_t>(piece));
        const int done = SmartFile::Write(enciphered, piece);
        written += done > 0 ? done : 0;
        if (done != piece)
            break;
    }
    return written;
}

int EncryptedSmartFile::Read(void* out, int count)
{
    if (!out || count <= 0)
        return 0;
    auto* to = static_cast<uint8_t*>(out);
    int total = 0;
    while (total < count) {
        const int piece = count - total < kPiece ? count - total : kPiece;
        const int got = SmartFile::Read(to + total, piece);
        if (got <= 0)
            break;
        if (cipherOn)
            std::memcpy(to + total, cipher.Decrypt(to + total, static_cast<size_t>(got), lineMode != 0),
                        static_cast<size_t>(got));
        total += got;
        if (got < piece)
            break;
    }
    return total;
}

bool EncryptedSmartFile::VPrintf(const char* format, va_list args)
{
    if (!cipherOn)
        return SmartFile::VPrintf(format, args);
    if (!format)
        return false;
    char small[kPrintfBufferSize];
    va_list again;
    // The first vsnprintf uses up args, so formatting a longer text again needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof(small), format, args);
    bool ok = false;
    if (length > 0 && length < static_cast<int>(sizeof(small))) {
        ok = Write(small, length) == length;
    } else if (length > 0) {
        // Longer texts are formatted whole rather than cut.
        std::unique_ptr<char[]> large(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
        if (large) {
            std::vsnprintf(large.get(), static_cast<size_t>(length) + 1, format, again);
            ok = Write(large.get(), length) == length;
        }
    }
    va_end(again);
    return ok;
}

bool EncryptedSmartFile::WriteString(const char* text)
{
    if (!cipherOn)
        return SmartFile::WriteString(text);
    if (!text)
        return false;
    const size_t length = std::strlen(text);
    // Write counts in int, so a longer text is refused before the cast could change its length.
    if (length > 0x7FFFFFFF)
        return false;
    return Write(text, static_cast<int>(length)) == static_cast<int>(length);
}

void EncryptedSmartFile::ReadBlock()
{
    const int got = Read(lineBlock, blockSize);
    blockLength = got > 0 ? got : 0;
    // A full block puts this zero at index blockSize, so lineBlock needs blockSize + 1 bytes.
    lineBlock[blockLength] = '\0';
    linePosition = 0;
}

char* EncryptedSmartFile::ReadLine(char* out, int size)
{
    if (!cipherOn)
        return SmartFile::ReadLine(out, size);
    if (!out || size < 1)
        return nullptr;
    lineMode = 1;
    if (blockLength < 0)
        ReadBlock();
    if (linePosition >= blockLength)
        return nullptr;

    const int room = size - 1;
    int copied = 0;
    for (;;) {
        // Deciphering turned each '\n' into a zero, and a zero follows the block's last
        // byte, so the line runs to the next zero.
        const char* line = lineBlock + linePosition;
        const int length = static_cast<int>(std::strlen(line));
        // Characters beyond size - 1 are dropped, but the position still moves past the whole
        // line, so the next call starts on a new one.
        const int take = length < room - copied ? length : room - copied;
        std::memcpy(out + copied, line, static_cast<size_t>(take));
        copied += take;
        const int end = linePosition + length;
        // If blockSize were 8, "abcdefghij" at a block's start would give "abcdefgh" here and "ij"
        // on the next pass.
        if (end >= blockLength && blockLength == blockSize) {
            // The line was cut by the block's end: it goes on in the next block.
            ReadBlock();
            if (blockLength == 0)
                break;
            continue;
        }
        linePosition = end + 1;
        // When the newline was the block's last byte, the next block is fetched now; otherwise the
        // next call would mistake the used-up block for the end of the file.
        if (linePosition >= blockSize)
            ReadBlock();
        break;
    }
    out[copied] = '\0';
    return out;
}

bool EncryptedSmartFile::Rewind()
{
    cipher.Reset();
    // Dropping the block makes ReadLine fetch again from the start instead of serving text from
    // the old position.
    linePosition = -1;
    blockLength = -1;
    return SmartFile::Rewind();
}

bool EncryptedSmartFile::OpenReadKeyed(const char* fileName, uint32_t key)
{
    cipher.Init(key);
    ClearLineState();
    const bool ok = SmartFile::OpenRead(fileName, false);
    // The result reports only whether the file opened; without a header carrying this key it is
    // read as plain bytes.
    cipherOn = (ok && HasHeader() && headerWord2 == key) ? 1 : 0;
    return ok;
}

bool EncryptedSmartFile::OpenWriteKeyed(const char* fileName, int fileKind, uint32_t key, bool fail, bool keepKind)
{
    uint32_t keyInUse = key;
    bool on = true;
    if (OpenReadKeyed(fileName, key)) {
        // Saved before Reset, which turns cipherOn back to 1. An existing file that did not match
        // the key is rewritten plain with key word 0; a new or matching one uses the key.
        on = cipherOn != 0;
        Reset();
        if (!on)
            keyInUse = 0;
    }
    cipherOn = on ? 1 : 0;
    cipher.Init(keyInUse);
    headerWord2 = keyInUse;
    return SmartFile::OpenWrite(fileName, fileKind, false, fail, keepKind);
}

} // namespace KovUtility
