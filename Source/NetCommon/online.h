#pragma once
// Online-service clients that the application frame starts, polls and shuts down.
#include "NetCommon/Competitions.h"

namespace tarn {

class TimeTrialOnline {
public:
    static TimeTrialOnline& Instance();
    void Shutdown();
};

} // namespace tarn
