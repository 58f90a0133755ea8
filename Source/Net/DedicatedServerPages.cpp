// The dedicated server's operator pages: the set-up, status, events and settings pages
// and the closing page, and the window thread that owns them. The pages themselves come
// with their own model; until then they show nothing, and the window thread only keeps
// the window state word that the loop reads.
#include <chrono>
#include <thread>

#include "Framework/Thread.h"
#include "Net/DedicatedServer.h"

namespace tarn {

namespace {

enum WindowState : int {
    kWindowThreadCreated = 0,
    kPagesCreated = 1,
    kPagesFilled = 2,
    kPagesClosing = 3,
    kWindowThreadEnded = 4,
};

class WindowThread : public Thread {
public:
    explicit WindowThread(DedicatedServer& server) : server_(server) {}
    uint32_t Run() override
    {
        for (const int page : {DedicatedServer::kPageClosing, DedicatedServer::kPageSetUp,
                               DedicatedServer::kPageStatus, DedicatedServer::kPageEvents,
                               DedicatedServer::kPageSettings})
            server_.InitPage(page);
        server_.SetWindowState(kPagesCreated);
        server_.RunPageMessages();
        server_.SetWindowState(kWindowThreadEnded);
        return 0;
    }

private:
    DedicatedServer& server_;
};

} // namespace

bool DedicatedServer::StartWindowThread()
{
    SetWindowState(kWindowThreadCreated);
    auto thread = std::make_unique<WindowThread>(*this);
    if (!thread->Start("ServerPages", Thread::kNormal, 0))
        return false;
    windowThread_ = std::move(thread);
    while (GetWindowState() < kPagesCreated)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (const int page : {kPageSetUp, kPageStatus, kPageEvents, kPageSettings})
        InitPage(page);
    SetWindowState(kPagesFilled);
    return true;
}

// Closing the pages ends the window thread's message loop.
void DedicatedServer::StopWindowThread()
{
    if (!windowThread_)
        return;
    if (GetWindowState() < kPagesClosing)
        SetWindowState(kPagesClosing);
    windowThread_->Join(0.0f);
    windowThread_.reset();
}

// Headless, the message loop has no messages: it waits until the loop or a signal closes
// the pages.
void DedicatedServer::RunPageMessages()
{
    while (GetWindowState() < kPagesClosing)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void DedicatedServer::InitPage(int) {}

void DedicatedServer::ShowPage(int page) { currentPage_ = page; }

void DedicatedServer::ShowClosingPage() { currentPage_ = kPageClosing; }

void DedicatedServer::UpdateStatusPage() {}

void DedicatedServer::UpdateButtons() {}

void DedicatedServer::AddChatLine(const std::string&) {}

std::vector<std::string> DedicatedServer::GetEventsPageQueue() const { return {}; }

} // namespace tarn
