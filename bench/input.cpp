// The input frame with three controllers attached (SDL's virtual joysticks) and all 79
// controls bound: polling the keyboard and the three ports, the control updates, and ten
// reads of the driving inputs as the car model makes them within one frame. Polling must
// not allocate, so the heap allocations per frame are counted as well.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/plrfile.h"
#include "support/VirtualJoystick.h"

int main()
{
    using namespace tarn;
    setenv("VORANTE_WINDOW", "headless", 1);
    std::vector<std::unique_ptr<testing_support::VirtualJoystick>> sticks;
    for (const char* name : {"Bench Wheel", "Bench Pedals", "Bench Shifter"})
        sticks.push_back(std::make_unique<testing_support::VirtualJoystick>(name));
    if (!sticks.back()->Attached()) {
        std::printf("virtual joysticks are not available here\n");
        return 1;
    }

    // Every control bound: the driving controls to half-axes, the rest spread over the
    // buttons and hats of the three ports, and a few keys.
    ControlSet set;
    set.controls[0].Set(kDeviceController, 3);   // Accelerate: JOY1 Y+
    set.controls[1].Set(kDeviceController, 67);  // Brake: JOY2 Y+
    set.controls[2].Set(kDeviceController, 2);   // Steer Left: JOY1 X-
    set.controls[3].Set(kDeviceController, 1);   // Steer Right: JOY1 X+
    set.controls[7].Set(kDeviceController, 69);  // Clutch: JOY2 Z+
    set.controls[42].Set(kDeviceController, 139); // Handbrake: JOY3 X+
    const int32_t digital[] = {13, 77, 151, 45, 109, 183};
    int next = 0;
    for (int control = 0; control < kControlCount; ++control) {
        if (control <= 3 || control == 7 || control == 42)
            continue;
        if (control % 5 == 0) {
            set.controls[control].Set(kDeviceKeyboard, 0x10 + control % 20);
            continue;
        }
        const int32_t base = digital[next % 6];
        set.controls[control].Set(kDeviceController, base + (next / 6) % 16);
        ++next;
    }
    gPlayerFile.SetControlSet(&set);
    HWInput::InitControlNames();
    HWInput::Setup();
    HWInput::Init();
    HWInput::Restart();

    constexpr int kWarmUp = 200;
    constexpr int kFrames = 20000;
    float steering = 0, throttle = 0, brake = 0, handbrake = 0, clutch = 0;
    int32_t gear = 0;
    auto frame = [&](int i) {
        sticks[0]->SetAxis(0, (i * 37) % 65536);
        HWInput::PollDevices(1.0f / 120.0f);
        HWInput::UpdateControls();
        for (int step = 0; step < 10; ++step)
            HWInput::GetDriverControls(0.0025f, &steering, &throttle, &brake, &handbrake, &clutch, &gear);
    };
    for (int i = 0; i < kWarmUp; ++i)
        frame(i);
    const long allocationsBefore = bench::HeapAllocations();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i)
        frame(i);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const long allocations = bench::HeapAllocations() - allocationsBefore;
    const double ns = std::chrono::duration<double, std::nano>(elapsed).count() / kFrames;
    std::printf("input frame, 3 controllers, 79 controls, 10 driver reads: %.0f ns per frame\n", ns);
    std::printf("heap allocations per frame: %.3f\n", static_cast<double>(allocations) / kFrames);
    std::printf("(last steering %.3f)\n", steering);
    HWInput::Post();
    gPlayerFile.SetControlSet(nullptr);
    return 0;
}
