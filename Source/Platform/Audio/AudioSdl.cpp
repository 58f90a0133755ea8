// The SDL2 back end: one audio device in signed 16-bit stereo whose thread mixes, and a
// service thread of our own that decodes streams ahead and calls their end callbacks.
#include "Platform/Audio/AudioInternal.h"

#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <thread>

namespace plat::audio_detail {

namespace {

class SdlBackend : public Backend {
public:
    ~SdlBackend() override
    {
        StopService();
        CloseDevice();
    }

    bool OpenDevice(int rate) override
    {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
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
