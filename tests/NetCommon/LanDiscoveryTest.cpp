// LAN discovery: the answer a responder builds, the rows a search keeps and how they are
// read, and searches and responders talking over the loopback address.
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "NetCommon/landiscovery.h"
#include "OnlineTestSupport.h"
#include "Platform/Net/Socket.h"
#include "support/LoopbackSockets.h"

using namespace tarn;
using testing_support::ScopedSocket;
using testing_support::WaitFor;

namespace {

// The order matters, since fields appear in an answer in the order their keys were added. There
// are 26 keys, and 7 is left out, which a test below relies on.
constexpr int kFirstKeys[] = {1, 2, 3, 4, 5, 6, 8, 10, 36, 37, 11, 19, 38, 32, 13, 14, 29, 27, 39, 22, 28, 26, 25, 33, 34, 35};

// The fields of a row or answer: key and value bytes, walked by their lengths.
std::vector<std::pair<int, std::vector<uint8_t>>> Fields(const std::vector<uint8_t>& bytes)
{
    // Each field is a key byte, a length of two bytes with the low one first, and the value, so
    // key 4 holding 40 is 4, 4, 0, 40, 0, 0, 0. Lengths are not checked against the end, so pass
    // only well-formed bytes.
    std::vector<std::pair<int, std::vector<uint8_t>>> fields;
    size_t at = LanDiscovery::kHeaderBytes;
    for (int i = 0; i < bytes[LanDiscovery::kAnswerTagBytes]; ++i) {
        const int n = bytes[at + 1] | (bytes[at + 2] << 8);
        fields.emplace_back(bytes[at], std::vector<uint8_t>(bytes.begin() + at + 3, bytes.begin() + at + 3 + n));
        at += 3 + n;
    }
    // The counted fields must end exactly at the last byte; a wrong count or stray bytes would
    // show here.
    EXPECT_EQ(at, bytes.size());
    return fields;
}

// A writer that writes key 1 as a five-letter text, skips key 3 when asked, and every
// other key as an integer of ten times the key.
LanDiscovery::FieldWriter TestWriter(bool skipThree = false)
{
    // Called with the discovery object that is building an answer, and asks it which key is due.
    // Writing nothing is allowed and leaves that field out.
    return [skipThree](LanDiscovery& d) {
        const int key = d.GetCurrentKey();
        // Key 2 is a fixed text as well; the integers start at key 3.
        if (key == 1)
            d.WriteText(key, "Abcde");
        else if (key == 2)
            d.WriteText(key, "VORANTE");
        else if (!(skipThree && key == 3))
            d.WriteInt(key, key * 10);
    };
}

// A responder that can build answers but has not been started, so tests may call it without any
// network.
std::unique_ptr<LanDiscovery> MakeHost(bool skipThree = false)
{
    auto host = std::make_unique<LanDiscovery>(TestWriter(skipThree), nullptr);
    for (int key : kFirstKeys)
        host->AddKey(key);
    return host;
}

// Puts an answer together by hand, so that the count and the field lengths can disagree with the
// bytes that follow.
std::vector<uint8_t> Answer(std::initializer_list<uint8_t> fieldBytes, int count)
{
    std::vector<uint8_t> answer(LanDiscovery::kAnswerTag, LanDiscovery::kAnswerTag + LanDiscovery::kAnswerTagBytes);
    answer.push_back(static_cast<uint8_t>(count));
    answer.insert(answer.end(), fieldBytes);
    return answer;
}

// For tests with real sockets. Keeping broadcasts local is a global switch, so TearDown turns it
// off again for the tests that follow.
class LanSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        online_test::RegisterSocketManager();
        plat::net::SetBroadcastKeptLocalForTest(true);
    }
    void TearDown() override { plat::net::SetBroadcastKeptLocalForTest(false); }
};

} // namespace

TEST(LanAnswer, CountsTheFieldsWrittenAndTheRowAddsTheSendersAddress)
{
    auto host = MakeHost();
    const std::vector<uint8_t> answer = host->BuildAnswer();
    ASSERT_EQ(std::memcmp(answer.data(), "ZRK2_Response", 13), 0);
    EXPECT_EQ(answer[13], 26);
    const auto fields = Fields(answer);
    ASSERT_EQ(fields.size(), 26u);
    EXPECT_EQ(fields[0].first, 1);
    EXPECT_EQ(fields[0].second.size(), 6u); // five letters and the zero
    EXPECT_EQ(fields[3].first, 4);
    // Integers take four bytes, lowest first: key 4 gives 4 * 10 = 40.
    EXPECT_EQ(fields[3].second, (std::vector<uint8_t>{40, 0, 0, 0}));

    LanDiscovery list(nullptr, nullptr);
    int row = -1;
    ASSERT_TRUE(list.AddAnswer(answer.data(), static_cast<int>(answer.size()), "192.168.1.20", &row));
    EXPECT_EQ(row, 0);
    const std::vector<uint8_t> stored = list.GetRow(0);
    // Storing an answer appends the sender's address as one more field and raises the count from
    // 26 to 27.
    EXPECT_EQ(stored[13], 27);
    const auto rowFields = Fields(stored);
    ASSERT_EQ(rowFields.size(), 27u);
    EXPECT_EQ(rowFields.back().first, LanDiscovery::kAddressKey);
    EXPECT_EQ(list.GetText(0, LanDiscovery::kAddressKey, ""), "192.168.1.20");

    int length = 0;
    EXPECT_EQ(list.GetText(0, 1, "", &length), "Abcde");
    // The reported length includes the closing zero that was sent, while the returned text does
    // not.
    EXPECT_EQ(length, 6);
    EXPECT_EQ(list.GetInt(0, 35, -1), 350);
    EXPECT_EQ(list.GetInt(0, 7, -7), -7);   // no answer carries key 7
    EXPECT_EQ(list.GetInt(1, 35, -1), -1);  // no such row

    // A field the writer leaves out is not counted, so nothing reads cleared bytes.
    auto skipping = MakeHost(true);
    const std::vector<uint8_t> shorter = skipping->BuildAnswer();
    EXPECT_EQ(shorter[13], 25);
    EXPECT_EQ(Fields(shorter).size(), 25u);
}

TEST(LanAnswer, ReadersStayWithinTheBytesAnAnswerBrought)
{
    LanDiscovery list(nullptr, nullptr);
    // Key 1 claims 500 bytes that never came; key 4 behind it is not reached.
    auto overrun = Answer({1, 0xF4, 0x01, 'a', 'b', 4, 4, 0, 9, 0, 0, 0}, 2);
    ASSERT_TRUE(list.AddAnswer(overrun.data(), static_cast<int>(overrun.size()), "10.0.0.1"));
    EXPECT_EQ(list.GetText(0, 1, "none"), "none");
    EXPECT_EQ(list.GetInt(0, 4, -1), -1);

    // An integer field of two bytes, a text without its zero, then an honest integer.
    auto odd = Answer({4, 2, 0, 7, 0, 1, 3, 0, 'x', 'y', 'z', 6, 4, 0, 5, 0, 0, 0}, 3);
    ASSERT_TRUE(list.AddAnswer(odd.data(), static_cast<int>(odd.size()), "10.0.0.2"));
    EXPECT_EQ(list.GetInt(1, 4, -1), -1);
    int length = 0;
    EXPECT_EQ(list.GetText(1, 1, "", &length), "xyz");
    EXPECT_EQ(length, 3);
    EXPECT_EQ(list.GetInt(1, 6, -1), 5);
    EXPECT_EQ(list.GetText(1, LanDiscovery::kAddressKey, ""), "10.0.0.2");

    // Answers that are not listed: no room for the address, a count that cannot grow,
    // or no answer at all.
    std::vector<uint8_t> full = Answer({}, 1);
    full.push_back(9);
    // Subtracts the two length bytes still to come, so that this one field fills the answer to its
    // last byte.
    const int n = LanDiscovery::kAnswerBytes - static_cast<int>(full.size()) - 2;
    full.push_back(static_cast<uint8_t>(n & 0xFF));
    full.push_back(static_cast<uint8_t>(n >> 8));
    full.resize(LanDiscovery::kAnswerBytes, 'q');
    EXPECT_FALSE(list.AddAnswer(full.data(), static_cast<int>(full.size()), "10.0.0.3"));
    // The count is a single byte, so 255 cannot grow to 256 for the address field.
    auto countFull = Answer({4, 4, 0, 1, 0, 0, 0}, 255);
    EXPECT_FALSE(list.AddAnswer(countFull.data(), static_cast<int>(countFull.size()), "10.0.0.4"));
    const char notAnswer[] = "ZRK2_Respond\x01";
    // 14 bytes take in the closing zero of the literal. That matches the size of tag and count, so
    // the tag itself must decide.
    EXPECT_FALSE(list.AddAnswer(reinterpret_cast<const uint8_t*>(notAnswer), 14, "10.0.0.5"));
    // Only the two accepted answers have rows; a refused one does not take up an index.
    EXPECT_EQ(list.GetServerCount(), 2);
}

TEST(LanResponder, AnswersEachSourceAtMostOnceASecond)
{
    auto host = MakeHost();
    const std::vector<uint8_t> search = LanDiscovery::MakeSearchDatagram();
    // The time is passed in, so the limit can be tested to the millisecond without waiting.
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    const int length = static_cast<int>(search.size());
    EXPECT_FALSE(host->HandleSearchDatagram(search.data(), length, 0x0A000001, t0).empty());
    EXPECT_TRUE(host->HandleSearchDatagram(search.data(), length, 0x0A000001, t0 + std::chrono::milliseconds(999)).empty());
    // The limit is kept for each source address, so a second one is answered while the first has
    // to wait.
    EXPECT_FALSE(host->HandleSearchDatagram(search.data(), length, 0x0A000002, t0 + std::chrono::milliseconds(999)).empty());
    // Exactly one second after the last answer is enough. The request at 999 ms did not restart
    // the wait, or this one would come only 1 ms after it.
    EXPECT_FALSE(host->HandleSearchDatagram(search.data(), length, 0x0A000001, t0 + std::chrono::milliseconds(1000)).empty());

    std::vector<uint8_t> other = search;
    other[3] = 'X';
    // The address is new, so the altered tag and not the rate limit must be what keeps the host
    // silent. The same holds for the short datagram below.
    EXPECT_TRUE(host->HandleSearchDatagram(other.data(), length, 0x0A000003, t0).empty());
    EXPECT_TRUE(host->HandleSearchDatagram(search.data(), 4, 0x0A000004, t0).empty());
}

TEST_F(LanSearchTest, ABroadcastReachesAResponderAndLaterSearchesAddRows)
{
    const int base = testing_support::FindFreePortRange(17);
    ASSERT_GT(base, 0);
    auto host = MakeHost();
    // The responder takes the first port of its range, which lies inside the range searched below.
    ASSERT_TRUE(host->StartResponder(base + 5, base + 16));
    EXPECT_EQ(host->GetResponderPort(), base + 5);

    std::vector<int> events;
    std::mutex eventsMutex;
    // Rows may be reported while the test thread is waiting, so the events are guarded by a mutex.
    LanDiscovery list(nullptr, [&](LanDiscovery&, int kind, int row) {
        std::lock_guard<std::mutex> lock(eventsMutex);
        // Packs kind and row into one number, so the expected 0 and 1 stand for kind 0 with rows 0
        // and 1.
        events.push_back(kind * 100 + row);
    });
    list.SetReceivePort(testing_support::FreeUdpPort());
    list.StartBroadcastSearch(base, base + 16);
    ASSERT_TRUE(list.IsSearching());
    // The end of the range is not searched, so base to base + 16 makes 16 datagrams. Waiting for
    // the full count as well lets the search finish sending.
    ASSERT_TRUE(WaitFor([&] { return list.GetServerCount() == 1 && list.GetSearchSentCount() == 16; }, 5000));
    EXPECT_EQ(list.GetText(0, LanDiscovery::kAddressKey, ""), "127.0.0.1");
    EXPECT_EQ(list.GetText(0, 1, ""), "Abcde");
    list.StopSearch();
    EXPECT_FALSE(list.IsSearching());

    // The responder answers this source again once a second has passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    list.StartBroadcastSearch(base, base + 16);
    // A new search keeps the earlier rows and appends to them, so the same host is listed twice.
    ASSERT_TRUE(WaitFor([&] { return list.GetServerCount() == 2; }, 5000));
    list.StopSearch();
    EXPECT_EQ(list.GetText(1, 1, ""), "Abcde");
    EXPECT_EQ(list.GetText(0, 1, ""), "Abcde");
    std::lock_guard<std::mutex> lock(eventsMutex);
    EXPECT_EQ(events, (std::vector<int>{0, 1}));
    EXPECT_TRUE(host->StopResponder());
    // Stopping reports whether a responder was running, so the second call returns false.
    EXPECT_FALSE(host->StopResponder());
}

TEST_F(LanSearchTest, AnAddressSearchSendsOnceToEachPortOfItsRange)
{
    const int base = testing_support::FindFreePortRange(3);
    ASSERT_GT(base, 0);
    std::vector<std::unique_ptr<ScopedSocket>> receivers;
    for (int port = base; port < base + 3; ++port) {
        receivers.push_back(std::make_unique<ScopedSocket>(plat::net::OpenSocket(plat::net::SocketKind::Datagram)));
        ASSERT_TRUE(plat::net::Bind(receivers.back()->Get(), plat::net::Endpoint{testing_support::kLoopback,
                                                                                 static_cast<uint16_t>(port)}));
        // The loop below polls the sockets in turn; a blocking one without data would hold up the
        // others.
        plat::net::SetNonBlocking(receivers.back()->Get(), true);
    }
    LanDiscovery list(nullptr, nullptr);
    list.SetReceivePort(testing_support::FreeUdpPort());
    list.StartAddressSearch("127.0.0.1", base, base + 3);
    std::vector<int> counts(3, 0);
    const std::vector<uint8_t> search = LanDiscovery::MakeSearchDatagram();
    ASSERT_TRUE(WaitFor([&] {
        for (size_t i = 0; i < receivers.size(); ++i) {
            uint8_t buffer[64];
            plat::net::Endpoint from;
            const int n = plat::net::ReceiveFrom(receivers[i]->Get(), buffer, sizeof buffer, &from);
            // An empty poll or a foreign datagram fails the length check and is not counted.
            if (n == static_cast<int>(search.size()) && std::memcmp(buffer, search.data(), search.size()) == 0)
                ++counts[i];
        }
        // The counts must be exactly one each. A repeated datagram would push a count to 2, and
        // the wait could not succeed any more.
        return list.GetSearchSentCount() == 3 && counts == std::vector<int>{1, 1, 1};
    }, 3000));
    list.StopSearch();
}

TEST_F(LanSearchTest, NeitherRoleStartsOnAPortThatIsTaken)
{
    uint16_t port = 0;
    // Port 0 lets the system choose, and the chosen number comes back through the pointer.
    ScopedSocket taken(testing_support::OpenBound(plat::net::SocketKind::Datagram, 0, &port));
    ASSERT_NE(taken.Get(), plat::net::kInvalidSocket);
    auto host = MakeHost();
    // The range holds just the taken port, so there is no other to fall back on.
    EXPECT_FALSE(host->StartResponder(port, port + 1));
    EXPECT_FALSE(host->StopResponder());

    LanDiscovery list(nullptr, nullptr);
    list.SetReceivePort(port);
    // Here the taken port is the one for receiving answers, not one being searched, and that alone
    // keeps the search from starting.
    list.StartBroadcastSearch(port + 1, port + 2);
    EXPECT_FALSE(list.IsSearching());
}
