#include "Framework/ConfigTree.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Framework/BlowFishFile.h"
#include "Framework/SmartFile.h"

ConfigTree gGameDatabase;

namespace {

// Tag number for AddNode callers that pass a tag name: looked up only when a top-level
// node is really created.
constexpr int32_t kTagFromName = INT32_MIN;

// Only ASCII letters change case: the game data is Windows-1252 text, and the bucket of a
// name must agree with the name comparison.
inline char UpperNameChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool NameEqualsNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (*a != *b && UpperNameChar(*a) != UpperNameChar(*b))
            return false;
    return *a == *b;
}

inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// The cleaned part of a text: leading characters of code 32 or less skipped, cut at the
// first "//", then trailing characters of code 32 or less removed. At most maxLength
// characters are looked at. Returns the start and sets length; a length of 0 means the
// text does not count.
const char* CleanSpan(const char* text, size_t maxLength, size_t* length)
{
    while (*text && IsBlank(*text))
        ++text;
    size_t n = 0;
    // text[n + 1] is at worst the terminator, since text[n] is not.
    while (n < maxLength && text[n] && !(text[n] == '/' && text[n + 1] == '/'))
        ++n;
    while (n > 0 && IsBlank(text[n - 1]))
        --n;
    *length = n;
    return text;
}

} // namespace

// ---- ConfigNode ----

void ConfigNode::SetValue(const char* text)
{
    if (text && *text)
        value.Assign(text);
    else
        value.Clear();
}

int ConfigNode::CountChildren() const
{
    int count = 0;
    for (const ConfigNode* child = firstChild; child; child = child->next)
        ++count;
    return count;
}

ConfigNode* ConfigNode::GetChild(int index) const
{
    if (index < 0)
        return nullptr;
    ConfigNode* child = firstChild;
    while (child && index-- > 0)
        child = child->next;
    return child;
}

ConfigNode* ConfigNode::FindChild(const char* childName) const
{
    if (!childName)
        return nullptr;
    for (ConfigNode* child = firstChild; child; child = child->next)
        if (NameEqualsNoCase(child->GetName(), childName))
            return child;
    return nullptr;
}

bool ConfigNode::Write(KovUtility::SmartFile& file, int depth, bool withSiblings) const
{
    // Depth-first walk over the parent links instead of recursion, so that any nesting a
    // loaded file produced can be written back. One line is assembled at a time, and a
    // brace line travels with the line before it.
    std::string line;
    bool ok = true;
    auto indent = [&line](int level) { line.append(static_cast<size_t>(level) * 2, ' '); };

    const ConfigNode* node = this;
    int level = depth;
    for (;;) {
        line.clear();
        indent(level);
        line += node->GetName();
        if (*node->GetValue()) {
            line += " = ";
            line += node->GetValue();
        }
        line += '\n';
        if (node->firstChild) {
            indent(level);
            line += "{\n";
            ok = file.WriteString(line.c_str()) && ok;
            node = node->firstChild;
            ++level;
            continue;
        }
        ok = file.WriteString(line.c_str()) && ok;
        // Climb to the next node to write, closing each block left behind.
        for (;;) {
            if (level == depth) {
                node = withSiblings ? node->next : nullptr;
                if (!node)
                    return ok;
                break;
            }
            if (node->next) {
                node = node->next;
                break;
            }
            node = node->parent;
            --level;
            line.clear();
            indent(level);
            line += "}\n";
            ok = file.WriteString(line.c_str()) && ok;
        }
    }
}

// ---- ConfigTree ----

// Frees a node chain linked through next, with all their descendants, without recursion:
// a file may nest blocks as deeply as it has lines. Each node's children are spliced in
// front of the rest of the chain before the node goes.
void ConfigTree::FreeChain(ConfigNode* node)
{
    while (node) {
        if (ConfigNode* child = node->firstChild) {
            ConfigNode* lastChild = child->previous; // the chain head points at its last node
            lastChild->next = node->next;
            node->next = child;
            node->firstChild = nullptr;
        }
        ConfigNode* following = node->next;
        delete node;
        node = following;
    }
}

void ConfigTree::AppendToChain(ConfigNode*& head, ConfigNode* node)
{
    if (!head) {
        head = node;
        node->previous = node;
        return;
    }
    ConfigNode* last = head->previous;
    last->next = node;
    node->previous = last;
    head->previous = node;
}

struct ConfigTree::BlockFrame {
    ConfigNode* parent;
    ConfigNode* last;     // the last node added in this block; a '{' nests under it
    ConfigNode* existing; // parent's last child before this block began, or null
    uint32_t id;
};

ConfigTree::~ConfigTree() { Clear(); }

int ConfigTree::HashName(const char* name)
{
    if (!name)
        return -1;
    const size_t length = std::strlen(name);
    if (length == 0)
        return 0;
    auto at = [name](size_t i) { return static_cast<int>(static_cast<signed char>(UpperNameChar(name[i]))); };
    const int c0 = at(0);
    const int c1 = at(length / 6);
    const int c2 = at(length / 2);
    const int c3 = at(length - 1);
    return (std::abs(c0) + std::abs(11 * c1) + std::abs(945 * c2) + std::abs(10097 * c3)) % kBucketCount;
}

void ConfigTree::CleanText(const char* source, char* destination)
{
    if (!source) {
        destination[0] = '\0';
        return;
    }
    size_t length = 0;
    const char* start = CleanSpan(source, kMaxTextLength, &length);
    std::memcpy(destination, start, length);
    destination[length] = '\0';
}

size_t ConfigTree::TagNameHash::operator()(std::string_view name) const
{
    uint64_t hash = 14695981039346656037ull; // FNV-1a over the upper-cased bytes
    for (char c : name)
        hash = (hash ^ static_cast<unsigned char>(UpperNameChar(c))) * 1099511628211ull;
    return static_cast<size_t>(hash);
}

bool ConfigTree::TagNameEqual::operator()(std::string_view a, std::string_view b) const
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && UpperNameChar(a[i]) != UpperNameChar(b[i]))
            return false;
    return true;
}

int32_t ConfigTree::GetTag(const char* tagName)
{
    if (!tagName)
        return -1;
    const auto found = tagIndex.find(std::string_view(tagName));
    if (found != tagIndex.end())
        return found->second;
    auto* tag = new ConfigTag;
    tag->name.Assign(tagName);
    tag->number = nextTag++;
    tags.PushBack(tag, true);
    tagIndex.emplace(tagName, tag->number);
    return tag->number;
}

ConfigNode* ConfigTree::Insert(const char* name, const char* value, ConfigNode* parent, const char* tagName,
                               int32_t tagNumber)
{
    ConfigNode* node = nullptr;
    if (parent) {
        node = new ConfigNode;
        node->parent = parent;
        node->tag = parent->tag;
        AppendToChain(parent->firstChild, node);
    } else {
        // The name is already cleaned, so an entry written "Name = x" is found again when
        // its file is loaded a second time.
        ConfigNode*& head = buckets[HashName(name)];
        for (ConfigNode* existing = head; existing; existing = existing->next)
            if (NameEqualsNoCase(existing->GetName(), name))
                return existing;
        node = new ConfigNode;
        node->tag = tagNumber == kTagFromName ? GetTag(tagName) : tagNumber;
        AppendToChain(head, node);
    }
    node->name.Assign(name);
    if (*value)
        node->value.Assign(value);
    return node;
}

ConfigNode* ConfigTree::AddNode(const char* name, const char* value, const char* tagName, ConfigNode* parent)
{
    if (!name)
        return nullptr;
    char cleanName[kMaxTextLength + 1];
    char cleanValue[kMaxTextLength + 1];
    CleanText(name, cleanName);
    CleanText(value, cleanValue);
    return Insert(cleanName, cleanValue, parent, tagName, kTagFromName);
}

ConfigNode* ConfigTree::Find(const char* name) const
{
    const int bucket = HashName(name);
    if (bucket < 0)
        return nullptr;
    for (ConfigNode* node = buckets[bucket]; node; node = node->next)
        if (NameEqualsNoCase(node->GetName(), name))
            return node;
    return nullptr;
}

const char* ConfigTree::GetValue(const char* name) const
{
    const ConfigNode* node = Find(name);
    return node ? node->GetValue() : nullptr;
}

bool ConfigTree::LoadFile(const char* fileName, ConfigNode* parent, size_t maxBytes)
{
    if (!fileName)
        return false;
    KovUtility::BlowFishFile file;
    if (!(maxBytes > 0 ? file.OpenReadSmall(fileName, true, maxBytes) : file.OpenRead(fileName, true)))
        return false;
    const int32_t tag = RegisterFileTag(fileName);
    const bool anyLine = ReadBlock(file, parent, tag);
    file.Close();
    return anyLine;
}

bool ConfigTree::ReadBlock(KovUtility::SmartFile& file, ConfigNode* parent, int32_t tagNumber)
{
    // Nested blocks are kept on a stack of our own rather than the call stack, so that
    // no file, however many '{' lines it holds, can exhaust it.
    auto lastChild = [](ConfigNode* node) {
        return node && node->firstChild ? node->firstChild->previous : nullptr;
    };
    std::vector<BlockFrame> frames;
    frames.push_back({parent, nullptr, lastChild(parent), NextBlockId()});

    char line[kMaxLineLength + 1];
    char cleanName[kMaxTextLength + 1];
    char cleanValue[kMaxTextLength + 1];
    bool anyLine = false;
    while (file.ReadLine(line, sizeof line)) {
        anyLine = true;
        line[kMaxLineLength] = '\0';
        size_t length = 0;
        char* text = const_cast<char*>(CleanSpan(line, kMaxLineLength, &length));
        if (length == 0)
            continue;
        text[length] = '\0';

        if (text[0] == '{') {
            ConfigNode* owner = frames.back().last; // none yet: the entries go to the top level
            frames.push_back({owner, nullptr, lastChild(owner), NextBlockId()});
            continue;
        }
        if (text[0] == '}') {
            if (frames.size() == 1)
                break; // a '}' at the top ends the file
            frames.pop_back();
            continue;
        }

        char* equals = std::strchr(text, '=');
        const char* value = nullptr;
        if (equals) {
            *equals = '\0';
            value = equals + 1;
        }
        CleanText(text, cleanName);
        CleanText(value, cleanValue);

        BlockFrame& frame = frames.back();
        ConfigNode* node = nullptr;
        if (frame.parent && frame.existing) {
            // Merging into a node that already had children (a file loaded again, or a
            // section that another file began): an entry that exists is reused, not
            // duplicated. Only the children from before this block are searched, and
            // each of them matches one line of the block, so that a block naming an
            // entry twice keeps both on the first load and maps them one to one on the
            // next.
            for (ConfigNode* child = frame.parent->firstChild; child; child = child->next) {
                if (child->matchedBy != frame.id && NameEqualsNoCase(child->GetName(), cleanName)) {
                    child->matchedBy = frame.id;
                    node = child;
                    break;
                }
                if (child == frame.existing)
                    break;
            }
        }
        if (!node)
            node = Insert(cleanName, cleanValue, frame.parent, nullptr, tagNumber);
        frame.last = node;
    }
    return anyLine;
}

void ConfigTree::Unlink(ConfigNode* node, int bucket)
{
    ConfigNode*& head = buckets[bucket];
    ConfigNode* last = head->previous;
    if (node == head) {
        head = node->next;
        if (head)
            head->previous = last;
    } else {
        node->previous->next = node->next;
        if (node->next)
            node->next->previous = node->previous;
        else
            head->previous = node->previous;
    }
    node->next = nullptr;
    node->previous = nullptr;
}

bool ConfigTree::Remove(const char* name)
{
    const int bucket = HashName(name);
    if (bucket < 0)
        return false;
    for (ConfigNode* node = buckets[bucket]; node; node = node->next)
        if (NameEqualsNoCase(node->GetName(), name)) {
            Unlink(node, bucket);
            FreeChain(node);
            return true;
        }
    return false;
}

bool ConfigTree::RemoveByTag(const char* tagName)
{
    const int32_t tag = GetTag(tagName);
    if (tag < 0)
        return false;
    bool removed = false;
    for (int bucket = 0; bucket < kBucketCount; ++bucket) {
        ConfigNode* node = buckets[bucket];
        while (node) {
            ConfigNode* following = node->next;
            if (node->tag == tag) {
                Unlink(node, bucket);
                FreeChain(node);
                removed = true;
            }
            node = following;
        }
    }
    return removed;
}

bool ConfigTree::SaveByTag(int32_t tagNumber, const char* fileName)
{
    KovUtility::SmartFile file;
    if (!fileName || !file.OpenWrite(fileName, KovUtility::SmartFile::kPlain, true))
        return false;
    bool ok = true;
    for (ConfigNode* head : buckets)
        for (ConfigNode* node = head; node; node = node->next)
            if (node->tag == tagNumber)
                ok = node->Write(file, 0, false) && ok;
    // A write that failed (a full disk) must not pass for a saved file.
    ok = file.Close() && ok;
    return ok;
}

void ConfigTree::Clear()
{
    for (ConfigNode*& head : buckets) {
        FreeChain(head);
        head = nullptr;
    }
}

void ConfigTree::Reset()
{
    Clear();
    tags.Clear();
    tagIndex.clear();
    nextTag = 0;
}
