// The performance manager: frame-rate samples of about one a second, summed in
// 10-second buckets, judged against the player's target band when the session ends.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "App/Source/Frame/frame_services.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/popup.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "Framework/DictString.h"

namespace tarn {

namespace {

PerfMan* gPerfMan = nullptr;

// The graphics levels of "Basic Display", as the popup names them.
constexpr const char* kLevelIds[] = {"CUSTOM", "LOW", "MEDIUM", "HIGH", "MAX"};
constexpr int kHighestLevel = 4;
constexpr const char* kVisualOptionsPage = "QRLS_OPTIONS_VISUAL_ENVIRONMENT_SIMMAIN";

// The band read from an edited profile may be anything; it indexes the limits.
int ClampBand(int band) { return std::clamp(band, 0, PerfMan::kBandCount - 1); }

std::string Text(const char* id) { return DictString(id).GetText(); }

std::string LevelText(int level) { return Text(kLevelIds[std::clamp(level, 0, kHighestLevel)]); }

int OnChangeSettingsEvent(NamedEvent*, int, void* manager)
{
    PerfMan::OnChangeSettings(nullptr, manager);
    return 0;
}

} // namespace

PerfMan* PerfMan::Instance()
{
    if (!gPerfMan)
        gPerfMan = new PerfMan();
    return gPerfMan;
}

void PerfMan::Destroy()
{
    delete gPerfMan;
    gPerfMan = nullptr;
}

void PerfMan::Start(int band, float sampleOffset)
{
    sinceSample_ = 0.0;
    bucketSum_ = 0.0f;
    bucketTime_ = 0.0;
    totalTime_ = 0.0;
    ClearSamples();
    proposedLevel_ = 0;
    active_ = true;
    suspended_ = false;
    band_ = band;
    sampleOffset_ = sampleOffset;
}

void PerfMan::SetSuspended(const bool& suspended) { suspended_ = suspended; }

void PerfMan::Update()
{
    if (!active_ || suspended_)
        return;
    const double dt = gVidMan.GetFrameTimeStep();
    bucketTime_ += dt;
    totalTime_ += dt;
    sinceSample_ += dt;
    if (bucketTime_ >= kBucketSeconds) {
        buckets_.push_back(bucketSum_);
        bucketSum_ = 0.0f;
        bucketTime_ = 0.0;
    }
    // The sample is the average frame rate since the session (re)started; before the
    // running clock has moved there is none yet, and the sample waits a frame.
    const double running = gVidMan.GetRunningClock();
    if (sinceSample_ >= sampleOffset_ + 1.0 && running > 0.0) {
        bucketSum_ += static_cast<float>(gVidMan.GetFrameCount()) / static_cast<float>(running);
        sinceSample_ = 0.0;
    }
}

void PerfMan::Stop()
{
    Evaluate();
    active_ = false;
}

void PerfMan::Evaluate()
{
    if (!active_ || totalTime_ < 1.0)
        return;
    const int level = gPlayerFile[pf::BasicDisplay].Get();
    if (totalTime_ < kEvaluationSeconds) {
        ClearSamples();
        return;
    }
    // Regroup the buckets into minutes; a last minute that is not full is dropped.
    std::vector<float> minutes;
    float sum = 0.0f;
    for (size_t i = 0; i < buckets_.size(); ++i) {
        sum += buckets_[i];
        if ((i + 1) % kBucketsPerMinute == 0) {
            minutes.push_back(sum);
            sum = 0.0f;
        }
    }
    buckets_ = minutes;
    // Without one full minute there is nothing to judge (frames lost to suspension or a
    // session of long frames).
    if (minutes.empty()) {
        ClearSamples();
        return;
    }
    float mean = 0.0f;
    for (float minute : minutes)
        mean += minute;
    mean /= static_cast<float>(minutes.size());
    ClearSamples();
    if (totalTime_ <= kEvaluationSeconds)
        return;

    const std::string title = Text("PERF_MANAGER");
    std::string message = title + "\n";
    // A minute holds about 60 samples of the average frame rate.
    const float frameRate = mean / 60.0f;
    const int band = ClampBand(band_);
    const bool autoChange = gPlayerFile[pf::AutoChangeGraphic].Get();
    const auto propose = [&](const char* adviceId, int proposed) {
        message += Text(adviceId);
        message += ' ';
        if (!autoChange) {
            message += Text("PERF_USER_CHANGES");
            proposedLevel_ = 0;
            return;
        }
        proposedLevel_ = proposed;
        message += Text("PERF_MANAGER_CHANGES");
        message += " '";
        message += LevelText(level);
        message += "' ";
        message += Text("TO");
        message += " '";
        message += LevelText(proposed);
        message += "'?";
    };
    if (static_cast<float>(kBandLimits[band]) > frameRate) {
        if (level >= 2)
            propose("PERF_LOWER_SETTINGS", level - 1);
    } else if (frameRate > static_cast<float>(kBandLimits[band + 1]) && level != kHighestLevel) {
        propose("PERF_INCREASE_SETTINGS", std::min(level + 1, kHighestLevel));
    }
    // Only a message with a suggestion is worth a popup.
    if (message.size() > title.size() + 4)
        ShowDynamicPopup("DYNAMIC_POPUP_PERFORMANCE", message.c_str(), kPopupLayout, false);
}

void PerfMan::ClearSamples() { buckets_.clear(); }

void PerfMan::RegisterEvents()
{
    NamedEventRegistry::Instance()->Register("PERF_CHANGE_SETTINGS", &OnChangeSettingsEvent, this, false);
}

void PerfMan::OnChangeSettings(void*, void* manager)
{
    const PerfMan* perfMan = static_cast<const PerfMan*>(manager);
    if (!perfMan)
        return;
    if (perfMan->proposedLevel_ == 0) {
        if (Options_Screens* screens = Options_Screens::Get())
            screens->GoToPage(kVisualOptionsPage, false);
        return;
    }
    gPlayerFile[pf::BasicDisplay].Set(perfMan->proposedLevel_);
    if (Options_Screens* screens = Options_Screens::Get())
        screens->DropPopupLayers();
    else
        CloseDynamicPopup();
}

std::string PerfMan::GetBandText(int band)
{
    const int index = ClampBand(band);
    char text[32];
    std::snprintf(text, sizeof text, "%d-%d", kBandLimits[index], kBandLimits[index + 1]);
    return text;
}

} // namespace tarn
