// The cars' sounds: the shared "default.aud" with every channel a car has, the model's own
// sound file over it, and the WAV samples both name, made here from simple signals so that
// the default content sounds without any recorded audio. Engine tones are whole periods of
// one second (every partial a whole number of hertz), so they loop without a click; noises
// fold their ends into each other for the same reason; shifts, backfires and impacts are
// short decaying bursts. Everything is computed from fixed seeds: the files are the same on
// every build.
//
// The menus' sounds live here too: a soft tick when the pointer reaches a button and a
// short click when it is pressed (the button sets of the menu files name them), and the
// menu music, a few seconds of quiet chords that loop, as the MP3 files the program asks
// for by name.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "Content.h"
#include "assetwriter/WavWriter.h"

#ifdef CONTENTGEN_HAS_LAME
#include <lame/lame.h>
#endif

namespace contentgen {

namespace {

constexpr uint32_t kRate = 22050;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Where the samples go and how the sound files name them (under the sound folder).
constexpr const char* kSampleFolder = "GameData/Sounds/Cars/";
constexpr const char* kSampleName = "CARS\\";

// The engine's five bands: the speed each sample was "recorded" at, and the range it
// covers; neighbours overlap by 1000 rev/min, over which they cross-fade.
struct Band {
    int natural, minimum, maximum;
};
constexpr Band kBands[5] = {
    {2000, 0, 3500}, {4000, 2500, 5500}, {6000, 4500, 7500}, {8000, 6500, 9500}, {10000, 8500, 20000}};

// A small deterministic generator for the noises.
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed) {}
    // -1..1.
    double Next()
    {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<double>(state_ >> 8) / static_cast<double>(1u << 23) - 1.0;
    }

private:
    uint32_t state_;
};

int16_t ToSample(double v)
{
    const double held = v > 1.0 ? 1.0 : v < -1.0 ? -1.0 : v;
    return static_cast<int16_t>(std::lround(held * 32000.0));
}

std::vector<int16_t> ToSamples(const std::vector<double>& signal)
{
    std::vector<int16_t> out(signal.size());
    for (size_t i = 0; i < signal.size(); ++i)
        out[i] = ToSample(signal[i]);
    return out;
}

// An engine at the firing frequency of a four-cylinder engine at that speed (two firings a
// turn), with partials that fall off by brightness: a second of whole periods.
std::vector<double> EngineTone(int rpm, double brightness, double level)
{
    const int fundamental = std::max(1, static_cast<int>(std::lround(rpm / 30.0)));
    std::vector<double> signal(kRate, 0.0);
    double total = 0.0;
    for (int h = 1; h <= 12; ++h) {
        const int f = fundamental * h;
        if (f * 2 >= static_cast<int>(kRate))
            break;
        // Odd partials a little stronger: the rasp of the exhaust.
        const double a = std::pow(brightness, h - 1) * (h % 2 ? 1.0 : 0.7);
        total += a;
        for (uint32_t i = 0; i < kRate; ++i)
            signal[i] += a * std::sin(kTwoPi * f * static_cast<double>(i) / kRate + 0.3 * h);
    }
    for (double& v : signal)
        v *= level / total;
    return signal;
}

// A steady tone of whole hertz for a second (whines, horns, buzzers).
std::vector<double> Tone(std::initializer_list<int> frequencies, double level, bool square = false)
{
    std::vector<double> signal(kRate, 0.0);
    for (int f : frequencies)
        for (uint32_t i = 0; i < kRate; ++i) {
            const double s = std::sin(kTwoPi * f * static_cast<double>(i) / kRate);
            signal[i] += (square ? (s >= 0.0 ? 1.0 : -1.0) * 0.5 : s) * level / frequencies.size();
        }
    return signal;
}

// Noise through a one-pole low-pass (smoothing 0 = white, near 1 = a rumble), seconds
// long, its last tenth of a second folded over its start so that it loops smoothly.
std::vector<double> NoiseLoop(uint32_t seed, double smoothing, double level, double seconds = 1.0)
{
    const size_t length = static_cast<size_t>(seconds * kRate);
    const size_t fold = kRate / 10;
    Noise noise(seed);
    std::vector<double> raw(length + fold);
    double y = 0.0;
    for (double& v : raw) {
        y = smoothing * y + (1.0 - smoothing) * noise.Next();
        v = y;
    }
    double peak = 1e-9;
    for (double v : raw)
        peak = std::max(peak, std::fabs(v));
    std::vector<double> signal(raw.begin(), raw.begin() + static_cast<long>(length));
    for (size_t i = 0; i < fold; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(fold);
        signal[i] = t * raw[i] + (1.0 - t) * raw[length + i];
    }
    for (double& v : signal)
        v *= level / peak;
    return signal;
}

// A short burst: filtered noise and a low thump under an exponential decay.
std::vector<double> Burst(uint32_t seed, double seconds, double smoothing, double thumpHz, double level)
{
    const size_t length = static_cast<size_t>(seconds * kRate);
    Noise noise(seed);
    std::vector<double> signal(length);
    double y = 0.0;
    for (size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / kRate;
        y = smoothing * y + (1.0 - smoothing) * noise.Next();
        const double decay = std::exp(-5.0 * t / seconds);
        signal[i] = level * decay * (0.6 * y / (1.0 - smoothing * 0.9) + 0.4 * std::sin(kTwoPi * thumpHz * t));
    }
    return signal;
}

// A tone that glides between two frequencies and fades out (the engine catching).
std::vector<double> Glide(double from, double to, double seconds, double level)
{
    const size_t length = static_cast<size_t>(seconds * kRate);
    std::vector<double> signal(length);
    double phase = 0.0;
    for (size_t i = 0; i < length; ++i) {
        const double u = static_cast<double>(i) / static_cast<double>(length);
        phase += kTwoPi * (from + (to - from) * u) / kRate;
        signal[i] = level * (1.0 - u) * (std::sin(phase) + 0.4 * std::sin(2.0 * phase));
    }
    return signal;
}

// The starter: a slow grinding pulse that loops (30 pulses a second over a motor hum).
std::vector<double> Starter()
{
    std::vector<double> signal(kRate);
    Noise noise(77);
    for (uint32_t i = 0; i < kRate; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double pulse = 0.5 + 0.5 * std::sin(kTwoPi * 30.0 * t);
        signal[i] = 0.5 * pulse * (0.6 * std::sin(kTwoPi * 180.0 * t) + 0.4 * noise.Next());
    }
    return signal;
}

// A menu click: a high sine that dies away within its 30 ms, over a touch of noise for the
// edge; quiet, so that many in a row never grate.
std::vector<double> Click(double hertz, double seconds, double level)
{
    const size_t length = static_cast<size_t>(seconds * kRate);
    Noise noise(110);
    std::vector<double> signal(length);
    for (size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double decay = std::exp(-6.0 * t / seconds);
        signal[i] = level * decay * (0.85 * std::sin(kTwoPi * hertz * t) + 0.15 * noise.Next());
    }
    return signal;
}

// The menu music: soft chords of a few sine partials, each chord rising in and fading out
// within its own stretch, so the end meets the start in silence and the loop never clicks.
std::vector<double> MenuChords(std::initializer_list<std::initializer_list<double>> chords, double chordSeconds,
                               double level)
{
    const size_t chordLength = static_cast<size_t>(chordSeconds * kRate);
    std::vector<double> signal;
    signal.reserve(chordLength * chords.size());
    for (const auto& chord : chords) {
        for (size_t i = 0; i < chordLength; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double u = static_cast<double>(i) / static_cast<double>(chordLength);
            // A quick rise, a long fall: no edge anywhere.
            const double fall = std::sqrt(std::sin(std::numbers::pi * (0.5 + 0.5 * u)));
            const double envelope = std::min(1.0, u * 12.0) * fall;
            double v = 0.0;
            for (double f : chord)
                v += std::sin(kTwoPi * f * t) + 0.25 * std::sin(kTwoPi * 2.0 * f * t);
            signal.push_back(level * envelope * v / (1.25 * static_cast<double>(chord.size())));
        }
    }
    return signal;
}

#ifdef CONTENTGEN_HAS_LAME
// Mono MP3 at a low bit rate: the music needs no more, and the file stays small.
std::string Mp3File(const std::vector<int16_t>& samples)
{
    lame_global_flags* lame = lame_init();
    lame_set_in_samplerate(lame, static_cast<int>(kRate));
    lame_set_out_samplerate(lame, static_cast<int>(kRate));
    lame_set_num_channels(lame, 1);
    lame_set_mode(lame, MONO);
    lame_set_brate(lame, 32);
    lame_set_quality(lame, 5);
    lame_set_bWriteVbrTag(lame, 0);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        throw std::runtime_error("the MP3 encoder refused its settings");
    }
    std::vector<short> pcm(samples.begin(), samples.end());
    std::vector<unsigned char> out(pcm.size() * 5 / 4 + 7200);
    int used = lame_encode_buffer(lame, pcm.data(), nullptr, static_cast<int>(pcm.size()), out.data(),
                                  static_cast<int>(out.size()));
    if (used >= 0)
        used += std::max(0, lame_encode_flush(lame, out.data() + used, static_cast<int>(out.size()) - used));
    lame_close(lame);
    if (used < 0)
        throw std::runtime_error("the MP3 encoder failed");
    return std::string(out.begin(), out.begin() + used);
}
#endif

} // namespace

void AddSoundFiles(const Description& description, ContentFiles& files)
{
    std::vector<std::pair<std::string, std::vector<double>>> samples;
    const auto add = [&](const std::string& name, std::vector<double> signal) {
        samples.emplace_back(name, std::move(signal));
        return name;
    };
    for (int b = 0; b < 5; ++b) {
        const std::string n = std::to_string(b + 1);
        add("engine_power_" + n + ".wav", EngineTone(kBands[b].natural, 0.8, 0.8));
        add("engine_coast_" + n + ".wav", EngineTone(kBands[b].natural, 0.45, 0.5));
    }
    // The transmission whine: natural at 8192 rev/min, the program's default.
    add("tranny_coast.wav", Tone({620}, 0.35));
    add("tranny_power.wav", Tone({820, 1640}, 0.35));
    add("wind.wav", NoiseLoop(11, 0.9, 0.5));
    add("brakes_low.wav", NoiseLoop(12, 0.3, 0.25));
    add("brakes_high.wav", NoiseLoop(13, 0.1, 0.3));
    add("rain.wav", NoiseLoop(14, 0.0, 0.3));
    add("road_dry.wav", NoiseLoop(15, 0.97, 0.6));
    add("road_wet.wav", NoiseLoop(16, 0.6, 0.5));
    add("road_grass.wav", NoiseLoop(17, 0.85, 0.6));
    add("road_dirt.wav", NoiseLoop(18, 0.75, 0.7));
    add("road_gravel.wav", NoiseLoop(19, 0.5, 0.7));
    add("rumble.wav", Tone({40, 80}, 0.8, true));
    add("scrub.wav", NoiseLoop(20, 0.2, 0.3));
    add("skid.wav", Tone({900, 1350}, 0.4));
    add("skid_soft.wav", NoiseLoop(21, 0.7, 0.5));
    add("scrape.wav", NoiseLoop(22, 0.05, 0.6));
    add("crackle.wav", NoiseLoop(23, 0.0, 0.2));
    add("splutter.wav", NoiseLoop(24, 0.95, 0.9, 0.5));
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i + 1);
        add("shift_up_" + n + ".wav", Burst(30 + i, 0.08, 0.3, 120.0 + 20.0 * i, 0.6));
        add("shift_down_" + n + ".wav", Burst(40 + i, 0.1, 0.5, 90.0 + 15.0 * i, 0.6));
        add("backfire_" + n + ".wav", Burst(50 + i, 0.25, 0.8, 55.0 + 10.0 * i, 1.0));
        add("chip_" + n + ".wav", Burst(60 + i, 0.03, 0.0, 2500.0 + 500.0 * i, 0.4));
        add("revlimit_" + n + ".wav", Burst(70 + i, 0.12, 0.6, 150.0 + 30.0 * i, 0.7));
    }
    for (int i = 0; i < 5; ++i) {
        const std::string n = std::to_string(i + 1);
        add("hit_wall_" + n + ".wav", Burst(80 + i, 0.2 + 0.1 * i, 0.85, 50.0, 0.5 + 0.1 * i));
        add("hit_car_" + n + ".wav", Burst(90 + i, 0.15 + 0.08 * i, 0.7, 70.0, 0.5 + 0.1 * i));
    }
    add("hit_cone.wav", Burst(100, 0.1, 0.2, 300.0, 0.5));
    add("starter.wav", Starter());
    add("starting.wav", Glide(60.0, 180.0, 0.6, 0.7));
    add("beep_low.wav", Burst(101, 0.1, 0.0, 800.0, 0.3));
    add("beep_high.wav", Burst(102, 0.1, 0.0, 1200.0, 0.3));
    add("horn.wav", Tone({420, 525}, 0.6));
    add("traction.wav", Tone({150}, 0.3, true));
    add("dust.wav", NoiseLoop(103, 0.8, 0.4));
    add("spray.wav", NoiseLoop(104, 0.4, 0.4));
    add("limit.wav", Burst(105, 0.15, 0.0, 1000.0, 0.4));

    // Which sample each channel plays, in the program's channel order.
    std::vector<std::string> channels;
    const char* kGroups[3] = {"COAST", "POWER", "FREE"};
    for (int g = 0; g < 3; ++g)
        for (int b = 0; b < 5; ++b)
            channels.push_back(std::string(g == 0 ? "engine_coast_" : "engine_power_") + std::to_string(b + 1) +
                               ".wav");
    std::vector<std::string> keys;
    for (int g = 0; g < 3; ++g)
        for (int b = 0; b < 5; ++b)
            keys.push_back(std::string(kGroups[g]) + "_ENGINE_" + std::to_string(b + 1));
    const std::pair<const char*, const char*> rest[] = {
        {"COAST_TRANNY_1", "tranny_coast.wav"}, {"COAST_TRANNY_2", "tranny_coast.wav"},
        {"POWER_TRANNY_1", "tranny_power.wav"}, {"POWER_TRANNY_2", "tranny_power.wav"},
        {"WIND_NOISE", "wind.wav"},             {"BRAKES_LOW", "brakes_low.wav"},
        {"BRAKES_HIGH", "brakes_high.wav"},     {"RAIN_NOISE", "rain.wav"},
        {"ROADNOISE_DRY", "road_dry.wav"},      {"ROADNOISE_WET", "road_wet.wav"},
        {"ROADNOISE_GRASS", "road_grass.wav"},  {"ROADNOISE_DIRT", "road_dirt.wav"},
        {"ROADNOISE_GRAVEL", "road_gravel.wav"}, {"ROADNOISE_RUMBLESTRIP", "rumble.wav"},
        {"SHIFT_UP_1", "shift_up_1.wav"},       {"SHIFT_UP_2", "shift_up_2.wav"},
        {"SHIFT_UP_3", "shift_up_3.wav"},       {"SHIFT_DOWN_1", "shift_down_1.wav"},
        {"SHIFT_DOWN_2", "shift_down_2.wav"},   {"SHIFT_DOWN_3", "shift_down_3.wav"},
        {"BACKFIRE_1", "backfire_1.wav"},       {"BACKFIRE_2", "backfire_2.wav"},
        {"BACKFIRE_3", "backfire_3.wav"},       {"SPLUTTER", "splutter.wav"},
        {"TIRE_SCRUB", "scrub.wav"},            {"SKID_DRY", "skid.wav"},
        {"SKID_WET", "skid_soft.wav"},          {"SKID_GRASS", "skid_soft.wav"},
        {"SKID_DIRT", "skid_soft.wav"},         {"SKID_GRAVEL", "skid_soft.wav"},
        {"SCRAPING", "scrape.wav"},             {"HIT_WALL_1", "hit_wall_1.wav"},
        {"HIT_WALL_2", "hit_wall_2.wav"},       {"HIT_WALL_3", "hit_wall_3.wav"},
        {"HIT_WALL_4", "hit_wall_4.wav"},       {"HIT_WALL_5", "hit_wall_5.wav"},
        {"HIT_OTHERCAR_1", "hit_car_1.wav"},    {"HIT_OTHERCAR_2", "hit_car_2.wav"},
        {"HIT_OTHERCAR_3", "hit_car_3.wav"},    {"HIT_OTHERCAR_4", "hit_car_4.wav"},
        {"HIT_OTHERCAR_5", "hit_car_5.wav"},    {"HIT_CONE", "hit_cone.wav"},
        {"ENGINE_STARTER", "starter.wav"},      {"ENGINE_STARTING", "starting.wav"},
        {"SPEED_LIMITER_TOGGLE", "beep_low.wav"}, {"LAUNCH_CONTROL_TOGGLE", "beep_high.wav"},
        {"ON_FIRE", "crackle.wav"},             {"HORN", "horn.wav"},
        {"TRACTION_CONTROL", "traction.wav"},   {"DUSTCLOUD", "dust.wav"},
        {"SPRAYCLOUD", "spray.wav"},            {"STONECHIP_BODY", "chip_1.wav"},
        {"STONECHIP_WINDOW", "chip_2.wav"},     {"STONECHIP_WINDOWCRACK", "chip_3.wav"},
        {"REVLIMIT_MAX_1", "revlimit_1.wav"},   {"REVLIMIT_MAX_2", "revlimit_2.wav"},
        {"REVLIMIT_MAX_3", "revlimit_3.wav"},   {"SPEEDLIMIT_MAX", "limit.wav"},
    };
    for (const auto& [key, file] : rest) {
        keys.push_back(key);
        channels.push_back(file);
    }

    std::string text = "// The sounds of every car, unless its own sound file names others. Speeds are in\n"
                       "// revolutions per minute.\n";
    for (const char* view : {"INSIDE", "OUTSIDE"}) {
        for (size_t c = 0; c < channels.size(); ++c) {
            // Heard from inside, the outside noises are quieter.
            const bool quieter = std::string(view) == "INSIDE" && c >= 19 && c <= 28;
            text += std::string("VS_") + view + "_" + keys[c] + "=" + kSampleName + channels[c] +
                    (quieter ? ":V=0.6" : "") + "\n";
        }
    }
    // The five bands of each engine group, every group alike.
    for (int b = 0; b < 5; ++b)
        text += "EngineRPM=" + std::to_string(b) + "\n{\n  MinimumRPM=" + std::to_string(kBands[b].minimum) +
                "\n  MaximumRPM=" + std::to_string(kBands[b].maximum) +
                "\n  NaturalRPM=" + std::to_string(kBands[b].natural) + "\n}\n";
    text += "EngineLoadBlendInside=(0.05, 0.25)\nEngineLoadBlendOutside=(0.05, 0.25)\n"
            "TrannyInitialRampRPM=1500\n"
            "BrakeBlendSpeeds=(18, 21)\nBrakeFadeSpeeds=(36, 42)\nBrakePressure=0.125\n"
            "RevLimitLength=0.15\nSpeedLimitLength=0.25\n";
    files["GameData/Teams/default.aud"] = text;

    // The model's own file: a throatier engine from outside and its backfires.
    const std::string model = description.Get("car").Get("folder").Text(0);
    std::string own = "// The " + model + " model over the shared car sounds.\n";
    for (int b = 0; b < 5; ++b)
        own += "VS_OUTSIDE_POWER_ENGINE_" + std::to_string(b + 1) + "=" + kSampleName + "engine_power_" +
               std::to_string(b + 1) + ".wav:V=1.0\n";
    own += "SplutterAmount=0.3\nBackfireAmount=0.2\n";
    files[TeamFolder(description) + SoundFileName(description)] = own;

    for (const auto& [name, signal] : samples)
        files[std::string(kSampleFolder) + name] = assetwriter::WavFile(ToSamples(signal), kRate);

    // The menus: the pointer over a button, and a press.
    files["GameData/Sounds/Interface/hover.wav"] = assetwriter::WavFile(ToSamples(Click(1760.0, 0.02, 0.12)), kRate);
    files["GameData/Sounds/Interface/click.wav"] = assetwriter::WavFile(ToSamples(Click(1175.0, 0.03, 0.25)), kRate);
#ifdef CONTENTGEN_HAS_LAME
    // The two menu tunes the program picks between; without an encoder the menus are quiet.
    files["GameData/Sounds/Menu/menu1.mp3"] =
        Mp3File(ToSamples(MenuChords({{261.63, 329.63, 392.0}, {220.0, 261.63, 329.63}, {174.61, 220.0, 261.63},
                                      {196.0, 246.94, 293.66}},
                                     1.5, 0.18)));
    files["GameData/Sounds/Menu/menu2.mp3"] =
        Mp3File(ToSamples(MenuChords({{196.0, 246.94, 293.66}, {164.81, 196.0, 246.94}, {130.81, 164.81, 196.0},
                                      {146.83, 185.0, 220.0}},
                                     1.5, 0.18)));
#endif
}

std::string SoundFileName(const Description& description) { return description.Get("car").Get("folder").Text(0) + ".aud"; }

} // namespace contentgen
