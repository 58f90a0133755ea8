// The web client: whole transfers however the server splits them, the size limit, the
// stall limit, the caller's stop, the schemes it follows, and the null back end.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Http/Http.h"
#include "support/HttpTestServer.h"

namespace {

using testing_support::HttpTestServer;

class HttpTest : public ::testing::Test {
protected:
    void SetUp() override { plat::SelectHttpBackend(plat::HttpBackend::Curl); }
    void TearDown() override { plat::SelectHttpBackend(plat::HttpBackend::Null); }

    bool Fetch(const std::string& address, size_t maxBytes, std::string* body, std::string* error = nullptr,
               int stallSeconds = plat::kHttpStallSeconds)
    {
        plat::HttpFetchOptions options;
        options.maxBytes = maxBytes;
        options.stallSeconds = stallSeconds;
        options.stop = &stop_;
        std::vector<uint8_t> bytes;
        const bool ok = plat::HttpFetch(address, options, &bytes, error);
        body->assign(bytes.begin(), bytes.end());
        return ok;
    }

    HttpTestServer server_;
    std::atomic<bool> stop_{false};
};

TEST_F(HttpTest, APieceByPieceResponseArrivesWholeAndTheLimitGivesUpALargerOne)
{
    std::string page;
    for (int i = 0; page.size() < 3000; ++i)
        page += "line " + std::to_string(i) + "\n";
    server_.Put("/slow.txt", HttpTestServer::Response::InPieces(page, 100, 2));
    server_.Put("/exact.txt", std::string(4096, 'x'));
    std::string body;
    ASSERT_TRUE(Fetch(server_.Address("/slow.txt"), 1 << 20, &body));
    EXPECT_EQ(body, page);
    // The limit is inclusive; a byte more is given up, also when sent in pieces.
    EXPECT_TRUE(Fetch(server_.Address("/exact.txt"), 4096, &body));
    std::string error;
    EXPECT_FALSE(Fetch(server_.Address("/exact.txt"), 4095, &body, &error));
    EXPECT_TRUE(body.empty());
    EXPECT_NE(error.find("larger"), std::string::npos) << error;
    EXPECT_FALSE(Fetch(server_.Address("/slow.txt"), 1000, &body));
}

TEST_F(HttpTest, MissingPagesOtherSchemesAndRedirectsAwayFromTheWebGiveNothing)
{
    server_.Put("/page.txt", "hello");
    server_.Put("/moved", HttpTestServer::Response::Redirect("/page.txt"));
    server_.Put("/tofile", HttpTestServer::Response::Redirect("file:///etc/passwd"));
    std::string body;
    EXPECT_TRUE(Fetch(server_.Address("/moved"), 100, &body));
    EXPECT_EQ(body, "hello");
    EXPECT_FALSE(Fetch(server_.Address("/tofile"), 1 << 20, &body));
    EXPECT_TRUE(body.empty());
    EXPECT_FALSE(Fetch(server_.Address("/absent.txt"), 100, &body));
    for (const char* address : {"file:///etc/passwd", "ftp://127.0.0.1/x", "/etc/passwd", "",
                                "http://127.0.0.1/a b"})
        EXPECT_FALSE(Fetch(address, 1 << 20, &body)) << address;
}

TEST_F(HttpTest, AStalledTransferAndAStopByTheCallerEndIt)
{
    server_.Put("/held", HttpTestServer::Response::Held(std::string(100, 'x')));
    std::string body;
    std::string error;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Fetch(server_.Address("/held"), 1000, &body, &error, 1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));

    std::thread stopper([this] {
        server_.WaitForRequest("/held");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop_ = true;
    });
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Fetch(server_.Address("/held"), 1000, &body, &error));
    stopper.join();
    EXPECT_EQ(error, "stopped");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(HttpTest, TheNullBackEndReachesNoServer)
{
    server_.Put("/page.txt", "hello");
    plat::SelectHttpBackend(plat::HttpBackend::Null);
    std::string body;
    EXPECT_FALSE(Fetch(server_.Address("/page.txt"), 100, &body));
    EXPECT_TRUE(server_.Requests().empty());
}

} // namespace
