#pragma once
// The records of the lobby protocols, with fixed bit layouts: the description of a hosted
// game (GameInfo), the short status of a registered game (GameStatus) and the selection
// that a game-list request carries (GameListFilter).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

class InBitBuffer;
class OutBitBuffer;

struct GameInfo {
    uint32_t gameId = 0;
    std::string name;
    uint32_t address = 0; // IPv4, first octet in the most significant byte
    uint16_t port = 0;
    std::string track;
    uint8_t maxPlayers = 0;
    uint8_t players = 0;
    uint8_t dedicated = 0;
    uint8_t arcadeVariant = 0;
    uint8_t session = 0;
    uint8_t runQualify = 0;
    uint8_t runPractice2 = 0;
    uint16_t raceLength = 0;
    uint16_t raceLaps = 0;
    uint8_t difficulty = 0;
    uint8_t forceCockpit = 0;
    uint8_t tyreWear = 0;
    uint8_t fuelUse = 0;
    uint8_t failures = 0;
    uint8_t damage = 0;
    uint8_t flagRules = 0;
    uint8_t connectionType = 0;
    uint8_t weather = 0;
    uint8_t password = 0;
    uint8_t runSecondRace = 0;
    // At most kMaxCarFilterBytes travel: the count has 8 bits.
    std::vector<uint8_t> carFilter;
    uint8_t runPractice1 = 0;
    uint8_t runRace = 0;
    uint8_t competitionMode = 0;
    uint32_t competitionId = 0;
    uint32_t serverId = 0;
    uint16_t timeLeft = 0;

    static constexpr size_t kMaxCarFilterBytes = 255;

    // A car filter longer than kMaxCarFilterBytes is refused as an overflow of the writer.
    void Write(OutBitBuffer& out) const;
    // Cleans the name; competitionId and serverId keep their values when the mode is 0.
    void Read(InBitBuffer& in);
    // The bits the record takes on the wire.
    uint32_t GetBitSize() const;
};

struct GameStatus {
    std::string track;
    uint8_t players = 0;
    uint8_t session = 0;
    uint16_t timeLeft = 0;

    void Write(OutBitBuffer& out) const;
    void Read(InBitBuffer& in);
};

class GameListFilter {
public:
    static constexpr int kSlotCount = 11;
    static constexpr int kNameSlot = 8;

    // Sets the value of a slot with the slot's limit; marks nothing present. Slots 6 and
    // 7 take any nonzero value as true; slot 8 is the name (SetName).
    void SetValue(int slot, uint32_t value);
    void SetName(const std::string& name) { name_ = name; }
    void SetPresent(int slot);
    void ClearPresent(int slot);

    uint32_t GetPresenceMask() const { return mask_; }
    bool IsPresent(int slot) const { return slot >= 0 && slot < kSlotCount && (mask_ >> slot) & 1u; }
    uint32_t GetValue(int slot) const { return slot >= 0 && slot < kSlotCount ? values_[slot] : 0; }
    const std::string& GetName() const { return name_; }

    void Write(OutBitBuffer& out) const;
    void Read(InBitBuffer& in);

private:
    uint32_t mask_ = 0;
    uint32_t values_[kSlotCount] = {};
    std::string name_;
};

// The characters a game's name may hold: letters, digits, blank and .!?#'&()[]-_@. The
// lobby cleans every name it reads to these, so a host keeps its names inside them.
inline constexpr std::string_view kGameNameCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .!?#'&()[]-_@";

// True when the byte is one of kGameNameCharacters.
bool IsGameNameCharacter(char c);

// Replaces every byte outside kGameNameCharacters by "?".
std::string CleanGameName(const std::string& name);

} // namespace tarn
