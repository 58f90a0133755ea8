#pragma once
// Log targets: objects that receive log records (level, message, category and the
// source position that issued them) and write them as text lines. The targets are
// resources created by type name (BufferedLogTarget.h).
#include <cstdint>
#include <string>

#include "Framework/Resource.h"

namespace tarn {

// Levels 0 to 4 have names of their own; every other value is written "ERROR".
constexpr int32_t kLogInfo = 0;
constexpr int32_t kLogDebug = 1;
constexpr int32_t kLogWarning = 2;
constexpr int32_t kLogWarningDev = 3;
constexpr int32_t kLogWarningDevNoPop = 4;

struct LogRecord {
    int32_t level = kLogInfo;
    std::string message;
    std::string category;
    std::string sourceFile;
    int32_t sourceLine = 0;
};

// "Info", "Debug", "Warning", "Warning Dev", "Warning Dev No Pop", else "ERROR".
std::string LogLevelName(int32_t level);

// The local time of a record, as the time stamp shows it.
struct LogTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int dayOfWeek = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
};

// The local time now, to the millisecond.
LogTime CurrentLogTime();
// "2031-03-09 14:05.07.042": minute and second are separated by a full stop.
std::string FormatLogTime(const LogTime& time);

class LogTargetInterface {
public:
    virtual ~LogTargetInterface() = default;
    virtual void Write(const LogRecord& record) = 0;
};

class LogTarget : public LogTargetInterface, public Resource<LogTarget> {};

} // namespace tarn
