#pragma once
// Game controllers without hardware: SDL's virtual joysticks are real devices to the
// SDL back end, so they can be enumerated, read, unplugged and plugged back in tests
// and benches on machines with neither a controller nor a display.
#include <SDL.h>

#include <string>

#include "Platform/Input/Input.h"

namespace testing_support {

class VirtualJoystick {
public:
    // Attaches a joystick with that name (8 axes, 32 buttons and the given hats). The
    // input layer's SDL back end is started first, so that the device belongs to it.
    explicit VirtualJoystick(const char* name, int hats = 1, Uint16 product = 1)
        : name_(name), hats_(hats), product_(product)
    {
        plat::input::SelectInputBackend(plat::input::InputBackend::Sdl);
        Plug();
    }
    ~VirtualJoystick() { Unplug(); }
    VirtualJoystick(const VirtualJoystick&) = delete;
    VirtualJoystick& operator=(const VirtualJoystick&) = delete;

    bool Attached() const { return joystick_ != nullptr; }

    // The latest motor strengths the pad was asked to rumble with (low, high).
    Uint16 RumbleLow() const { return rumbleLow_; }
    Uint16 RumbleHigh() const { return rumbleHigh_; }

    void Plug()
    {
        if (joystick_)
            return;
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_WHEEL;
        desc.naxes = 8;
        desc.nbuttons = 32;
        desc.nhats = static_cast<Uint16>(hats_);
        desc.vendor_id = 0x1234;
        desc.product_id = product_;
        desc.name = name_.c_str();
        desc.userdata = this;
        desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
            static_cast<VirtualJoystick*>(self)->rumbleLow_ = low;
            static_cast<VirtualJoystick*>(self)->rumbleHigh_ = high;
            return 0;
        };
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index < 0)
            return;
        joystick_ = SDL_JoystickOpen(index);
        instance_ = SDL_JoystickInstanceID(joystick_);
        // An axis at rest sits in its middle.
        for (int axis = 0; axis < 8; ++axis)
            SDL_JoystickSetVirtualAxis(joystick_, axis, 0);
    }

    void Unplug()
    {
        if (!joystick_)
            return;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == instance_) {
                SDL_JoystickDetachVirtual(i);
                break;
            }
        }
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
    }

    // raw: 0 .. 65535, as the input layer reports it.
    void SetAxis(int axis, int raw) { SDL_JoystickSetVirtualAxis(joystick_, axis, static_cast<Sint16>(raw - 32768)); }
    void SetButton(int button, bool down) { SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0); }
    void SetHat(int hat, Uint8 value) { SDL_JoystickSetVirtualHat(joystick_, hat, value); }

private:
    std::string name_;
    int hats_;
    Uint16 product_;
    SDL_Joystick* joystick_ = nullptr;
    SDL_JoystickID instance_ = -1;
    Uint16 rumbleLow_ = 0;
    Uint16 rumbleHigh_ = 0;
};

} // namespace testing_support
