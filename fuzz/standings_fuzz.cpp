// Arbitrary bytes as a standings table handed to the lobby's sender: the header, its
// second value, a record count that may claim more than there is, and the records, whose
// texts need not be closed. Besides not crashing: one message per record the table really
// holds (plus the header when its second value is set), each with a closed text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "App/Source/Menu/lobbyglue.h"
#include "App/Source/Replay/NetMessage.h"
#include "Net/netcomm.h"
#include "fuzz_check.h"

namespace {

tarn::StandingsLine TakeLine(const uint8_t*& at, const uint8_t* end)
{
    tarn::StandingsLine line;
    const size_t n = std::min<size_t>(static_cast<size_t>(end - at), sizeof line.text + 5);
    uint8_t bytes[sizeof line.text + 5] = {};
    if (n > 0)
        std::memcpy(bytes, at, n);
    at += n;
    std::memcpy(line.text, bytes, sizeof line.text);
    line.value = static_cast<int32_t>(tarn::le::GetUInt32(bytes + sizeof line.text));
    line.marker = bytes[sizeof line.text + 4];
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> input = fuzz_check::Copy(data, size);
    const uint8_t* at = input.data();
    const uint8_t* end = at + input.size();
    tarn::NetComm::Reset();
    tarn::NetComm::SetAccountOfNode(5, 77u);

    tarn::StandingsTable table;
    table.header = TakeLine(at, end);
    int32_t claimed = 0;
    if (end - at >= 8) {
        table.headerSecondValue = static_cast<int32_t>(tarn::le::GetUInt32(at));
        claimed = static_cast<int32_t>(tarn::le::GetUInt32(at + 4));
        at += 8;
    }
    // The records as their own block, so that a read past the last one is caught.
    std::vector<tarn::StandingsLine> records;
    while (at < end && records.size() < 200)
        records.push_back(TakeLine(at, end));
    table.records = records.empty() ? nullptr : records.data();
    table.recordCount = std::min<int32_t>(claimed, static_cast<int32_t>(records.size()));

    const int32_t sent = tarn::LobbyGlue::SendStandings(table, 77u);
    const int32_t expected = table.records ? std::max(table.recordCount, 0) : 0;
    fuzz_check::Check(sent == expected);
    const auto& messages = tarn::NetComm::GetSentRecords();
    fuzz_check::Check(messages.size() == static_cast<size_t>(expected + (table.headerSecondValue != 0 ? 1 : 0)));
    for (const auto& message : messages) {
        fuzz_check::Check(message.bytes.size() == tarn::NetMessage::kHeaderSize + 77);
        const uint8_t* text = message.bytes.data() + tarn::NetMessage::kHeaderSize + 12;
        fuzz_check::Check(std::memchr(text, 0, 64) != nullptr);
    }
    fuzz_check::Check(tarn::LobbyGlue::SendStandings(table, 78u) == -1);
    return 0;
}
