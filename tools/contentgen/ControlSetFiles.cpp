// The control sets shipped with the content: read-only files under GameData/ControlSet,
// which the controls page offers beside the player's own sets. A set names only the
// bindings it changes; every other control keeps the program's default key, so a pad
// set still drives from the keyboard where the pad has no binding.
#include <string>

#include "Content.h"

namespace contentgen {

namespace {

constexpr const char* kFolder = "GameData/ControlSet/";
// The binding sources a set may name: the keyboard's scan codes, and the controller
// sources of the three ports (half-axes, buttons, hats and sliders of each).
constexpr int kKeyboardDevice = 0;
constexpr int kControllerDevice = 1;
constexpr int kLastKeyCode = 255;
constexpr int kLastControllerSource = 202;

// A text a set's line can carry between its quotes.
const std::string& SetText(const Description& description, const Statement& s, size_t index)
{
    const std::string& text = s.Text(index);
    if (text.empty() || text.find_first_of("\"\r\n=") != std::string::npos)
        description.Fail(s.line, "\"" + text + "\" cannot stand in a control set file");
    return text;
}

} // namespace

void AddControlSetFiles(const Description& description, ContentFiles& files)
{
    for (const Section& section : description.sections) {
        if (section.name != "controlsets")
            continue;
        std::string path, body;
        auto finish = [&] {
            if (!path.empty())
                files[path] = body;
        };
        for (const Statement& s : section.statements) {
            if (s.key == "controlset") {
                finish();
                const std::string& file = SetText(description, s, 0);
                if (file.find_first_of("/\\") != std::string::npos)
                    description.Fail(s.line, "a control set's file is a name without folders");
                path = kFolder + file + ".rcs";
                if (files.count(path))
                    description.Fail(s.line, "the control set \"" + file + "\" is written twice");
                // Read-only: the controls page copies the set before the player changes it.
                body = "[ Controls ]\nName=\"" + SetText(description, s, 1) + "\"\nReadOnly=\"1\"\n";
            } else if (s.key == "bind") {
                if (path.empty())
                    description.Fail(s.line, "\"bind\" needs a \"controlset\" above it");
                const std::string& control = SetText(description, s, 0);
                if (control.find(" - ") == std::string::npos)
                    description.Fail(s.line, "\"" + control + "\" is not a control's key");
                const int device = s.Integer(1);
                const int code = s.Integer(2);
                const int last = device == kKeyboardDevice ? kLastKeyCode : kLastControllerSource;
                if ((device != kKeyboardDevice && device != kControllerDevice) || code < 1 || code > last)
                    description.Fail(s.line, "a binding is the keyboard (0) with a key 1 to 255, or a controller (1) "
                                             "with a source 1 to 202");
                body += control + "=\"(" + std::to_string(device) + ", " + std::to_string(code) + ")\"\n";
            }
        }
        finish();
    }
}

} // namespace contentgen
