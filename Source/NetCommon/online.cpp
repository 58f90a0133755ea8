#include "NetCommon/online.h"

#include "Framework/Trace.h"

namespace tarn {

TimeTrialOnline& TimeTrialOnline::Instance()
{
    static TimeTrialOnline instance;
    return instance;
}

void TimeTrialOnline::Shutdown()
{
    TRACE(2, "Entered TimeTrialOnline::Shutdown()");
}

} // namespace tarn
