/*
 * Turns log records into text for an output buffer. One target formats each record in a string
 * stream and passes the finished line on in a single write. The other drops records outside the
 * two developer warning levels, writes the bare message and, for one of those levels, goes on to
 * ShowLog, which replaces the viewer process held in viewerProcess_.
 */
#include "Framework/BufferedLogTarget.h"

#include <new>

#include "Framework/StringStream.h"
#include "Framework/Trace.h"
#include "Platform/System/Process.h"

namespace tarn {

ResourceObject* CreateBufferedLogTarget()
{
    return new (std::nothrow) BufferedLogTarget;
}

ResourceObject* CreateBufferedShowLogTarget()
{
    return new (std::nothrow) BufferedShowLogTarget;
}

void BufferedLogTarget::Write(const LogRecord& record)
{
    const LogTime time = fixedTime_ ? *fixedTime_ : CurrentLogTime();
    StringStream line;
    line.WriteString(record.sourceFile);
    line.WriteText("(");
    line.WriteInt32(record.sourceLine);
    line.WriteText(") : ");
    line.WriteString(LogLevelName(record.level));
    line.WriteText(" ");
    line.WriteString(record.category);
    line.WriteText(": ");
    line.WriteString(record.message);
    line.WriteText(" (");
    line.WriteString(FormatLogTime(time));
    line.WriteText(")\r\n");
    if (output_)
        output_->WriteString(line.GetString());
}

BufferedShowLogTarget::~BufferedShowLogTarget()
{
    plat::CloseProcess(viewerProcess_);
}

int BufferedShowLogTarget::GetViewerProcessId() const
{
    return plat::GetProcessId(viewerProcess_);
}

void BufferedShowLogTarget::Write(const LogRecord& record)
{
    if (record.level != kLogWarningDev && record.level != kLogWarningDevNoPop)
        return;
    if (output_)
        output_->WriteString(record.message + "\r\n");
    // Comes after the write, so the message has been handed to the output before a viewer starts.
    if (record.level == kLogWarningDev)
        ShowLog();
}

void BufferedShowLogTarget::ShowLog()
{
    // A name of 1023 characters passes, one of 1024 does not. Returning here leaves a viewer from
    // an earlier warning running.
    if (logFileName_.empty() || logFileName_.size() > kMaxLogFileName) {
        TRACE(1, "No viewer for a log file name of %zu characters", logFileName_.size());
        return;
    }
    // Terminating needs the handle, so closing it comes second.
    if (viewerProcess_) {
        plat::TerminateProcess(viewerProcess_);
        plat::CloseProcess(viewerProcess_);
        viewerProcess_ = nullptr;
    }
    // A viewer that cannot be started leaves none behind, and the next warning tries again.
    viewerProcess_ = plat::StartProcess({viewer_, logFileName_});
}

} // namespace tarn
