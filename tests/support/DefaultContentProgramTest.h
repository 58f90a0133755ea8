#pragma once
// A fixture for tests that run the program on the default content (VORANTE_CONTENT_DIR as
// the build gives it) with a user folder of their own: the content folder is checked
// before the test, and a program the test entered is left after it, whatever failed.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/options.h"
#include "ProgramState.h"
#include "support/DefaultContentRace.h"

namespace testing_support {

class DefaultContentProgramTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_FALSE(generated_.empty()) << "VORANTE_CONTENT_DIR names no content folder";
    }

    void TearDown() override
    {
        if (entered_)
            LeaveProgram();
        ProgramTest::TearDown();
    }

    // The program's start on the default content, as a player starts it, from a clean
    // program state. Call it through ASSERT_NO_FATAL_FAILURE.
    void EnterDefaultContent()
    {
        ResetProgramState();
        entered_ = true;
        ASSERT_TRUE(EnterProgramOnContent(generated_));
    }

    // The session's end as the game has it, and the program's end as the player quits
    // from the menus.
    void QuitProgram()
    {
        tarn::gGame.Post();
        tarn::Options::RequestQuit();
        EXPECT_EQ(tarn::gGame.Setup(), 1);
        LeaveProgram();
        entered_ = false;
    }

    const std::string generated_ = [] {
        const char* dir = std::getenv("VORANTE_CONTENT_DIR");
        return std::string(dir ? dir : "");
    }();
    bool entered_ = false;
};

} // namespace testing_support
