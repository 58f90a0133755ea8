/*
 * Reads game data files that are stored plain or as enciphered containers, and writes containers.
 * Opening for reading looks at the first bytes: a container is checked, deciphered, inflated if
 * need be and unmasked into memory, while other files go on to SmartFile's own operations. Writing
 * collects bytes in the same buffer, and Close builds the header, masks, enciphers and stores the
 * result. The mode field decides which path each call takes, and position is both the read cursor
 * and the count of bytes collected. The keys sit in a table shared by all objects, so they must be
 * loaded before a container is opened and still be there when a written one is closed.
 */
#include "Framework/BlowFishFile.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <zlib.h>

#include "Framework/Blowfish.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"

namespace KovUtility {

namespace {

// One slot per key index, null until that key is registered. The table owns the ciphers, and
// FindKey lends out plain pointers to them.
std::array<std::unique_ptr<BlowfishCipher>, BlowFishFile::kKeyCount> gKeys;

// Used both as the starting text and by ClearKeys, so a cleared table reports the same state as
// one that was never loaded.
constexpr const char* kNoKeyFile = "no key file loaded";
std::string gKeyFileError = kNoKeyFile;

// The key lengths of the data-file keys: 20 bytes for index 0, 16 for the others.
constexpr size_t KeyLength(int index) { return index == 0 ? 20 : 16; }

// A key file is a few hundred bytes; anything far larger is not one.
constexpr size_t kMaxKeyFileSize = 16 * 1024;

// zlib inflates at most about 1032 bytes from one stored byte; a plain length beyond that
// cannot come from the stored stream and is refused before anything is allocated.
constexpr uint64_t kMaxInflateRatio = 1032;

// Built byte by byte, so neither the host's byte order nor the pointer's alignment matters: 0F B1
// FF FF gives 0xFFFFB10F. Each byte is widened to unsigned first, because shifting a promoted int
// by 24 could reach its sign bit.
uint32_t LoadLE32(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The inverse of LoadLE32: the lowest byte goes first, and each cast keeps just the low 8 bits of
// the shifted value.
void StoreLE32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// XOR undoes itself, so the same call masks on writing and unmasks on reading: 0x41 becomes 0xE6,
// and 0xE6 becomes 0x41 again.
void XorMask(uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        bytes[i] ^= BlowFishFile::kMask;
}


// The carriage return counts as a blank so that files with CRLF line ends parse like those with LF
// alone. The newline is left out because it separates the lines.
bool IsKeyBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Parses the key file's text into keys[index]; on failure error says why.
bool ParseKeyFile(const char* text, size_t size, std::array<std::string, BlowFishFile::kKeyCount>& keys,
                  std::string& error)
{
    // Tracks which indices have had a valid line. It catches duplicates during the loop and gaps
    // after it.
    std::array<bool, BlowFishFile::kKeyCount> seen{};
    size_t at = 0;
    int lineNumber = 0;
    char message[128];
    while (at < size) {
        ++lineNumber;
        size_t end = at;
        // The text is not zero-terminated, so each scan is bounded by size. A last line without a
        // newline simply ends there.
        while (end < size && text[end] != '\n')
            ++end;
        size_t from = at;
        size_t to = end;
        // Moves past the newline before any continue below, so skipped lines still advance. After
        // a last line without a newline this is size + 1, which ends the loop too.
        at = end + 1;
        while (from < to && IsKeyBlank(text[from]))
            ++from;
        while (to > from && IsKeyBlank(text[to - 1]))
            --to;
        if (from == to || text[from] == '#')
            continue;

        // "<index> <hex bytes>"
        const char digit = text[from];
        // The length test comes before text[from + 1] is looked at, so a lone digit at the end of
        // the text reads nothing beyond it. Requiring a blank after the digit also refuses "10
        // ..." instead of taking it as index 1.
        if (digit < '0' || digit > '8' || from + 1 >= to || !IsKeyBlank(text[from + 1])) {
            std::snprintf(message, sizeof(message), "line %d does not start with a key index 0 to 8", lineNumber);
            error = message;
            return false;
        }
        const int index = digit - '0';
        if (seen[index]) {
            std::snprintf(message, sizeof(message), "key index %d appears twice (line %d)", index, lineNumber);
            error = message;
            return false;
        }
        from += 1;
        while (from < to && IsKeyBlank(text[from]))
            ++from;
        // Blanks were trimmed at both ends, so this counts just what lies between. Index 0 needs
        // 40 characters and the others 32. The exact match also makes the count even, which keeps
        // text[i + 1] below within the line.
        const size_t digits = to - from;
        if (digits != 2 * KeyLength(index)) {
            std::snprintf(message, sizeof(message), "key %d on line %d is not %zu hexadecimal bytes", index,
                          lineNumber, KeyLength(index));
            error = message;
            return false;
        }
        std::string& key = keys[index];
        key.clear();
        // Two digits make one byte, high half first: "A7" gives 10 << 4 | 7 = 167. A blank between
        // digits is not skipped and fails as a non-hexadecimal character.
        for (size_t i = from; i < to; i += 2) {
            const int high = HexDigitValue(text[i]);
            const int low = HexDigitValue(text[i + 1]);
            if (high < 0 || low < 0) {
                std::snprintf(message, sizeof(message), "key %d on line %d holds a character that is not hexadecimal",
                              index, lineNumber);
                error = message;
                return false;
            }
            key.push_back(static_cast<char>(high << 4 | low));
        }
        seen[index] = true;
    }
    // Reports the lowest missing index. An empty file, or one holding only remarks, ends here with
    // index 0.
    for (int index = 0; index < BlowFishFile::kKeyCount; ++index) {
        if (!seen[index]) {
            std::snprintf(message, sizeof(message), "key index %d is missing", index);
            error = message;
            return false;
        }
    }
    return true;
}

} // namespace

// ---- Data-file keys ----

bool BlowFishFile::RegisterKey(int index, const uint8_t* key, size_t length)
{
    if (index < 0 || index >= kKeyCount || !key || length == 0)
        return false;
    // An existing cipher object is keyed again in place, so a pointer FindKey gave out earlier
    // stays valid and sees the new key.
    if (!gKeys[index])
        gKeys[index] = std::make_unique<BlowfishCipher>();
    gKeys[index]->SetKey(index < 2 ? index : 2, key, length);
    return true;
}

// Gives null both for an index out of range and for a key that is not registered, so callers need
// one test. The pointer must not be kept across ClearKeys, which deletes the cipher.
const BlowfishCipher* BlowFishFile::FindKey(int index)
{
    if (index < 0 || index >= kKeyCount)
        return nullptr;
    return gKeys[index].get();
}

void BlowFishFile::ClearKeys()
{
    for (auto& cipher : gKeys) {
        // Key schedules do not linger in freed memory.
        if (cipher)
            cipher->Wipe();
        cipher.reset();
    }
    gKeyFileError = kNoKeyFile;
}

const std::string& BlowFishFile::GetKeyFileError() { return gKeyFileError; }

// The key file is text: one line per key index 0 to 8, the index, blanks, then the key
// bytes as hexadecimal digits (40 digits for index 0, 32 for the others). Blank lines
// and lines starting with '#' are skipped; every index must appear exactly once. The
// keys are registered only when the whole file is valid.
bool BlowFishFile::LoadKeyFile(const char* path)
{
    // Old keys go first, so a failed load cannot leave a mixture of old and new ones, or the old
    // set in use.
    ClearKeys();
    std::string error;
    std::array<std::string, kKeyCount> keys;
    std::string refused;
    VfsFile* file = path ? VfsOpenSmall(path, kMaxKeyFileSize, &refused) : nullptr;
    if (!file) {
        error = refused.empty() ? "the key file cannot be opened" : refused;
    } else {
        std::unique_ptr<char[]> text(new char[kMaxKeyFileSize + 1]);
        // Asks for one byte more than the limit, so a file that is too large shows itself: 16384
        // bytes read is still allowed, 16385 is not.
        const size_t size = VfsRead(text.get(), 1, kMaxKeyFileSize + 1, file);
        // A short read is the whole file only when it stopped at the end (the platform
        // back end reports reaching the end as an error code, so that is not tested).
        const bool failed = size <= kMaxKeyFileSize && !VfsEof(file);
        VfsClose(file);
        if (failed)
            error = "the key file cannot be read";
        else if (size > kMaxKeyFileSize)
            error = "the key file is too large";
        else
            ParseKeyFile(text.get(), size, keys, error);
    }
    // An empty error is the sign of success here. ParseKeyFile's result can be ignored because
    // each of its failing returns sets the text first.
    if (error.empty()) {
        for (int index = 0; index < kKeyCount; ++index)
            RegisterKey(index, reinterpret_cast<const uint8_t*>(keys[index].data()), keys[index].size());
        gKeyFileError.clear();
        return true;
    }
    gKeyFileError = "data-file key file \"";
    gKeyFileError += path ? path : "";
    gKeyFileError += "\": ";
    gKeyFileError += error;
    TRACE(1, "Enciphered game data cannot be read: %s", gKeyFileError.c_str());
    return false;
}

// ---- The file ----

BlowFishFile::BlowFishFile() = default;

// Needed here because the base destructor can no longer reach this class's Close, which writes out
// a collected container. The mode test avoids closing twice.
BlowFishFile::~BlowFishFile()
{
    if (mode != kClosed)
        Close();
}

// The three fields change together: capacity and position must not describe a buffer that is gone.
void BlowFishFile::FreeBuffer()
{
    buffer.reset();
    capacity = 0;
    position = 0;
}

// On failure the old buffer, its capacity and the position are untouched, so bytes collected so
// far survive a refused write.
bool BlowFishFile::Reserve(uint64_t needed, uint64_t wanted)
{
    if (needed <= capacity)
        return true;
    if (needed > kMaxContent)
        return false;
    // The buffer starts at 256 bytes, then grows to the larger of twice its size and
    // what the caller would like (room for as much again as the bytes that did not fit).
    uint64_t grown = capacity == 0 ? 256 : uint64_t{capacity} * 2;
    // Doubling is kept when it is enough. From an empty buffer, a write of 100 bytes gets 256,
    // while one of 300 bytes, with 600 wanted, gets 600. With 256 bytes full to 250, adding 10
    // gives 512.
    if (grown < needed && grown < wanted)
        grown = wanted;
    if (grown < needed)
        grown = needed;
    // The clamp cannot drop below needed, which was checked against the same limit above. It also
    // makes the narrowing to 32 bits below lossless.
    if (grown > kMaxContent)
        grown = kMaxContent;
    std::unique_ptr<uint8_t[]> larger(new (std::nothrow) uint8_t[grown]);
    if (!larger)
        return false;
    // Only the first position bytes hold content; the rest of the old buffer is spare room. The
    // test also skips the copy when there is no old buffer yet.
    if (position > 0)
        std::memcpy(larger.get(), buffer.get(), position);
    buffer = std::move(larger);
    capacity = static_cast<uint32_t>(grown);
    return true;
}

bool BlowFishFile::OpenWrite(const char* fileName, int fileKind, bool text, bool fail, bool /*keepKind*/)
{
    // Refused before the Close below, so a bad call leaves a file that is already open as it was.
    if (fail || !fileName)
        return false;
    if (mode != kClosed)
        Close();
    if (!FindKey(kWriteKeyIndex)) {
        TRACE(1, "Cannot write \"%s\": data-file key %d is not loaded (%s)", fileName, kWriteKeyIndex,
              gKeyFileError.c_str());
        return false;
    }
    VfsFile* file = VfsOpen(fileName, "wb+");
    if (!file)
        return false;
    vfsFile = file;
    kind = fileKind;
    textMode = text ? 1 : 0;
    reading = 0;
    name.Assign(fileName);
    dataStart = 0;
    headerPresent = 0;
    FreeBuffer();
    // Set last, once the file is held and the buffer is empty, since this mode is what lets Write
    // collect and makes Close write a container.
    mode = kContainerWrite;
    return true;
}

bool BlowFishFile::OpenRead(const char* fileName, bool text)
{
    if (mode != kClosed)
        Close();
    if (!fileName)
        return false;
    // An in-memory file is read as it stands, through SmartFile's plain operations.
    if (fileName[0] == '?' && fileName[1] == '|') {
        // The mode is set only after SmartFile has opened the file, so a failure leaves the object
        // closed. Later calls then go to SmartFile through kPlainRead.
        if (!SmartFile::OpenRead(fileName, text))
            return false;
        mode = kPlainRead;
        return true;
    }
    VfsFile* file = VfsOpen(fileName, "rb");
    return file && OpenReadFrom(file, fileName, text);
}

bool BlowFishFile::OpenReadSmall(const char* fileName, bool text, size_t maxBytes)
{
    if (mode != kClosed)
        Close();
    if (!fileName)
        return false;
    std::string why;
    VfsFile* file = VfsOpenSmall(fileName, maxBytes, &why);
    if (!file && !why.empty())
        TRACE(1, "Not reading \"%s\": %s", fileName, why.c_str());
    return file && OpenReadFrom(file, fileName, text);
}

bool BlowFishFile::OpenReadFrom(VfsFile* file, const char* fileName, bool text)
{
    // Stored before anything can fail, so that the failure paths below can leave the clean-up to
    // Close.
    vfsFile = file;
    kind = kPlain;
    reading = 1;
    textMode = text ? 1 : 0;
    name.Assign(fileName);
    dataStart = 0;
    headerPresent = 0;
    binary = 0;
    headerWord1 = headerWord2 = headerWord3 = 0;
    std::snprintf(version, sizeof(version), "1.000");

    uint8_t header[kContainerHeaderSize];
    const size_t got = VfsRead(header, 1, sizeof(header), file);
    // The count is tested first because header is not initialised and a file may hold fewer than 4
    // bytes. Such a short file, even an empty one, is taken as plain.
    if (got >= 4 && LoadLE32(header) == kSignature) {
        if (got < sizeof(header)) {
            TRACE(1, "Cannot read \"%s\": the enciphered file is truncated", fileName);
            Close();
            return false;
        }
        headerModeWord = LoadLE32(header + 4);
        headerPlainLength = LoadLE32(header + 8);
        headerStoredLength = LoadLE32(header + 12);
        // Set before loading so that a failure goes through Close's container branch, which closes
        // the file if LoadContainer had not yet done so.
        mode = kContainerRead;
        // An enciphered file's content is never examined for a data-file header.
        if (!LoadContainer()) {
            Close();
            return false;
        }
        return true;
    }

    mode = kPlainRead;
    // The signature check used up as many as 16 bytes. The file goes back to its start so that
    // ReadHeader, and reads after it, see those bytes.
    if (VfsSeek(file, 0, 0) != 0) {
        Close();
        return false;
    }
    ReadHeader();
    return true;
}

bool BlowFishFile::LoadContainer()
{
    const char* fileName = name.CStr();
    // Bits 1 to 3 hold the index. Mode word 2 gives index 1, not compressed; mode word 13 gives
    // index 6 with bit 0 set, so compressed.
    const int keyIndex = static_cast<int>((headerModeWord >> 1) & 7);
    const BlowfishCipher* cipher = FindKey(keyIndex);
    if (!cipher) {
        TRACE(1, "Invalid game data: \"%s\" needs data-file key %d, which is not loaded (%s)", fileName, keyIndex,
              gKeyFileError.c_str());
        return false;
    }

    const bool compressed = (headerModeWord & kCompressedBit) != 0;
    // The length that was enciphered is that of the zlib stream when there is one. It is rounded
    // up to whole 8-byte blocks, 13 becoming 16, and in 64 bits, so 0xFFFFFFFF becomes 0x100000000
    // instead of wrapping to 0.
    const uint32_t bodyLength = compressed ? headerStoredLength : headerPlainLength;
    const uint64_t padded = (uint64_t{bodyLength} + 7) & ~uint64_t{7};

    // Every length is checked against the bytes the file really holds before anything is
    // allocated, so a damaged header cannot ask for gigabytes.
    long fileSize = -1;
    // If the seek fails, fileSize stays -1 and the next test refuses the file. That test also
    // ensures the subtraction after it cannot go below zero.
    if (VfsSeek(vfsFile, 0, 2) == 0)
        fileSize = VfsTell(vfsFile);
    if (fileSize < kContainerHeaderSize || VfsSeek(vfsFile, kContainerHeaderSize, 0) != 0) {
        TRACE(1, "Invalid game data: \"%s\" cannot be measured", fileName);
        return false;
    }
    // Only a body that is too short is refused; bytes after the padded body are ignored.
    if (padded > static_cast<uint64_t>(fileSize) - kContainerHeaderSize) {
        TRACE(1, "Invalid game data: \"%s\" is truncated (%llu body bytes, %ld in the file)", fileName,
              static_cast<unsigned long long>(padded), fileSize - kContainerHeaderSize);
        return false;
    }
    // With 10 stored bytes the plain length may be at most 10320. The product is formed in 64 bits
    // so that a large stored length cannot overflow it.
    if (compressed && (headerStoredLength == 0 ||
                       uint64_t{headerPlainLength} > uint64_t{headerStoredLength} * kMaxInflateRatio)) {
        TRACE(1, "Invalid game data: \"%s\" has impossible lengths (%u from %u compressed bytes)", fileName,
              headerPlainLength, headerStoredLength);
        return false;
    }

    // One extra byte so that an empty body still has a buffer.
    std::unique_ptr<uint8_t[]> body(new (std::nothrow) uint8_t[padded + 1]);
    if (!body) {
        TRACE(1, "Invalid game data: no memory for the %llu bytes of \"%s\"", static_cast<unsigned long long>(padded),
              fileName);
        return false;
    }
    if (padded > 0 && VfsRead(body.get(), 1, padded, vfsFile) != padded) {
        TRACE(1, "Invalid game data: \"%s\" could not be read whole", fileName);
        return false;
    }
    cipher->Decrypt(body.get(), body.get(), padded);
    // From here on the content is served from memory. Clearing the pointer keeps Close from
    // closing the file a second time.
    VfsClose(vfsFile);
    vfsFile = nullptr;

    if (compressed) {
        std::unique_ptr<uint8_t[]> plain(new (std::nothrow) uint8_t[uint64_t{headerPlainLength} + 1]);
        if (!plain) {
            TRACE(1, "Invalid game data: no memory for the %u bytes of \"%s\"", headerPlainLength, fileName);
            return false;
        }
        // uncompress takes the room available in plainLength and returns the bytes produced there,
        // so both the result and the length must be checked. It is given the stored length, not
        // the padded one, which leaves the block filling out of the stream.
        uLongf plainLength = headerPlainLength;
        const int result = uncompress(plain.get(), &plainLength, body.get(), headerStoredLength);
        if (result != Z_OK || plainLength != headerPlainLength) {
            TRACE(1, "Invalid game data: \"%s\" does not inflate to its %u bytes (zlib %d)", fileName,
                  headerPlainLength, result);
            return false;
        }
        body = std::move(plain);
    }

    // The mask is taken off once here, so that reads are plain copies.
    XorMask(body.get(), headerPlainLength);
    buffer = std::move(body);
    // From here headerPlainLength bounds each read, and position stays between 0 and it. The
    // reading methods rely on that when they subtract the two.
    capacity = headerPlainLength;
    position = 0;
    return true;
}

// Whatever the outcome, the object ends closed with its buffer freed, so a failed container write
// cannot be tried again by a second Close.
bool BlowFishFile::Close()
{
    bool ok = true;
    switch (mode) {
    case kContainerWrite: {
        // Looked up again because the keys may have been cleared or replaced since OpenWrite. The
        // key used is the one registered now.
        const BlowfishCipher* cipher = FindKey(kWriteKeyIndex);
        const uint32_t length = position;
        const uint32_t padded = static_cast<uint32_t>(BlowfishCipher::PaddedLength(length));
        if (!cipher) {
            TRACE(1, "Cannot write \"%s\": data-file key %d is not loaded (%s)", name.CStr(), kWriteKeyIndex,
                  gKeyFileError.c_str());
            ok = false;
        } else if (!Reserve(padded, padded)) {
            // The whole padded length is written from the buffer, so the buffer must have room for
            // the last block even when the content ends partway through it.
            ok = false;
        } else {
            uint8_t header[kContainerHeaderSize];
            StoreLE32(header, kSignature);
            StoreLE32(header + 4, kWriteModeWord);
            // The header keeps the unpadded length, which is how a reader tells content from
            // filling: for 13 bytes it says 13, though the body takes 16.
            StoreLE32(header + 8, length);
            StoreLE32(header + 12, 0);
            headerModeWord = kWriteModeWord;
            headerPlainLength = length;
            headerStoredLength = 0;
            if (length > 0) {
                // The mask goes on before the cipher, the reverse of loading. This alters the
                // collected bytes in place, which is fine because the buffer is freed at the end
                // of Close.
                XorMask(buffer.get(), length);
                cipher->Encrypt(buffer.get(), buffer.get(), length);
            }
            ok = VfsWrite(header, 1, sizeof(header), vfsFile) == sizeof(header);
            if (ok && padded > 0)
                ok = VfsWrite(buffer.get(), 1, padded, vfsFile) == padded;
        }
        // The file is closed even after a failed write, and a failed close makes the whole write
        // count as failed.
        if (VfsClose(vfsFile) != 0)
            ok = false;
        vfsFile = nullptr;
        if (!ok)
            TRACE(1, "Could not write \"%s\"", name.CStr());
        break;
    }
    case kContainerRead:
        if (vfsFile) {
            VfsClose(vfsFile);
            vfsFile = nullptr;
        }
        break;
    case kPlainRead:
        ok = SmartFile::Close();
        break;
    default:
        ok = SmartFile::Close();
        break;
    }
    FreeBuffer();
    mode = kClosed;
    return ok;
}

// All or nothing: either count bytes are added or none are and 0 is returned. Bytes are kept as
// given, with no newline conversion, and reach the file only in Close.
int BlowFishFile::Write(const void* bytes, int count)
{
    if (mode != kContainerWrite || !bytes || count <= 0)
        return 0;
    // Summed in 64 bits, so a total beyond 32 bits is refused by Reserve rather than wrapping to a
    // small number.
    const uint64_t end = uint64_t{position} + uint64_t(count);
    if (!Reserve(end, end + uint64_t(count)))
        return 0;
    std::memcpy(buffer.get() + position, bytes, static_cast<size_t>(count));
    position += static_cast<uint32_t>(count);
    return count;
}

bool BlowFishFile::VPrintf(const char* format, va_list args)
{
    if (mode != kContainerWrite || !format)
        return false;
    va_list measure;
    // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
    // real formatting below.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0)
        return false;
    // Formatted straight into the collected content; the terminator lands in the spare
    // byte reserved past the text and is not counted.
    const uint64_t end = uint64_t{position} + uint64_t(length) + 1;
    if (!Reserve(end, end + uint64_t(length)))
        return false;
    std::vsnprintf(reinterpret_cast<char*>(buffer.get() + position), static_cast<size_t>(length) + 1, format, args);
    // For "ab", 3 bytes are reserved and position moves by 2, so the next write replaces the
    // terminator.
    position += static_cast<uint32_t>(length);
    return true;
}

bool BlowFishFile::WriteString(const char* text)
{
    if (mode != kContainerWrite || !text)
        return false;
    const size_t length = std::strlen(text);
    // Handled here because Write returns 0 for a count of zero, while an empty string counts as
    // written. The terminator is not stored.
    if (length == 0)
        return true;
    if (length > kMaxContent)
        return false;
    return Write(text, static_cast<int>(length)) == static_cast<int>(length);
}

int BlowFishFile::Read(void* out, int count)
{
    if (mode != kContainerRead)
        return mode == kPlainRead ? SmartFile::Read(out, count) : 0;
    if (!out || count <= 0)
        return 0;
    // Cannot go below zero, as position never passes the plain length. With 100 bytes of content
    // and position 90, a read of 20 returns 10, and the next returns 0.
    const uint32_t left = headerPlainLength - position;
    const uint32_t n = static_cast<uint32_t>(count) < left ? static_cast<uint32_t>(count) : left;
    std::memcpy(out, buffer.get() + position, n);
    position += n;
    return static_cast<int>(n);
}

char* BlowFishFile::ReadLine(char* out, int size)
{
    if (mode != kContainerRead)
        return mode == kPlainRead ? SmartFile::ReadLine(out, size) : nullptr;
    if (!out || size < 2)
        return nullptr;
    const uint32_t left = headerPlainLength - position;
    if (left == 0)
        return nullptr;
    const uint32_t room = static_cast<uint32_t>(size - 1);
    uint32_t n = room < left ? room : left;
    const uint8_t* from = buffer.get() + position;
    // The search covers just the bytes that may be returned. For "ab\ncd", size 10 gives "ab\n".
    // Size 3 gives "ab", and the next call gives the "\n" alone.
    if (const void* newline = std::memchr(from, '\n', n))
        n = static_cast<uint32_t>(static_cast<const uint8_t*>(newline) - from) + 1;
    std::memcpy(out, from, n);
    out[n] = '\0';
    position += n;
    return out;
}

bool BlowFishFile::Rewind()
{
    if (mode == kContainerRead) {
        position = static_cast<uint32_t>(dataStart);
        return true;
    }
    return mode == kPlainRead ? SmartFile::Rewind() : false;
}

bool BlowFishFile::SeekEnd()
{
    if (mode == kContainerRead) {
        position = headerPlainLength;
        return true;
    }
    return mode == kPlainRead ? SmartFile::SeekEnd() : false;
}

long BlowFishFile::Seek(long target)
{
    if (mode == kContainerRead) {
        // The end itself is a valid target, after which reads return nothing. OpenReadFrom leaves
        // dataStart at 0 for a container, so target is also the offset in the buffer.
        if (target < 0 || static_cast<uint64_t>(target) > headerPlainLength)
            return -1;
        position = static_cast<uint32_t>(target + dataStart);
        return 1;
    }
    if (mode != kPlainRead)
        return -1;
    // Callers count from the data start, so it is added going in and taken off coming out. With
    // dataStart 32, target 10 seeks to 42 and 10 is returned.
    const long result = SmartFile::Seek(target + dataStart);
    return result < 0 ? -1 : result - dataStart;
}

long BlowFishFile::Skip(long offset)
{
    if (mode == kContainerRead) {
        // Worked out in signed 64 bits so that a negative offset cannot wrap. From position 10, an
        // offset of -4 gives 6, while -11 gives -1 and leaves the position at 10.
        const int64_t target = int64_t{position} + offset;
        if (target < dataStart || target > int64_t{headerPlainLength})
            return -1;
        position = static_cast<uint32_t>(target);
        return static_cast<long>(target);
    }
    return mode == kPlainRead ? SmartFile::Skip(offset) : -1;
}

long BlowFishFile::Tell()
{
    if (mode == kContainerRead)
        return static_cast<long>(position) - dataStart;
    return SmartFile::Tell();
}

bool BlowFishFile::IsOpen() const
{
    // Answered from the mode because the file on disk was already closed once the container had
    // been loaded.
    if (mode == kContainerRead)
        return true;
    // A file being written is only collected until Close; a plain file may be on disk
    // or in memory.
    return mode == kContainerWrite ? vfsFile != nullptr : SmartFile::IsOpen();
}

long BlowFishFile::GetSize()
{
    // Must precede the vfsFile test, since a loaded container has no file open any more.
    if (mode == kContainerRead)
        return static_cast<long>(headerPlainLength);
    if (!vfsFile)
        return -1;
    // The old offset is put back after measuring, so asking for the size does not disturb reading.
    const long old = VfsTell(vfsFile);
    if (old < 0 || VfsSeek(vfsFile, 0, 2) != 0)
        return -1;
    const long size = VfsTell(vfsFile);
    VfsSeek(vfsFile, old, 0);
    return size;
}

} // namespace KovUtility
