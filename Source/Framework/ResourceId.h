#pragma once
// The path-like name of a framework object.
//
// A text is kept in one of two forms, and anything else becomes the empty text (the null
// id, which names no object):
// - a name (relative id): not empty, only "a-z 0-9 - _ / .", not starting with '/';
// - a path: '/', then segments separated by '/', each non-empty and made of
//   "a-z 0-9 - _ .".
// In either form a segment "." or ".." is refused: ids become file names under a storage
// root, and an id read from a file must not reach outside it. Upper case is never taken
// as it stands; only Assign folds it.
#include <string>
#include <string_view>

namespace tarn {

class ResourceId {
public:
    ResourceId() = default;
    ResourceId(const char* text) { Store(text ? std::string_view(text) : std::string_view()); }
    ResourceId(const std::string& text) { Store(text); }
    ResourceId(std::string_view text) { Store(text); }

    // Folds the text to lower case, then stores it as the constructor does.
    void Assign(std::string_view text);

    const std::string& GetText() const { return text_; }
    bool IsNull() const { return text_.empty(); }

    // True when the text has the name form (resolved against a base id by its readers).
    static bool IsRelative(std::string_view text);
    // The parent's text, '/' and the name, checked as by the constructor; a null parent
    // gives '/' and the name.
    static ResourceId MakeChild(const ResourceId& parent, std::string_view name);

    friend bool operator==(const ResourceId& a, const ResourceId& b) { return a.text_ == b.text_; }
    // Byte-wise order of the texts; a prefix sorts first.
    friend auto operator<=>(const ResourceId& a, const ResourceId& b) { return a.text_ <=> b.text_; }

private:
    void Store(std::string_view text);

    std::string text_;
};

} // namespace tarn
