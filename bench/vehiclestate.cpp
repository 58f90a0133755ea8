// The cost of a car's state message: writing the 52 bytes from a computer car, and
// applying them to a remote car, as every car does once per frame offline and the
// receiving nodes do for every state that arrives.
#include <cstdio>

#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "BenchSupport.h"
#include "Framework/Matrix33.h"

using namespace tarn;

int main()
{
    Slot& sender = gDynMan.GetSlot(0);
    sender.GetVehicle().SetController(kControllerComputer, false);
    Vehicle& vehicle = sender.GetVehicle();
    const Vec3 angles(0.02f, 1.3f, -0.01f);
    const Matrix33 m = Matrix33FromEuler(angles);
    // Row r, column c of the matrix goes to rows[3 * r + c], so rows[5] is m[1][2]. SetMotionState
    // takes this flat copy while SetPose below takes m.m itself, and both must describe the same
    // rotation.
    const float rows[9] = {m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1],
                           m.m[1][2], m.m[2][0], m.m[2][1], m.m[2][2]};
    vehicle.SetMotionState(Vec3(812.5f, 14.0f, -233.25f), angles, rows, Vec3(41.0f, -0.4f, -12.0f),
                           Vec3(0.1f, 0.6f, -0.02f), Vec3(-3.0f, 0.0f, 7.5f), 4);
    vehicle.SetEngineAndThrottle(690.0f, 0.9f);
    const float p[3] = {812.5f, 14.0f, -233.25f};
    const float a[3] = {angles.x, angles.y, angles.z};
    vehicle.GetGraphics().SetPose(p, a, m.m);
    for (int w = 0; w < 4; ++w)
        vehicle.GetWheel(w).spinSpeed = -120.0f;

    Slot& receiver = gDynMan.GetSlot(1);
    receiver.GetVehicle().SetController(kControllerRemote, false);

    NetMessage record;
    const double write = bench::NanosecondsPer(200000, [&](long n) {
        for (long i = 0; i < n; ++i) {
            // The time grows by 0.0025 a state, so i = 400 passes 1.0, and it starts again at zero
            // whenever the lambda is entered.
            sender.WriteVehicleState(record, static_cast<float>(i) * 0.0025f);
            bench::Keep(record);
        }
    });
    // One record is written here and then applied over and over, so its contents stay fixed and
    // only the time argument differs between calls.
    sender.WriteVehicleState(record, Slot::kNoTime);
    const double apply = bench::NanosecondsPer(200000, [&](long n) {
        for (long i = 0; i < n; ++i) {
            receiver.ApplyVehicleState(record, static_cast<float>(i) * 0.0025f);
            bench::Keep(receiver);
        }
    });
    std::printf("Slot::WriteVehicleState: %.1f ns per state\n", write);
    std::printf("Slot::ApplyVehicleState: %.1f ns per state\n", apply);
    // Both figures are in nanoseconds, so dividing by 1000 gives microseconds: 50 ns to write and
    // 70 ns to apply make 104 * 120 / 1000, printed as 12.5 us.
    std::printf("104 cars written and applied per frame: %.1f us\n", 104.0 * (write + apply) / 1000.0);
    return 0;
}
