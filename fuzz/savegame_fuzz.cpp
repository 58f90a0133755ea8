// Arbitrary saved games, read and applied as the menu's load does, then the session state
// applied as the first resume frame does. An input whose first byte is odd is the whole
// file (of any size); otherwise the rest of the input is a list of patches over a real
// save of a small running field: five bytes each, a 32-bit offset into the image and the
// byte to put there, so that files of the image's size reach every block's owner.
// Whatever is applied, nothing that is not finite reaches the player's car or the repair
// records.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "App/Source/Dynamics/hdstate.h"
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/stateman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Framework/LittleEndian.h"
#include "fuzz_check.h"
#include "fuzz_files.h"

using fuzz_check::Check;
using namespace tarn;

namespace {

struct Setup {
    std::string path;
    std::vector<uint8_t> base;
};

const Setup& Prepare()
{
    static const Setup setup = [] {
        const std::filesystem::path user =
            std::filesystem::temp_directory_path() / ("vorante-savegame-user-" + std::to_string(::getpid()));
        std::filesystem::create_directories(user);
        setenv("VORANTE_USER_DIR", user.c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                            ("vorante-savegame-user-" + std::to_string(::getpid())),
                                        ec);
        });
        gGame.ReadProgramVersion();
        gPlayerFile.Create("Fuzz");
        for (int i = 0; i < 4; ++i) {
            Slot& slot = gDynMan.GetSlot(i);
            slot.SetId(i);
            slot.SetDriverName(0, "Fuzz Driver", false);
            slot.GetVehicle().SetController(kControllerComputer, false);
        }
        gDynMan.SetActiveCount(4);
        gDynMan.RebuildVehicleList();
        StateMan::FillImage();
        Setup s;
        s.base.assign(StateMan::GetImage(), StateMan::GetImage() + StateMan::kImageSize);
        std::string path = StateMan::GetSavePath();
        for (char& c : path)
            if (c == '\\')
                c = '/';
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        s.path = path;
        return s;
    }();
    return setup;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Setup& setup = Prepare();
    if (size == 0)
        return 0;
    if (data[0] & 1) {
        if (!fuzz_files::Write(setup.path, data + 1, size - 1))
            return 0;
    } else {
        std::vector<uint8_t> file = setup.base;
        for (size_t at = 1; at + 5 <= size; at += 5)
            file[le::GetUInt32(data + at) % file.size()] = data[at + 4];
        if (!fuzz_files::Write(setup.path, file.data(), file.size()))
            return 0;
    }
    const int result = StateMan::ReadState(true);
    Check(result >= 0 && result <= 2);
    if (result == 0) {
        StateMan::ApplySessionState();
        Check(gDynMan.GetActiveCount() >= 0 && gDynMan.GetActiveCount() <= StateMan::kMaxSlotEntries);
    }
    const HDVehicle::Record& v = HDVehicle::Get();
    Check(std::isfinite(v.fuel) && std::isfinite(v.engineLife) && std::isfinite(v.oilTemperature));
    for (const HDWheel& w : v.wheels)
        Check(std::isfinite(w.pressure) && std::isfinite(w.discTemperature) && std::isfinite(w.treadRemaining));
    for (int i = 0; i < DynMan::kSlotRecords; ++i) {
        const RepairState& r = gDynMan.GetSlot(i).GetConditionSnapshot();
        Check(std::isfinite(r.engineLife) && std::isfinite(r.allowance) && std::isfinite(r.workD));
        Check(std::isfinite(gDynMan.GetSlot(i).GetVehicle().GetHandicapWeight()));
    }
    StateMan::SetResuming(false);
    return 0;
}
