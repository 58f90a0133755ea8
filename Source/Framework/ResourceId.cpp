#include "Framework/ResourceId.h"

namespace tarn {

namespace {

bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

// "." and ".." would step out of the folder an id is stored under.
bool IsDotSegment(std::string_view segment)
{
    return segment == "." || segment == "..";
}

bool IsValidName(std::string_view text)
{
    if (text.empty() || text.front() == '/')
        return false;
    // Empty segments ("a/", "a//b") are left alone in this form.
    size_t begin = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '/') {
            if (IsDotSegment(text.substr(begin, i - begin)))
                return false;
            begin = i + 1;
        } else if (!IsNameChar(text[i])) {
            return false;
        }
    }
    return true;
}

bool IsValidPath(std::string_view text)
{
    if (text.size() < 2 || text.front() != '/' || text.back() == '/')
        return false;
    size_t begin = 1;
    for (size_t i = 1; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '/') {
            const std::string_view segment = text.substr(begin, i - begin);
            if (segment.empty() || IsDotSegment(segment))
                return false;
            begin = i + 1;
        } else if (!IsNameChar(text[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

void ResourceId::Store(std::string_view text)
{
    if (IsValidName(text) || IsValidPath(text))
        text_.assign(text);
    else
        text_.clear();
}

void ResourceId::Assign(std::string_view text)
{
    // Only ASCII letters can survive the check, so folding them alone is the same as
    // folding in any locale.
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    Store(folded);
}

bool ResourceId::IsRelative(std::string_view text)
{
    return IsValidName(text);
}

ResourceId ResourceId::MakeChild(const ResourceId& parent, std::string_view name)
{
    std::string text = parent.text_;
    text += '/';
    text += name;
    return ResourceId(text);
}

} // namespace tarn
