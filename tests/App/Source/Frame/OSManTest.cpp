/*
 * Checks the operating system layer around the game: the single instance lock, the screen saver,
 * the main window and its messages, the sleep of an inactive window and the processors of threads.
 * Most tests create the window, hand messages straight to the window procedure through Send and
 * then look at the game state, the sound, the input manager or the window itself. The thread tests
 * have no fixture, so they reset the manager themselves and put back what they changed in the
 * process.
 */
#include <chrono>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/osman.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Sound/sound.h"
#include "support/ProgramState.h"
#include "support/SoundVoices.h"

using namespace tarn;
using testing_support::ProgramTest;

class OSManTest : public ProgramTest {
protected:
    // Has to name the same file that Enter locks; with another path the guards in the tests would
    // not get in its way.
    std::string LockPath() { return gConfig.GetUserDir() + "VORANTE_APP_MUTEX_.lock"; }

    // Calls the window procedure directly instead of queueing, so the result and all effects are
    // there when it returns. The window must have been created first where a message depends on
    // it.
    intptr_t Send(uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0)
    {
        return OSMan::WindowProc(gOSMan.GetFrameWindow(), message, wparam, lparam);
    }
};

// Enter gives 1 while another holder has the lock and 0 once it is free. The refused call leaves
// nothing behind that would stop the second one.
TEST_F(OSManTest, SecondInstanceIsRefused)
{
    plat::SingleInstanceGuard running;
    ASSERT_TRUE(running.Acquire(LockPath()));
    EXPECT_EQ(gOSMan.Enter(), 1);
    running.Release();
    EXPECT_EQ(gOSMan.Enter(), 0);
    EXPECT_TRUE(gOSMan.HoldsInstanceLock());
    gOSMan.Exit();
    EXPECT_FALSE(gOSMan.HoldsInstanceLock());
}

// A dedicated host does not take part in the locking: it starts although the lock is held, and
// does not hold it afterwards.
TEST_F(OSManTest, DedicatedServerRunsBesideAGame)
{
    plat::SingleInstanceGuard game;
    ASSERT_TRUE(game.Acquire(LockPath()));
    NetComm::SetMode(kNetDedicatedHost);
    EXPECT_EQ(gOSMan.Enter(), 0);
    EXPECT_FALSE(gOSMan.HoldsInstanceLock());
}

TEST_F(OSManTest, EnterSwitchesTheScreenSaverOffAndExitRestoresIt)
{
    // Set on explicitly, so that the state Exit restores is known whatever the machine's own
    // setting is.
    plat::SetScreenSaverEnabled(true);
    ASSERT_EQ(gOSMan.Enter(), 0);
    EXPECT_FALSE(plat::IsScreenSaverEnabled());
    gOSMan.Exit();
    EXPECT_TRUE(plat::IsScreenSaverEnabled());
}

TEST_F(OSManTest, CloseIsIgnoredUntilTheProgramExits)
{
    ASSERT_EQ(gOSMan.CreateMainWindow(640, 480, 1), 0);
    plat::WindowHandle frame = gOSMan.GetFrameWindow();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(gOSMan.GetWindowTitle(), "VORANTE");

    // While the program starts, the request is kept for the end of start-up.
    gGame.SetState(kStateProgramStart);
    EXPECT_FALSE(gOSMan.IsCloseRequestedAtStart());
    EXPECT_EQ(Send(plat::kMsgClose), 0);
    EXPECT_TRUE(plat::IsWindow(frame));
    EXPECT_TRUE(gOSMan.IsCloseRequestedAtStart());

    gGame.SetState(kStateMenus);
    EXPECT_EQ(Send(plat::kMsgClose), 0);
    EXPECT_TRUE(plat::IsWindow(frame));
    // Zero shows that no quit message was posted by the ignored request.
    EXPECT_EQ(gOSMan.PumpMessages(), 0);

    gGame.SetState(kStateProgramExit);
    EXPECT_EQ(Send(plat::kMsgClose), 0);
    EXPECT_FALSE(plat::IsWindow(frame));
    EXPECT_EQ(gOSMan.GetFrameWindow(), nullptr);
    // Destroying the window posted the quit message.
    EXPECT_EQ(gOSMan.PumpMessages(), -1);
}

TEST_F(OSManTest, ACloseRequestLeavesARunningSessionAloneWithOrWithoutMenus)
{
    ASSERT_EQ(gOSMan.CreateMainWindow(640, 480, 1), 0);
    plat::WindowHandle frame = gOSMan.GetFrameWindow();
    struct Case {
        const char* commandLine;
        int32_t state;
        int menuStep; // what the next in-race menu step gives
    } cases[] = {
        {"skipoptions trace=2", kStateRunning, kStateRunning},
        {"skipoptions", kStateLoading, kStateRunning},
        {"trace=2", kStateRunning, kStateRunning},
        {"", kStateLoading, kStateRunning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.commandLine << " in state " << c.state);
        Options::Reset();
        Options::HandleCommandLine(c.commandLine);
        gGame.SetState(c.state);
        EXPECT_EQ(Send(plat::kMsgClose), 0);
        EXPECT_TRUE(plat::IsWindow(frame));
        // A case may have sent the close request while loading. The menu step is taken in the
        // running state for all of them, so a request that had been remembered would show up as a
        // different result.
        gGame.SetState(kStateRunning);
        EXPECT_EQ(Options::RunRaceFrame(), c.menuStep);
    }
}

TEST_F(OSManTest, FocusLossPausesARunningSinglePlayerSession)
{
    ASSERT_EQ(gOSMan.CreateMainWindow(640, 480, 1), 0);
    ASSERT_TRUE(gOSMan.IsActive());
    gGame.SetState(kStateRunning);
    // A looping voice does not end by itself, so its paused state can only come from the focus
    // change.
    std::unique_ptr<beepSoundSystem::beepSound> voice = testing_support::StartLoopingVoice(UserDir());
    ASSERT_NE(voice, nullptr);

    // A wparam of 0 means the window loses the focus, 1 that it gains it. The loss stops the game,
    // its sounds and the graphics device together, and the gain has to undo all three.
    EXPECT_EQ(Send(plat::kMsgActivate, 0), 1);
    EXPECT_FALSE(gOSMan.IsActive());
    EXPECT_TRUE(gGame.IsPaused());
    EXPECT_TRUE(testing_support::IsPaused(*voice));
    EXPECT_TRUE(cubeGraphicsDevice::IsInactive());

    EXPECT_EQ(Send(plat::kMsgActivate, 1), 1);
    EXPECT_TRUE(gOSMan.IsActive());
    EXPECT_FALSE(gGame.IsPaused());
    EXPECT_FALSE(testing_support::IsPaused(*voice));
    EXPECT_FALSE(cubeGraphicsDevice::IsInactive());
}

TEST_F(OSManTest, FocusChangesLeaveOtherPausesAlone)
{
    ASSERT_EQ(gOSMan.CreateMainWindow(640, 480, 1), 0);
    gGame.SetState(kStateRunning);

    // A network race goes on without this player.
    NetComm::SetMode(kNetClient);
    Send(plat::kMsgActivate, 0);
    EXPECT_FALSE(gGame.IsPaused());
    Send(plat::kMsgActivate, 1);

    // A pause the player chose is not lifted by coming back.
    NetComm::SetMode(kNetOff);
    // The pause is already there when the focus goes, so it is not marked as caused by the focus
    // loss. Only a marked pause is lifted on return.
    gGame.SetPaused(true);
    Send(plat::kMsgActivate, 0);
    Send(plat::kMsgActivate, 1);
    EXPECT_TRUE(gGame.IsPaused());
    EXPECT_FALSE(gOSMan.IsPausedByFocusLoss());
}

TEST_F(OSManTest, MouseMessagesReachTheInputManager)
{
    ASSERT_EQ(gOSMan.CreateMainWindow(640, 480, 1), 0);
    // The area is widened to the full 16-bit range so that the large y below is not cut to the
    // window size.
    HWInput::SetMouseArea(0, 0, 65535, 65535);
    // The low word holds x and the high word y. Read as a signed word, 65000 would come out as
    // -536.
    const intptr_t position = 700 | (intptr_t{65000} << 16);
    Send(plat::kMsgMouseMove, 0, position);
    EXPECT_EQ(HWInput::GetMouseState().x, 700);
    EXPECT_EQ(HWInput::GetMouseState().y, 65000); // coordinates are unsigned 16-bit
    Send(plat::kMsgRButtonDown, 0, position);
    EXPECT_TRUE(HWInput::GetMouseState().buttons[2]);
    // Its release before any frame read the devices waits until a frame has seen the
    // press.
    Send(plat::kMsgRButtonUp, 0, position);
    EXPECT_TRUE(HWInput::GetMouseState().buttons[2]);
    // The first poll is the frame that sees the press; the release held back until then takes
    // effect in the second. Without this, a click shorter than a frame would be lost.
    HWInput::PollDevices(0.0f);
    EXPECT_TRUE(HWInput::GetMouseState().buttons[2]);
    HWInput::PollDevices(0.0f);
    EXPECT_FALSE(HWInput::GetMouseState().buttons[2]);
    // The high word of wparam is a signed distance, 120 for one notch. 0xFF88 is -120, so the
    // three messages add up to 120 - 240 = -120, one notch back.
    Send(plat::kMsgMouseWheel, uintptr_t{120} << 16, position);
    Send(plat::kMsgMouseWheel, uintptr_t{0xFF88} << 16, position);
    Send(plat::kMsgMouseWheel, uintptr_t{0xFF88} << 16, position);
    EXPECT_EQ(HWInput::GetMouseState().wheel[0], -1);
    EXPECT_EQ(HWInput::GetMouseState().wheel[1], -1);
}

// A result of 0 means the command went no further, so neither the key menu nor the screen saver or
// monitor power-off can break into the game. For the background message, 1 tells the system that
// erasing is taken care of.
TEST_F(OSManTest, SystemCommandsThatWouldInterruptTheGameAreSwallowed)
{
    ASSERT_EQ(gOSMan.CreateMainWindow(640, 480, 1), 0);
    for (uintptr_t command : {plat::kScKeyMenu, plat::kScScreenSave, plat::kScMonitorPower})
        EXPECT_EQ(Send(plat::kMsgSysCommand, command), 0);
    EXPECT_EQ(Send(plat::kMsgEraseBackground), 1);
}

TEST_F(OSManTest, InactiveWindowSleepsInEveryPump)
{
    EXPECT_EQ(gPlayerFile.GetInactiveSleepTime(), 25);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(gOSMan.PumpMessages(), 0); // no window yet: inactive
    // Only the lower bound is checked, since a sleep may last longer than asked. The steady clock
    // keeps changes of the system time out of the measurement.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));

    NetComm::SetMode(kNetPlayerHost);
    // A player host must keep serving the others, so it does not sleep when inactive. The
    // dedicated host gets -1, a value apart from any length of time.
    EXPECT_EQ(gPlayerFile.GetInactiveSleepTime(), 0);
    NetComm::SetMode(kNetDedicatedHost);
    EXPECT_EQ(gPlayerFile.GetInactiveSleepTime(), -1);
}

namespace {
// Runs on the worker thread and writes the mask that thread sees to the CpuMask behind the
// pointer, which must stay alive until the thread has ended.
unsigned ReportAffinity(void* out)
{
    *static_cast<plat::CpuMask*>(out) = plat::GetThreadAffinity(plat::GetCurrentThreadId());
    return 0;
}

plat::CpuMask WorkerMask()
{
    plat::CpuMask seen = 0;
    // Created suspended, so the manager can set the processors before the thread runs its first
    // line.
    plat::Thread* worker = gOSMan.CreateWorkerThread(&ReportAffinity, &seen, plat::kCreateSuspended, nullptr);
    EXPECT_NE(worker, nullptr);
    // The check above does not end the function, hence the return. Zero cannot be mistaken for a
    // real mask, because a thread has at least one processor.
    if (!worker)
        return 0;
    EXPECT_TRUE(plat::ResumeThread(worker));
    // The result is read only after the thread has ended, as it writes to a local variable of this
    // function.
    EXPECT_TRUE(plat::WaitThread(worker, 5000));
    plat::CloseThread(worker);
    return seen;
}

plat::CpuMask OwnMask() { return plat::GetThreadAffinity(plat::GetCurrentThreadId()); }
} // namespace

// Without the setting nothing is pinned: the main thread and its workers keep the set the
// program was started with.
TEST(OSManThreads, ThreadsKeepTheProgramsProcessorsUnlessPinningIsAsked)
{
    const plat::CpuMask process = plat::GetProcessAffinityMask();
    // The later comparisons mean something only if this thread starts out unpinned, so a pin left
    // by an earlier test stops the test here.
    ASSERT_EQ(OwnMask(), process);
    gOSMan.Reset();
    gConfig.pinMainThread = false;
    gOSMan.SettleThreadProcessors();
    EXPECT_EQ(OwnMask(), process);
    EXPECT_EQ(WorkerMask(), process);
}

// With the setting on, the main thread alone takes the first processor: a worker it
// starts afterwards runs on the whole set instead of inheriting the pin.
TEST(OSManThreads, PinningTakesTheMainThreadAloneToTheFirstProcessor)
{
    const plat::CpuMask process = plat::GetProcessAffinityMask();
    // With a single processor the pinned mask and the full one are equal, and the test could not
    // tell them apart.
    if (process == plat::FirstProcessorOf(process))
        GTEST_SKIP() << "needs two processors";
    gOSMan.Reset();
    gConfig.pinMainThread = true;
    gOSMan.SettleThreadProcessors();
    EXPECT_EQ(OwnMask(), plat::FirstProcessorOf(process));
    EXPECT_EQ(WorkerMask(), process);
    // Setting and pin belong to the whole test process. Left in place, they would make later tests
    // run on one processor.
    gConfig.pinMainThread = false;
    gOSMan.Reset();
    plat::SetCurrentThreadAffinity(process);
}
