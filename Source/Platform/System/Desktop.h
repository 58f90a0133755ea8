#pragma once
// Handing a web address or a folder to the desktop's opener (its browser or file
// manager). The target goes as one argument of the opener's argument vector, never
// through a shell. The null back end opens nothing and keeps what it was asked to open,
// for tests and machines without a desktop.
#include <string>
#include <vector>

namespace plat {

// True when the opener was started (the null back end: always).
bool OpenWithDesktop(const std::string& target);
// A web address goes to the browser program (xdg-open unless another is set), as the
// one argument after the program's name; the null back end records it as above.
bool OpenInBrowser(const std::string& address);
// The browser program, a name found on the search path or a full path; empty sets the
// desktop's opener again.
void SetWebBrowser(const std::string& program);
const std::string& GetWebBrowser();
// Chooses the null back end (true) or the real opener (false, the default). Choosing
// either empties the null back end's record.
void UseNullDesktopOpener(bool useNull);
// What the null back end was asked to open, in order.
const std::vector<std::string>& GetNullDesktopOpens();

} // namespace plat
