#pragma once
// The host's description of its race: one 460-byte record that every machine of the
// session reads to set up its race the way the host did. It travels between machines
// byte for byte, so the record is its bytes: every field has a fixed offset and is
// little-endian, and what arrives from a peer is read only through the checked text
// readers below.
#include <cstdint>
#include <string>

namespace tarn {

class NetSessionSettings {
public:
    static constexpr int kSize = 460;

    // Offsets and widths of the fields.
    static constexpr int kGameName = 0, kGameNameSize = 26;
    static constexpr int kTrack = 26, kTrackSize = 32;
    static constexpr int kGameDatabase = 58, kGameDatabaseSize = 32;
    static constexpr int kRaceLength = 92;          // float
    static constexpr int kAiNodes = 100;
    static constexpr int kOpponents = 101;
    static constexpr int kHumanNodes = 102;
    static constexpr int kMaxPlayers = 103;
    static constexpr int kFuelMultiplier = 104;
    static constexpr int kTireWearMultiplier = 105;
    static constexpr int kDamageMultiplier = 106;
    static constexpr int kFailureRate = 107;
    static constexpr int kDataRate = 108;
    static constexpr int kWeather = 109;
    static constexpr int kFlagRules = 110;
    static constexpr int kForceCockpitView = 111;
    static constexpr int kAllowAiControl = 112;
    static constexpr int kTimescaleDedicated = 113;
    static constexpr int kCollisionByte = 114;
    static constexpr int kForcedPitStop = 115;
    static constexpr int kSuperPole = 116;
    // The race rules that the machines of a session run by, in the spare bytes after the
    // super pole: the skip-formation value, the start option handed to the cars, one-lap
    // qualifying, the race's minutes and laps (0: none), the minutes of practice 1,
    // practice 2, qualify, qualify 2, warm-up and the event results (practice 1 at -1:
    // the sessions keep their own lengths) and the hour the race day starts.
    static constexpr int kSkipFormation = 117;
    static constexpr int kStartOption = 118;
    static constexpr int kOneLapQualifying = 119;
    static constexpr int kRaceMinutes = 120;        // int16
    static constexpr int kRaceLaps = 122;           // int16
    static constexpr int kSessionMinutes = 124, kSessionMinutesCount = 6; // int16 each
    static constexpr int kStartHour = 136;
    static constexpr int kLanRaceMinutes = 140;     // int32
    static constexpr int kRaceDistanceInLaps = 144; // int32
    static constexpr int kReserved148 = 148;        // int32
    static constexpr int kReserved152 = 152;
    static constexpr int kClassFilterIndex = 156;   // int32
    static constexpr int kReserved160 = 160;        // int32
    static constexpr int kDifficulty = 164;
    static constexpr int kAllowedCars = 165, kAllowedCarsSize = 256;
    static constexpr int kFlags = 421;
    static constexpr int kLanPing = 422;            // int16
    static constexpr int kLanPort = 424;            // int16
    static constexpr int kLanConnectionType = 426;  // int16
    static constexpr int kAllowedAids = 428;        // int16
    static constexpr int kRunSessions = 430, kRunSessionCount = 7;
    static constexpr int kLanSessionNumber = 444;   // int32
    static constexpr int kPhysicsFlags = 448;       // uint16
    static constexpr int kReconPitOpen = 450;       // int16
    static constexpr int kReconPitClosed = 452;     // int16
    static constexpr int kCollisionThresholdMs = 454; // uint16
    static constexpr int kReserved456 = 456;
    static constexpr int kArcadeFlag = 458;
    static constexpr int kArcadeVariant = 459;

    // The bits of the flags byte.
    static constexpr int kFlagDedicated = 0;
    static constexpr int kFlagDamageDynamics = 1;
    static constexpr int kFlagPassword = 2;
    // The bits of the physics flags.
    static constexpr uint16_t kForcePhysicsMask = 0x3F;
    static constexpr uint16_t kForceCollisionThreshold = 0x08;
    static constexpr uint16_t kPhysicsHalfRate = 1u << 8;
    static constexpr uint16_t kPhysicsReconnaissance = 1u << 9;
    static constexpr uint16_t kPhysicsGridWalkthrough = 1u << 10;
    // The start mode: 0 standing, 1 rolling.
    static constexpr uint16_t kPhysicsStartMode = 1u << 11;
    // The run-session bytes, in their order.
    enum RunSession { kPractice1, kPractice2, kQualify, kQualify2, kWarmup, kRace, kSecondRace };

    // Every byte 0, then the reset.
    NetSessionSettings();
    // The values a new session starts with. Bytes 114, 140, 144, 426, 444 and 459 keep
    // what they held: a LAN row and the host's own settings fill them. The race rules
    // start empty, with no session minutes.
    void Reset();

    void SetFlag(int bit, bool on);
    bool HasFlag(int bit) const;

    // A record received from a peer: its bytes as they came (at most kSize; the rest 0),
    // then every text field terminated within itself, so that no text runs into the next
    // field whatever the peer sent.
    void ReadReceived(const uint8_t* bytes, int length);
    // Forces the terminator into every text field.
    void TerminateTexts();

    // The texts, each read within its field.
    std::string GetGameName() const { return Text(kGameName, kGameNameSize); }
    std::string GetTrack() const { return Text(kTrack, kTrackSize); }
    std::string GetGameDatabase() const { return Text(kGameDatabase, kGameDatabaseSize); }
    // Copies at most the field size - 1 characters and the terminator.
    void SetGameName(const std::string& text) { SetText(kGameName, kGameNameSize, text); }
    void SetTrack(const std::string& text) { SetText(kTrack, kTrackSize, text); }
    void SetGameDatabase(const std::string& text) { SetText(kGameDatabase, kGameDatabaseSize, text); }

    uint8_t U8(int offset) const { return bytes_[offset]; }
    void SetU8(int offset, uint8_t value) { bytes_[offset] = value; }
    int16_t I16(int offset) const;
    void SetI16(int offset, int16_t value);
    uint16_t U16(int offset) const { return static_cast<uint16_t>(I16(offset)); }
    void SetU16(int offset, uint16_t value) { SetI16(offset, static_cast<int16_t>(value)); }
    int32_t I32(int offset) const;
    void SetI32(int offset, int32_t value);
    float F32(int offset) const;
    void SetF32(int offset, float value);

    const uint8_t* Bytes() const { return bytes_; }
    uint8_t* Bytes() { return bytes_; }

private:
    std::string Text(int offset, int size) const;
    void SetText(int offset, int size, const std::string& text);

    uint8_t bytes_[kSize] = {};
};

} // namespace tarn
