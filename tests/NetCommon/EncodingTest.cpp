/*
 * Checks the bit-level encodings of the network code: texts, time stamps, game list filters and
 * game records, plus the protocol id and version that the clients report. The usual path is to
 * write a value into a MemoryOutBitBuffer, compare its size in bits with a figure worked out by
 * hand, then read it back through Reader and compare the fields. Some fields are preset before
 * reading, so that a value left alone can be told from one that was overwritten.
 */
#include <string>

#include <gtest/gtest.h>

#include "Framework/BitBuffer.h"
#include "NetCommon/FileTransferProtocolClient.h"
#include "NetCommon/GameRecords.h"
#include "NetCommon/LobbyProtocolClient.h"
#include "NetCommon/MOTDProtocolClient.h"
#include "NetCommon/ProtocolClient.h"

using namespace tarn;

namespace {

// Turns a finished output buffer into an input buffer over the same bits. The words are declared
// before the input buffer, so they are destroyed after it.
struct Reader {
    std::vector<uint32_t> words;
    MemoryInBitBuffer in;
    explicit Reader(MemoryOutBitBuffer& out)
    {
        const uint32_t bits = out.GetSizeInBits();
        const uint32_t* data = out.GetData();
        // Rounds up to whole 32-bit words: 43 bits give (43 + 31) / 32 = 2 words. The input still
        // gets the exact bit count, so reading past the last written bit counts as overflow even
        // inside the last word.
        words.assign(data, data + (bits + 31) / 32);
        in.Attach(words.data(), bits);
    }
};

} // namespace

TEST(Encodings, TextsTakeTheShortFormUpTo127BytesAndTheLongFormAbove)
{
    // 127 and 128 sit on either side of the switch: 8 + 1016 = 1024 bits against 16 + 1024 = 1040.
    for (size_t length : {0u, 1u, 127u, 128u, 300u}) {
        const std::string text(length, 'x');
        MemoryOutBitBuffer out;
        out.Allocate(4096);
        WriteText(out, text);
        const uint32_t header = length > 127 ? 16u : 8u;
        EXPECT_EQ(out.GetSizeInBits(), header + length * 8) << length;
        EXPECT_EQ(TextBits(text), header + length * 8);
        Reader reader(out);
        // The old content must be replaced even by an empty text, where no character arrives to
        // overwrite it.
        std::string back = "stale";
        ReadText(reader.in, back);
        EXPECT_EQ(back, text);
        EXPECT_FALSE(reader.in.IsOverflow());
    }
    MemoryOutBitBuffer empty;
    empty.Allocate(64);
    WriteText(empty, "");
    EXPECT_EQ(empty.GetSizeInBits(), 8u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(empty.GetData())[0], 0);
}

TEST(Encodings, ATextLongerThanItsMessageKeepsWhatIsThereAndSetsTheOverflow)
{
    // A long text announcing 32767 bytes, followed by only three.
    MemoryOutBitBuffer out;
    out.Allocate(64);
    out.WriteBits(1, 1);
    // The flag bit, 15 length bits and three bytes make 40 bits, so the reader runs dry at the
    // fourth character.
    out.WriteBits(32767, 15);
    for (char c : std::string("abc"))
        out.WriteBits(static_cast<uint8_t>(c), 8);
    Reader reader(out);
    std::string text;
    ReadText(reader.in, text);
    EXPECT_EQ(text, "abc");
    EXPECT_TRUE(reader.in.IsOverflow());
}

TEST(Encodings, TimeStampsKeepTheirLowBitsAndLeaveTheDayOfWeek)
{
    struct Case {
        int year;
        int expectedYear;
    };
    // Only the year's offset from 2000, modulo 128, survives: 2128 comes back as 2000, and 1999,
    // one below the base, as 2127.
    for (const Case& c : {Case{2099, 2099}, Case{2128, 2000}, Case{1999, 2127}}) {
        TimeStamp stamp{c.year, 12, 31, 4, 23, 59, 59, 999};
        MemoryOutBitBuffer out;
        out.Allocate(64);
        WriteTimeStamp(out, stamp);
        EXPECT_EQ(out.GetSizeInBits(), 43u);
        Reader reader(out);
        TimeStamp back;
        // The stamp was written with day 4, so finding 6 afterwards shows that reading leaves this
        // field as the caller set it.
        back.dayOfWeek = 6;
        ReadTimeStamp(reader.in, back);
        EXPECT_EQ(back.year, c.expectedYear);
        EXPECT_EQ(back.month, 12);
        EXPECT_EQ(back.day, 31);
        EXPECT_EQ(back.dayOfWeek, 6);
        EXPECT_EQ(back.hour, 23);
        EXPECT_EQ(back.minute, 59);
        EXPECT_EQ(back.second, 59);
        EXPECT_EQ(back.millisecond, 999);
    }
}

TEST(Encodings, EachClientNamesItsProtocolAndVersion)
{
    LobbyProtocolClient lobby;
    GameServerProtocolClient game(0, "");
    MOTDProtocolClient motd;
    FileTransferProtocolClient files;
    const ProtocolClient* clients[] = {&lobby, &game, &motd, &files};
    const int expected[][2] = {{0, 1}, {1, 1}, {9, 1}, {10, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(clients[i]->GetProtocolId(), expected[i][0]);
        EXPECT_EQ(clients[i]->GetProtocolVersion(), expected[i][1]);
    }
}

// --- Records ---

TEST(GameRecordsTest, FilterLayoutsAndSetterLimits)
{
    GameListFilter none;
    MemoryOutBitBuffer out;
    out.Allocate(64);
    none.Write(out);
    // An empty filter is nothing but its presence bits, one for each of the 11 slots.
    EXPECT_EQ(out.GetSizeInBits(), 11u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(out.GetData())[0], 0);

    GameListFilter only10;
    only10.SetValue(10, 0);
    only10.SetPresent(10);
    MemoryOutBitBuffer out10;
    out10.Allocate(64);
    only10.Write(out10);
    // Eleven presence bits plus a single bit for the zero value. The leading 1 shows that slot 10
    // comes first in the mask.
    EXPECT_EQ(out10.GetSizeInBits(), 12u);
    // 100 0000 0000, then 0.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(out10.GetData())[0], 0x80);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(out10.GetData())[1], 0x00);

    struct Case {
        int slot;
        uint32_t given;
        uint32_t held;
    };
    GameListFilter filter;
    // Values too large for a slot are clamped to its maximum, not masked: 20 in slot 2 becomes 15,
    // where keeping the low four bits would give 4.
    for (const Case& c : {Case{0, 5, 3}, Case{2, 20, 15}, Case{9, 0, 0}, Case{10, 300, 255}, Case{3, 64, 63}}) {
        filter.SetValue(c.slot, c.given);
        EXPECT_EQ(filter.GetValue(c.slot), c.held) << c.slot;
    }
    // Setting a value does not mark its slot as present; that takes a separate SetPresent call.
    EXPECT_EQ(filter.GetPresenceMask(), 0u);
    filter.SetName("Club");
    for (int slot = 0; slot < GameListFilter::kSlotCount; ++slot)
        filter.SetPresent(slot);
    // Leaves a gap in the mask, so the reader has to skip slot 1 and still find the later fields
    // in place.
    filter.ClearPresent(1);
    MemoryOutBitBuffer full;
    full.Allocate(256);
    filter.Write(full);
    Reader reader(full);
    GameListFilter back;
    back.Read(reader.in);
    EXPECT_EQ(back.GetPresenceMask(), filter.GetPresenceMask());
    for (int slot : {0, 2, 3, 9, 10})
        EXPECT_EQ(back.GetValue(slot), filter.GetValue(slot)) << slot;
    EXPECT_EQ(back.GetName(), "Club");
}

TEST(GameRecordsTest, GameNamesAreCleanedOnReading)
{
    // Replacement goes byte by byte, so an accented letter of two UTF-8 bytes turns into two
    // question marks and the length stays the same.
    EXPECT_EQ(CleanGameName("\xC3\x89t\xC3\xA9 Cup #1"), "??t?? Cup #1");
    EXPECT_EQ(CleanGameName("a;b\tc"), "a?b?c");
    GameInfo game;
    game.name = "\xC3\x89quipe 1";
    MemoryOutBitBuffer out;
    out.Allocate(4096);
    game.Write(out);
    Reader reader(out);
    GameInfo back;
    back.Read(reader.in);
    EXPECT_EQ(back.name, "??quipe 1");
}

TEST(GameRecordsTest, GameInfoTravelsWholeAndCompetitionFieldsOnlyWithAMode)
{
    GameInfo game;
    game.gameId = 77;
    game.name = "Evening race";
    game.address = 0x7F000001u;
    game.port = 34297;
    game.track = "Ring";
    game.maxPlayers = 20;
    game.players = 3;
    game.session = 254;
    game.raceLaps = 12;
    game.damage = 100;
    game.connectionType = 4;
    game.timeLeft = 65535;
    // 255 entries is the most an 8-bit count can hold; the falling values 255 to 1 would expose a
    // wrong order.
    for (int i = 0; i < 255; ++i)
        game.carFilter.push_back(static_cast<uint8_t>(255 - i));
    game.competitionId = 70000;
    game.serverId = 12;

    MemoryOutBitBuffer plain;
    plain.Allocate(8192);
    game.Write(plain);
    game.competitionMode = 1;
    MemoryOutBitBuffer competition;
    competition.Allocate(8192);
    game.Write(competition);
    // A competition mode adds two 16-bit fields, the competition id and the server id. That is why
    // 70000 reads back below as 70000 - 65536 = 4464.
    EXPECT_EQ(competition.GetSizeInBits(), plain.GetSizeInBits() + 32);
    EXPECT_EQ(competition.GetSizeInBits(), game.GetBitSize());

    Reader reader(competition);
    GameInfo back;
    back.Read(reader.in);
    EXPECT_FALSE(reader.in.IsOverflow());
    EXPECT_EQ(back.competitionId, 4464u);
    EXPECT_EQ(back.serverId, 12u);
    EXPECT_EQ(back.carFilter, game.carFilter);
    EXPECT_EQ(back.name, game.name);
    EXPECT_EQ(back.timeLeft, 65535);
    EXPECT_EQ(back.port, 34297);

    Reader plainReader(plain);
    GameInfo kept;
    // Preset values that must survive, because a record without a mode carries neither field.
    kept.competitionId = 9;
    kept.serverId = 8;
    kept.Read(plainReader.in);
    EXPECT_EQ(kept.competitionId, 9u);
    EXPECT_EQ(kept.serverId, 8u);

    // A car filter longer than its 8-bit count is refused, not cut.
    game.carFilter.push_back(1);
    // Same capacity as the buffer that took 255 entries, so the overflow comes from the count of
    // 256 and not from a lack of room.
    MemoryOutBitBuffer tooLong;
    tooLong.Allocate(8192);
    game.Write(tooLong);
    EXPECT_TRUE(tooLong.IsOverflow());
}
