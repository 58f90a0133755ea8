/*
 * Opens targets through one helper, OpenWith, which reads the back end choice kept in this file's
 * globals and either adds the target to a record or starts the program with it and gives up the
 * handle at once.
 */
#include "Platform/System/Desktop.h"

#include "Platform/System/Process.h"

namespace plat {

namespace {
constexpr const char* kDesktopOpener = "xdg-open";
bool gUseNull = false;
std::vector<std::string> gNullOpens;
std::string gBrowser = kDesktopOpener;

bool OpenWith(const std::string& program, const std::string& target)
{
    // Checked before the back end is chosen, so an empty target is refused and leaves no record
    // there either.
    if (target.empty() || program.empty())
        return false;
    if (gUseNull) {
        gNullOpens.push_back(target);
        return true;
    }
    // The opener runs on by itself; it is reaped when it ends.
    Process* opener = StartProcess({program, target});
    if (!opener)
        return false;
    CloseProcess(opener);
    return true;
}
} // namespace

bool OpenWithDesktop(const std::string& target) { return OpenWith(kDesktopOpener, target); }

bool OpenInBrowser(const std::string& address) { return OpenWith(gBrowser, address); }

void SetWebBrowser(const std::string& program) { gBrowser = program.empty() ? kDesktopOpener : program; }

const std::string& GetWebBrowser() { return gBrowser; }

void UseNullDesktopOpener(bool useNull)
{
    gUseNull = useNull;
    gNullOpens.clear();
}

const std::vector<std::string>& GetNullDesktopOpens() { return gNullOpens; }

} // namespace plat
