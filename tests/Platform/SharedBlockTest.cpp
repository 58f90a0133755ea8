// Named shared blocks: a second opener sees the first one's bytes, a block is private to
// its owner, and an object others can reach is refused.
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Platform/System/SharedBlock.h"

namespace {

// The process id keeps test programs running at the same time from opening each other's object.
std::string TestName() { return "/vorante-block-test-" + std::to_string(::getpid()); }

class SharedBlockTest : public testing::Test {
protected:
    void SetUp() override { plat::ResetSharedBlocks(); }
    // A named object outlives the process that made it, so it is unlinked even when a test stopped
    // early at a failed assertion.
    void TearDown() override
    {
        ::shm_unlink(TestName().c_str());
        plat::ResetSharedBlocks();
    }
};

TEST_F(SharedBlockTest, TwoOpenersShareTheBytesOfAnOwnerOnlyObject)
{
    plat::SharedBlock* writer = plat::OpenSharedBlock(TestName().c_str(), 180);
    plat::SharedBlock* reader = plat::OpenSharedBlock(TestName().c_str(), 180);
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(plat::GetSharedBlockSize(reader), 180u);
    // Byte 179 is the last of 180, so the whole length has to be mapped and shared, not just its
    // start.
    plat::GetSharedBlockBytes(writer)[179] = 0x5A;
    EXPECT_EQ(plat::GetSharedBlockBytes(reader)[179], 0x5A);
    struct stat info {};
    // Opened by name outside the layer, to read the mode and length that the system itself holds
    // for the object.
    const int fd = ::shm_open(TestName().c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fstat(fd, &info), 0);
    ::close(fd);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 180);
    plat::CloseSharedBlock(reader);
    plat::CloseSharedBlock(writer);
}

TEST_F(SharedBlockTest, AnObjectOthersCanReachOrAFailedOpenGivesNoBlock)
{
    const int fd = ::shm_open(TestName().c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    // The umask can only take bits away from the mode given at creation; fchmod is not subject to
    // it, so group and others surely get read access.
    ASSERT_EQ(::fchmod(fd, 0644), 0);
    ::close(fd);
    EXPECT_EQ(plat::OpenSharedBlock(TestName().c_str(), 180), nullptr);
    ::shm_unlink(TestName().c_str());

    plat::SetSharedBlockOpenFailsForTest(true);
    EXPECT_EQ(plat::OpenSharedBlock(TestName().c_str(), 180), nullptr);
    // Clears the forced failure first, so that the next null comes from the Null back end.
    plat::ResetSharedBlocks();
    plat::SetSharedBlockBackend(plat::SharedBlockBackend::Null);
    EXPECT_EQ(plat::OpenSharedBlock(TestName().c_str(), 180), nullptr);
    EXPECT_EQ(plat::GetSharedBlockBytes(nullptr), nullptr);
    plat::CloseSharedBlock(nullptr);
}

} // namespace
