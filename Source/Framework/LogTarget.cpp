/*
 * Supplies the level name and time stamp of a log line. CurrentLogTime fills a LogTime from a
 * single clock reading, so its milliseconds belong to its second, and FormatLogTime turns such a
 * value into text.
 */
#include "Framework/LogTarget.h"

#include <ctime>

#include "Framework/StringStream.h"

namespace tarn {

std::string LogLevelName(int32_t level)
{
    switch (level) {
    case kLogInfo:
        return "Info";
    case kLogDebug:
        return "Debug";
    case kLogWarning:
        return "Warning";
    case kLogWarningDev:
        return "Warning Dev";
    case kLogWarningDevNoPop:
        return "Warning Dev No Pop";
    default:
        return "ERROR";
    }
}

LogTime CurrentLogTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The result goes into a local tm, so threads do not share localtime's static one.
    tm local{};
    localtime_r(&now.tv_sec, &local);
    LogTime time;
    // tm counts years from 1900 and months from 0: 131 and 2 become 2031 and 3.
    time.year = local.tm_year + 1900;
    time.month = local.tm_mon + 1;
    time.day = local.tm_mday;
    time.dayOfWeek = local.tm_wday;
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
    time.second = local.tm_sec;
    time.milliseconds = static_cast<int>(now.tv_nsec / 1000000);
    return time;
}

std::string FormatLogTime(const LogTime& time)
{
    StringStream text;
    text.WriteInt32(time.year);
    text.WriteText("-");
    // Stays in force from month to second: 3 is written as 03.
    text.SetIntFormat("%02d");
    text.WriteInt32(time.month);
    text.WriteText("-");
    text.WriteInt32(time.day);
    text.WriteText(" ");
    text.WriteInt32(time.hour);
    text.WriteText(":");
    text.WriteInt32(time.minute);
    text.WriteText(".");
    text.WriteInt32(time.second);
    text.WriteText(".");
    text.SetIntFormat("%03d");
    text.WriteInt32(time.milliseconds);
    return text.GetString();
}

} // namespace tarn
