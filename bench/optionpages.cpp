// The per-frame update of two option pages, as a share of a 60 Hz frame: the garage page
// with its 105 setup spin boxes (61 general items and 44 wheel items) over an adjustable
// setup, and the force-feedback page with its sliders and boxes over the current control
// set.
#include <cstdio>
#include <memory>
#include <vector>

#include "App/Source/Input/ControlSet.h"
#include "App/Source/Menu/devicesoundboxes.h"
#include "App/Source/Menu/ffbsliders.h"
#include "App/Source/Menu/garageboxes.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "BenchSupport.h"

namespace {

// About 16.67 million nanoseconds.
constexpr double kFrameNanoseconds = 1e9 / 60.0;

// Returns the time of one pass over the whole page, not of one gizmo. Placing, Init and
// OnPageEnter run once for each gizmo before the clock starts.
double UpdateNanoseconds(std::vector<std::unique_ptr<tarn::Options_BaseGizmo>>& gizmos)
{
    for (auto& gizmo : gizmos) {
        gizmo->SetRect(0, 20, 0, 200);
        gizmo->Init();
        gizmo->OnPageEnter();
    }
    return bench::NanosecondsPer(200, [&](long iterations) {
        // One iteration stands for one frame: every gizmo is updated once, in page order, through
        // the base class.
        for (long i = 0; i < iterations; ++i)
            for (auto& gizmo : gizmos)
                gizmo->Update();
    });
}

// Takes nanoseconds for the whole page: 166,667 prints as 166.7 us and 1.000 % of the frame.
void Report(const char* page, size_t count, double ns)
{
    std::printf("%s (%zu gizmos): %.1f us per frame, %.3f %% of a 60 Hz frame\n", page, count, ns / 1000.0,
                100.0 * ns / kFrameNanoseconds);
}

} // namespace

int main()
{
    using namespace tarn;
    const std::string folder = bench::ScratchFolder("optionpages");
    // Both folders are redirected into the scratch folder before the first use of the garage or
    // the player file in main.
    setenv("VORANTE_CONTENT_DIR", folder.c_str(), 1);
    setenv("VORANTE_USER_DIR", (folder + "/user").c_str(), 1);

    // A reference, so the loop below changes the garage's own setup and not a copy.
    VehicleSetup& setup = Garage::Instance().GetSetup();
    // Every setting gets 20 steps, and the chosen one cycles through 0 to 19 (setting 45 stands at
    // step 5), so the boxes do not all sit at the same position.
    for (int n = 0; n < kSettingCount; ++n) {
        setup.settings[n].stepCount = 20;
        setup.settings[n].chosenStep = n % 20;
        setup.settings[n].base = 1.0;
        setup.settings[n].step = 0.5;
    }
    std::vector<std::unique_ptr<Options_BaseGizmo>> garage;
    // The general items come first, one box to a row, with the second argument rising from 300
    // along with the item.
    for (int item = 0; item < kRowCount; ++item)
        garage.emplace_back(new Options_GarageSpinBox(item, 300 + item));
    // Four wheels with 11 kinds each make the 44 wheel items; all of them share the second
    // argument 407.
    for (int wheel = 0; wheel < 4; ++wheel)
        for (int kind = 0; kind < 11; ++kind)
            garage.emplace_back(new Options_GarageSpinBox(Options_GarageSpinBox::WheelItem{wheel, kind}, 407));
    Report("garage page", garage.size(), UpdateNanoseconds(garage));

    ControlSet controls;
    // The player file keeps a bare pointer to this local object. It is set before the feedback
    // gizmos are made and stays valid throughout their timing.
    gPlayerFile.controlSet = &controls;
    std::vector<std::unique_ptr<Options_BaseGizmo>> feedback;
    feedback.emplace_back(new Options_FFBStrengthSlider());
    feedback.emplace_back(new Options_FFBSteeringForceInputMaxSlider());
    feedback.emplace_back(new Options_FFBSteeringVibeMagSlider());
    feedback.emplace_back(new Options_FFBSteeringVibeSlider());
    feedback.emplace_back(new Options_FFBSteeringForceSlider());
    feedback.emplace_back(new Options_FFBThrottleVibeMagnitudeSlider());
    feedback.emplace_back(new Options_FFBBrakeVibeMagSlider());
    feedback.emplace_back(new Options_FFBJoltMagnitudeSlider());
    feedback.emplace_back(new Options_FFBRumbleStripMagSlider());
    feedback.emplace_back(new Options_FFBSteeringDamperSlider());
    // One slider class serves six springs, told apart by the number given to the constructor. With
    // the ten sliders above and the nine spin boxes below, the page holds 25 gizmos.
    for (int spring : {677, 678, 680, 681, 682, 683})
        feedback.emplace_back(new Options_FFBSpringCoefficientSlider(spring));
    feedback.emplace_back(new Options_ForceFeedbackSpinBox());
    feedback.emplace_back(new Options_FFBrakeVibeTypeSpinBox());
    feedback.emplace_back(new Options_FFBSteeringVibeTypeSpinBox());
    feedback.emplace_back(new Options_FFBThrottleVibeTypeSpinBox());
    feedback.emplace_back(new Options_FFBRumbleStripVibeTypeSpinBox());
    feedback.emplace_back(new Options_FFBrakingFXAxisSpinBox());
    feedback.emplace_back(new Options_FFBThrottleFXAxisSpinBox());
    feedback.emplace_back(new Options_FFBDetailLevelSpinBox());
    feedback.emplace_back(new Options_FFBControlTypeSpinBox());
    Report("force-feedback page", feedback.size(), UpdateNanoseconds(feedback));
    // The global player file outlives the local control set, so the pointer is cleared before main
    // returns and leaves it dangling.
    gPlayerFile.controlSet = nullptr;

    std::filesystem::remove_all(folder);
    return 0;
}
