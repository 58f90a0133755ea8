#include "Framework/BitBuffer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace tarn {

namespace {

// Positions and sizes are 32-bit bit counts, so a buffer holds fewer than 2^32 bits.
constexpr uint32_t kMaxWords = 0xFFFFFFFFu / 32;

uint32_t LowMask(int bitCount)
{
    return bitCount >= 32 ? 0xFFFFFFFFu : (1u << bitCount) - 1u;
}

uint32_t ToNetworkOrder(uint32_t word)
{
    if constexpr (std::endian::native == std::endian::little)
        return __builtin_bswap32(word);
    else
        return word;
}

uint32_t FromBytes(const unsigned char* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void ToBytes(uint32_t word, unsigned char* p)
{
    p[0] = static_cast<unsigned char>(word >> 24);
    p[1] = static_cast<unsigned char>(word >> 16);
    p[2] = static_cast<unsigned char>(word >> 8);
    p[3] = static_cast<unsigned char>(word);
}

} // namespace

// ---------------------------------------------------------------------------------
// OutBitBuffer

uint64_t OutBitBuffer::WriteString(const std::string& text)
{
    return Write(text.data(), text.size());
}

uint64_t OutBitBuffer::Write(const void* data, uint64_t length)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (bytes == nullptr)
        return 0;
    uint64_t written = 0;
    while (written < length && !IsOverflow()) {
        WriteBits(bytes[written], 8);
        if (IsOverflow())
            break;
        ++written;
    }
    return written;
}

uint32_t OutBitBuffer::CopyBits(SafePointer<InBitBuffer> source, uint32_t bitCount)
{
    InBitBuffer* in = source.Get();
    if (in == nullptr)
        return 0;
    unsigned char work[1024];
    uint32_t remaining = bitCount;
    uint32_t copied = 0;
    while (remaining > 7) {
        const uint32_t ask = std::min<uint32_t>(remaining / 8, sizeof(work));
        const uint64_t got = in->Read(work, ask);
        const uint64_t put = Write(work, got);
        copied += static_cast<uint32_t>(put * 8);
        remaining -= static_cast<uint32_t>(put * 8);
        // A short source or a full buffer ends the copy; asking again would only spin.
        if (put < ask)
            return copied;
    }
    if (remaining > 0) {
        const uint64_t from = in->GetBitPosition();
        const uint32_t value = in->ReadValue(static_cast<int>(remaining));
        if (in->GetBitPosition() != from + remaining)
            return copied;
        const uint64_t before = GetBitPosition();
        WriteBits(value, static_cast<int>(remaining));
        if (!IsOverflow() && GetBitPosition() == before + remaining)
            copied += remaining;
    }
    return copied;
}

uint32_t OutBitBuffer::GetFreeBits() const
{
    const uint32_t capacity = GetCapacityInBits();
    const uint32_t position = GetBitPosition();
    return capacity > position ? capacity - position : 0;
}

// ---------------------------------------------------------------------------------
// InBitBuffer

uint64_t InBitBuffer::Read(void* data, uint64_t length)
{
    auto* bytes = static_cast<unsigned char*>(data);
    if (bytes == nullptr || length == 0)
        return 0;
    const uint32_t size = GetSizeInBits();
    const uint32_t position = GetBitPosition();
    const uint64_t available = size > position ? (size - position) / 8 : 0;
    const uint64_t count = std::min(length, available);
    for (uint64_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(ReadBits(8));
    if (count < length) {
        std::memset(bytes + count, 0, length - count);
        ReadBits(8); // fails, and so raises the overflow flag
    }
    return count;
}

bool InBitBuffer::Skip(int64_t count)
{
    // Anything beyond the 32-bit positions is outside the message whatever the sign.
    constexpr int64_t kLimit = int64_t{1} << 40;
    const int64_t target = count > kLimit || count < -kLimit
                               ? -1
                               : int64_t{GetBitPosition()} + count * 8;
    if (target < 0 || target > int64_t{GetSizeInBits()}) {
        SetBitPosition(UINT64_MAX); // refused: sets the overflow flag
        return false;
    }
    SetBitPosition(static_cast<uint64_t>(target));
    return true;
}

void InBitBuffer::SkipBits(uint32_t bitCount)
{
    SetBitPosition(uint64_t{GetBitPosition()} + bitCount);
}

uint32_t InBitBuffer::ReadValue(int bitCount)
{
    return ReadBits(bitCount);
}

// ---------------------------------------------------------------------------------
// MemoryOutBitBuffer

MemoryOutBitBuffer::~MemoryOutBitBuffer() = default;

void MemoryOutBitBuffer::Allocate(uint32_t capacityInBits)
{
    const uint32_t wordCount =
        static_cast<uint32_t>(std::min<uint64_t>((uint64_t{capacityInBits} + 31) / 32, kMaxWords));
    // A buffer reused for message after message keeps its array.
    if (!owned_ || ownedCount_ != wordCount) {
        owned_.reset();
        ownedCount_ = 0;
        if (wordCount > 0) {
            owned_.reset(new (std::nothrow) uint32_t[wordCount]);
            if (owned_)
                ownedCount_ = wordCount;
        }
    }
    Reset(owned_.get(), ownedCount_);
}

void MemoryOutBitBuffer::Attach(uint32_t* words, uint32_t wordCount)
{
    owned_.reset();
    ownedCount_ = 0;
    Reset(words, words ? std::min(wordCount, kMaxWords) : 0);
}

void MemoryOutBitBuffer::Reset(uint32_t* words, uint32_t wordCount)
{
    words_ = words;
    wordCount_ = wordCount;
    if (words_)
        std::memset(words_, 0, sizeof(uint32_t) * wordCount_);
    current_ = 0;
    currentWord_ = 0;
    bitIndex_ = wordCount_ > 0 ? 31 : -1;
    bitsWritten_ = 0;
    overflow_ = false;
}

uint32_t* MemoryOutBitBuffer::GetData()
{
    StoreCurrentWord();
    return words_;
}

void MemoryOutBitBuffer::StoreCurrentWord()
{
    if (current_ < wordCount_)
        words_[current_] = ToNetworkOrder(currentWord_);
}

uint32_t MemoryOutBitBuffer::LoadWord(uint32_t index) const
{
    return ToNetworkOrder(words_[index]);
}

uint64_t MemoryOutBitBuffer::GetSize()
{
    return (uint64_t{bitsWritten_} + 7) / 8;
}

void MemoryOutBitBuffer::WriteBits(uint32_t value, int bitCount)
{
    if (overflow_ || bitCount == 0)
        return;
    if (bitCount < 0 || bitCount > 32) {
        overflow_ = true;
        return;
    }
    Put(value, bitCount);
}

// The field writer behind WriteBits and Write; the count is 1 to 32.
void MemoryOutBitBuffer::Put(uint32_t value, int bitCount)
{
    value &= LowMask(bitCount);
    const int free = bitIndex_ + 1;
    if (bitCount <= free) {
        bitIndex_ -= bitCount;
        const int shift = bitIndex_ + 1;
        currentWord_ = (currentWord_ & ~(LowMask(bitCount) << shift)) | (value << shift);
        bitsWritten_ += static_cast<uint32_t>(bitCount);
        return;
    }
    // The field crosses into the next word.
    const int rest = bitCount - free;
    if (free > 0) {
        currentWord_ = (currentWord_ & ~LowMask(free)) | (value >> rest);
        bitIndex_ = -1;
    }
    StoreCurrentWord();
    if (current_ + 1 >= wordCount_) {
        // The part that fitted stays in the last word; the size does not count it.
        overflow_ = true;
        return;
    }
    ++current_;
    // Bits beyond the write position (after a move backwards) stay where not replaced.
    const int shift = 32 - rest;
    currentWord_ = (LoadWord(current_) & ~(LowMask(rest) << shift)) | ((value & LowMask(rest)) << shift);
    bitIndex_ = 31 - rest;
    bitsWritten_ += static_cast<uint32_t>(bitCount);
}

uint64_t MemoryOutBitBuffer::Write(const void* data, uint64_t length)
{
    if (overflow_ || data == nullptr)
        return 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint64_t written = 0;
    // Whole words while they surely fit, then byte by byte, so that an overflow loses
    // only the byte that did not fit.
    const uint64_t wordsThatFit = (uint64_t{GetCapacityInBits()} - bitsWritten_) / 32;
    const uint64_t words = std::min(length / 4, wordsThatFit);
    for (uint64_t i = 0; i < words; ++i, written += 4)
        Put(FromBytes(bytes + written), 32);
    for (; written < length; ++written) {
        Put(bytes[written], 8);
        if (overflow_)
            break;
    }
    return written;
}

void MemoryOutBitBuffer::SetBitPosition(uint64_t position)
{
    StoreCurrentWord();
    if (position > GetCapacityInBits()) {
        overflow_ = true;
        return;
    }
    overflow_ = false;
    bitsWritten_ = static_cast<uint32_t>(position);
    if (wordCount_ == 0)
        return;
    if (position == GetCapacityInBits()) {
        // At the very end: the last word, full.
        current_ = wordCount_ - 1;
        bitIndex_ = -1;
    } else {
        current_ = static_cast<uint32_t>(position / 32);
        bitIndex_ = 31 - static_cast<int32_t>(position % 32);
    }
    currentWord_ = LoadWord(current_);
}

// ---------------------------------------------------------------------------------
// MemoryInBitBuffer

void MemoryInBitBuffer::Attach(const uint32_t* words, uint32_t lengthInBits)
{
    bytes_ = reinterpret_cast<const unsigned char*>(words);
    lengthInBits_ = words ? lengthInBits : 0;
    wordCount_ = static_cast<uint32_t>((uint64_t{lengthInBits_} + 31) / 32);
    const bool overflow = overflow_;
    SetBitPosition(0);
    overflow_ = overflow;
}

// Loads a word in host order. The last word of a message may end inside the caller's
// array, so it is put together from the bytes that belong to the message.
uint32_t MemoryInBitBuffer::LoadWord(uint32_t index) const
{
    const uint64_t byteLength = (uint64_t{lengthInBits_} + 7) / 8;
    const uint64_t offset = uint64_t{index} * 4;
    if (offset + 4 <= byteLength)
        return FromBytes(bytes_ + offset);
    uint32_t word = 0;
    for (uint64_t i = 0; i < 4; ++i)
        word = (word << 8) | (offset + i < byteLength ? uint32_t{bytes_[offset + i]} : 0u);
    return word;
}

void MemoryInBitBuffer::SetBitPosition(uint64_t position)
{
    if (position > lengthInBits_) {
        overflow_ = true;
        return;
    }
    readPosition_ = static_cast<uint32_t>(position);
    current_ = static_cast<uint32_t>(position / 32);
    bitIndex_ = 31 - static_cast<int32_t>(position % 32);
    // At the end of a message that fills its last word there is no word to load; no
    // read can pass the length check from there.
    currentWord_ = current_ < wordCount_ ? LoadWord(current_) : 0;
}

uint32_t MemoryInBitBuffer::ReadBits(int bitCount)
{
    if (bitCount == 0)
        return 0;
    if (bitCount < 0 || bitCount > 32 ||
        static_cast<uint32_t>(bitCount) > lengthInBits_ - readPosition_) {
        overflow_ = true;
        return 0;
    }
    return Take(bitCount);
}

// The field reader behind ReadBits and Read; the count is 1 to 32 and the message
// holds that many more bits.
uint32_t MemoryInBitBuffer::Take(int bitCount)
{
    readPosition_ += static_cast<uint32_t>(bitCount);
    const int avail = bitIndex_ + 1;
    if (bitCount <= avail) {
        bitIndex_ -= bitCount;
        return (currentWord_ >> (bitIndex_ + 1)) & LowMask(bitCount);
    }
    const int rest = bitCount - avail;
    const uint32_t high = avail > 0 ? currentWord_ & LowMask(avail) : 0;
    ++current_;
    currentWord_ = LoadWord(current_);
    bitIndex_ = 31 - rest;
    const uint32_t low = currentWord_ >> (32 - rest);
    return rest == 32 ? low : (high << rest) | low;
}

uint64_t MemoryInBitBuffer::Read(void* data, uint64_t length)
{
    if (length == 0)
        return 0;
    if (data == nullptr) {
        overflow_ = true;
        return 0;
    }
    auto* bytes = static_cast<unsigned char*>(data);
    const uint64_t count = std::min<uint64_t>(length, (lengthInBits_ - readPosition_) / 8);
    uint64_t done = 0;
    for (; done + 4 <= count; done += 4)
        ToBytes(Take(32), bytes + done);
    for (; done < count; ++done)
        bytes[done] = static_cast<unsigned char>(Take(8));
    if (count < length) {
        std::memset(bytes + count, 0, length - count);
        overflow_ = true;
    }
    return count;
}

} // namespace tarn
