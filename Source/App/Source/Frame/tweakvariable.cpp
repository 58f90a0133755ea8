#include "App/Source/Frame/tweakvariable.h"

#include "App/Source/Frame/tweak.h"

namespace tarn {

TweakVariable::TweakVariable(const char* name, double value) : name_(name ? name : ""), value_(value)
{
    Register(name, value);
}

TweakVariable::~TweakVariable()
{
    registered_ = false;
    // A tunable that never joined the list is not found there, which changes nothing.
    TweakWindow::Instance().Unregister(this);
}

void TweakVariable::Register(const char* name, double value)
{
    if (registered_)
        return;
    name_ = name ? name : "";
    value_ = value;
    registered_ = true;
    TweakWindow& window = TweakWindow::Instance();
    window.Append(this);
    window.ApplyLoadedValue(*this);
}

} // namespace tarn
