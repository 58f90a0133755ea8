// Time trial online against the project's server: the table, the top-position check and
// the upload in chunks, the download of a lap into the time-attack folder, and what the
// client does with replies the server should not send.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Menu/scrollingselect.h"
#include "App/Source/Menu/timetrial.h"
#include "App/Source/Menu/timetrialfilter.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/BitBuffer.h"
#include "NetCommon/ClientConnection.h"
#include "NetCommon/TimeTrialProtocolClient.h"
#include "NetCommon/online.h"
#include "OnlineTestSupport.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;
using online_test::Address;
using T = TimeTrialProtocolClient;

// Each test runs the server and the client singleton side by side on one thread. Neither moves by
// itself: traffic advances only when a test calls server_.Poll() and Online().Update(), which
// PumpUntil does in turn. A test first builds what the client will need (screens, laps, files),
// connects, makes a request or sends a hand-written reply, and then pumps until the result shows.
class TimeTrialTest : public testing_support::ProgramTest {
protected:
    // The base set-up comes first, and the server must be running before any test asks for its
    // address. A failed ASSERT here makes GoogleTest skip the test body, while TearDown still
    // runs.
    void SetUp() override
    {
        ProgramTest::SetUp();
        online_test::RegisterSocketManager();
        ASSERT_TRUE(server_.Start(0));
    }
    void TearDown() override
    {
        // The client singleton goes first, while the screens and program state it works with still
        // exist. Destroying it also keeps the last popup, state and selected entry of one test
        // from leaking into the next.
        TimeTrialOnline::DestroyInstance();
        // This is still null in tests that never call MakeScreens, and deleting null does nothing.
        // The lists are not deleted here, since the fixture only borrows them.
        delete screens_;
        ProgramTest::TearDown();
    }

    TimeTrialOnline& Online() { return TimeTrialOnline::Instance(); }

    // One pass polls the server, updates the client and only then tests the condition, so the
    // condition sees the newest state. The result is false when the wait runs out, so callers wrap
    // it in ASSERT_TRUE.
    bool PumpUntil(const std::function<bool()>& condition)
    {
        return testing_support::WaitFor([&] {
            server_.Poll();
            // Zero seconds pass for the client on each round, so however many rounds a wait takes,
            // they don't add up towards its connection timeout.
            Online().Update(0.0f);
            return condition();
        }, 5000);
    }

    // The ASSERT leaves only this helper when it fails, not the calling test; the failure is
    // recorded and the test body carries on.
    void Connect()
    {
        Online().SetServerAddress(Address(server_));
        ASSERT_TRUE(PumpUntil([&] { return Online().IsConnected(); }));
    }

    // The protocol messages (their payload after the connection-level id) the server got.
    std::vector<std::vector<uint8_t>> Sent() const { return online_test::ProtocolMessages(server_); }

    // The message goes to the newest peer, so Connect must have succeeded before. The server sends
    // it as it stands, which lets a test deliver replies that no request asked for.
    void SendToClient(MemoryOutBitBuffer& message)
    {
        ASSERT_FALSE(server_.GetPeers().empty());
        server_.SendProtocolMessage(server_.GetPeers().back(), message, false);
    }

    // Callers append a bare file name to this, so the path has to end with a separator.
    static std::string TimeAttackFolder() { return gConfig.GetUserPath(2); }

    // Recognisable filler for laps whose content need not be a real ghost file. The cast keeps the
    // low 8 bits: i = 36 gives 255, and i = 37 gives 262, stored as 6.
    static std::vector<uint8_t> Pattern(size_t size)
    {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        return bytes;
    }

    // The entryId is not set here; tests that download fill it in with the id AddLap returns.
    // Difficulty 2 is the value the table shows as PRO.
    static TimeTrialEntry Lap(const std::string& driver, float seconds)
    {
        TimeTrialEntry entry;
        entry.driverName = driver;
        entry.carClass = "GT";
        entry.manufacturer = "Maker";
        entry.difficulty = 2;
        entry.antilockBrakes = 1;
        entry.tractionControl = 0;
        entry.weather = 1;
        entry.damageSensitivity = 50;
        entry.lapTime = seconds;
        return entry;
    }

    // Screens with the time-trial lists and the popup pages.
    // With a time-trial table, the download list owns the entries of its rows.
    void MakeScreens(bool timeTrialTable = false)
    {
        // Besides the table's page, this makes a page for each popup the tests expect by name.
        screens_ = tarn::test::MakeMenuScreens({"TIMETRIAL", "POPUP_TA_FAILED", "POPUP_TA_FILE_EXISTS",
                                                "POPUP_TA_INVALIDFILE", "POPUP_TA_DUPLICATEUPLOAD", "POPUP_TA_NO_TOPX",
                                                "POPUP_TA_NOTFOUND"});
        Options_Page* page = screens_->FindPage("TIMETRIAL");
        if (timeTrialTable) {
            // table_ and downloadList_ then point to the same object, seen once as the time-trial
            // table and once as a plain list. Without the flag table_ stays null, so only tests
            // that call MakeScreens(true) may use it.
            table_ = new O_TimeTrialTable();
            table_->SetMode(O_TimeTrialTable::kDownload);
            downloadList_ = table_;
        } else {
            downloadList_ = new Options_ScrollingSelect();
        }
        // No test passes the lists to the client, so the names given here and the page they sit on
        // must match what it looks for.
        downloadList_->SetName("TIMETRIAL_TABLE_DOWNLOAD");
        screens_->AddGizmoToPage(downloadList_, page);
        uploadList_ = new Options_ScrollingSelect();
        uploadList_->SetName("TIMETRIAL_TABLE_UPLOAD");
        screens_->AddGizmoToPage(uploadList_, page);
        classFilter_ = new Options_ScrollingSelect();
        classFilter_->SetName("TIMEATTACK_FILTER_CLASS");
        screens_->AddGizmoToPage(classFilter_, page);
    }

    // It is built with recording options because Sent() reads back the messages it received.
    // GoogleTest makes a new fixture for each test, so laps, chunk sizes and recorded messages
    // start empty.
    onlineserver::OnlineServer server_{online_test::RecordingOptions()};
    // The one object here the fixture owns; the list pointers below are borrowed and must not be
    // used once it is deleted.
    tarn::test::TestScreens* screens_ = nullptr;
    Options_ScrollingSelect* downloadList_ = nullptr;
    O_TimeTrialTable* table_ = nullptr;
    Options_ScrollingSelect* uploadList_ = nullptr;
    Options_ScrollingSelect* classFilter_ = nullptr;
};

TEST_F(TimeTrialTest, TableRequestCarriesTheChosenFiltersOnlyAndAnEmptyReplyClearsTheTable)
{
    MakeScreens();
    // This is the only row of the class list, and the request checked below must carry no class
    // field for it.
    classFilter_->AddTextItem("---", 0, false);
    // The difficulty filter alone, at the "PRO" preset's 2.
    gPlayerFile[pf::TIMETRIAL_active_preset].Set(O_TimeTrialFilterSpinbox::kPro);
    auto* difficulty = new O_TimeTrialFilterSpinbox();
    difficulty->SetCaption2Text("DIFF");
    screens_->AddGizmoToPage(difficulty, screens_->FindPage("TIMETRIAL"));
    difficulty->Init();
    // The request bytes checked further down depend on this value, so the test stops here if the
    // preset did not take effect.
    ASSERT_EQ(O_TimeTrialFilterSpinbox::GetFilterValue(O_TimeTrialFilterSpinbox::kDifficulty), 2);
    server_.GetTimeTrial().AddLap("", Lap("Ann", 83.456f), Pattern(10));
    server_.GetTimeTrial().AddLap("", Lap("Bob", 90.0f), Pattern(10));
    Connect();
    Online().RequestTable();
    ASSERT_TRUE(PumpUntil([&] { return downloadList_->GetRowCount() == 2; }));
    EXPECT_EQ(Online().GetState(), TimeTrialOnline::kStateIdle);
    // The columns are rank, driver, class, difficulty and time, split by tabs. 83.456 seconds is
    // one minute and 23.456 seconds, hence 01:23.456.
    EXPECT_STREQ(downloadList_->GetRowText(0), "1\tAnn\tGT\tPRO\t01:23.456");
    // With a plain list the client keeps the entries itself, in row order. With a time-trial table
    // they move into the table, as the next test checks.
    ASSERT_EQ(Online().GetTableEntries().size(), 2u);
    EXPECT_EQ(Online().GetTableEntries()[1]->driverName, "Bob");

    // b0 (track) and b2 (difficulty) only: no class field.
    const auto sent = Sent();
    ASSERT_FALSE(sent.empty());
    const std::vector<uint8_t>& request = sent.front();
    ASSERT_GE(request.size(), 3u);
    EXPECT_EQ(request[0], T::kRequestTable);
    // 0xA0 is 1010 0000 in binary. The first flag written lands in the highest bit, so the two set
    // bits are b0 and b2.
    EXPECT_EQ(request[1], 0xA0); // b0 .. b7, b0 first
    // The track text (empty: its 8-bit header) and then the difficulty, 2 bits.
    EXPECT_EQ(request[2], 0x00);
    EXPECT_EQ(request[3] >> 6, 2);

    // A table reply is an 8-bit id, a 32-bit entry count and then the entries; with a count of 0
    // nothing follows. The client is idle here and still has to apply it.
    MemoryOutBitBuffer empty;
    empty.Allocate(1024);
    empty.WriteBits(T::kReplyTable, 8);
    empty.WriteBits(0, 32);
    SendToClient(empty);
    ASSERT_TRUE(PumpUntil([&] { return downloadList_->GetRowCount() == 0; }));
    EXPECT_TRUE(Online().GetTableEntries().empty());
}

// The time-trial table fills with ranked rows and their entries, is selectable once
// complete, hands the pressed row's entry to the client, and a refresh leaves the client
// no entry of the old list.
TEST_F(TimeTrialTest, TheTableOwnsItsEntriesAndARefreshForgetsTheSelection)
{
    MakeScreens(true);
    server_.GetTimeTrial().AddLap("", Lap("Ann", 83.456f), Pattern(10));
    server_.GetTimeTrial().AddLap("", Lap("Bob", 90.0f), Pattern(10));
    Connect();
    table_->ClearAll();
    // The test never switches selection back on itself; that is left to the client once the table
    // is complete.
    table_->SetSelectMode(false);
    Online().RequestTable();
    ASSERT_TRUE(PumpUntil([&] { return table_->GetRowCount() == 2; }));
    EXPECT_STREQ(table_->GetRowText(1), "2\tBob\tGT\tPRO\t01:30.000");
    ASSERT_EQ(table_->GetEntryCount(), 2);
    // The entries now belong to the table, so the client's own list is left empty and each entry
    // has a single owner.
    EXPECT_TRUE(Online().GetTableEntries().empty());
    // SelectRow counts from 1 while GetRowText counts from 0, so row 2 here is the line read above
    // with index 1, Bob's.
    table_->SelectRow(2, false);
    table_->OnPressHook();
    ASSERT_NE(Online().GetSelectedEntry(), nullptr);
    EXPECT_EQ(Online().GetSelectedEntry()->driverName, "Bob");

    // The refresh button's work: rows, entries and the client's entry go.
    table_->ClearAll();
    // ClearAll takes away the entries the table owned, so a pointer kept by the client would refer
    // to a lap that is gone.
    EXPECT_EQ(Online().GetSelectedEntry(), nullptr);
    Online().RequestTable();
    ASSERT_TRUE(PumpUntil([&] { return table_->GetRowCount() == 2; }));
    // Filling the table again selects nothing; the client gets an entry only from a new press.
    EXPECT_EQ(Online().GetSelectedEntry(), nullptr);
    table_->SelectRow(1, false);
    table_->OnPressHook();
    EXPECT_EQ(Online().GetSelectedEntry()->driverName, "Ann");
}

// The check, its answer, the upload info and the chunks, each chunk after the
// acknowledgement of the one before; a second check of the same lap is a duplicate.
TEST_F(TimeTrialTest, ACheckedLapUploadsOneChunkPerAcknowledgementAndArrivesWhole)
{
    const char* source = std::getenv("VORANTE_SOURCE_DIR");
    // The upload needs a file whose summary can be read, so made-up bytes will not do and the test
    // is skipped without the sample.
    if (!source)
        GTEST_SKIP() << "needs VORANTE_SOURCE_DIR for the sample ghost file";
    std::ifstream sample(std::string(source) + "/fuzz/corpus/ghostinfo_fuzz/ghost.ta", std::ios::binary);
    // The extra parentheses around the first iterator stop C++ from reading this line as a
    // function declaration. A file that cannot be opened gives an empty vector, which the next
    // check catches.
    const std::vector<uint8_t> ghost((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(ghost.empty());
    // The sample must be shorter than the smallest size tried below, so that resize only pads it
    // and never cuts it off.
    ASSERT_LT(ghost.size(), 1024u);
    MakeScreens();
    Connect();
    // The server's list of chunk sizes grows over both rounds. This marks where the current round
    // begins: index 0 for the first, index 1 for the second.
    size_t chunksSeen = 0;
    // 1024 bytes fill one chunk exactly, and 1025 is the smallest size that needs a second one.
    for (size_t size : {size_t{1024}, size_t{1025}}) {
        SCOPED_TRACE(size);
        // The sample file with bytes after it, which the summary reader leaves alone.
        std::vector<uint8_t> file = ghost;
        file.resize(size, 0x5A);
        const std::string name = "mine" + std::to_string(size) + ".ta";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the client opens it.
        std::ofstream(TimeAttackFolder() + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        uploadList_->ClearRows();
        uploadList_->AddRow(name.c_str());
        uploadList_->SelectRow(1, false);
        ASSERT_STREQ(uploadList_->GetSelectedText(), name.c_str());

        // This one call starts the whole exchange. The client moves on from the answer to the info
        // and the chunks by itself while the test only pumps.
        Online().RequestTopPositionCheck();
        ASSERT_TRUE(PumpUntil([&] { return !server_.GetTimeTrial().GetLaps().empty(); }));
        EXPECT_EQ(Online().GetTopPosition(), 1);
        // Taken off the table again, so that the next size is no duplicate.
        EXPECT_EQ(server_.GetTimeTrial().TakeLap(server_.GetTimeTrial().GetLaps().begin()->first), file);

        const std::vector<uint32_t>& chunks = server_.GetTimeTrial().GetChunkSizes();
        const std::vector<uint32_t> expected = size == 1024 ? std::vector<uint32_t>{1024} : std::vector<uint32_t>{1024, 1};
        EXPECT_EQ(std::vector<uint32_t>(chunks.begin() + static_cast<long>(chunksSeen), chunks.end()), expected);
        chunksSeen = chunks.size();
        // The percentage read here counts the bytes of the chunks before the last one: 0 of 1024
        // gives 0, and 1024 of 1025 gives 99.9, cut to 99.
        EXPECT_EQ(Online().GetUploadPercent(), size == 1024 ? 0 : 99);
    }

    // One chunk in flight: every chunk message came after the acknowledgement of the one
    // before, which the server sends only once it stored the chunk; so the count of chunk
    // messages equals the count of acknowledgements.
    size_t chunkMessages = 0;
    for (const auto& message : Sent())
        chunkMessages += message[0] == T::kRequestChunk ? 1 : 0;
    // One chunk for the 1024-byte file and two for the 1025-byte file. This is counted before the
    // uploads below, which add chunks of their own.
    EXPECT_EQ(chunkMessages, 3u);
    EXPECT_EQ(server_.GetTimeTrial().GetChunkSizes().size(), 3u);

    // The 1025-byte file is still the selected row. The server's table is empty again after
    // TakeLap, so this check leads to a full upload, and the one after it meets the stored lap.
    Online().RequestTopPositionCheck();
    ASSERT_TRUE(PumpUntil([&] { return server_.GetTimeTrial().GetLaps().size() == 1; }));
    Online().RequestTopPositionCheck();
    ASSERT_TRUE(PumpUntil([&] { return Online().GetLastPopup() == "POPUP_TA_DUPLICATEUPLOAD"; }));
    EXPECT_EQ(Online().GetState(), TimeTrialOnline::kStateIdle);
}

TEST_F(TimeTrialTest, DownloadNamesTheLapAfterItsDriverInsideTheFolderAndRefusesExistingFiles)
{
    EXPECT_EQ(TimeTrialOnline::LocalLapFileName(Lap("Ann", 83.456f)), TimeAttackFolder() + "Ann - 01_23_456_.ta");
    // The two dots and the slash each become an underscore, giving ___x, so a driver name cannot
    // lead out of the folder. The colon and dot of the time are replaced in the same way, and an
    // empty name becomes a single underscore.
    EXPECT_EQ(TimeTrialOnline::LocalLapFileName(Lap("../x", 83.456f)), TimeAttackFolder() + "___x - 01_23_456_.ta");
    EXPECT_EQ(TimeTrialOnline::LocalLapFileName(Lap("", 83.456f)), TimeAttackFolder() + "_ - 01_23_456_.ta");
    EXPECT_EQ(TimeTrialOnline::LocalLapFileName(Lap("Jo (2)_b-c", 83.456f)),
              TimeAttackFolder() + "Jo (2)_b-c - 01_23_456_.ta");

    const TimeTrialEntry existing = Lap("Ann", 83.456f);
    std::ofstream(TimeTrialOnline::LocalLapFileName(existing)) << "mine";
    Connect();
    // The client keeps a pointer to the entry, so the entry has to outlive the download.
    Online().SetSelectedEntry(&existing);
    Online().RequestDownload();
    ASSERT_TRUE(PumpUntil([&] { return Online().GetLastPopup() == "POPUP_TA_FILE_EXISTS"; }));
    EXPECT_EQ(Online().GetState(), TimeTrialOnline::kStateIdle);
    // The client finds the existing file before it asks the server, so no download request may
    // appear among the recorded messages.
    for (const auto& message : Sent())
        EXPECT_NE(message[0], T::kRequestDownload);

    // With nothing selected the request must end in the failure popup instead of reading through a
    // null entry.
    Online().SetSelectedEntry(nullptr);
    Online().RequestDownload();
    ASSERT_TRUE(PumpUntil([&] { return Online().GetLastPopup() == "POPUP_TA_FAILED"; }));
}

TEST_F(TimeTrialTest, ADownloadedLapOfTheCurrentTrackIsWrittenUnderItsDriversName)
{
    const char* source = std::getenv("VORANTE_SOURCE_DIR");
    if (!source)
        GTEST_SKIP() << "needs VORANTE_SOURCE_DIR for the sample ghost file";
    std::ifstream sample(std::string(source) + "/fuzz/corpus/ghostinfo_fuzz/ghost.ta", std::ios::binary);
    const std::vector<uint8_t> ghost((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(ghost.empty());
    // A downloaded lap is kept only if it fits the current track, so the track is set to match the
    // sample file. The server holds the lap under "T", which shows that the file's own content
    // decides.
    gPlayerFile[pf::TrackFile].Set("GAMEDATA\\Locations\\Fuzz\\Fuzz.trk");
    TimeTrialEntry entry = Lap("Ann", 83.456f);
    // Lap() leaves the id unset, so the entry takes the one the server gave to the stored lap.
    entry.entryId = static_cast<int32_t>(server_.GetTimeTrial().AddLap("T", entry, ghost));
    Connect();
    Online().SetSelectedEntry(&entry);
    Online().RequestDownload();
    const std::string path = TimeAttackFolder() + "Ann - 01_23_456_.ta";
    // The file can exist before its last bytes are written, so the wait also asks for the idle
    // state before the content is compared.
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(path) && Online().GetState() == TimeTrialOnline::kStateIdle; }));
    std::ifstream written(path, std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>()), ghost);
    EXPECT_EQ(Online().GetLastPopup(), "");
    EXPECT_EQ(Online().GetDownloadPercent(), 100);
}

TEST_F(TimeTrialTest, ALapNotForTheCurrentTrackIsDeletedAndAnOversizedDownloadStoresNothing)
{
    TimeTrialEntry entry = Lap("../x", 61.5f);
    // These 3000 bytes are no ghost file, so the transfer itself works and the check of the
    // finished file is what fails.
    entry.entryId = static_cast<int32_t>(server_.GetTimeTrial().AddLap("T", entry, Pattern(3000)));
    Connect();
    Online().SetSelectedEntry(&entry);
    Online().RequestDownload();
    ASSERT_TRUE(PumpUntil([&] { return Online().GetLastPopup() == "POPUP_TA_FAILED"; }));
    // The full percentage shows that the failure came after the last byte arrived and not from a
    // broken transfer.
    EXPECT_EQ(Online().GetDownloadPercent(), 100);
    EXPECT_FALSE(std::filesystem::exists(TimeTrialOnline::LocalLapFileName(entry)));
    // Looking at the whole folder also catches a file left under some other name.
    EXPECT_TRUE(std::filesystem::is_empty(TimeAttackFolder()));

    // A chunk past the announced size fails the download whole; so does a size far
    // beyond any lap file.
    const int peer = server_.GetPeers().back();
    // size is the total the server announces, and chunk is the number of bytes it then sends in a
    // single message.
    struct Step {
        uint32_t size;
        uint32_t chunk;
    };
    // The first step sends 11 bytes after announcing 10. The second announces one byte more than
    // the maximum, so it must be refused even though its chunk has only 4 bytes.
    for (const Step& step : {Step{10, 11}, Step{T::kMaxDownloadBytes + 1, 4}}) {
        Online().SetSelectedEntry(&entry);
        MemoryOutBitBuffer size;
        size.Allocate(1024);
        size.WriteBits(T::kReplyDownloadSize, 8);
        size.WriteBits(step.size, 32);
        // The size has to go out before the chunk, because the chunk is judged against the
        // announced total.
        server_.SendProtocolMessage(peer, size, false);
        MemoryOutBitBuffer chunk;
        chunk.Allocate(1024);
        chunk.WriteBits(T::kReplyDownloadChunk, 8);
        chunk.WriteBits(step.chunk, 32);
        for (uint32_t i = 0; i < step.chunk; ++i)
            chunk.WriteBits(0x41, 8);
        server_.SendProtocolMessage(peer, chunk, false);
        // The client may already be idle without a buffer before either message arrives, so this
        // wait can end on its first pass. The extra rounds below deliver the messages before the
        // results are checked.
        ASSERT_TRUE(PumpUntil([&] { return !Online().GetClient().HasDownloadBuffer() && Online().GetState() == TimeTrialOnline::kStateIdle; }));
        // Let both messages through.
        for (int i = 0; i < 20; ++i) {
            server_.Poll();
            Online().Update(0.0f);
        }
        EXPECT_FALSE(Online().GetClient().HasDownloadBuffer());
        EXPECT_EQ(Online().GetLastPopup(), "POPUP_TA_FAILED");
        EXPECT_TRUE(std::filesystem::is_empty(TimeAttackFolder()));
    }
}

TEST_F(TimeTrialTest, TopPositionAnswersAndNotFound)
{
    Connect();
    const int peer = server_.GetPeers().back();
    // Builds a reply from an 8-bit id followed by pairs of a value and its width in bits, and
    // sends it although the client asked for nothing.
    auto send = [&](uint8_t id, std::initializer_list<std::pair<uint32_t, int>> fields) {
        MemoryOutBitBuffer message;
        message.Allocate(1024);
        message.WriteBits(id, 8);
        for (const auto& [value, bits] : fields)
            message.WriteBits(value, bits);
        server_.SendProtocolMessage(peer, message, false);
    };
    // The reply carries a single bit: 1 means the lap is already on the server, and 0 means it did
    // not reach the top positions. Each wait expects a different popup from the one before, so an
    // old popup cannot satisfy it.
    send(T::kReplyDuplicate, {{1, 1}});
    ASSERT_TRUE(PumpUntil([&] { return Online().GetLastPopup() == "POPUP_TA_DUPLICATEUPLOAD"; }));
    send(T::kReplyDuplicate, {{0, 1}});
    ASSERT_TRUE(PumpUntil([&] { return Online().GetLastPopup() == "POPUP_TA_NO_TOPX"; }));
    // Two 8-bit fields follow the id: position 3 in a table of 12.
    send(T::kReplyTopPosition, {{3, 8}, {12, 8}});
    ASSERT_TRUE(PumpUntil([&] { return Online().GetTopPosition() == 3; }));
    EXPECT_EQ(Online().GetTableSize(), 12);
    send(T::kReplyNotFound, {});
    ASSERT_TRUE(PumpUntil([&] { return Online().GetLastPopup() == "POPUP_TA_NOTFOUND"; }));
    EXPECT_EQ(Online().GetState(), TimeTrialOnline::kStateIdle);
}

TEST_F(TimeTrialTest, GivesUpConnectingAfter25SecondsUnlessItWasConnectedBefore)
{
    onlineserver::OnlineServer silent{onlineserver::OnlineServerOptions{}};
    ASSERT_TRUE(silent.Start(0));
    // The server listens but does not answer, so the client stays in its connecting state.
    silent.SetSilent(true);
    Online().SetServerAddress(Address(silent));
    // Time is the sum of the values passed to Update and not the clock, so the test need not wait
    // for real. This first second leaves the client connecting, and the 25 further ones take it
    // past the limit.
    Online().Update(1.0f);
    EXPECT_EQ(Online().GetState(), TimeTrialOnline::kStateConnecting);
    for (int i = 0; i < 25; ++i) {
        silent.Poll();
        Online().Update(1.0f);
    }
    EXPECT_EQ(Online().GetState(), TimeTrialOnline::kStateCouldNotConnect);
    EXPECT_STREQ(TimeTrialOnline::GetStateText(Online().GetState()), "COULD NOT CONNECT TO SERVER");

    // Once connected, a lost connection leaves the state idle however long it lasts.
    {
        // The inner block ends the server's life while the client is connected, which is how the
        // connection gets lost. PumpUntil is of no use here because it polls server_ and not this
        // one.
        onlineserver::OnlineServer other{onlineserver::OnlineServerOptions{}};
        ASSERT_TRUE(other.Start(0));
        Online().SetServerAddress(Address(other));
        ASSERT_TRUE(testing_support::WaitFor([&] {
            other.Poll();
            Online().Update(0.0f);
            return Online().IsConnected();
        }, 5000));
    }
    // 30 seconds is more than the limit that led to giving up above, so a client that still
    // counted would leave the idle state.
    for (int i = 0; i < 30; ++i)
        Online().Update(1.0f);
    EXPECT_FALSE(Online().IsConnected());
    EXPECT_EQ(Online().GetState(), TimeTrialOnline::kStateIdle);
}

// A reply with a count far beyond its bytes ends where the message ends.
TEST(TimeTrialClient, HugeCountsStopAtTheMessageEnd)
{
    // Counts what the client reports, with empty bodies for the callbacks this test does not need.
    // No server or singleton takes part; messages are handed straight to the client.
    struct Record : TimeTrialProtocolClientCallbacks {
        size_t tables = 0;
        size_t entries = 0;
        // The start value lies outside the range of a fraction, so a report of 0 could be told
        // from no report.
        float progress = -1;
        void OnTable(std::vector<std::unique_ptr<TimeTrialEntry>>& list, bool) override
        {
            ++tables;
            entries += list.size();
        }
        void OnDownloadComplete(uint32_t, const uint8_t*) override {}
        void OnTopPositionAnswer(int, uint32_t, uint32_t) override {}
        void OnChunkAcknowledged() override {}
        void OnNotFound() override {}
        void OnReply14() override {}
        void OnDownloadProgress(float fraction) override { progress = fraction; }
        void OnDownloadFailed() override {}
    } record;
    // Declared after the record, so it is destroyed first and its callback pointer stays valid for
    // its whole life.
    TimeTrialProtocolClient client;
    client.SetCallbacks(&record);
    auto handle = [&](std::initializer_list<std::pair<uint32_t, int>> fields) {
        MemoryOutBitBuffer out;
        out.Allocate(1024);
        for (const auto& [value, bits] : fields)
            out.WriteBits(value, bits);
        const uint32_t bits = out.GetSizeInBits();
        // The bit count is rounded up to whole 32-bit words: the first message has 8 + 32 + 8 = 48
        // bits and takes 2 words. The exact bit count goes to Attach, so the reader knows where
        // the message really ends.
        std::vector<uint32_t> words(out.GetData(), out.GetData() + (bits + 31) / 32);
        MemoryInBitBuffer in;
        in.Attach(words.data(), bits);
        client.HandleMessage(in, 0, false);
    };
    // The count claims over four billion entries, but only 8 bits follow, too few for even one.
    // The table is still reported once, with an empty list.
    handle({{T::kReplyTable, 8}, {0xFFFFFFFFu, 32}, {3, 8}});
    EXPECT_EQ(record.tables, 1u);
    EXPECT_EQ(record.entries, 0u);
    handle({{T::kReplyDownloadSize, 8}, {100, 32}});
    // The chunk claims 100 bytes and carries 2, so only those 2 are counted: 2 of 100 gives a
    // progress of 0.02. The buffer stays because 98 bytes are still to come.
    handle({{T::kReplyDownloadChunk, 8}, {100, 32}, {1, 8}, {2, 8}});
    EXPECT_EQ(client.GetReceived(), 2u);
    EXPECT_FLOAT_EQ(record.progress, 0.02f);
    EXPECT_TRUE(client.HasDownloadBuffer());
}

} // namespace
