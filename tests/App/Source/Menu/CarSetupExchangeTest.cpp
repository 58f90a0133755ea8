// The car-setup exchange page against the project's online server, run in-process on a free
// loopback port with its file store in the test's folder: the list's waiting rows and
// debounced refresh, upload from the garage with its cooldown, votes, downloads into the
// player's setup folder with their numbered names, and the names from the server that are
// never written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Menu/carsetupexchange.h"
#include "App/Source/Menu/devicesoundboxes.h"
#include "App/Source/Menu/garagelists.h"
#include "App/Source/Menu/setuplist.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/setupfolders.h"
#include "NetCommon/OnlineTestSupport.h"
#include "Platform/Content/Identity.h"
#include "Platform/Window/Window.h"
#include "WidgetTestSupport.h"

namespace {
using namespace tarn;
namespace fs = std::filesystem;

// Drives the exchange page's widgets one frame at a time, with the server polled in the same loop,
// so a test decides when either side moves. The fixture adds a modal layer with one page for each
// result popup, and the tests read an outcome from the page on top of that layer. StartServer
// gives the client its address, BuildPage creates the widgets and sets their filters, and Step or
// StepUntil then moves requests, answers and timers on. Some tests leave the server out and call
// the transfer callbacks or the upload check directly. Changes to options_ count only before
// StartServer, and Step needs the widgets of BuildPage.
constexpr const char* kPopups[] = {"POPUP_FILETRANSFER_SUCCESS",        "POPUP_FILETRANSFER_FAILED",
                                   "POPUP_FILETRANSFER_VOTEOK",          "POPUP_FILETRANSFER_SERVERERROR",
                                   "POPUP_FILETRANSFER_FILEALREADYEXISTS", "POPUP_FILETRANSFER_ALREADYVOTED",
                                   "POPUP_FILETRANSFER_DATACORRUPT"};
constexpr int kF5 = 63;

// Makes missing parent folders first, because a stream creates a file but no folder. The temporary
// stream closes at the end of its statement, so the file is complete when the function returns.
void WriteFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as empty, so a comparison with expected content fails instead
// of throwing.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The car is the one BuildPage selects in the car filter. Tests vary the author, and a body goes
// behind the header unchanged.
std::string SetupText(const std::string& by, const std::string& body = "")
{
    return "[GENERAL]\nNotes=\"\"\nCreatedBy=\"" + by + "\"\nCar=\"Vexa GT\"\n" + body;
}

// The widget pointers are null until BuildPage, and Step uses them unchecked. server_ may stay
// null, and Step then runs the widgets alone.
class CarSetupExchangeTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        online_test::RegisterSocketManager();
        ASSERT_EQ(gPlayerFile.Create("Dee"), 0);
        // The folder list is shared by the whole process, so it is emptied here and in TearDown to
        // keep one test's setups out of the next.
        SetupFolderList::Instance().Reset();
        gGarageSelectionChanged = 0;
        root_ = fs::path(UserDir()) / "exchange";
        fs::create_directories(root_ / "store");
        // The options are only filled in here; the server is created in StartServer, so a test can
        // still change them, as the login test does with userFolder.
        options_.storeFolder = (root_ / "store").string();
        options_.userFolder = (root_ / "server").string();
        user_ = fs::path(UserDir()) / "UserData" / "CarSetups";
        popups_ = tarn::test::AddLayer(*screens_, "POPUPS", kLayerModal);
        for (const char* name : kPopups)
            tarn::test::AddPage(*screens_, popups_, name);
        tarn::test::AddPage(*screens_, layer_, "PAGE_CARSETUP_ONLINE");
        tarn::test::AddPage(*screens_, layer_, "PAGE_MAIN");
    }
    void TearDown() override
    {
        // Releases the key even when a failed assertion ended a test between press and release;
        // otherwise the next test would start with F5 held.
        plat::PostKeyEvent(kF5, false);
        // The callbacks and the client connection go before the server they talk to, and the base
        // fixture with its screens goes last.
        CarSetupFTCallbacks::Destroy();
        FileTransferConnection::DestroyInstance();
        server_.reset();
        plat::content::ResetIdentity();
        SetCarSetupServerAddress("");
        SetupFolderList::Instance().Reset();
        gCarSetupRefreshRequested = 0;
        gCarSetupRefreshCountdown = 0.0f;
        WidgetTest::TearDown();
    }

    void StartServer()
    {
        server_ = std::make_unique<onlineserver::OnlineServer>(options_);
        // Port 0 leaves the choice of port to the system, so the address can be read from the
        // server only after Start. A failed assertion ends just this helper, not the test that
        // called it.
        ASSERT_TRUE(server_->Start(0));
        plat::content::SetIdentityUserFolder((root_ / "client").string());
        SetCarSetupServerAddress(online_test::Address(*server_));
    }

    // Places a gizmo in a strip 40 high, names it and only then calls Init, so the name is already
    // set while Init runs.
    template <typename G>
    G* Named(G* gizmo, const char* name, int top)
    {
        Place(gizmo, top, top + 40, 0, 400);
        gizmo->SetName(name);
        gizmo->Init();
        return gizmo;
    }

    // The exchange's widgets and the garage's list and track filter beside them, with the
    // filters on "Vexa GT" and the track "Ring" (race key "Ringway").
    void BuildPage()
    {
        // The buttons come first: the download button's construction forgets the table.
        download_ = Named(new O_CarSetupDownloadButton(), "DOWNLOAD", 0);
        vote_ = Named(new O_CarSetupVoteButton(), "VOTE", 40);
        upload_ = Named(new O_CarSetupUploadButton(), "UPLOAD", 80);
        spin_ = Named(new O_CarSetupVoteSpinbox(), "CSO_VOTE_SPINBOX", 120);
        table_ = Named(new O_CarSetupDownloadTable(), "TABLE", 160);
        auto* car = Named(new O_CarSetupOnlineCarFilter(), "CSO_CARFILTER", 200);
        car->AddRow("Vexa GT");
        car->SelectRow(1, false);
        // The first letter tells the two names apart: "CSO_" gets the exchange's own filter, which
        // trackFilter_ keeps, and "GARAGE_" gets the garage's filter.
        for (const char* name : {"CSO_TRACKFILTER", "GARAGE_CARSETUP_TRACKFILTER"}) {
            auto* track = Named(name[0] == 'C' ? static_cast<Options_GarageTrackFilter*>(new O_CarSetupOnlineTrackFilter())
                                               : new Options_GarageTrackFilter(),
                                name, 240);
            // The two names lead to different folders: the server's store uses "Ring", the
            // player's setup folder uses "Ringway".
            track->AddRow("Ring", nullptr, nullptr, "Ringway");
            track->SelectRow(1, false);
            if (name[0] == 'C')
                trackFilter_ = track;
        }
        garage_ = Place(new Options_GarageFileList(), 300, 400, 0, 400);
        screens_->gizmosById[Options_GarageFileList::kUniqueId] = garage_;
        garage_->Init();
        // Selecting filter rows asks for a refresh, so the request left by building the page is
        // cleared and a test starts with none pending.
        gCarSetupRefreshRequested = 0;
        gCarSetupRefreshCountdown = 0.0f;
    }

    // Selects the garage row of the setup file.
    void SelectGarageSetup(const char* fileName)
    {
        // The rebuild gives a file written a moment ago its row.
        garage_->Rebuild();
        for (int i = 0; i < garage_->GetRowCount(); ++i) {
            const std::string name = garage_->GetRow(i)->GetRowName();
            // Row names are matched by their ending. The size is checked first because the
            // subtraction is unsigned: a 5-letter name against the 8 letters of "fast.svm" would
            // wrap round and make compare throw. GetRow counts from 0 and SelectRow from 1, hence
            // i + 1.
            if (name.size() >= std::strlen(fileName) && name.compare(name.size() - std::strlen(fileName), std::string::npos, fileName) == 0)
                garage_->SelectRow(i + 1, false);
        }
        ASSERT_NE(garage_->GetSelectedRow(), nullptr) << fileName;
    }

    // One menu frame of the page's widgets.
    void Step(float dt = 0.0f)
    {
        // With serverRuns_ false the server is not polled, which holds its answers back while the
        // widgets go on.
        if (server_ && serverRuns_)
            server_->Poll();
        screens_->SetFrameDelta(dt);
        table_->Update();
        download_->Update();
        vote_->Update();
        upload_->Update();
    }
    // Steps with a frame time of 0, so cooldowns and the refresh countdown stand still however
    // long the wait lasts. A test that needs time to pass calls Step with seconds first.
    bool StepUntil(const std::function<bool()>& condition)
    {
        return testing_support::WaitFor([&] {
            Step();
            return condition();
        }, 5000);
    }

    // Gives "" when the top layer is not modal or has no page, so comparing with "" checks that no
    // popup is up.
    std::string Popup() const
    {
        Options_Layer* top = screens_->GetTopLayer();
        return top && top->type == kLayerModal && top->currentPage ? top->currentPage->GetName() : "";
    }
    // A popup of another name keeps the wait going until its limit. The popups are dropped in
    // either case, so the next wait cannot be met by an old one.
    bool WaitForPopup(const char* name)
    {
        const bool shown = StepUntil([&] { return Popup() == name; });
        screens_->DropPopupLayers();
        return shown;
    }

    std::string Caption(const Options_BaseGizmo* gizmo) const { return gizmo->GetCaption1().GetText(); }
    static bool Ready() { return CarSetupFTCallbacks::Instance().IsReady(); }

    fs::path root_;
    fs::path user_;
    onlineserver::OnlineServerOptions options_;
    std::unique_ptr<onlineserver::OnlineServer> server_;
    bool serverRuns_ = true;
    Options_Layer* popups_ = nullptr;
    O_CarSetupDownloadButton* download_ = nullptr;
    O_CarSetupVoteButton* vote_ = nullptr;
    O_CarSetupUploadButton* upload_ = nullptr;
    O_CarSetupVoteSpinbox* spin_ = nullptr;
    O_CarSetupDownloadTable* table_ = nullptr;
    Options_GarageTrackFilter* trackFilter_ = nullptr;
    Options_GarageFileList* garage_ = nullptr;
};

TEST_F(CarSetupExchangeTest, UntilTheLoginIsThroughTheListWaitsAndEveryButtonIsDisabled)
{
    options_.userFolder.clear(); // no login: the link comes up, the player is never ready
    StartServer();
    BuildPage();
    WriteFile(user_ / "Ringway" / "fast.svm", SetupText("Dee"));
    SelectGarageSetup("fast.svm");
    Step();
    EXPECT_EQ(Rows(*table_), (std::vector<std::string>{"CONNECTING"}));
    EXPECT_EQ(Caption(upload_), "CONNECTING");
    // Before the page is entered the widgets show "CONNECTING"; entering it brings the link up,
    // and without a login the state then stays at "AUTHENTICATING".
    table_->OnPageEnter();
    ASSERT_TRUE(StepUntil([] { return FileTransferConnection::Instance().IsConnected(); }));
    Step();
    EXPECT_EQ(Rows(*table_), (std::vector<std::string>{"AUTHENTICATING"}));
    EXPECT_EQ(Caption(upload_), "AUTHENTICATING");
    // With a row selected, the disabled buttons cannot be explained by a missing selection.
    table_->SelectRow(1, false);
    Step();
    for (const Options_BaseGizmo* button : {static_cast<Options_BaseGizmo*>(download_), static_cast<Options_BaseGizmo*>(vote_),
                                            static_cast<Options_BaseGizmo*>(upload_)})
        EXPECT_TRUE(button->IsDisabled()) << button->GetName();
    EXPECT_EQ(Caption(vote_), "PLACE VOTE");
}

TEST_F(CarSetupExchangeTest, ASetupTravelsFromTheGarageThroughTheServerAndBack)
{
    StartServer();
    BuildPage();
    // The long body ends in a marker, so a transfer cut short or joined in the wrong order fails
    // the comparison of the whole text.
    const std::string uploaded = SetupText("Dee", std::string(3000, 's') + "end");
    WriteFile(user_ / "Ringway" / "fast.svm", uploaded);
    SelectGarageSetup("fast.svm");
    table_->OnPageEnter();
    upload_->OnPageEnter();
    ASSERT_TRUE(StepUntil([&] { return Ready() && !upload_->IsDisabled(); }));
    // The server has no setups yet: once the player is ready the waiting row goes.
    Step();
    EXPECT_EQ(Rows(*table_), std::vector<std::string>{});

    // Upload, and the cooldown counting down on the caption while the server holds its
    // answer.
    serverRuns_ = false;
    upload_->OnReleaseHook();
    std::vector<std::string> captions;
    // Twelve steps of 0.5 make 6 seconds, enough for the count from 5 to run out. Only changes of
    // the caption are recorded, so the number of frames each one stays does not matter.
    for (int i = 0; i < 12; ++i) {
        Step(0.5f);
        if (i == 0) {
            EXPECT_TRUE(upload_->IsDisabled());
        }
        if (captions.empty() || captions.back() != Caption(upload_))
            captions.push_back(Caption(upload_));
    }
    EXPECT_EQ(captions, (std::vector<std::string>{"UPLOAD: 5", "UPLOAD: 4", "UPLOAD: 3", "UPLOAD: 2", "UPLOAD: 1",
                                                  "UPLOAD: 0", "UPLOAD"}));
    // The cooldown alone enables the button again: the server has not been polled since the press.
    EXPECT_FALSE(upload_->IsDisabled());
    serverRuns_ = true;
    ASSERT_TRUE(WaitForPopup("POPUP_FILETRANSFER_SUCCESS"));
    EXPECT_EQ(ReadFile(root_ / "store" / "carsetups" / "Ring" / "fast.svm"), uploaded);

    // A filter change shows "REFRESHING" and asks 2 seconds later; a second change
    // within them starts the wait again.
    trackFilter_->SelectRow(1, false);
    Step(1.5f);
    EXPECT_EQ(Rows(*table_), (std::vector<std::string>{"REFRESHING"}));
    trackFilter_->SelectRow(1, false);
    // Now 3 seconds have passed since the first change but only 1.5 since the second. The request
    // is still pending, which shows that the wait started again.
    Step(1.5f);
    Step(0.0f);
    EXPECT_EQ(gCarSetupRefreshRequested, 1);
    // Another 0.5 completes the 2 seconds since the second change, and the cleared flag shows that
    // the request has gone out.
    Step(0.5f);
    Step(0.0f);
    EXPECT_EQ(gCarSetupRefreshRequested, 0);
    // The waiting row also makes a count of 1, so its text has to be ruled out too.
    ASSERT_TRUE(StepUntil([&] { return table_->GetRowCount() == 1 && Rows(*table_)[0] != "REFRESHING"; }));
    EXPECT_EQ(Rows(*table_), (std::vector<std::string>{"fast\tDee\t-\t-"}));
    // A row's name holds the server's id, the author and the full file name, split by tabs. The id
    // is the server's choice, so the comparison starts at the first tab.
    const std::string rowName = table_->GetRow(0)->GetRowName();
    EXPECT_EQ(rowName.substr(rowName.find('\t')), "\tDee\tfast.svm");

    // A vote of 7, once.
    table_->SelectRow(1, false);
    // The box starts at 1, so six steps up give 7.
    for (int i = 0; i < 6; ++i)
        spin_->StepValue(1);
    Step();
    ASSERT_FALSE(vote_->IsDisabled());
    vote_->OnReleaseHook();
    Step();
    EXPECT_EQ(Caption(vote_), "PLACE VOTE: 5");
    ASSERT_TRUE(WaitForPopup("POPUP_FILETRANSFER_VOTEOK"));
    // Clears the cooldown so that the second vote really goes out and is turned down for being a
    // repeat.
    vote_->cooldown = 0.0f;
    Step();
    vote_->OnReleaseHook();
    ASSERT_TRUE(WaitForPopup("POPUP_FILETRANSFER_ALREADYVOTED"));

    // F5 held keeps "REFRESHING"; the list comes 2 seconds after the release.
    plat::PostKeyEvent(kF5, true);
    // Four seconds are twice the wait, so the countdown cannot be running while the key is held.
    for (int i = 0; i < 4; ++i)
        Step(1.0f);
    EXPECT_EQ(Rows(*table_), (std::vector<std::string>{"REFRESHING"}));
    plat::PostKeyEvent(kF5, false);
    Step(1.0f);
    EXPECT_EQ(Rows(*table_), (std::vector<std::string>{"REFRESHING"}));
    Step(1.0f);
    // One vote with an average of 7.0: the repeated vote was not counted.
    ASSERT_TRUE(StepUntil([&] { return Rows(*table_) == std::vector<std::string>{"fast\tDee\t1\t7.0"}; }));

    // Downloads: the name takes the next number past the files by other players, and a
    // file by the same author is not fetched again.
    const struct {
        // Paths are relative to the track's folder. "old/fast.svm" shows that a file in a
        // subfolder counts as already there.
        std::vector<std::pair<std::string, std::string>> present; // file, author
        // Null means the download is refused. With fast.svm and fast3.svm present the new file is
        // fast4.svm, one past the highest number, although fast1.svm is free.
        const char* stored;
    } cases[] = {
        {{}, "fast.svm"},
        {{{"fast.svm", "Eve"}}, "fast1.svm"},
        {{{"fast.svm", "Eve"}, {"fast3.svm", "Ann"}}, "fast4.svm"},
        {{{"fast.svm", "Eve"}, {"old/fast.svm", "Dee"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "already there");
        // Clears what the garage and the earlier cases left: the garage's own fast.svm is by the
        // same author and would stop the first download.
        fs::remove_all(user_ / "Ringway");
        for (const auto& [file, author] : c.present)
            WriteFile(user_ / "Ringway" / file, SetupText(author));
        table_->SelectRow(1, false);
        download_->cooldown = 0.0f;
        Step();
        ASSERT_FALSE(download_->IsDisabled());
        download_->OnReleaseHook();
        // The refusal is decided on the client: the popup is up without another Step, and no
        // transfer was created.
        if (!c.stored) {
            EXPECT_EQ(Popup(), "POPUP_FILETRANSFER_FILEALREADYEXISTS");
            EXPECT_EQ(FileTransferConnection::Instance().GetClient().GetCurrentTransfer(), nullptr);
            screens_->DropPopupLayers();
            continue;
        }
        ASSERT_TRUE(WaitForPopup("POPUP_FILETRANSFER_SUCCESS"));
        EXPECT_EQ(ReadFile(user_ / "Ringway" / c.stored), uploaded);
    }

    // Popups and the exchange page keep the connection; any other page ends it, and every
    // widget goes back to waiting.
    screens_->GoToPage("POPUP_FILETRANSFER_SUCCESS", false);
    screens_->DropPopupLayers();
    EXPECT_TRUE(FileTransferConnection::Instance().IsConnected());
    screens_->GoToPage("PAGE_CARSETUP_ONLINE", false);
    EXPECT_TRUE(FileTransferConnection::Instance().IsConnected());
    screens_->GoToPage("PAGE", false);
    screens_->GoToPage("PAGE_MAIN", false);
    EXPECT_FALSE(FileTransferConnection::Instance().IsConnected());
    EXPECT_FALSE(Ready());
    Step();
    EXPECT_EQ(Rows(*table_), (std::vector<std::string>{"CONNECTING"}));
    EXPECT_EQ(Caption(upload_), "CONNECTING");
    EXPECT_TRUE(download_->IsDisabled());
}

TEST_F(CarSetupExchangeTest, OnlyThePlayersOwnSetupsMayGoUpAndNeverTheMakers)
{
    // No server is started, because CheckAllowed decides from the player's name and the setup's
    // author alone.
    BuildPage();
    const struct {
        const char* player;
        const char* createdBy;
        // The author is compared without regard to case and an empty one is refused. In the last
        // case the names agree and the upload is refused all the same.
        bool allowed;
    } cases[] = {{"Dee", "dEE", true}, {"Dee", "Eve", false}, {"Dee", "", false}, {"Halvik", "halvik", false}};
    int n = 0;
    for (const auto& c : cases) {
        ASSERT_EQ(gPlayerFile.Create(c.player), 0);
        // A new name for each case, s0.svm to s3.svm, keeps the search by ending from finding an
        // earlier file.
        const std::string file = "s" + std::to_string(n++) + ".svm";
        WriteFile(user_ / "Ringway" / file, SetupText(c.createdBy));
        SelectGarageSetup(file.c_str());
        EXPECT_EQ(upload_->CheckAllowed(), c.allowed) << c.player << " " << c.createdBy;
    }
}

TEST_F(CarSetupExchangeTest, RowsShowTheBaseNameAndDownloadsLandOnlyInTheTracksFolder)
{
    BuildPage();
    CarSetupFTCallbacks& callbacks = CarSetupFTCallbacks::Instance();
    // The table has registered itself with the callbacks, so entries passed to them by hand become
    // rows without a connection.
    ASSERT_EQ(callbacks.table, table_);
    callbacks.OnListEntry("wet.v2.svm", "Eve", 7, 0.0f, 0);
    // The average has one decimal: 6.25 shows as "6.2". An entry with 0 votes shows dashes for
    // both numbers.
    callbacks.OnListEntry("dry.svm", "Ann", 8, 6.25f, 4);
    EXPECT_EQ(Rows(*table_), (std::vector<std::string>{"wet\tEve\t-\t-", "dry\tAnn\t4\t6.2"}));
    EXPECT_STREQ(table_->GetRow(0)->GetRowName(), "7\tEve\twet.v2.svm");

    // The local match takes the base with its second part: a file by the same author
    // stops the download.
    callbacks.ready = 1;
    WriteFile(user_ / "Ringway" / "my wet.v2 copy.svm", SetupText("Eve"));
    table_->SelectRow(1, false);
    download_->Update();
    ASSERT_FALSE(download_->IsDisabled());
    download_->OnReleaseHook();
    EXPECT_EQ(Popup(), "POPUP_FILETRANSFER_FILEALREADYEXISTS");
    screens_->DropPopupLayers();

    // The target: base, dot, second part, suffix and ".svm", whatever the server's
    // extension; names that are not plain file names are never written.
    callbacks.downloadFolder = CarSetupUserRoot() + "Ringway/";
    callbacks.downloadSuffix = "1";
    EXPECT_EQ(callbacks.DownloadTargetPath("wet.v2.svm"), CarSetupUserRoot() + "Ringway/wet.v21.svm");
    // With just two parts the second is the extension and is dropped: "tool", the suffix "1" and
    // ".svm" give tool1.svm.
    EXPECT_EQ(callbacks.DownloadTargetPath("tool.exe"), CarSetupUserRoot() + "Ringway/tool1.svm");
    for (const char* name : {"../x.svm", "a/b.svm", "a\\b.svm", "c:x.svm", "", ".svm", "x\n.svm"}) {
        EXPECT_EQ(callbacks.DownloadTargetPath(name), "") << name;
        FileTransfer transfer;
        transfer.fileName = name;
        EXPECT_FALSE(callbacks.OnDownloadStarted(transfer)) << name;
        EXPECT_EQ(callbacks.GetCurrentTransfer(), nullptr);
        EXPECT_EQ(Popup(), "POPUP_FILETRANSFER_FAILED");
        screens_->DropPopupLayers();
    }
    // This is where "../x.svm" would have landed, one level above the track's folder.
    EXPECT_FALSE(fs::exists(user_ / "x.svm"));
    // The folder is checked as well as the name: a plain file name gets no path when the folder
    // climbs out of the setup root or is an absolute path elsewhere.
    callbacks.downloadFolder = CarSetupUserRoot() + "../";
    EXPECT_EQ(callbacks.DownloadTargetPath("x.svm"), "");
    callbacks.downloadFolder = "/tmp/";
    EXPECT_EQ(callbacks.DownloadTargetPath("x.svm"), "");

    // A download into the folder is written byte for byte; the folder is made when missing.
    callbacks.downloadFolder = CarSetupUserRoot() + "Newtrack/";
    callbacks.downloadSuffix = "";
    FileTransfer transfer;
    transfer.fileName = "new.svm";
    ASSERT_TRUE(callbacks.OnDownloadStarted(transfer));
    for (char c : std::string("abc"))
        callbacks.WriteDownloadByte(static_cast<uint8_t>(c));
    callbacks.OnDownloadCompleted(transfer);
    EXPECT_EQ(Popup(), "POPUP_FILETRANSFER_SUCCESS");
    EXPECT_EQ(ReadFile(user_ / "Newtrack" / "new.svm"), "abc");

    // Results map to their popups.
    const struct {
        // An empty popup name means that the code shows nothing, as for 11 and 17 on either side
        // of the mapped codes.
        int code;
        const char* popup;
    } errors[] = {{11, ""}, {12, "POPUP_FILETRANSFER_FAILED"}, {14, "POPUP_FILETRANSFER_FAILED"},
                  {15, "POPUP_FILETRANSFER_FILEALREADYEXISTS"}, {16, "POPUP_FILETRANSFER_ALREADYVOTED"}, {17, ""}};
    for (const auto& e : errors) {
        // Drops the previous code's popup first, or a code that shows nothing would appear to show
        // that one.
        screens_->DropPopupLayers();
        callbacks.OnTransferError(e.code);
        EXPECT_EQ(Popup(), e.popup) << e.code;
    }
}

} // namespace
