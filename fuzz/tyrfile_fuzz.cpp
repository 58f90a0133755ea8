// Arbitrary bytes as the one ".tyr" file of a content folder of the run's own, loaded
// through the tyre manager as the program loads its brands at start. Every fixed-width
// name must end inside its field, every rejected curve must be empty, and evaluating a
// curve where it has no answer must give 0 without reading a segment.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "App/Source/VehicleData/tires.h"
#include "fuzz_files.h"

namespace {

using fuzz_files::CheckTerminated;

void CheckCurve(const tarn::SlipCurve& curve)
{
    CheckTerminated(curve.name);
    if ((curve.segmentCount > 0) != (curve.segments != nullptr) || curve.segmentCount < 0)
        std::abort();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double p : {0.0, -0.1, nan})
        if (curve.Evaluate(p, 0.05) != 0.0)
            std::abort();
    for (const double s : {nan, inf, -inf})
        if (curve.Evaluate(0.1, s) != 0.0)
            std::abort();
    if (curve.segmentCount == 0 && curve.Evaluate(0.1, 0.1) != 0.0)
        std::abort();
    // Anywhere else the result depends on the data; it must only be computed safely.
    for (const double s : {-1e300, -1.0, 0.0, 0.01, 0.1, 0.2, 1.0, 1e6, 1e300})
        (void)curve.Evaluate(0.1, s);
    (void)curve.Evaluate(1e-300, 1.0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fuzz_files::Write(fuzz_files::ContentFolder("tyrfile-fuzz") + "GameData/Teams/Fuzz/Fuzz.tyr", data, size))
        return 0;

    tarn::TireManager::Load();
    const tarn::TireBrand* brand = tarn::TireManager::GetBrand(0);
    if (!brand || tarn::TireManager::GetBrandCount() != 1)
        std::abort();
    CheckTerminated(brand->name);
    for (const tarn::SlipCurve& curve : brand->curves)
        CheckCurve(curve);
    for (int i = 0; i < brand->GetCompoundCount(); ++i) {
        const tarn::TireCompound* compound = brand->GetCompound(i);
        if (!compound || compound->softnessGrade < 7 || compound->softnessGrade > 15)
            std::abort();
        for (const tarn::TireWheelParams& wheel : compound->wheels) {
            CheckTerminated(wheel.latCurve);
            CheckTerminated(wheel.brakingCurve);
            CheckTerminated(wheel.tractiveCurve);
            brand->FindCurve(wheel.latCurve);
            (void)wheel.GetSpringRate(150.0);
        }
    }
    tarn::TireManager::Clear();
    return 0;
}
