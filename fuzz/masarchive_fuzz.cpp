// Arbitrary bytes as a MAS archive: written to a file of the run's own and opened by the
// reader itself and through the engine (locator, registry, references). An archive that
// opens must have a directory that fits in the file, names that end inside their field,
// and upper-cased registered names; every open is closed again. The engine's archive
// state is reset after each input, since the registry would otherwise answer the next
// input's open from the first one's record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "Engine/cubeEngine.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeMasArchive.h"

namespace {

const std::string& WorkFolder()
{
    static const std::string folder = [] {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("vorante-masarchive-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path.string();
    }();
    return folder;
}

void RemoveWorkFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(WorkFolder(), ec);
}

void CheckArchive(const tarn::cubeMasArchive& archive, size_t fileSize)
{
    const uint64_t count = archive.GetEntryCount();
    if (archive.GetDataOffset() != 24 + 256 * count || archive.GetDataOffset() > fileSize)
        std::abort();
    for (uint32_t i = 0; i < archive.GetEntryCount(); ++i) {
        const tarn::MasDirectoryEntry* entry = archive.GetEntry(i);
        if (!entry || strnlen(entry->name, sizeof entry->name) > static_cast<size_t>(tarn::MasDirectoryEntry::kNameSize))
            std::abort();
    }
    if (archive.GetEntry(archive.GetEntryCount()) != nullptr)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool prepared = (WorkFolder(), std::atexit(RemoveWorkFolder) == 0);
    (void)prepared;
    const std::string path = WorkFolder() + "/FUZZ.MAS";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out)
            return 0;
    }

    {
        tarn::cubeMasArchive archive;
        if (archive.Open(path.c_str()) == 0)
            CheckArchive(archive, size);
    }

    tarn::cubeEngine::AddSearchPath(WorkFolder().c_str(), 0);
    tarn::cubeMasArchive* handle = nullptr;
    if (tarn::cubeEngine::OpenMASFile(&handle, "fuzz.mas", 0) == 0) {
        CheckArchive(*handle, size);
        const tarn::MasArchiveRecord* record = tarn::MasArchiveRegistry::Find("fuzz.mas");
        if (!record || record->archive.get() != handle || record->entryNames.size() > handle->GetEntryCount())
            std::abort();
        for (const std::string& name : record->entryNames)
            if (name.size() > static_cast<size_t>(tarn::MasDirectoryEntry::kNameSize) ||
                name.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
                std::abort();
        if (tarn::cubeEngine::CloseMASFile(handle, 0) != 0 ||
            tarn::GetFileLocator().CountArchiveReferences(handle, 0) != 0)
            std::abort();
    }
    tarn::cubeEngine::Reset();
    return 0;
}
