/*
 * Drives the content provider through its life cycle of startup, mount, unmount and cleanup, and
 * checks which calls succeed in which state. The provider keeps its state outside any object, so
 * the fixture resets it before and after each test and points the content folder at a temporary
 * directory through an environment variable. Failures are provoked by calls out of order, by bad
 * folders and by injected errors, and are judged by the return value, the error text and the
 * started and mounted flags. The last tests write an application list into that folder and check
 * what is read back.
 */
#include "Platform/Content/Content.h"

#include "Platform/PlatformTestSupport.h"
#include "support/UnreadableFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

using namespace platform_test;
namespace content = plat::content;

class ContentTest : public ::testing::Test {
protected:
    // The variable is set after the reset, so each test begins with nothing started and with the
    // temporary directory as its content folder, unless it sets another.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.Ok());
        content::Reset();
        contentDir_.Set(dir_.Path().c_str());
    }
    void TearDown() override { content::Reset(); }

    // A failed ASSERT returns from this helper only, not from the test that called it, which then
    // runs on with the failure recorded.
    void StartAndMount()
    {
        content::Error error;
        ASSERT_TRUE(content::Startup(0, error)) << error.text;
        ASSERT_TRUE(content::MountAppFilesystem(error)) << error.text;
    }

    // Members are built in this order and destroyed in reverse, so the directory outlives the
    // object that handles the variable naming it.
    TempDir dir_;
    ScopedEnv contentDir_{"VORANTE_CONTENT_DIR", nullptr};
};

TEST_F(ContentTest, FolderComesFromTheEnvironmentEndingInASlash)
{
    // A missing slash is added and an existing one is not doubled, so callers can append a file
    // name directly.
    for (const char* value : {"/srv/vorante", "/srv/vorante/"}) {
        contentDir_.Set(value);
        EXPECT_EQ(content::GetContentDir(), "/srv/vorante/");
    }
}

TEST_F(ContentTest, WithoutTheEnvironmentTheFolderIsTheProgramsOwn)
{
    // The cast gives both list elements the type const char*; a bare nullptr beside a string
    // literal would not let the list's type be deduced. Unset and empty must behave alike.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        contentDir_.Set(value);
        const std::string dir = content::GetContentDir();
        ASSERT_FALSE(dir.empty());
        EXPECT_EQ(dir.back(), '/');
        // The folder is recognised by an executable named platform_tests inside it, so renaming
        // that program means changing this line too.
        EXPECT_EQ(access((dir + "platform_tests").c_str(), X_OK), 0) << dir;
    }
}

TEST_F(ContentTest, StartMountUnmountCleanupInOrder)
{
    content::Error error;
    ASSERT_TRUE(content::Startup(0, error)) << error.text;
    EXPECT_TRUE(content::IsStarted());
    ASSERT_TRUE(content::MountAppFilesystem(error)) << error.text;
    EXPECT_TRUE(content::IsMounted());
    content::LogResourceLoadStarted("depot");
    content::LogResourceLoadFinished("depot");
    ASSERT_TRUE(content::UnmountAppFilesystem(error)) << error.text;
    EXPECT_FALSE(content::IsMounted());
    ASSERT_TRUE(content::Cleanup(error)) << error.text;
    EXPECT_FALSE(content::IsStarted());
    EXPECT_TRUE(error.text.empty());
}

TEST_F(ContentTest, CallsOutOfOrderFailWithAText)
{
    content::Error error;
    EXPECT_FALSE(content::MountAppFilesystem(error)) << "not started";
    EXPECT_FALSE(error.text.empty());
    // The error is cleared between calls, so that each text found comes from the call just made
    // and not from the one before.
    error = {};
    EXPECT_FALSE(content::UnmountAppFilesystem(error)) << "nothing mounted";
    EXPECT_FALSE(error.text.empty());
    error = {};
    EXPECT_FALSE(content::Cleanup(error)) << "not started";
    EXPECT_FALSE(error.text.empty());

    ASSERT_TRUE(content::Startup(0, error));
    error = {};
    EXPECT_FALSE(content::Startup(0, error)) << "started twice";
    EXPECT_FALSE(error.text.empty());
    // The refused second startup leaves the first one in force.
    EXPECT_TRUE(content::IsStarted());
}

TEST_F(ContentTest, CleanupWhileMountedLetsGoOfTheContent)
{
    StartAndMount();
    content::Error error;
    ASSERT_TRUE(content::Cleanup(error));
    EXPECT_FALSE(content::IsMounted());
    // The unmount fails because the cleanup has already released the mount.
    EXPECT_FALSE(content::UnmountAppFilesystem(error));
    // And it can start again.
    StartAndMount();
}

TEST_F(ContentTest, MountNamesTheFolderThatIsNotThere)
{
    { std::ofstream(dir_.File("plain-file")) << "x"; }
    // Two ways for the folder to be unusable: nothing exists under that name, or the name belongs
    // to a plain file.
    for (const std::string& folder : {dir_.File("missing"), dir_.File("plain-file")}) {
        SCOPED_TRACE(folder);
        contentDir_.Set(folder.c_str());
        content::Error error;
        // Startup succeeds even with a bad folder; it is the mount that reports it.
        ASSERT_TRUE(content::Startup(0, error));
        EXPECT_FALSE(content::MountAppFilesystem(error));
        EXPECT_NE(error.text.find(folder), std::string::npos) << error.text;
        EXPECT_FALSE(content::IsMounted());
        // Without this cleanup the second round's startup would fail as a repeated start.
        ASSERT_TRUE(content::Cleanup(error));
    }
}

TEST_F(ContentTest, InjectedFailureHitsTheNextCallOfItsKindOnly)
{
    using Step = bool (*)(content::Error&);
    // Plain function pointers suffice because no lambda captures anything. Startup needs a wrapper
    // for its extra argument, while the other calls already have the right signature.
    const struct {
        content::Call call;
        Step before; // brings the provider to where the call would succeed
        Step call_;
    } cases[] = {
        {content::Call::Startup, [](content::Error&) { return true; },
         [](content::Error& e) { return content::Startup(0, e); }},
        {content::Call::Mount, [](content::Error& e) { return content::Startup(0, e); }, content::MountAppFilesystem},
        {content::Call::Unmount,
         [](content::Error& e) { return content::Startup(0, e) && content::MountAppFilesystem(e); },
         content::UnmountAppFilesystem},
        {content::Call::Cleanup, [](content::Error& e) { return content::Startup(0, e); }, content::Cleanup},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.call));
        // The previous case leaves the provider started or mounted, which would make this case's
        // preparation fail.
        content::Reset();
        content::Error error;
        ASSERT_TRUE(c.before(error)) << error.text;
        // The state is recorded after the preparation and before the failing call, so the
        // comparison below shows what that call alone changed.
        const bool started = content::IsStarted();
        const bool mounted = content::IsMounted();

        content::InjectFailure(c.call, "The content service is unavailable.");
        EXPECT_FALSE(c.call_(error));
        EXPECT_EQ(error.text, "The content service is unavailable.");
        EXPECT_EQ(content::IsStarted(), started) << "a failed call changes nothing";
        EXPECT_EQ(content::IsMounted(), mounted);

        // The same call now succeeds without any new preparation, which also confirms that the
        // failure left the state as it was.
        EXPECT_TRUE(c.call_(error)) << "the failure is used up: " << error.text;
    }
}

TEST_F(ContentTest, ResetClearsAnInjectedFailure)
{
    content::InjectFailure(content::Call::Startup, "no");
    content::Reset();
    content::Error error;
    EXPECT_TRUE(content::Startup(0, error)) << error.text;
}

TEST_F(ContentTest, WithoutAnApplicationListThereIsNone)
{
    // The entry put in beforehand shows that the list is emptied even when the call returns false.
    std::vector<content::Application> applications{{1, "left over"}};
    EXPECT_FALSE(content::GetApplications(applications));
    EXPECT_TRUE(applications.empty());
}

TEST_F(ContentTest, ApplicationListTakesTheLinesThatFitInFileOrder)
{
    {
        // The stream is a temporary, closed at the end of the statement, so the whole list is on
        // disk before it is read.
        std::ofstream(dir_.File(content::kApplicationListName), std::ios::binary)
            << "# installed beside the game\n"
               "\n"
               "7101 VORANTE_Exp_Nordring\n"
               "  7102\tVORANTE_Exp_Two Words  \r\n" // blanks around, Windows line end
               "2147483647 Largest\n"
               "2147483648 TooLarge\n"
               "0 Zero\n"
               "-5 Negative\n"
               "12x NotANumber\n"
               "7103\n"                                // no name
               "7104    \r\n"                          // only blanks after the id
               "VORANTE_Exp_NoId\n"
               "   # indented comment\n"
               "7105 Last without a line end";
    }
    std::vector<content::Application> applications;
    ASSERT_TRUE(content::GetApplications(applications));
    // Four of the fourteen lines survive. An id must lie between 1 and 2147483647, so 2147483648
    // is refused rather than wrapped to a negative number. Blanks around the name and the carriage
    // return are cut off, but the blank inside "Two Words" stays.
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {7101, "VORANTE_Exp_Nordring"},
        {7102, "VORANTE_Exp_Two Words"},
        {2147483647, "Largest"},
        {7105, "Last without a line end"},
    };
    // This has to be an ASSERT: the loop below indexes both lists up to the expected size.
    ASSERT_EQ(applications.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(applications[i].id, expected[i].first) << i;
        EXPECT_EQ(applications[i].name, expected[i].second) << i;
    }

    // An empty list is a list: the platform reports no application.
    { std::ofstream(dir_.File(content::kApplicationListName), std::ios::trunc); }
    // The vector still holds the four entries from the first read, so finding it empty shows that
    // the call replaces the contents rather than appending.
    EXPECT_TRUE(content::GetApplications(applications));
    EXPECT_TRUE(applications.empty());
}

TEST_F(ContentTest, AnApplicationListThatIsNoSmallFileIsRefusedAtOnceAndKept)
{
    const std::filesystem::path path = dir_.File(content::kApplicationListName);
    for (const testing_support::UnreadableFile& file : testing_support::UnreadableFiles()) {
        SCOPED_TRACE(file.what);
        // Removing a path that does not exist is no error here, so the first round needs no
        // special case; later rounds clear away what the previous one made.
        std::filesystem::remove(path);
        file.make(path);
        // symlink_status looks at the entry itself without following a link. Comparing the type
        // before and after the call shows that the refused entry was not deleted or replaced by
        // something of another kind.
        const auto type = std::filesystem::symlink_status(path).type();
        std::vector<content::Application> applications{{1, "left over"}};
        std::string error;
        EXPECT_FALSE(content::GetApplications(applications, &error));
        EXPECT_TRUE(applications.empty());
        EXPECT_NE(error.find(file.reason), std::string::npos) << error;
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), type);
    }
    // No file is no error.
    std::filesystem::remove(path);
    std::vector<content::Application> applications;
    // Both a missing and a refused list return false; only the text tells them apart, so an old
    // text must be cleared when the file is simply absent.
    std::string error = "stale";
    EXPECT_FALSE(content::GetApplications(applications, &error));
    EXPECT_EQ(error, "");
}

} // namespace
