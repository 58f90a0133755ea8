// The SDL2 back end: one audio device in signed 16-bit stereo whose thread mixes, and a
// service thread of our own that decodes streams ahead and calls their end callbacks.
#include "Platform/Audio/AudioInternal.h"

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <thread>

#include "Platform/System/SdlStart.h"

namespace plat {

namespace {

std::atomic<AudioTraceSink> gTraceSink{nullptr};

} // namespace

void SetAudioTraceSink(AudioTraceSink sink) { gTraceSink.store(sink); }

} // namespace plat

namespace plat::audio_detail {

namespace {

// libasound's error handler, as its header declares it.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format,
                                  ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);

// One line in the form libasound itself prints, formatted on the stack: SDL probes on its
// own threads too.
void OnAlsaError(const char* file, int line, const char* function, int error, const char* format, ...)
{
    const AudioTraceSink sink = gTraceSink.load();
    if (!sink)
        return;
    char text[512];
    int length = std::snprintf(text, sizeof text, "ALSA lib %s:%d:(%s) ", file ? file : "?", line,
                               function ? function : "?");
    if (length < 0)
        return;
    if (static_cast<size_t>(length) < sizeof text && format) {
        va_list arguments;
        va_start(arguments, format);
        const int message = std::vsnprintf(text + length, sizeof text - length, format, arguments);
        va_end(arguments);
        if (message > 0)
            length += message;
    }
    if (error != 0 && static_cast<size_t>(length) < sizeof text)
        std::snprintf(text + length, sizeof text - length, " (error %d)", error);
    sink(text);
}

// libasound writes its errors to standard error unless given a handler. SDL loads the
// library by this name when it probes for ALSA; opened here first, by the same name, it
// is the same copy, and the handle is never closed, so the handler holds whenever SDL
// loads and unloads it. A machine without the library has nothing to quieten.
void RouteAlsaErrorsToTrace()
{
    static const bool routed = [] {
        void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return false;
        const auto setHandler = reinterpret_cast<AlsaSetErrorHandler>(dlsym(library, "snd_lib_error_set_handler"));
        if (!setHandler) {
            dlclose(library);
            return false;
        }
        setHandler(&OnAlsaError);
        return true;
    }();
    (void)routed;
}

class SdlBackend : public Backend {
public:
    ~SdlBackend() override
    {
        StopService();
        CloseDevice();
    }

    bool OpenDevice(int rate) override
    {
        RouteAlsaErrorsToTrace();
        if (!StartSdlSubsystem(SDL_INIT_AUDIO))
            return false;
        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &SdlBackend::Fill;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts to whatever the device needs.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void CloseDevice() override
    {
        if (device_ == 0)
            return;
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    void StartService() override
    {
        if (thread_.joinable())
            return;
        stop_ = false;
        thread_ = std::thread([this] { Run(); });
    }

    void StopService() override
    {
        if (!thread_.joinable())
            return;
        {
            std::lock_guard guard(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void WakeService() override
    {
        {
            std::lock_guard guard(mutex_);
            woken_ = true;
        }
        wake_.notify_all();
    }

private:
    static void SDLCALL Fill(void*, Uint8* stream, int bytes)
    {
        Mix(reinterpret_cast<int16_t*>(stream), bytes / 4);
    }

    void Run()
    {
        for (;;) {
            {
                std::unique_lock guard(mutex_);
                wake_.wait_for(guard, std::chrono::milliseconds(ServicePeriodMs()), [this] { return stop_ || woken_; });
                if (stop_)
                    return;
                woken_ = false;
            }
            ServicePass();
        }
    }

    SDL_AudioDeviceID device_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool woken_ = false;
};

} // namespace

std::unique_ptr<Backend> MakeSdlBackend()
{
    return std::make_unique<SdlBackend>();
}

} // namespace plat::audio_detail
