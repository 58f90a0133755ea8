#pragma once
// The log targets, created by the resource manager under the type names
// "BufferedLogTarget" and "BufferedShowLogTarget". Both write to an output buffer given
// with SetOutput; a target without one writes nothing.
#include <optional>
#include <string>

#include "Framework/Buffer.h"
#include "Framework/LogTarget.h"

namespace plat {
struct Process;
}

namespace tarn {

// Writes every record as a full line:
// "file(line) : Level category: message (2031-03-09 14:05.07.042)\r\n".
class BufferedLogTarget : public LogTarget {
public:
    static constexpr const char* kTypeName = "BufferedLogTarget";

    void Read(InSerializer&) override {}
    void Write(const LogRecord& record) override;

    void SetOutput(SafePointer<OutBuffer> output) { output_ = std::move(output); }
    // Stamps every record with this time instead of the clock (tests); none: the clock.
    void SetFixedTime(std::optional<LogTime> time) { fixedTime_ = time; }

private:
    SafePointer<OutBuffer> output_;
    std::optional<LogTime> fixedTime_;
};

// Writes developer warnings only (levels 3 and 4), as bare message lines. For level 3
// it also opens its log file in a viewer so that the warning shows at once; a viewer
// still open from the previous warning is closed first.
class BufferedShowLogTarget : public LogTarget {
public:
    static constexpr const char* kTypeName = "BufferedShowLogTarget";

    BufferedShowLogTarget() = default;
    BufferedShowLogTarget(const BufferedShowLogTarget&) = delete;
    BufferedShowLogTarget& operator=(const BufferedShowLogTarget&) = delete;
    // A viewer still open stays open.
    ~BufferedShowLogTarget() override;

    void Read(InSerializer&) override {}
    void Write(const LogRecord& record) override;

    void SetOutput(SafePointer<OutBuffer> output) { output_ = std::move(output); }
    // The file the viewer opens. It reaches the viewer as one argument of its own.
    void SetLogFileName(const std::string& name) { logFileName_ = name; }
    // The viewer program, "xdg-open" unless set.
    void SetViewer(const std::string& program) { viewer_ = program; }
    // The viewer's process id while one was started and not yet replaced; 0 otherwise.
    int GetViewerProcessId() const;

    // The longest log file name handed to a viewer.
    static constexpr size_t kMaxLogFileName = 1023;

private:
    void ShowLog();

    std::string logFileName_;
    SafePointer<OutBuffer> output_;
    std::string viewer_ = "xdg-open";
    plat::Process* viewerProcess_ = nullptr;
};

// The factories registered under the type names; null when the allocation fails.
ResourceObject* CreateBufferedLogTarget();
ResourceObject* CreateBufferedShowLogTarget();

} // namespace tarn
