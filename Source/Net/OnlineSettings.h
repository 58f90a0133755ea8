#pragma once
// The online services' settings: the values of the "SOFTWARE\Vorante\Online" section of
// the user's registry file.
#include <string>

namespace tarn {

// The value of that name; false when the file or the value is missing.
bool ReadOnlineSetting(const char* name, std::string& value);

} // namespace tarn
