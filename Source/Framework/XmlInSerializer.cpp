/*
 * Reads values, objects and containers from XML by way of a queue of start and end records kept in
 * document order. Open parses the source and the On... handlers fill the queue; the Read... calls
 * then consume it from the front, so they must come in the order of the elements. A plain value
 * uses up its start and end records together, while an object, reference or container takes the
 * start, lets the nested reads run, and has its end taken afterwards. Binary data lies in the
 * companion buffer, and the XML holds only offsets into it.
 */
#include "Framework/XmlInSerializer.h"

#include <bit>
#include <cmath>
#include <locale>
#include <vector>

#include "Framework/ResourceManager.h"
#include "Framework/ResourceStorage.h"

namespace tarn {

namespace {

constexpr const char* kTrimmed = " \t\r\n";

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(kTrimmed);
    // Covers empty and all-blank text; substr would throw if it were given npos as its start.
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(kTrimmed);
    return text.substr(first, last - first + 1);
}

// The text without its first and last characters (normally a pair of brackets).
std::string Unbracket(const std::string& text)
{
    return text.size() < 2 ? std::string() : text.substr(1, text.size() - 2);
}

// The tokens of a list: each cut at the first blank, token and rest trimmed, up to the
// first empty token.
std::vector<std::string> Tokens(const std::string& text)
{
    std::vector<std::string> tokens;
    std::string rest = Trim(text);
    while (!rest.empty()) {
        const size_t blank = rest.find(' ');
        std::string token = Trim(rest.substr(0, blank));
        if (token.empty())
            break;
        tokens.push_back(std::move(token));
        // Trimming the rest makes a run of blanks count as one separator, so "1   2" gives two
        // tokens.
        rest = blank == std::string::npos ? std::string() : Trim(rest.substr(blank + 1));
    }
    return tokens;
}

template <class T>
bool ParseText(const std::string& text, T& value)
{
    std::istringstream reader(text);
    // Keeps '.' as the decimal point whatever global locale the program has set.
    reader.imbue(std::locale::classic());
    // A failed extraction can still write to its target, so it goes to a temporary and the
    // caller's value survives. Characters after a valid number are ignored: "12abc" reads as 12.
    T parsed{};
    if (!(reader >> parsed))
        return false;
    value = parsed;
    return true;
}

// Reads the tokens into the components, at most count; returns how many parsed.
int ParseFloats(const std::vector<std::string>& tokens, float* components, int count)
{
    int parsed = 0;
    // Token i belongs to component i even if an earlier one failed: "1 x 3" sets components 0 and
    // 2, leaves 1 as the caller filled it, and returns 2.
    for (int i = 0; i < count && i < static_cast<int>(tokens.size()); ++i)
        if (ParseText(tokens[static_cast<size_t>(i)], components[i]))
            ++parsed;
    return parsed;
}

float NotANumber()
{
    // Compares unequal even to itself, so a component left at this value can only be found with a
    // test such as std::isnan.
    return std::bit_cast<float>(0x7FBFFFFFu);
}

// A quaternion text in either form; false (and q unchanged) when it holds too few numbers.
bool ParseQuaternion(const std::string& text, Quaternion& q)
{
    const std::string trimmed = Trim(text);
    if (trimmed.empty())
        return false;
    if (trimmed[0] == '[') {
        float angles[3] = {};
        if (ParseFloats(Tokens(Unbracket(trimmed)), angles, 3) < 3)
            return false;
        // The bracketed form holds three angles in radians, about x, y and z. For "[1.5708 0 0]"
        // the half angle is 0.7854, so w and x become about 0.7071 while y and z are 0.
        const float cx = std::cos(angles[0] / 2), sx = std::sin(angles[0] / 2);
        const float cy = std::cos(angles[1] / 2), sy = std::sin(angles[1] / 2);
        const float cz = std::cos(angles[2] / 2), sz = std::sin(angles[2] / 2);
        q.w = cx * cy * cz + sx * sy * sz;
        q.x = sx * cy * cz - cx * sy * sz;
        q.y = cx * sy * cz + sx * cy * sz;
        q.z = cx * cy * sz - sx * sy * cz;
        return true;
    }
    // This form lists w first, then x, y, z. Parsing into a copy keeps q whole when fewer than
    // four numbers are found.
    float values[4] = {q.w, q.x, q.y, q.z};
    if (ParseFloats(Tokens(Unbracket(trimmed)), values, 4) < 4)
        return false;
    q = Quaternion(values[0], values[1], values[2], values[3]);
    return true;
}

// The items of a container's text: words, and groups in braces kept whole.
std::vector<std::string> SplitItems(const std::string& text)
{
    std::vector<std::string> items;
    std::string item;
    bool inBraces = false;
    for (const char c : text) {
        // Groups do not nest: the first '}' closes one. "5 {1 2} x" gives "5", "{1 2}" and "x"; a
        // group never closed is still added after the loop.
        if (inBraces) {
            item += c;
            if (c == '}') {
                items.push_back(std::move(item));
                item.clear();
                inBraces = false;
            }
        } else if (c == '{') {
            item.assign(1, '{');
            inBraces = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (!item.empty())
                items.push_back(std::move(item));
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty())
        items.push_back(std::move(item));
    return items;
}

} // namespace

bool XmlInSerializer::Open(const SafePointer<SeekableInBuffer>& companion, const SafePointer<InBuffer>& source,
                           const std::string& baseId)
{
    baseId_ = baseId;
    companion_ = companion;
    source_ = source;
    // The flag and the empty queue must be in place before parsing, because the handlers use both.
    skipRoot_ = true;
    queue_.clear();
    return ParseBuffer(source_, std::string());
}

void XmlInSerializer::OnStartElement(const char* name, const char**, int line)
{
    // Only the root's start is swallowed. Its end is still queued, and that is what stops
    // HasMoreItems after the last top-level element.
    if (skipRoot_) {
        skipRoot_ = false;
        return;
    }
    Record record;
    record.name = name;
    record.line = line;
    queue_.push_back(std::move(record));
}

void XmlInSerializer::OnEndElement(const char* name, int line)
{
    Record record;
    record.name = std::string("/") + name;
    record.isEnd = true;
    record.line = line;
    queue_.push_back(std::move(record));
}

void XmlInSerializer::OnAttribute(const char* name, const char* value)
{
    // Attaches to the newest record, so an attribute has to arrive after its own element's start
    // and before any other. A repeated name keeps its first value.
    if (!queue_.empty())
        queue_.back().attributes.try_emplace(name, value);
}

void XmlInSerializer::OnText(const char* text, int length, int)
{
    // Appends because text may arrive in pieces. Text following a child lands on that child's end
    // record, so an element's own text is just what precedes its first child.
    if (!queue_.empty() && length > 0)
        queue_.back().text.append(text, static_cast<size_t>(length));
}

void XmlInSerializer::ContinueParse()
{
    // Called only when a container read finds the queue empty; the value readers do not refill it
    // and leave their target alone instead.
    if (source_ && !source_->IsAtEnd())
        ParseBuffer(source_, std::string());
}

void XmlInSerializer::DropFront()
{
    if (!queue_.empty())
        queue_.pop_front();
}

bool XmlInSerializer::TakeValue()
{
    if (queue_.empty())
        return false;
    Record value = std::move(queue_.front());
    queue_.pop_front();
    // Removes the matching end record. This holds only for an element without children; otherwise
    // a child's start would be dropped here.
    DropFront();
    current_ = std::move(value);
    // A fresh stream also clears the error state and flags left by the previous value, and for
    // that reason needs its locale set again.
    valueReader_ = std::istringstream(current_.text);
    valueReader_.imbue(std::locale::classic());
    return true;
}

template <class T>
InSerializer& XmlInSerializer::ReadNumber(T& value)
{
    if (TakeValue()) {
        T parsed{};
        if (valueReader_ >> parsed)
            value = parsed;
    }
    return *this;
}

// The header's inline readers call these; an optimised build may inline every use here
// and emit none of them, so each is made here once.
template InSerializer& XmlInSerializer::ReadNumber<float>(float&);
template InSerializer& XmlInSerializer::ReadNumber<int64_t>(int64_t&);
template InSerializer& XmlInSerializer::ReadNumber<uint64_t>(uint64_t&);
template InSerializer& XmlInSerializer::ReadNumber<int32_t>(int32_t&);
template InSerializer& XmlInSerializer::ReadNumber<uint32_t>(uint32_t&);
template InSerializer& XmlInSerializer::ReadNumber<uint16_t>(uint16_t&);
template InSerializer& XmlInSerializer::ReadNumber<int16_t>(int16_t&);

InSerializer& XmlInSerializer::ReadUInt8(uint8_t& value)
{
    // Extracting straight into a uint8_t would read one character, not a number. Only the low byte
    // is kept: "300" gives 44.
    uint16_t wide = 0;
    if (TakeValue() && (valueReader_ >> wide))
        value = static_cast<uint8_t>(wide & 0xFF);
    return *this;
}

InSerializer& XmlInSerializer::ReadInt8(int8_t& value)
{
    // Read wide for the same reason as in ReadUInt8; the low byte is then taken as signed, so
    // "200" gives -56.
    int16_t wide = 0;
    if (TakeValue() && (valueReader_ >> wide))
        value = static_cast<int8_t>(static_cast<uint8_t>(wide & 0xFF));
    return *this;
}

InSerializer& XmlInSerializer::ReadBool(bool& value)
{
    bool parsed = false;
    // Accepts the words "true" and "false"; "1" or "0" fails and leaves the value unchanged.
    if (TakeValue() && (valueReader_ >> std::boolalpha >> parsed))
        value = parsed;
    return *this;
}

InSerializer& XmlInSerializer::ReadString(std::string& value)
{
    // The text is taken untrimmed, and an empty element does overwrite the value, unlike in the
    // number readers.
    if (TakeValue())
        value = current_.text;
    return *this;
}

InSerializer& XmlInSerializer::ReadVector2(Vector2& value)
{
    if (TakeValue()) {
        // Starting from the current values lets a missing or unreadable component keep what it
        // had.
        float components[2] = {value.x, value.y};
        ParseFloats(Tokens(Unbracket(Trim(current_.text))), components, 2);
        value.x = components[0];
        value.y = components[1];
    }
    return *this;
}

InSerializer& XmlInSerializer::ReadVector(Vec3& value)
{
    if (TakeValue()) {
        // Unlike in ReadVector2 and ReadColor, a missing component becomes NaN and does not keep
        // its old value.
        float components[3] = {NotANumber(), NotANumber(), NotANumber()};
        ParseFloats(Tokens(Unbracket(Trim(current_.text))), components, 3);
        value = Vec3(components[0], components[1], components[2]);
    }
    return *this;
}

InSerializer& XmlInSerializer::ReadColor(Color& value)
{
    if (TakeValue()) {
        float components[4] = {value.r, value.g, value.b, value.a};
        ParseFloats(Tokens(Unbracket(Trim(current_.text))), components, 4);
        value = Color{components[0], components[1], components[2], components[3]};
    }
    return *this;
}

InSerializer& XmlInSerializer::ReadQuaternion(Quaternion& value)
{
    if (TakeValue())
        ParseQuaternion(current_.text, value);
    return *this;
}

InSerializer& XmlInSerializer::ReadMatrix(Matrix& value)
{
    if (!TakeValue())
        return *this;
    const std::string text = Trim(current_.text);
    if (text.empty())
        return *this;
    if (text[0] != '[') {
        // Sixteen numbers up to a "}" standing apart; further numbers are ignored.
        int index = 0;
        for (const std::string& token : Tokens(text.substr(1))) {
            if (token == "}" || index == 16)
                break;
            // The index advances even if the token does not parse, so that element keeps its old
            // value and later ones stay in place.
            ParseText(token, value.m[index++]);
        }
        return *this;
    }
    const size_t close = text.find(']');
    // For "[1 2 3]..." close is 6, so five characters from index 1 give "1 2 3".
    const std::string translationText = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    float translation[3] = {NotANumber(), NotANumber(), NotANumber()};
    ParseFloats(Tokens(translationText), translation, 3);
    Quaternion q;
    // The rotation follows the ']' in either quaternion form; if it cannot be read, q stays
    // default-constructed.
    if (close != std::string::npos)
        ParseQuaternion(text.substr(close + 1), q);
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    float* m = value.m;
    // The quaternion is not normalised: one of length 2 scales the 3x3 part by 4.
    m[0] = w * w + x * x - y * y - z * z;
    m[1] = 2 * (x * y + w * z);
    m[2] = 2 * (x * z - w * y);
    m[4] = 2 * (x * y - w * z);
    m[5] = w * w - x * x + y * y - z * z;
    m[6] = 2 * (y * z + w * x);
    m[8] = 2 * (x * z + w * y);
    m[9] = 2 * (y * z - w * x);
    m[10] = w * w - x * x - y * y + z * z;
    m[12] = m[13] = m[14] = 0;
    m[15] = 1;
    m[3] = translation[0];
    m[7] = translation[1];
    m[11] = translation[2];
    return *this;
}

InSerializer& XmlInSerializer::ReadBinary(void* data, uint64_t size)
{
    // TakeValue comes first so that the element is consumed even when there is nothing to copy.
    if (!TakeValue() || size == 0 || !companion_)
        return *this;
    uint64_t offset = 0;
    if (ParseText(current_.text, offset) && companion_->Seek(offset))
        companion_->Read(data, size);
    return *this;
}

InSerializer& XmlInSerializer::ReadBlob(std::vector<uint8_t>& blob)
{
    if (!TakeValue())
        return *this;
    uint64_t size = 0;
    ParseText(current_.text, size);
    // An unreadable size also ends here. No offset element is consumed in this case.
    if (size == 0) {
        blob.clear();
        return *this;
    }
    // A size the companion cannot hold past the offset is not allocated.
    uint64_t offset = 0;
    // Only peeks at the offset, since ReadBinary takes that element itself.
    const bool known = !queue_.empty() && ParseText(queue_.front().text, offset);
    const uint64_t available = companion_ ? companion_->GetSize() : 0;
    // Testing the offset first keeps the subtraction from wrapping. With 40 bytes available and
    // offset 32, a size of 16 is refused because 8 remain.
    if (!known || offset > available || size > available - offset) {
        // Skips the offset element so that the next read starts at the right record.
        TakeValue();
        blob.clear();
        return *this;
    }
    blob.resize(size);
    ReadBinary(blob.data(), size);
    return *this;
}

InSerializer& XmlInSerializer::ReadId(ResourceId& id)
{
    if (!TakeValue())
        return *this;
    const std::string& text = current_.text;
    if (ResourceId::IsRelative(text))
        id = ResourceId::MakeChild(ResourceId(baseId_), text);
    else
        id.Assign(text);
    return *this;
}

InSerializer& XmlInSerializer::ReadReference(ResourceObject*& object)
{
    if (queue_.empty())
        return *this;
    Record reference = std::move(queue_.front());
    queue_.pop_front();
    std::string typeName;
    for (size_t i = 0; i < reference.name.size(); ++i) {
        // Element names carry "__" in place of "::", so "a__b" becomes "a::b". "_Null_" has no
        // double underscore and passes unchanged.
        if (reference.name.compare(i, 2, "__") == 0) {
            typeName += "::";
            ++i;
        } else {
            typeName += reference.name[i];
        }
    }
    if (typeName == "_Null_") {
        object = nullptr;
    } else {
        const auto found = reference.attributes.find("ID");
        std::string id = found == reference.attributes.end() ? std::string() : found->second;
        if (ResourceId::IsRelative(id))
            id = ResourceId::MakeChild(ResourceId(baseId_), id).GetText();
        GetContext().GetUtility().ReadObject(*this, object, typeName, id);
    }
    // Takes the reference's end record, which is at the front only if the object's read consumed
    // all its children.
    DropFront();
    return *this;
}

InSerializer& XmlInSerializer::ReadObject(InSerializable& object)
{
    DropFront();
    // Read must consume exactly the object's child records, or the next DropFront removes the
    // wrong one.
    object.Read(*this);
    DropFront();
    return *this;
}

InSerializer& XmlInSerializer::BeginContainer()
{
    if (queue_.empty())
        ContinueParse();
    if (queue_.empty())
        return *this;
    const std::string text = Trim(queue_.front().text);
    queue_.pop_front();
    if (text.empty())
        return *this;
    const std::vector<std::string> items = SplitItems(text);
    std::vector<Record> generated;
    generated.reserve(items.size() * 2);
    for (const std::string& item : items) {
        Record start;
        start.name = "Generated";
        start.text = item;
        Record end;
        end.name = "/Generated";
        end.isEnd = true;
        generated.push_back(std::move(start));
        generated.push_back(std::move(end));
    }
    // The pairs go in front of the container's own end record, so items written as text read just
    // like child elements: "1 2 {3 4}" yields three pairs.
    queue_.insert(queue_.begin(), std::make_move_iterator(generated.begin()), std::make_move_iterator(generated.end()));
    return *this;
}

bool XmlInSerializer::HasMoreItems()
{
    if (queue_.empty())
        ContinueParse();
    if (queue_.empty())
        return false;
    if (!queue_.front().isEnd)
        return true;
    // Consumes the container's end, so a loop must stop at the first false; another call would
    // test the enclosing element.
    queue_.pop_front();
    return false;
}

bool XmlInSerializer::IsNextString()
{
    if (queue_.empty())
        return false;
    // Peeks without consuming. Records generated from container text have no attributes and so
    // give false.
    const auto found = queue_.front().attributes.find("type");
    return found != queue_.front().attributes.end() && found->second == "string";
}

} // namespace tarn
