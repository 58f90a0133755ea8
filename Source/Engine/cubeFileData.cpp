// Whole-file reads for the engine: the file is found by the engine's locator (or named as
// an in-memory file), read in one go into one allocation, and served from there.
#include "Engine/cubeFileData.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "Engine/cubeEngine.h"
#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeFileLocator.h"
#include "Framework/BlowFishFile.h"
#include "Framework/SmartFile.h"
#include "Framework/StringUtil.h"

namespace tarn {

namespace {

enum class ReadResult { kOk, kOutOfMemory };

// Fills the record with the whole content of an open file. The size is taken from the end
// position, but the record keeps what was actually read, so a file that changes under us
// (or an in-memory file whose end position counts a data-file header) never leaves
// unread bytes in the block.
ReadResult ReadWhole(KovUtility::SmartFile& file, cubeFileData& record)
{
    long end = -1;
    if (file.SeekEnd())
        end = file.Tell();
    file.Rewind();
    if (end < 0)
        end = 0;
    // The block's size is a 32-bit count and needs room for its terminator.
    if (end > INT32_MAX - 1)
        return ReadResult::kOutOfMemory;

    const int32_t wanted = static_cast<int32_t>(end);
    record.data.reset(new (std::nothrow) char[static_cast<size_t>(wanted) + 1]);
    if (!record.data)
        return ReadResult::kOutOfMemory;

    int32_t got = 0;
    while (got < wanted) {
        const int n = file.Read(record.data.get() + got, wanted - got);
        if (n <= 0)
            break;
        got += n;
    }
    record.data[got] = '\0';
    record.size = got;
    record.position = 0;
    return ReadResult::kOk;
}

bool IsMemoryFileName(const char* name) { return name[0] == '?' && name[1] == '|'; }

} // namespace

cubeFileData* cubeEngine::OpenFile(const char* name, int /*unused*/)
{
    if (!name)
        return nullptr;

    if (IsMemoryFileName(name)) {
        KovUtility::SmartFile file;
        if (file.OpenRead(name)) {
            auto* record = new cubeFileData;
            const ReadResult result = ReadWhole(file, *record);
            file.Close();
            if (result == ReadResult::kOk)
                return record;
            delete record;
            cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Out of memory, opening file %s", name);
            return nullptr;
        }
        // Not (or no longer) in memory: it may still be a file on disk of that name.
    }

    char fullPath[cubeFileLocator::kPathSize] = {};
    char foundName[cubeFileLocator::kPathSize] = {};
    if (!GetFileLocator().Locate(1, name, fullPath, foundName)) {
        cubeErrorTrack::SetError(cubeErrorTrack::kNotFound, "Could not locate file %s", name);
        return nullptr;
    }
    fullPath[sizeof fullPath - 1] = '\0';
    foundName[sizeof foundName - 1] = '\0';

    // Game data may be stored plain or enciphered; both read alike through this class.
    KovUtility::BlowFishFile file;
    if (!file.OpenRead(fullPath)) {
        // Found but unreadable (gone meanwhile, no permission, a damaged enciphered file):
        // to the caller it is as missing as a file that was never there.
        cubeErrorTrack::SetError(cubeErrorTrack::kNotFound, "Could not locate file %s", name);
        return nullptr;
    }
    auto* record = new cubeFileData;
    const ReadResult result = ReadWhole(file, *record);
    file.Close();
    if (result != ReadResult::kOk) {
        delete record;
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Out of memory, opening file %s", name);
        return nullptr;
    }

    cubeBase::CopyText(record->name, foundName, cubeFileData::kNameSize - 1);
    StripFileName(fullPath);
    record->directory.Assign(fullPath);
    return record;
}

int cubeEngine::CloseFile(cubeFileData* file)
{
    if (!file)
        return 0;
    file->directory.Clear();
    file->data.reset();
    file->position = 0;
    file->size = 0;
    delete file;
    return 0;
}

int cubeEngine::SeekFile(cubeFileData* file, int offset, int origin)
{
    if (!file)
        return -1;
    int64_t target;
    switch (origin) {
    case 0:
        target = offset;
        break;
    case 1:
        target = int64_t{file->position} + offset;
        break;
    case 2:
        target = int64_t{file->size} - offset;
        break;
    default:
        return -1;
    }
    // The binary readers compute offsets from headers they read: a damaged header must not
    // move the position outside the block.
    file->position = static_cast<int32_t>(std::clamp<int64_t>(target, 0, std::max(file->size, 0)));
    return 0;
}

int cubeEngine::TellFile(const cubeFileData* file) { return file ? file->position : -1; }

int cubeEngine::ReadFile(void* destination, cubeFileData* file, int count)
{
    if (!destination || !file || !file->data || count <= 0)
        return 0;
    if (file->position < 0 || file->position > file->size)
        return 0;
    const int32_t n = std::min<int32_t>(count, file->size - file->position);
    if (n > 0)
        std::memcpy(destination, file->data.get() + file->position, static_cast<size_t>(n));
    file->position += n;
    return n;
}

} // namespace tarn
