#include "Framework/DictString.h"

#include <strings.h>

#include "Framework/Dictionary.h"

namespace tarn {

DictString::DictString(const char* id) { SetKey(id); }

DictString::DictString(const DictString& other) : KovUtility::SmartString()
{
    *this = other;
}

DictString& DictString::operator=(const DictString& other)
{
    if (this == &other)
        return *this;
    // The stored text, not the shown one: a bound copy shows the entry as the original does.
    if (other.text || text)
        AssignString(other);
    mode = other.mode;
    entry = other.entry;
    return *this;
}

DictString::~DictString() { Clear(); }

int DictString::SetKey(const char* id)
{
    if (!id)
        id = "";
    if (mode == kEntry && entry && strcasecmp(entry->key.CStr(), id) == 0)
        return 0;
    Clear();
    if (id[0] == '\0')
        return 0;
    if (const DictionaryEntry* found = Dictionary::Find(id)) {
        mode = kEntry;
        entry = found;
        return 0;
    }
    mode = kNotFound;
    return Assign(id);
}

int DictString::SetPlainText(const char* source)
{
    if (!source) {
        Clear();
        return -1;
    }
    // The text may be this string's own (a row handed its own layout back): the buffer
    // must stay until Assign has copied it, so it is not cleared first.
    entry = nullptr;
    mode = kPlain;
    return Assign(source);
}

DictString& DictString::operator=(const char* source)
{
    SetPlainText(source);
    return *this;
}

int DictString::Clear()
{
    if (mode == kEntry)
        entry = nullptr;
    else
        SmartString::Clear();
    mode = kPlain;
    return 0;
}

const char* DictString::GetText() const
{
    if (mode == kEntry && entry)
        return entry->text.CStr();
    return RawText();
}

const char* DictString::GetKey() const
{
    switch (mode) {
    case kEntry:
        return entry ? entry->key.CStr() : "";
    case kNotFound:
        return RawText();
    default:
        return "";
    }
}

} // namespace tarn
