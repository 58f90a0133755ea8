#pragma once
// A text that is either plain text or bound to a dictionary entry, for labels that live
// as long as a menu gizmo or a record. Bound to an entry it shows the entry's text
// without copying it; an id the dictionary lacks is kept and shown as it is.
#include <cstdint>

#include "Framework/SmartString.h"

struct DictionaryEntry;

namespace tarn {

class DictString : public KovUtility::SmartString {
public:
    enum Mode : int32_t {
        kPlain = 0,    // the own text is shown
        kEntry = 1,    // the entry's text is shown
        kNotFound = 2, // the own text holds the id and is shown
    };

    DictString() = default;
    explicit DictString(const char* id);
    DictString(const DictString& other);
    DictString& operator=(const DictString& other);
    ~DictString() override;

    // Binds the string to the id's entry (kNotFound with the id as own text when the
    // dictionary lacks it). An id that equals the bound entry's key ignoring case changes
    // nothing; an empty or null id leaves an empty plain string. 0, or the result of
    // storing the id.
    int SetKey(const char* id);
    // Plain text, without a lookup; the result of the assignment (-1 for null).
    int SetPlainText(const char* text);
    DictString& operator=(const char* text);
    // Drops the entry or empties the own text; the string is then plain.
    int Clear();

    // The shown text: the entry's text when bound, else the own text.
    const char* GetText() const;
    const char* CStr() const override { return GetText(); }
    // The entry's key when bound, the id when not found, and "" for plain text.
    const char* GetKey() const;
    Mode GetMode() const { return mode; }

private:
    Mode mode = kPlain;
    const DictionaryEntry* entry = nullptr; // not owned; set only in kEntry
};

} // namespace tarn
