// The player's car on the default content, driven by script through a virtual wheel and
// pedals as a player drives it: a practice session with the car alone, on the detailed
// model with the automatic gearbox and clutch. Four drives from the last grid place of
// the main straight: a minute at full attack, a standing start at full throttle, a stop
// from 100 km/h and a steady corner. Prints the car every 0.1 s (speed, gear, engine
// speed, and each tyre's tread and carcass temperatures, pressure, load and slip), the
// figures of each drive, and the detailed model's cost per 400 Hz tick.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "../tests/support/PlayerDriveRuns.h"
#include "Platform/System/System.h"

namespace {

using namespace tarn;
using namespace testing_support;

constexpr double kAttackSeconds = 60.0;

void PrintSamples(const char* title, const std::vector<DriveSample>& samples)
{
    std::printf("-- %s: t s, speed m/s, gear, rpm; per tyre FL FR RL RR: tread L/C/R K, carcass K, "
                "pressure kPa, load N, slip ratio, sliding m/s\n",
                title);
    for (size_t k = 0; k < samples.size(); k += 6) {
        const DriveSample& s = samples[k];
        std::printf("%5.1f %5.1f %d %5.0f", s.time, s.car.speed, s.gear, s.rpm);
        for (int i = 0; i < 4; ++i)
            std::printf(" | %3.0f/%3.0f/%3.0f %3.0f %5.1f %5.0f %+5.2f %4.1f", s.tread[i][0], s.tread[i][1], s.tread[i][2],
                        s.carcass[i], s.pressure[i], s.load[i], s.slipRatio[i], s.slidingSpeed[i]);
        std::printf("\n");
    }
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The frames' wall time per tick in a speed band; the whole frame counts (the car is
// alone, so it is mostly the detailed model), so this bounds the model's cost from above.
double MicrosecondsPerTick(const std::vector<DriveSample>& samples, double low, double high, size_t* count)
{
    std::vector<double> ticks;
    for (const DriveSample& s : samples)
        if (s.car.speed >= low && s.car.speed < high)
            ticks.push_back(s.frameSeconds / kTicksPerFrame * 1e6);
    *count = ticks.size();
    return Median(ticks);
}

} // namespace

int main()
{
    plat::PinCurrentThreadToFirstProcessor();
    const std::string user = bench::ScratchFolder("hdvdrive");
    setenv("VORANTE_USER_DIR", user.c_str(), 1);
    setenv("VORANTE_WINDOW", "headless", 1);
    setenv("VORANTE_GRAPHICS", "null", 1);
    ScriptedWheel wheel;
    if (!wheel.Attached()) {
        std::printf("virtual controllers are not available here\n");
        return 1;
    }
    if (!EnterProgramOnContent(CONTENT_DIR)) {
        std::printf("the program did not start\n");
        return 1;
    }
    TrackPlan plan;
    if (!SetUpPlayerPractice() || !LoadSessionWithGround() || !FixedFrameClock::Drive() || FixedFrameClock::Frame() != 0 ||
        !plan.Build(0.85, 0.8)) {
        std::printf("the session did not load\n");
        return 1;
    }
    wheel.Bind();

    // The minute at full attack first, on the tyres the session gives; the other drives
    // follow on the same tyres.
    const Attack attack = RunAttack(wheel, plan, kAttackSeconds);
    PrintSamples("full attack", attack.samples);
    const StandingStart start = RunStandingStart(wheel, plan);
    PrintSamples("standing start", start.samples);
    const double predicted = PredictedSpeed(start.distance);
    const Stop stop = RunStop(wheel, plan);
    PrintSamples("stop from 100 km/h", stop.samples);
    const SteadyCorner corner = RunSteadyCorner(wheel, plan, std::sqrt(1.15 * kGravity * 40.0));
    PrintSamples("steady corner", corner.samples);

    std::printf("\nstanding start: 0-100 km/h in %.2f s; top gear %d; %.1f m/s (%.0f km/h) after %.0f m in %.1f s, "
                "predicted from the car's figures %.1f m/s (%+.1f %%); driven slip ratio 2 s after third gear at most %.3f\n",
                start.zeroToHundred, start.topGear, start.endSpeed, start.endSpeed * 3.6, start.distance, start.seconds,
                predicted, (start.endSpeed / predicted - 1.0) * 100.0, start.worstSlipRatio);
    std::printf("stop from 100 km/h: %.1f m, peak deceleration %.2f g\n", stop.distance, stop.peakDeceleration);
    std::printf("steady corner (40 m radius): %.2f g lateral at %.1f m/s, steering held at %.3f\n", corner.lateralG,
                corner.speed, corner.steering);
    std::printf("%.0f s at full attack, %.0f m: tread temperatures %.0f to %.0f K, pressures within %.1f %% of their "
                "set values, driven slip ratio at full throttle 2 s after third gear at most %.3f, lowest chassis "
                "height %.2f m\n",
                kAttackSeconds, attack.distance, attack.coolestTread, attack.hottestTread,
                attack.worstPressureShare * 100.0, attack.worstSlipRatio, attack.lowestHeight);
    size_t slow = 0, fast = 0;
    const double slowCost = MicrosecondsPerTick(attack.samples, 0.0, 10.0, &slow);
    const double fastCost = MicrosecondsPerTick(attack.samples, 30.0, 1e9, &fast);
    std::vector<DriveSample> all = start.samples;
    all.insert(all.end(), attack.samples.begin(), attack.samples.end());
    const double allSlow = MicrosecondsPerTick(all, 0.0, 10.0, &slow);
    const double allFast = MicrosecondsPerTick(all, 30.0, 1e9, &fast);
    std::printf("cost per 400 Hz tick (a frame's wall time over its ticks, median): %.1f us at 0-10 m/s (%zu frames), "
                "%.1f us above 30 m/s (%zu frames); the attack alone %.1f and %.1f us\n",
                allSlow, slow, allFast, fast, slowCost, fastCost);

    wheel.Unbind();
    gGame.Post();
    LeaveProgram();
    std::filesystem::remove_all(user);
    return 0;
}
