#pragma once
// The driving model's named constants: numbers that no car file carries but that a
// developer may want to try other values of without a new build. Each is a function-level
// static, so it is made with its default the first time its user runs, joins the tweak
// window's list there (taking the tweak file's value when the file names it) and leaves
// the list at program exit. Users read the value every time they need it; nothing is
// looked up after construction.
//
//     static TweakVariable grip("RoadDryGrip", 0.94);
//     return grip.Get();
#include <string>

namespace tarn {

class TweakVariable {
public:
    // Stores the name and the value and registers.
    TweakVariable(const char* name, double value);
    // Leaves the tweak window's list.
    ~TweakVariable();
    TweakVariable(const TweakVariable&) = delete;
    TweakVariable& operator=(const TweakVariable&) = delete;

    // Nothing when already registered. Otherwise takes the name and the value, joins the
    // tweak window's list and takes the loaded tweak file's value of exactly that name.
    void Register(const char* name, double value);

    bool IsRegistered() const { return registered_; }
    const std::string& GetName() const { return name_; }
    double Get() const { return value_; }
    operator double() const { return value_; }
    // The tweak file and the tweak window set values here.
    void Set(double value) { value_ = value; }

private:
    bool registered_ = false;
    std::string name_;
    double value_ = 0.0;
};

} // namespace tarn
