#include "Platform/System/Desktop.h"

#include "Platform/System/Process.h"

namespace plat {

namespace {
bool gUseNull = false;
std::vector<std::string> gNullOpens;
} // namespace

bool OpenWithDesktop(const std::string& target)
{
    if (target.empty())
        return false;
    if (gUseNull) {
        gNullOpens.push_back(target);
        return true;
    }
    // The opener runs on by itself; it is reaped when it ends.
    Process* opener = StartProcess({"xdg-open", target});
    if (!opener)
        return false;
    CloseProcess(opener);
    return true;
}

void UseNullDesktopOpener(bool useNull)
{
    gUseNull = useNull;
    gNullOpens.clear();
}

const std::vector<std::string>& GetNullDesktopOpens() { return gNullOpens; }

} // namespace plat
