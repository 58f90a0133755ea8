#pragma once
// Reads little-endian fields from a whole-file block (cubeFileData) at its position. Every
// read first checks that the field lies within the bytes the block holds, so a damaged
// file can make a read fail but never run past the data; sizes are taken in 64 bits.
#include <cstdint>
#include <cstring>

#include "Engine/cubeFileData.h"
#include "Framework/LittleEndian.h"

namespace tarn {

class cubeBlockReader {
public:
    explicit cubeBlockReader(cubeFileData* file) : file_(file) {}

    int64_t Left() const { return static_cast<int64_t>(file_->size) - file_->position; }
    bool Has(int64_t bytes) const { return bytes >= 0 && bytes <= Left(); }
    const uint8_t* Here() const { return reinterpret_cast<const uint8_t*>(file_->data.get()) + file_->position; }

    bool Bytes(void* out, int64_t count)
    {
        if (!Has(count))
            return false;
        std::memcpy(out, Here(), static_cast<size_t>(count));
        file_->position += static_cast<int32_t>(count);
        return true;
    }
    bool Skip(int64_t count)
    {
        if (!Has(count))
            return false;
        file_->position += static_cast<int32_t>(count);
        return true;
    }
    bool Word(uint32_t* out)
    {
        uint8_t b[4];
        if (!Bytes(b, 4))
            return false;
        *out = le::GetUInt32(b);
        return true;
    }
    bool Int(int32_t* out)
    {
        uint32_t word;
        if (!Word(&word))
            return false;
        *out = static_cast<int32_t>(word);
        return true;
    }
    bool Float(float* out)
    {
        uint32_t word;
        if (!Word(&word))
            return false;
        std::memcpy(out, &word, sizeof *out);
        return true;
    }
    // A fixed text field of size bytes: the text ends at its first 0 or at the field's
    // end, and at most capacity - 1 characters are kept, always terminated.
    bool Text(int64_t size, char* out, size_t capacity)
    {
        if (!Has(size) || capacity == 0)
            return false;
        size_t length = strnlen(reinterpret_cast<const char*>(Here()), static_cast<size_t>(size));
        if (length > capacity - 1)
            length = capacity - 1;
        std::memcpy(out, Here(), length);
        out[length] = '\0';
        file_->position += static_cast<int32_t>(size);
        return true;
    }

private:
    cubeFileData* file_;
};

} // namespace tarn
