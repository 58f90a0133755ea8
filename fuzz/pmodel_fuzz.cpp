// Loads arbitrary bytes as a multibody model file. The loader must refuse what its tables
// cannot hold and never read or write out of bounds; a model that loads is stepped once,
// as the car model steps it, so that what the loader built is used as well.
//
// The bytes are handed over as an in-memory file; the loader's error file goes to a
// temporary user folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "App/Source/Dynamics/PModel/PModel.h"
#include "App/Source/Frame/config.h"
#include "Framework/SmartFile.h"

namespace {

constexpr const char* kModelName = "?|pmodel_fuzz.pm";

void UseTemporaryUserFolder()
{
    static const bool done = [] {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("vorante-pmodel-fuzz-" + std::to_string(::getpid()));
        setenv("VORANTE_USER_DIR", dir.c_str(), 1);
        tarn::gConfig.Reset();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                            ("vorante-pmodel-fuzz-" + std::to_string(::getpid())),
                                        ec);
        });
        return true;
    }();
    (void)done;
}

void Gravity(tarn::PModel& model)
{
    model.ClearForces();
    for (int i = 0; i < model.GetBodyCount(); ++i) {
        tarn::PModel::Body& body = *model.GetBody(i);
        body.force = tarn::Vec3d(0.0, -9.81 * body.mass, 0.0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    UseTemporaryUserFolder();
    {
        KovUtility::SmartFile file;
        if (!file.OpenWrite(kModelName, KovUtility::SmartFile::kMemory))
            return 0;
        if (size > 0)
            file.Write(data, static_cast<int>(size));
        file.Close();
    }
    tarn::PModel model;
    if (model.Load(kModelName) == 0) {
        Gravity(model);
        model.SolveConstraints();
        model.ApplyConstraintForces();
        model.BeginStep(0.00125);
        Gravity(model);
        model.SolveConstraints();
        model.ApplyConstraintForces();
        if (model.FinishStep(0.0025) < 1.0)
            model.RestoreStep();
        if (model.GetBodyCount() > 0)
            model.Place(model.GetBody(0), tarn::Vec3d(1.0, 2.0, 3.0), tarn::Vec3d(0.1, 0.2, 0.3));
    }
    KovUtility::DeleteMemoryFile(kModelName);
    return 0;
}
