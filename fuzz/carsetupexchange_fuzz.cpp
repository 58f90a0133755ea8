// What a file-transfer server sends the car-setup exchange, and the setup files it reads.
// The first byte picks the case:
//   0: the rest is a setup file, read for its header as the exchange and the garage do;
//   1: a list entry: name, NUL, author, NUL, then id, rating and votes (4 bytes each,
//      little-endian), added to the server list;
//   2: the rest is the remote name of an accepted download, which must either be refused
//      or land as a ".svm" file inside the track's setup folder.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Menu/carsetupexchange.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/garage.h"
#include "Framework/LittleEndian.h"
#include "fuzz_check.h"
#include "fuzz_files.h"

using fuzz_check::Check;
namespace fs = std::filesystem;

namespace {

const fs::path& UserFolder()
{
    static const fs::path user = [] {
        const fs::path folder = fs::temp_directory_path() / ("vorante-setupexchange-user-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        setenv("VORANTE_USER_DIR", folder.c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("vorante-setupexchange-user-" + std::to_string(::getpid())), ec);
        });
        tarn::gPlayerFile.Create("Fuzz");
        return folder;
    }();
    return user;
}

std::string Field(const uint8_t*& at, const uint8_t* end)
{
    const uint8_t* stop = static_cast<const uint8_t*>(std::memchr(at, 0, static_cast<size_t>(end - at)));
    if (!stop)
        stop = end;
    std::string text(reinterpret_cast<const char*>(at), static_cast<size_t>(stop - at));
    at = stop < end ? stop + 1 : end;
    return text;
}

uint32_t Word(const uint8_t*& at, const uint8_t* end)
{
    uint8_t bytes[4] = {};
    for (uint8_t& b : bytes)
        if (at < end)
            b = *at++;
    return tarn::le::GetUInt32(bytes);
}

// Whether path lies in folder, after resolving "." and "..".
bool Inside(const fs::path& path, const fs::path& folder)
{
    const std::string p = fs::weakly_canonical(path).string();
    const std::string f = fs::weakly_canonical(folder).string() + "/";
    return p.compare(0, f.size(), f) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const fs::path& user = UserFolder();
    const uint8_t* at = data + 1;
    const uint8_t* end = data + size;
    tarn::CarSetupFTCallbacks& callbacks = tarn::CarSetupFTCallbacks::Instance();
    switch (data[0] % 3) {
    case 0: {
        const std::string path = (user / "header.svm").string();
        if (!fuzz_files::Write(path, at, static_cast<size_t>(end - at)))
            return 0;
        std::string createdBy, car, notes;
        tarn::ReadSetupHeader(path.c_str(), &createdBy, &car, &notes);
        break;
    }
    case 1: {
        static tarn::O_CarSetupDownloadTable* table = new tarn::O_CarSetupDownloadTable();
        callbacks.table = table;
        const std::string name = Field(at, end);
        const std::string author = Field(at, end);
        const uint32_t id = Word(at, end);
        const uint32_t ratingBits = Word(at, end);
        float rating = 0.0f;
        std::memcpy(&rating, &ratingBits, sizeof rating);
        const int32_t votes = static_cast<int32_t>(Word(at, end));
        table->listCleared = 0;
        callbacks.OnListEntry(name, author, id, rating, votes);
        Check(table->GetRowCount() == 1);
        // The row name gives the buttons their id, author and file name back.
        const std::string rowName = table->GetRow(0)->GetRowName();
        Check(rowName.compare(0, std::to_string(id).size() + 1, std::to_string(id) + "\t") == 0);
        Check(rowName.size() >= name.size() && rowName.compare(rowName.size() - name.size(), name.size(), name) == 0);
        break;
    }
    default: {
        const fs::path folder = tarn::ToSystemPath(tarn::CarSetupUserRoot() + "Track");
        callbacks.downloadFolder = tarn::CarSetupUserRoot() + "Track/";
        callbacks.downloadSuffix = (size & 1) ? "2" : "";
        tarn::FileTransfer transfer;
        transfer.fileName.assign(reinterpret_cast<const char*>(at), static_cast<size_t>(end - at));
        const std::string target = callbacks.DownloadTargetPath(transfer.fileName);
        const bool accepted = callbacks.OnDownloadStarted(transfer);
        // A name may still be refused by the disk (too long, say), never taken without a target.
        Check(!accepted || !target.empty());
        if (!accepted) {
            Check(callbacks.GetCurrentTransfer() == nullptr);
            break;
        }
        callbacks.WriteDownloadByte('x');
        callbacks.OnDownloadCompleted(transfer);
        Check(callbacks.GetCurrentTransfer() == nullptr);
        const fs::path written = fs::path(tarn::ToSystemPath(target));
        Check(written.extension() == ".svm");
        Check(Inside(written, folder));
        Check(fs::is_regular_file(folder / written.filename()));
        fs::remove(folder / written.filename());
        break;
    }
    }
    return 0;
}
