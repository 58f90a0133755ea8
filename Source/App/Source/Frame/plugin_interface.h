#pragma once
// The interface between the game and a plug-in: a shared object named "*.tnp" in the
// content folder's "plugins/", built against this header with the system's C++
// compiler. The plug-in exports
//
//     extern "C" PluginInterface* GetTARNDLL();
//
// which returns an object it owns (the game never deletes it), and declares through
// GetCapabilities which records it wants. All calls come from the game's main thread.
// A plug-in runs with the game's rights; an exception thrown out of a call ends the
// game's calls into that plug-in for the rest of the run.
#include <cstdint>

namespace tarn {

// Capability bits, and the records that go with them.
constexpr uint32_t kPluginWantsFrame = 0x01;          // OnFrame, once per race frame
constexpr uint32_t kPluginWantsMotion = 0x02;         // OnMotion, once per physics step
constexpr uint32_t kPluginWantsKeys = 0x04;           // OnKeys, once per frame
constexpr uint32_t kPluginWantsMotionExtended = 0x08; // OnMotionExtended, once per physics step
constexpr uint32_t kPluginWantsContact = 0x10;        // OnContact, per contact of a local car

// Record sizes in bytes; every record is little-endian.
constexpr int kPluginFrameRecordSize = 36;
constexpr int kPluginMotionRecordSize = 48;
constexpr int kPluginMotionExtendedRecordSize = 428;
constexpr int kPluginKeysRecordSize = 256;

// The order of the virtual functions is the plug-in's binary interface: do not reorder.
class PluginInterface {
public:
    // Never called; kept so that the functions below stay in their table slots.
    virtual void Reserved() = 0;
    // The frame record: float frame step (timers), float frame step (input), double
    // session clock, double running clock, byte paused, byte viewing the local player,
    // byte in-race menu open, byte 0, int32 player's slot id (-1 without one), int32
    // replay mode.
    virtual void OnFrame(const uint8_t* frameRecord) = 0;
    // 12 floats: reference point position, Euler angles, velocity, acceleration.
    virtual void OnMotion(const uint8_t* motionRecord) = 0;
    // The motion record's 48 bytes followed by session and car data.
    virtual void OnMotionExtended(const uint8_t* extendedRecord) = 0;
    // Three floats each, in the car's local axes.
    virtual void OnContact(const float* contactPoint, const float* contactVector) = 0;
    // One byte per keyboard scan code: 1 while the key is down and the game has focus.
    virtual void OnKeys(const uint8_t* keys) = 0;
    virtual uint32_t GetCapabilities() = 0;

protected:
    ~PluginInterface() = default;
};

using PluginEntryPoint = PluginInterface* (*)();
constexpr const char* kPluginEntryPointName = "GetTARNDLL";

} // namespace tarn
