// The news page against a test web server: its page format, its pictures kept in a
// private folder, its drawing, its links, the limits on what a server sends, and its
// worker's end when the gizmo goes; and the online settings read at start.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "App/Source/Frame/config.h"
#include "App/Source/Menu/motdboxes.h"
#include "App/Source/Menu/webpage.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "NetCommon/Competitions.h"
#include "NetCommon/MasterServerConnection.h"
#include "Platform/Http/Http.h"
#include "Platform/System/Desktop.h"
#include "WidgetTestSupport.h"
#include "support/HttpTestServer.h"

namespace {
using namespace tarn;
using testing_support::HttpTestServer;

// Copies the texts out, so the result can be compared by value and outlives the clearing of the
// list.
std::vector<std::string> Lines(const PtrList<DictString>& lines)
{
    std::vector<std::string> out;
    for (int i = 0; i < lines.GetCount(); ++i)
        out.emplace_back(lines.GetAt(i)->GetText());
    return out;
}

TEST(WebPageFormat, TheHeaderInAnyCaseBeginsAPageAndItsLinesAreDropped)
{
    struct Case {
        std::string bytes;
        bool accepted;
        std::vector<std::string> lines;
    };
    // The header must begin at the very first byte, in full, in either case; a leading space, a
    // cut-off header or one on the second line is refused. Later header lines are dropped even
    // with words after them, while blank lines are kept and carriage returns removed. A header
    // alone is accepted with no lines.
    const Case cases[] = {
        {"<tarningameweb>\r\nOne\r\n\r\n<TarnInGameWeb> again\nTwo", true, {"One", "", "Two"}},
        {"<TARNINGAMEWEB>", true, {}},
        {" <TARNINGAMEWEB>\nOne", false, {}},
        {"<TARNINGAMEWE", false, {}},
        {"Hello\n<TARNINGAMEWEB>\n", false, {}},
    };
    for (const Case& c : cases) {
        PtrList<DictString> lines;
        EXPECT_EQ(Options_Web::SplitPage(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), lines),
                  c.accepted)
            << c.bytes;
        EXPECT_EQ(Lines(lines), c.lines) << c.bytes;
        lines.Clear();
    }
}

TEST(WebPageFormat, MarkupIsRecognisedAfterTheLineNormalisation)
{
    using Kind = Options_Web::LineKind;
    // Outer spaces and letter case do not matter. Words may follow <URL> and <IMAGE>, but a header
    // tag with words after it is ordinary text, as is a tag in quotes.
    const std::pair<const char*, Kind> cases[] = {
        {"<header>", Kind::kHeader},      {"   <HEADER>  ", Kind::kHeader}, {"<Header2>", Kind::kHeader2},
        {"<URL> the news", Kind::kUrl},   {"<image>", Kind::kImage},        {"<HEADER> title", Kind::kText},
        {"\"<HEADER>\"", Kind::kText},    {"plain", Kind::kText},           {"<IMAGE> // a picture", Kind::kImage},
    };
    for (const auto& [text, kind] : cases)
        EXPECT_EQ(Options_Web::KindOf(text), kind) << text;
    // Picture names are upper-cased as markup is, and only plain names are taken.
    EXPECT_EQ(Options_Web::Normalise("  logo.tga "), "LOGO.TGA");
    // Path separators of both kinds, the parent folder, an empty name and a control character are
    // all refused. The \x01 escape ends at the dot, which is no hexadecimal digit.
    for (const char* name : {"../x.tga", "a/b.tga", "a\\b.tga", "..", "", "a\x01.tga"})
        EXPECT_FALSE(Options_Web::IsSafePictureName(name)) << name;
    EXPECT_TRUE(Options_Web::IsSafePictureName("NEWS 1.TGA"));
    // The address is cut after its last forward slash. A backslash does not count as a separator
    // here.
    EXPECT_EQ(Options_Web::WebFolder("http://h/a\\b/c/page.txt"), "http://h/a\\b/c/");
}

// Runs the gizmo against a local server over the real HTTP backend, with fonts of known height so
// that line positions can be worked out by hand.
class WebPageTest : public widget_test::WidgetTest {
protected:
    static constexpr const char* kBig = "UIData\\Fonts\\Big.tga";
    static constexpr const char* kLink = "UIData\\Fonts\\Link.tga";
    static constexpr const char* kOver = "UIData\\Fonts\\Over.tga";

    void SetUp() override
    {
        // Stops here if the base set-up failed, since the screens and attribute set are used
        // below.
        ASSERT_NO_FATAL_FAILURE(widget_test::WidgetTest::SetUp());
        plat::SelectHttpBackend(plat::HttpBackend::Curl);
        // The null opener only records the addresses it is given, so no browser starts and the
        // tests can read the list.
        plat::UseNullDesktopOpener(true);
        testing_support::FontSheetLayout layout;
        layout.height = 100;
        layout.glyphWidth = [](int) { return 5; };
        for (const char* file : {"UIData/Fonts/Big.tga", "UIData/Fonts/Link.tga", "UIData/Fonts/Over.tga"})
            WriteContentFile(file, testing_support::FontSheetTga(layout));
        ::VfsReset();
        ::SetPlatformFileSystemActive(1);
        // The fonts are added only after their sheets are written and the file system is reset, as
        // AddFont has to find the files.
        for (const char* name : {kBig, kLink, kOver}) {
            MenuFont* font = screens_->AddFont(name);
            ASSERT_NE(font, nullptr);
            font->scaleY = 2.5f; // lines 20 high
        }
        set_.SetFont2(kBig);
        set_.SetFont3(kLink);
        set_.SetFont4(kOver);
    }
    void TearDown() override
    {
        // The gizmo goes first because its worker may still be downloading. It must end before the
        // backend is switched and the screens disappear.
        web_.reset();
        plat::UseNullDesktopOpener(false);
        plat::SelectHttpBackend(plat::HttpBackend::Null);
        widget_test::WidgetTest::TearDown();
    }

    // Replacing the pointer destroys the previous gizmo, with its worker and its pictures. The
    // server and its list of requests carry on, so a test that makes several gizmos sees the
    // requests of all of them.
    Options_Web* Make(const std::string& path, int top = 100, int bottom = 300)
    {
        web_.reset(new Options_Web());
        web_->SetRect(top, bottom, 0, 400);
        web_->SetAttributeSet(&set_);
        web_->SetScreens(screens_);
        web_->SetPageAddress(server_.Address(path));
        return web_.get();
    }
    void Draw()
    {
        int32_t t = 0, b = 0, l = 1000, r = -1000;
        web_->DrawContent(t, b, l, r);
    }
    // Opens the page and draws until its load has ended (a few seconds at most).
    void Load()
    {
        // Entering the page starts the load. The deadline keeps a load that never ends from
        // hanging the run, and the assertion after the loop then reports it. That assertion
        // returns only from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
        web_->OnPageEnter();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do
            Draw();
        while (web_->GetLoadState() == Options_Web::kLoading && std::chrono::steady_clock::now() < end);
        ASSERT_NE(web_->GetLoadState(), Options_Web::kLoading);
    }
    // Keeps only the text and the vertical position; fonts are checked separately where they
    // matter.
    std::vector<std::pair<std::string, int32_t>> Drawn() const
    {
        std::vector<std::pair<std::string, int32_t>> out;
        for (const auto& line : web_->GetDrawn())
            out.emplace_back(line.text, line.y);
        return out;
    }

    // Declared before the gizmo, so it is destroyed after it: members go in reverse order.
    HttpTestServer server_;
    std::unique_ptr<Options_Web> web_;
};

TEST_F(WebPageTest, APageIsDrawnWithItsPictureHeadersAndLinks)
{
    // The page names the picture in lower case, but the request asks for it in capitals, which is
    // why the server holds LOGO.TGA.
    server_.Put("/news/page.txt", "<tarningameweb>\r\n<IMAGE>\r\nlogo.tga\r\nFirst\r\n<header>\r\nTitle\r\n"
                                  "<URL> to the shop\r\nwww.example.com/shop\r\nShop\r\nLast\r\n");
    // 4 wide and 30 high makes the 120 pixels, and the height of 30 is what moves the first line
    // from 100 to 130.
    server_.Put("/news/LOGO.TGA", testing_support::TgaFile32(4, 30, std::vector<uint32_t>(120, ~0u)));
    Make("/news/page.txt");
    ASSERT_NO_FATAL_FAILURE(Load());
    ASSERT_EQ(web_->GetLoadState(), Options_Web::kLoaded);

    // The picture was kept in the private folder under a name of the program's own,
    // readable by this user only, and the page's line now names it.
    ASSERT_EQ(web_->GetWrittenPictures().size(), 1u);
    const std::string path = web_->GetWrittenPictures()[0];
    EXPECT_EQ(std::filesystem::path(path).parent_path().string(), Options_Web::GetPictureFolder());
    EXPECT_EQ(std::filesystem::path(path).extension(), ".tga");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask keeps only the permission bits and leaves out the file type that st_mode also
    // holds.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(Options_Web::GetPictureFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_STREQ(web_->GetLine(1), path.c_str());

    // The picture at the very top is not drawn but pushes the lines down by its height;
    // the header's line is in FONT2, the link's text in FONT3, then FONT1 again.
    screens_->SetCursorPosition(500, 10);
    // The cursor is to the right of the gizmo, which ends at 400, so the link is drawn in its
    // ordinary font.
    Draw();
    // First is 10 high and ends at 140, Title is 20 high and ends at 160, and Shop is 20 high and
    // ends at 180. Tags and the link's address take no room.
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"First", 130}, {"Title", 140}, {"Shop", 160}, {"Last", 180}};
    EXPECT_EQ(Drawn(), expected);
    ASSERT_EQ(web_->GetDrawn().size(), 4u);
    EXPECT_EQ(web_->GetDrawn()[1].font, kBig);
    EXPECT_EQ(web_->GetDrawn()[2].font, kLink);
    EXPECT_EQ(web_->GetDrawn()[3].font, kFont);
    ASSERT_EQ(web_->GetLinks().size(), 1u);
    EXPECT_EQ(web_->GetLinks()[0].target, "www.example.com/shop");
    EXPECT_EQ(web_->GetLinks()[0].top, 160);
    // The band that answers clicks is 10 high, although the link's line moves the text on by 20.
    EXPECT_EQ(web_->GetLinks()[0].bottom, 170);

    // Over the link its text takes FONT4; a click anywhere at its height opens it.
    screens_->SetCursorPosition(10, 165);
    Draw();
    EXPECT_EQ(web_->GetDrawn()[2].font, kOver);
    screens_->SetCursorPosition(390, 169);
    web_->OnPress();
    screens_->SetCursorPosition(10, 170);
    web_->OnPress();
    EXPECT_EQ(plat::GetNullDesktopOpens(), std::vector<std::string>{"http://www.example.com/shop"});

    // Going away, the gizmo takes its pictures with it.
    web_.reset();
    // The file is removed by the gizmo's destructor, so the path was copied into a string
    // beforehand.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(WebPageTest, ALineThatWouldReachTheBottomEndsThePage)
{
    server_.Put("/page.txt", "<TARNINGAMEWEB>\nOne\nTwo\n<HEADER>\nBig\nThree\n");
    // One and Two fill 100..120; Big (20 high) would reach 140, the bottom.
    Make("/page.txt", 100, 140);
    ASSERT_NO_FATAL_FAILURE(Load());
    Draw();
    // Three is only 10 high and would fit at 120, but drawing stops at the first line that does
    // not fit, so nothing after Big appears.
    const std::vector<std::pair<std::string, int32_t>> expected = {{"One", 100}, {"Two", 110}};
    EXPECT_EQ(Drawn(), expected);
}

TEST_F(WebPageTest, LinksThatAreNoWebAddressOpenNothing)
{
    server_.Put("/page.txt", "<TARNINGAMEWEB>\n<URL>\nC:\\x www.y\nOne\n<URL>\nfile:///etc/passwd\nTwo\n"
                             "<URL>\nhttps://example.com/a\nThree\n");
    Make("/page.txt");
    ASSERT_NO_FATAL_FAILURE(Load());
    Draw();
    ASSERT_EQ(web_->GetLinks().size(), 3u);
    for (const auto& link : web_->GetLinks()) {
        screens_->SetCursorPosition(0, link.top);
        // Each link is pressed at its top edge, which belongs to its band. Only the https address
        // is passed on, unchanged.
        web_->OnPress();
    }
    EXPECT_EQ(plat::GetNullDesktopOpens(), std::vector<std::string>{"https://example.com/a"});
}

TEST_F(WebPageTest, PicturesWithPathsInTheirNamesAreNeitherFetchedNorKept)
{
    // The first two names are refused before any request is made. The third is a plain name, so it
    // is fetched, but its content is no picture.
    server_.Put("/news/page.txt", "<TARNINGAMEWEB>\n<IMAGE>\n../../x.tga\n<IMAGE>\nsub/y.tga\n<IMAGE>\nbad.tga\nEnd\n");
    server_.Put("/X.TGA", testing_support::TgaFile32(2, 2, std::vector<uint32_t>(4, ~0u)));
    server_.Put("/news/BAD.TGA", "not a picture at all");
    Make("/news/page.txt");
    ASSERT_NO_FATAL_FAILURE(Load());
    // The exact list proves that nothing else was asked for, not even the X.TGA that the server
    // does hold.
    EXPECT_EQ(server_.Requests(), (std::vector<std::string>{"/news/page.txt", "/news/BAD.TGA"}));
    EXPECT_TRUE(web_->GetWrittenPictures().empty());
    EXPECT_STREQ(web_->GetLine(1), "");
    Draw();
    // End stands at the very top: a picture that was not kept takes no height, and its name is not
    // drawn as text.
    EXPECT_EQ(Drawn(), (std::vector<std::pair<std::string, int32_t>>{{"End", 100}}));
}

TEST_F(WebPageTest, WhatTheServerSendsDecidesWhetherAPageShows)
{
    // A little over 5000 bytes, so the page arrives in many pieces and a line may be split between
    // two of them.
    std::string whole = "<TARNINGAMEWEB>\n";
    for (int i = 0; whole.size() < 5000; ++i)
        whole += "Line " + std::to_string(i) + "\n";
    // 2 << 20 is two mebibytes in a single line, more than a page may have.
    std::string huge = "<TARNINGAMEWEB>\n" + std::string(2 << 20, 'x');
    server_.Put("/pieces.txt", HttpTestServer::Response::InPieces(whole, 100, 1));
    server_.Put("/huge.txt", huge);
    server_.Put("/other.txt", "<HTML>\n<TARNINGAMEWEB>\nText\n");
    // The format alone accepts a bare header, yet a page without lines counts as nothing to show.
    server_.Put("/empty.txt", "<TARNINGAMEWEB>");

    Make("/pieces.txt");
    ASSERT_NO_FATAL_FAILURE(Load());
    EXPECT_EQ(web_->GetLoadState(), Options_Web::kLoaded);
    // Every line ends with a newline, so the newlines less the header's own give the number of
    // lines.
    EXPECT_EQ(web_->GetLineCount(), std::count(whole.begin(), whole.end(), '\n') - 1);
    // The search starts at size - 2 to skip the final newline and finds the one before the last
    // line. For "A\nBC\n", of size 5, that is position 1, so the text starts at 2 and is 5 - 2 - 1
    // = 2 long: "BC".
    EXPECT_STREQ(web_->GetLine(web_->GetLineCount() - 1), whole.substr(whole.rfind('\n', whole.size() - 2) + 1,
                                                                       whole.size() - 2 - whole.rfind('\n', whole.size() - 2)).c_str());

    // Too large, a wrong first line, no lines and no such file all end in the same state, with
    // none of the bytes kept as lines.
    for (const char* path : {"/huge.txt", "/other.txt", "/empty.txt", "/absent.txt"}) {
        Make(path);
        ASSERT_NO_FATAL_FAILURE(Load());
        EXPECT_EQ(web_->GetLoadState(), Options_Web::kNothing) << path;
        EXPECT_EQ(web_->GetLineCount(), 0) << path;
    }
}

TEST_F(WebPageTest, OpeningThePageAgainReplacesItAndTheDotsMoveSixTimesASecond)
{
    server_.Put("/page.txt", "<TARNINGAMEWEB>\nOne\nTwo\n");
    Make("/page.txt");
    ASSERT_NO_FATAL_FAILURE(Load());
    // The second load uses the same gizmo. Lines added to the old ones would make 4 instead of 2.
    ASSERT_NO_FATAL_FAILURE(Load());
    EXPECT_EQ(web_->GetLineCount(), 2);

    // A held response is never finished, which keeps the gizmo loading for as long as the test
    // needs.
    server_.Put("/held.txt", HttpTestServer::Response::Held("<TARNINGAMEWEB>\nOne\n"));
    Make("/held.txt");
    web_->OnPageEnter();
    ASSERT_TRUE(server_.WaitForRequest("/held.txt"));
    // The dot's place is the whole part of six times the clock, modulo 3. At 0.16 that is 0.96, so
    // place 0; at 0.33 it is 1.98, so place 1; at 0.5 it is 3, back to 0; at 10.2 it is 61, which
    // leaves 1.
    for (const auto& [clock, dots] : std::vector<std::pair<double, std::string>>{
             {0.0, "."}, {0.16, "."}, {0.2, " ."}, {0.33, " ."}, {0.4, "  ."}, {0.5, "."}, {10.2, " ."}}) {
        gVidMan.SetRunningClock(clock);
        Draw();
        EXPECT_EQ(web_->GetLoadState(), Options_Web::kLoading);
        ASSERT_EQ(web_->GetDrawn().size(), 1u);
        EXPECT_EQ(web_->GetDrawn()[0].text, dots) << clock;
        EXPECT_EQ(web_->GetDrawn()[0].y, 100);
    }
    // The clock is global, so it goes back to zero for the tests that follow.
    gVidMan.SetRunningClock(0.0);
}

TEST_F(WebPageTest, DestroyingTheGizmoStopsAHeldDownloadAndEndsItsWorker)
{
    server_.Put("/held.txt", HttpTestServer::Response::Held("<TARNINGAMEWEB>\nOne\n"));
    Make("/held.txt");
    web_->OnPageEnter();
    // Waiting for the request makes sure the worker is really in the middle of its download when
    // the gizmo is destroyed.
    ASSERT_TRUE(server_.WaitForRequest("/held.txt"));
    EXPECT_TRUE(web_->IsRunning());
    const auto start = std::chrono::steady_clock::now();
    web_.reset();
    // The destructor has to interrupt the transfer, as waiting for the response would never end.
    // The limit of 3 seconds tells the two apart.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // The server notices the closed connection on its own time, so the test polls for it instead
    // of asking once.
    while (!server_.HeldClientGone() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(server_.HeldClientGone());
}

TEST_F(WebPageTest, NothingIsFetchedUntilThePageIsOpenedAndLeavingStopsTheFetch)
{
    server_.Put("/page.txt", "<TARNINGAMEWEB>\nOne\n");
    Make("/page.txt");
    // The menus lay every page out at start, the news page too.
    web_->Init();
    // Neither laying out nor drawing may start a fetch; that is left to OnPageEnter.
    for (int i = 0; i < 10; ++i)
        Draw();
    EXPECT_EQ(web_->GetLoadState(), Options_Web::kNothing);
    EXPECT_FALSE(web_->IsRunning());
    EXPECT_TRUE(server_.Requests().empty());
    ASSERT_NO_FATAL_FAILURE(Load());
    EXPECT_EQ(server_.Requests(), std::vector<std::string>{"/page.txt"});

    // A page left while it loads takes nothing more from the server.
    server_.Put("/held.txt", HttpTestServer::Response::Held("<TARNINGAMEWEB>\nOne\n"));
    Make("/held.txt");
    web_->OnPageEnter();
    ASSERT_TRUE(server_.WaitForRequest("/held.txt"));
    // Unlike destruction, leaving keeps the gizmo, which must drop the transfer and settle in a
    // state of its own.
    web_->OnPageLeave();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do
        Draw();
    // Both sides have to finish: the gizmo leaves its loading state and the server sees the
    // connection close. Drawing goes on meanwhile, as it would in the menus.
    while ((web_->GetLoadState() == Options_Web::kLoading || !server_.HeldClientGone()) &&
           std::chrono::steady_clock::now() < end);
    EXPECT_EQ(web_->GetLoadState(), Options_Web::kNothing);
    EXPECT_TRUE(server_.HeldClientGone());
}

TEST_F(WebPageTest, OnlyTheFirstPicturesAndAFewMegabytesOfThemAreFetched)
{
    // Tracing is switched on first, because the message about too many pictures is looked for in
    // the trace further down.
    Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
    const std::string small = testing_support::TgaFile32(2, 2, std::vector<uint32_t>(4, ~0u));
    // Too many pictures: only the first are asked for, the others' lines are emptied.
    std::string page = "<TARNINGAMEWEB>\n";
    // 24 more than the limit, so there are pictures on both sides of it.
    const int named = Options_Web::kMaxPictures + 24;
    for (int i = 0; i < named; ++i) {
        page += "<IMAGE>\nP" + std::to_string(i) + ".TGA\n";
        server_.Put("/P" + std::to_string(i) + ".TGA", small);
    }
    server_.Put("/many.txt", page);
    Make("/many.txt");
    ASSERT_NO_FATAL_FAILURE(Load());
    // One request is for the page itself.
    EXPECT_EQ(server_.Requests().size(), 1u + Options_Web::kMaxPictures);
    EXPECT_EQ(web_->GetWrittenPictures().size(), static_cast<size_t>(Options_Web::kMaxPictures));
    EXPECT_STREQ(web_->GetLine(2 * Options_Web::kMaxPictures - 1), web_->GetWrittenPictures().back().c_str());
    EXPECT_STREQ(web_->GetLine(2 * Options_Web::kMaxPictures + 1), "");
    EXPECT_STREQ(web_->GetLine(2 * named - 1), "");
    EXPECT_NE(ReadTrace().find("names more pictures than are fetched"), std::string::npos);

    // Too many bytes: pictures of just over a third of the total each; the third does not
    // fit what the first two leave, a small one after it still does.
    const int side = static_cast<int>(std::sqrt(static_cast<double>(Options_Web::kMaxPictureTotalBytes / 3 / 4))) + 8;
    // At four bytes a pixel, a square of this side is just over a third of the total allowed,
    // thanks to the 8 added to the root.
    const std::string big = testing_support::TgaFile32(side, side, std::vector<uint32_t>(size_t(side) * side, ~0u));
    // These two check the test's own numbers: three such pictures exceed the total, while one
    // alone stays under the limit for a single picture. Only the total can then be the reason for
    // a refusal.
    ASSERT_GT(big.size() * 3, Options_Web::kMaxPictureTotalBytes);
    ASSERT_LT(big.size(), Options_Web::kMaxPictureBytes);
    for (const char* name : {"/B1.TGA", "/B2.TGA", "/B3.TGA"})
        server_.Put(name, big);
    server_.Put("/large.txt", "<TARNINGAMEWEB>\n<IMAGE>\nb1.tga\n<IMAGE>\nb2.tga\n<IMAGE>\nb3.tga\n"
                              "<IMAGE>\np0.tga\n");
    Make("/large.txt");
    ASSERT_NO_FATAL_FAILURE(Load());
    ASSERT_EQ(web_->GetWrittenPictures().size(), 3u);
    // A picture given up for its size keeps its name on the line, whereas one beyond the allowed
    // number has its line emptied.
    EXPECT_STREQ(web_->GetLine(5), "b3.tga") << "asked for, and given up at the bytes left";
    EXPECT_EQ(server_.Requests().back(), "/P0.TGA");
    EXPECT_STREQ(web_->GetLine(7), web_->GetWrittenPictures()[2].c_str());
    EXPECT_EQ(std::filesystem::file_size(web_->GetWrittenPictures()[2]), small.size());
}

TEST_F(WebPageTest, ThePicturesLieInTheUserFolderAndAStartEmptiesIt)
{
    const std::string folder = Options_Web::GetPictureFolder();
    EXPECT_EQ(folder, gConfig.GetUserPath(0) + "NewsPictures");
    struct stat info {};
    // No page has been opened, so the folder exists already from asking for its name, and with
    // access for this user alone.
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // What a killed program left goes; a folder or a link there is not followed.
    const std::filesystem::path outside = std::filesystem::path(UserDir()) / "kept.txt";
    std::ofstream(outside) << "kept";
    // The third name does not look like one of the program's pictures, yet it goes too: plain
    // files are removed whatever they are called.
    for (const char* name : {"picture1.tga", "picture22.jpg", "other"})
        std::ofstream(folder + "/" + name) << "left";
    std::filesystem::create_directory(folder + "/sub");
    // The link points to a file outside the folder. It is neither counted nor removed, and its
    // target must still exist at the end.
    std::filesystem::create_symlink(outside, folder + "/link.tga");
    EXPECT_EQ(Options_Web::RemoveLeftoverPictures(), 3);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"link.tga", "sub"}));
    EXPECT_TRUE(std::filesystem::exists(outside));
}

TEST_F(WebPageTest, TheOnlineSettingsAreReadFromTheRegistryFile)
{
    // These settings belong to the whole program, so the old values are kept here and put back at
    // the end.
    const std::string master = MasterServerConnection::GetMasterServerHost();
    const std::string message = GetMessageServerHost();
    const std::string competition = GetCompetitionServerAddress();
    // The stream is a temporary, which closes at the end of the statement, so the file is complete
    // before it is read.
    std::ofstream(gConfig.GetUserDir() + PlayerFile::kRegistryFileName)
        << "[SOFTWARE\\Vorante\\Online]\nMasterServer=10.0.0.1\nMessageServer=10.0.0.2\n"
           "CompetitionServer=10.0.0.3\nWebPage=http://10.0.0.4/p.txt\nWebBrowser=/opt/browser\n";
    ReadOnlineServiceSettings();
    EXPECT_EQ(MasterServerConnection::GetMasterServerHost(), "10.0.0.1");
    EXPECT_EQ(GetMessageServerHost(), "10.0.0.2");
    // This address was given without a port and gets 809 added, while the other two hosts stay as
    // written.
    EXPECT_EQ(GetCompetitionServerAddress(), "10.0.0.3:809");
    EXPECT_EQ(GetWebPageAddress(), "http://10.0.0.4/p.txt");
    // A new gizmo takes the configured address by itself; Make() replaces it with the test
    // server's.
    EXPECT_EQ(Options_Web().GetPageAddress(), "http://10.0.0.4/p.txt");
    EXPECT_EQ(plat::GetWebBrowser(), "/opt/browser");
    MasterServerConnection::SetMasterServerHost(master);
    SetMessageServerHost(message);
    SetCompetitionServerAddress(competition);
    SetWebPageAddress(kDefaultWebPageAddress);
    // An empty browser setting falls back to xdg-open, so clearing it restores the default.
    plat::SetWebBrowser("");
    EXPECT_EQ(plat::GetWebBrowser(), "xdg-open");
}

} // namespace
