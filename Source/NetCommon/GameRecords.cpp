/*
 * Turns the records into bit sequences and back, and keeps game names and filter values within
 * what those sequences can carry. Nothing on the wire names a field, so each Write and its Read
 * must go through the same fields in the same order and widths, and GameInfo::GetBitSize must
 * change with them. Optional parts are announced first: a count precedes the car filter, the
 * competition mode its two ids, and a presence mask the filter slots.
 */
#include "NetCommon/GameRecords.h"

#include <array>
#include <string_view>

#include "Framework/BitBuffer.h"
#include "NetCommon/ProtocolClient.h"

namespace tarn {

namespace {

// The cast to unsigned char matters because a plain char may be signed and would give a negative
// index for bytes above 127.
constexpr std::array<bool, 256> MakeAllowedTable()
{
    std::array<bool, 256> table{};
    for (char c : kGameNameCharacters)
        table[static_cast<unsigned char>(c)] = true;
    return table;
}

constexpr std::array<bool, 256> kAllowedName = MakeAllowedTable();
// 26 small and 26 capital letters, 10 digits, the blank and 13 signs make 76; an edit to the
// character list must change this number too.
static_assert(kGameNameCharacters.size() == 76);

// Filter slots: the largest value and the width on the wire (slot 8 is a text, slot 10
// has a width of its own).
constexpr uint32_t kSlotLimit[GameListFilter::kSlotCount] = {3, 3, 15, 63, 63, 63, 1, 1, 0, 3, 255};
// Outside slot 8 each limit is the largest number its width holds, such as 63 for 6 bits, so a
// value clamped by SetValue fits.
constexpr int kSlotBits[GameListFilter::kSlotCount] = {2, 2, 4, 6, 6, 6, 1, 1, 0, 2, 8};

} // namespace

bool IsGameNameCharacter(char c) { return kAllowedName[static_cast<unsigned char>(c)]; }

std::string CleanGameName(const std::string& name)
{
    std::string clean = name;
    for (char& c : clean)
        if (!IsGameNameCharacter(c))
            c = '?';
    return clean;
}

// --- GameInfo --------------------------------------------------------------------------

void GameInfo::Write(OutBitBuffer& out) const
{
    out.WriteBits(gameId, 32);
    WriteText(out, name);
    out.WriteBits(address, 32);
    out.WriteBits(port, 16);
    WriteText(out, track);
    out.WriteBits(maxPlayers, 6);
    out.WriteBits(players, 6);
    out.WriteBits(dedicated, 1);
    out.WriteBits(arcadeVariant, 2);
    out.WriteBits(session, 8);
    out.WriteBits(runQualify, 1);
    out.WriteBits(runPractice2, 1);
    out.WriteBits(raceLength, 16);
    out.WriteBits(raceLaps, 16);
    out.WriteBits(difficulty, 2);
    out.WriteBits(forceCockpit, 1);
    out.WriteBits(tyreWear, 1);
    out.WriteBits(fuelUse, 1);
    out.WriteBits(failures, 1);
    out.WriteBits(damage, 7);
    out.WriteBits(flagRules, 2);
    out.WriteBits(connectionType, 3);
    out.WriteBits(weather, 2);
    out.WriteBits(password, 1);
    out.WriteBits(runSecondRace, 1);
    // A width of 33 exceeds the 32 bits of a value, which serves to put the writer into overflow.
    // The rest of the record stays unwritten.
    if (carFilter.size() > kMaxCarFilterBytes) {
        // The 8-bit count would announce the wrong length.
        out.WriteBits(0, 33);
        return;
    }
    out.WriteBits(static_cast<uint32_t>(carFilter.size()), 8);
    for (uint8_t b : carFilter)
        out.WriteBits(b, 8);
    out.WriteBits(runPractice1, 1);
    out.WriteBits(runRace, 1);
    out.WriteBits(competitionMode, 2);
    if (competitionMode != 0) {
        out.WriteBits(competitionId, 16);
        out.WriteBits(serverId, 16);
    }
    out.WriteBits(timeLeft, 16);
}

void GameInfo::Read(InBitBuffer& in)
{
    gameId = in.ReadBits(32);
    ReadText(in, name);
    name = CleanGameName(name);
    address = in.ReadBits(32);
    port = static_cast<uint16_t>(in.ReadBits(16));
    ReadText(in, track);
    maxPlayers = static_cast<uint8_t>(in.ReadBits(6));
    players = static_cast<uint8_t>(in.ReadBits(6));
    dedicated = static_cast<uint8_t>(in.ReadBits(1));
    arcadeVariant = static_cast<uint8_t>(in.ReadBits(2));
    session = static_cast<uint8_t>(in.ReadBits(8));
    runQualify = static_cast<uint8_t>(in.ReadBits(1));
    runPractice2 = static_cast<uint8_t>(in.ReadBits(1));
    raceLength = static_cast<uint16_t>(in.ReadBits(16));
    raceLaps = static_cast<uint16_t>(in.ReadBits(16));
    difficulty = static_cast<uint8_t>(in.ReadBits(2));
    forceCockpit = static_cast<uint8_t>(in.ReadBits(1));
    tyreWear = static_cast<uint8_t>(in.ReadBits(1));
    fuelUse = static_cast<uint8_t>(in.ReadBits(1));
    failures = static_cast<uint8_t>(in.ReadBits(1));
    damage = static_cast<uint8_t>(in.ReadBits(7));
    flagRules = static_cast<uint8_t>(in.ReadBits(2));
    connectionType = static_cast<uint8_t>(in.ReadBits(3));
    weather = static_cast<uint8_t>(in.ReadBits(2));
    password = static_cast<uint8_t>(in.ReadBits(1));
    runSecondRace = static_cast<uint8_t>(in.ReadBits(1));
    const uint32_t count = in.ReadBits(8);
    carFilter.clear();
    // The count comes from the message and may promise more bytes than follow; the overflow test
    // then ends the loop early.
    for (uint32_t i = 0; i < count && !in.IsOverflow(); ++i)
        carFilter.push_back(static_cast<uint8_t>(in.ReadBits(8)));
    runPractice1 = static_cast<uint8_t>(in.ReadBits(1));
    runRace = static_cast<uint8_t>(in.ReadBits(1));
    competitionMode = static_cast<uint8_t>(in.ReadBits(2));
    if (competitionMode != 0) {
        competitionId = in.ReadBits(16);
        serverId = in.ReadBits(16);
    }
    timeLeft = static_cast<uint16_t>(in.ReadBits(16));
}

uint32_t GameInfo::GetBitSize() const
{
    // The fixed fields, the two texts and the car filter.
    constexpr uint32_t kFixedBits = 32 + 32 + 16 + 6 + 6 + 1 + 2 + 8 + 1 + 1 + 16 + 16 + 2 + 1 + 1 + 1 + 1 + 7 + 2 + 3 +
                                    2 + 1 + 1 + 8 + 1 + 1 + 2 + 16;
    // The fixed part comes to 187 bits, the 8-bit filter count included. A filter of 10 bytes and
    // a nonzero mode give 187 + 80 + 32 = 299 bits, plus the two texts.
    return kFixedBits + TextBits(name) + TextBits(track) + static_cast<uint32_t>(carFilter.size()) * 8 +
           (competitionMode != 0 ? 32u : 0u);
}

// --- GameStatus ------------------------------------------------------------------------

void GameStatus::Write(OutBitBuffer& out) const
{
    WriteText(out, track);
    out.WriteBits(players, 6);
    out.WriteBits(session, 8);
    out.WriteBits(timeLeft, 16);
}

void GameStatus::Read(InBitBuffer& in)
{
    ReadText(in, track);
    players = static_cast<uint8_t>(in.ReadBits(6));
    session = static_cast<uint8_t>(in.ReadBits(8));
    timeLeft = static_cast<uint16_t>(in.ReadBits(16));
}

// --- GameListFilter --------------------------------------------------------------------

void GameListFilter::SetValue(int slot, uint32_t value)
{
    if (slot < 0 || slot >= kSlotCount || slot == kNameSlot)
        return;
    // Too large a value is clamped, not refused: 100 in slot 3 is stored as 63, and 5 in slot 6 as
    // 1.
    values_[slot] = value > kSlotLimit[slot] ? kSlotLimit[slot] : value;
}

void GameListFilter::SetPresent(int slot)
{
    if (slot >= 0 && slot < kSlotCount)
        mask_ |= 1u << slot;
}

// The stored value or name stays and travels again once the slot is marked present.
void GameListFilter::ClearPresent(int slot)
{
    if (slot >= 0 && slot < kSlotCount)
        mask_ &= ~(1u << slot);
}

// With just slots 0 and 8 present the mask is 1 + 256 = 257, followed by 2 bits for slot 0 and
// then the name.
void GameListFilter::Write(OutBitBuffer& out) const
{
    out.WriteBits(mask_, kSlotCount);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (!IsPresent(slot))
            continue;
        if (slot == kNameSlot) {
            WriteText(out, name_);
        } else if (slot == 10) {
            // Zero costs one bit here, any other value nine.
            out.WriteBits(values_[slot] != 0 ? 1u : 0u, 1);
            if (values_[slot] != 0)
                out.WriteBits(values_[slot], 8);
        } else {
            out.WriteBits(values_[slot], kSlotBits[slot]);
        }
    }
}

// An absent slot keeps the value it had before the call, so check IsPresent before relying on
// GetValue or GetName.
void GameListFilter::Read(InBitBuffer& in)
{
    mask_ = in.ReadBits(kSlotCount);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (!IsPresent(slot))
            continue;
        if (slot == kNameSlot)
            ReadText(in, name_);
        else if (slot == 10)
            values_[slot] = in.ReadBits(1) ? in.ReadBits(8) : 0;
        else
            values_[slot] = in.ReadBits(kSlotBits[slot]);
    }
}

} // namespace tarn
