/*
 * Turns UTF-8 bytes into start, end and text events. XmlTokenizerFeed assembles code points,
 * counts lines and columns, and hands each code point to Handle, a state machine whose whole
 * position lies in XmlTokenizerState, so the input can be cut into chunks anywhere. Handle
 * collects names, values and text in reusable buffers and checks nesting with a stack of name
 * hashes. Strings given to the callbacks point into those buffers and hold only until they are
 * refilled. A failure is lasting: later feeds return 2. The order of use is create, set the
 * callbacks, feed, read the message, destroy.
 */
#include "Framework/XmlTokenizer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The two functions work as a pair. Release is also given null, for a buffer that was never
// filled, so it must accept null as std::free does.
struct Memory {
    XmlAllocate allocate;
    XmlFree release;
};

// A byte buffer that is reused for every name, value and text: it grows to 64 bytes the
// first time and doubles after that, so it only ever reaches the longest of them.
struct ByteBuffer {
    char* data = nullptr;
    size_t length = 0;
    size_t capacity = 0;

    // Room for extra bytes and a terminator.
    bool Reserve(const Memory& memory, size_t extra)
    {
        // The strict comparison keeps one byte for the terminator: 63 bytes fit in a capacity of
        // 64, and the 64th makes it grow to 128.
        if (length + extra < capacity)
            return true;
        size_t grown = capacity == 0 ? 64 : capacity * 2;
        while (length + extra >= grown)
            grown *= 2;
        auto* bigger = static_cast<char*>(memory.allocate(grown));
        // On failure the old block and its contents stay as they were.
        if (!bigger)
            return false;
        if (length != 0)
            std::memcpy(bigger, data, length);
        memory.release(data);
        data = bigger;
        capacity = grown;
        return true;
    }
    bool Append(const Memory& memory, const char* bytes, size_t count)
    {
        if (!Reserve(memory, count))
            return false;
        std::memcpy(data + length, bytes, count);
        length += count;
        return true;
    }
    // Code points above U+10FFFF are stored as U+FFFD.
    bool AppendCodePoint(const Memory& memory, uint32_t c)
    {
        char bytes[4];
        size_t count;
        if (c > 0x10FFFF)
            c = 0xFFFD;
        if (c < 0x80) {
            bytes[0] = static_cast<char>(c);
            count = 1;
        } else if (c < 0x800) {
            bytes[0] = static_cast<char>(0xC0 | (c >> 6));
            bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
            count = 2;
        } else if (c < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
            bytes[0] = static_cast<char>(0xE0 | (c >> 12));
            bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
            count = 3;
        } else {
            bytes[0] = static_cast<char>(0xF0 | (c >> 18));
            bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
            count = 4;
        }
        return Append(memory, bytes, count);
    }
    // The text, zero-terminated.
    const char* Text(const Memory& memory)
    {
        // Append leaves room for the terminator, so this allocates only for a buffer that has no
        // block yet, such as the value of a="". The terminator is not counted in length.
        if (!Reserve(memory, 0))
            return "";
        data[length] = 0;
        return data;
    }
    void Release(const Memory& memory)
    {
        memory.release(data);
        data = nullptr;
        length = capacity = 0;
    }
};

struct Attribute {
    ByteBuffer name;
    ByteBuffer value;
};

constexpr size_t kStackStep = 16;
constexpr size_t kAttributeStep = 8;
constexpr size_t kMessageSize = 128;

// Next moves on to the following code point, Again hands the same one to the new state, Fail ends
// the parse.
enum class Step { Next, Again, Fail };

} // namespace

struct XmlTokenizerState {
    Memory memory{};
    // One name hash per open element, the innermost last.
    int32_t* stack = nullptr;
    size_t stackCount = 0;
    size_t stackCapacity = 0;
    int line = 1;
    int column = 1;
    uint32_t pending = 0; // the code point being assembled
    int pendingLeft = 0;  // following bytes still to come
    // The case label in Handle that gets the next code point.
    int state = 0;
    // Where an entity reference goes back to: 10 for an attribute value, 11 for element content.
    int returnState = 0;
    ByteBuffer text;
    ByteBuffer entity;
    ByteBuffer name;
    // Set when the outermost element closes; a second root element is then refused.
    bool done = false;
    bool failed = false;
    Attribute* attributes = nullptr;
    size_t attributeCount = 0;
    // Slots from attributeCount up to this number keep their buffers for later elements.
    size_t attributeCapacity = 0;
    // Name and value pointers in turn, closed by a null and refilled for each start tag.
    const char** attributeList = nullptr;
    char message[kMessageSize] = {};
};

namespace {

bool IsXmlLetter(uint32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Names are ASCII: a code point above 0x7F is refused here and by IsXmlNameChar.
bool IsNameStart(uint32_t c)
{
    return IsXmlLetter(c) || c == '_' || c == ':';
}

bool IsXmlNameChar(uint32_t c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool IsXmlSpace(uint32_t c)
{
    return c == 9 || c == 10 || c == 13 || c == 32;
}

// Letters fold onto upper case, so that end tags match whatever their case.
int32_t NameHash(const ByteBuffer& name)
{
    uint32_t hash = 0;
    for (size_t i = 0; i < name.length; ++i) {
        auto c = static_cast<uint8_t>(name.data[i]);
        // Both bits are set in 'a' to 'z' and in no other character that a name may hold, so
        // digits, '-', '.', ':' and '_' pass unchanged. "ab" and "AB" both give 131 * 65 + 66 =
        // 8581.
        if ((c & 0x60) == 0x60)
            c = static_cast<uint8_t>(c & ~0x20);
        hash = 131u * hash + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
    }
    return static_cast<int32_t>(hash);
}

Step Fail(XmlTokenizerState& s, const char* format)
{
    std::snprintf(s.message, kMessageSize, format, s.line, s.column);
    return Step::Fail;
}

Step FailWith(XmlTokenizerState& s, const char* format, uint32_t c)
{
    // These formats name the character first, then the line and column.
    std::snprintf(s.message, kMessageSize, format, static_cast<char>(c), s.line, s.column);
    return Step::Fail;
}

Step OutOfMemory(XmlTokenizerState& s)
{
    std::snprintf(s.message, kMessageSize, "internal error");
    return Step::Fail;
}

// A number as the formatted scan reads it: leading blanks and a sign, then digits (a
// "0x" prefix allowed in hexadecimal); what follows is ignored. False when no digit
// comes; a value beyond the int range is reported through overflow.
bool ScanNumber(const char* text, size_t length, bool hexadecimal, int64_t& value, bool& overflow)
{
    size_t i = 0;
    while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const int base = hexadecimal ? 16 : 10;
    auto digit = [&](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (hexadecimal && c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (hexadecimal && c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // The prefix is skipped only when a hexadecimal digit follows it; otherwise the 0 is itself
    // the number and the scan ends at the 'x'.
    if (hexadecimal && i + 2 < length && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        digit(text[i + 2]) >= 0)
        i += 2;
    uint64_t magnitude = 0;
    bool any = false;
    overflow = false;
    for (; i < length && digit(text[i]) >= 0; ++i) {
        any = true;
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit(text[i]));
        // Past 32 bits the magnitude is held at 0x100000000, so further digits cannot wrap the
        // 64-bit product round to a small number.
        if (magnitude > 0xFFFFFFFFull) {
            overflow = true;
            magnitude = 0xFFFFFFFFull + 1;
        }
    }
    value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return any;
}

// The code point of the entity text, -1 for a reference that ends the parse, or a
// failure with its message.
Step DecodeEntity(XmlTokenizerState& s, uint32_t& codePoint, bool& stop)
{
    // The buffer has no block until a reference has had some text, so a first "&;" would otherwise
    // give a null pointer.
    const char* text = s.entity.data ? s.entity.data : "";
    const size_t length = s.entity.length;
    stop = false;
    if (length >= 1 && text[0] == '#') {
        // The x must be lower case: "#x41" gives 65, while "#X41" is read as decimal, has no digit
        // and fails.
        const bool hexadecimal = length >= 2 && text[1] == 'x';
        const size_t skip = hexadecimal ? 2 : 1;
        int64_t value = 0;
        bool overflow = false;
        if (!ScanNumber(text + skip, length - skip, hexadecimal, value, overflow))
            return Fail(s, "invalid character escape  sequence line %d, col %d");
        // Code point 0 ends the parse without writing a message, so the caller sees a failed feed
        // and an empty error text.
        if (value == 0 && !overflow) {
            stop = true;
            return Step::Fail;
        }
        // Numbers out of range do not fail: "#-5" and "#x110000" both give U+FFFD.
        codePoint = (overflow || value < 0 || value > 0x10FFFF) ? 0xFFFD : static_cast<uint32_t>(value);
        return Step::Next;
    }
    struct Named {
        const char* name;
        uint32_t value;
    };
    static const Named kNamed[] = {{"apos", 39}, {"amp", 38}, {"gt", 62}, {"lt", 60}, {"quot", 34}};
    for (const Named& named : kNamed) {
        // The entity text has no terminator, so the lengths are compared before the bytes. Case
        // counts: "AMP" is not recognized.
        if (std::strlen(named.name) == length && std::memcmp(named.name, text, length) == 0) {
            codePoint = named.value;
            return Step::Next;
        }
    }
    return Fail(s, "unrecognized escape sequence line %d, col %d");
}

bool PushElement(XmlTokenizerState& s)
{
    if (s.stackCount == s.stackCapacity) {
        const size_t grown = s.stackCapacity + kStackStep;
        auto* bigger = static_cast<int32_t*>(s.memory.allocate(grown * sizeof(int32_t)));
        if (!bigger)
            return false;
        if (s.stackCount != 0)
            std::memcpy(bigger, s.stack, s.stackCount * sizeof(int32_t));
        s.memory.release(s.stack);
        s.stack = bigger;
        s.stackCapacity = grown;
    }
    // A placeholder; state 3 puts the hash here when it reaches the end of the name.
    s.stack[s.stackCount++] = 0;
    return true;
}

bool StartAttribute(XmlTokenizerState& s)
{
    if (s.attributeCount == s.attributeCapacity) {
        const size_t grown = s.attributeCapacity + kAttributeStep;
        auto* bigger = static_cast<Attribute*>(s.memory.allocate(grown * sizeof(Attribute)));
        // The pointer list grows together with the slots, so CallStart need not check its size: 8
        // slots come with 17 pointers.
        auto* list = static_cast<const char**>(s.memory.allocate((2 * grown + 1) * sizeof(const char*)));
        if (!bigger || !list) {
            s.memory.release(bigger);
            s.memory.release(list);
            return false;
        }
        for (size_t i = 0; i < grown; ++i)
            new (&bigger[i]) Attribute(i < s.attributeCapacity ? s.attributes[i] : Attribute());
        s.memory.release(s.attributes);
        s.memory.release(s.attributeList);
        s.attributes = bigger;
        s.attributeList = list;
        s.attributeCapacity = grown;
    }
    Attribute& attribute = s.attributes[s.attributeCount++];
    // The slot may hold text of an earlier element; its blocks are kept and refilled.
    attribute.name.length = 0;
    attribute.value.length = 0;
    return true;
}

void CallStart(XmlTokenizer& t, XmlTokenizerState& s)
{
    const char* name = s.name.Text(s.memory);
    // Until a first attribute has been met there is no pointer list, and the callback still needs
    // one that ends in null.
    static const char* const kNoAttributes[] = {nullptr};
    const char** list = const_cast<const char**>(kNoAttributes);
    if (s.attributeList) {
        for (size_t i = 0; i < s.attributeCount; ++i) {
            s.attributeList[2 * i] = s.attributes[i].name.Text(s.memory);
            s.attributeList[2 * i + 1] = s.attributes[i].value.Text(s.memory);
        }
        // For an element without attributes this null is the first entry, which hides pointers
        // left by an earlier element.
        s.attributeList[2 * s.attributeCount] = nullptr;
        list = s.attributeList;
    }
    if (t.onStart)
        t.onStart(t.userData, name, list, s.line);
}

// Sends the collected text and empties the buffer; the callers decide whether an empty text is
// sent. Character data goes out when the next '<' is met, so it carries the line of that '<'.
void CallText(XmlTokenizer& t, XmlTokenizerState& s, int kind)
{
    const char* text = s.text.Text(s.memory);
    if (t.onText)
        t.onText(t.userData, text, static_cast<int>(s.text.length), kind, s.line);
    s.text.length = 0;
}

void EndElement(XmlTokenizer& t, XmlTokenizerState& s)
{
    // After an end tag the name is in that tag's own spelling, which may differ in case from the
    // start tag. For an empty element such as "<a/>" the buffer still holds the start tag's name.
    if (t.onEnd)
        t.onEnd(t.userData, s.name.Text(s.memory), s.line);
    s.text.length = 0;
    if (s.stackCount > 0 && --s.stackCount == 0)
        s.done = true;
    s.state = 11;
}

// Handles one code point in the current state.
Step Handle(XmlTokenizer& t, XmlTokenizerState& s, uint32_t c)
{
    const Memory& m = s.memory;
    auto add = [&](ByteBuffer& buffer, uint32_t codePoint) { return buffer.AppendCodePoint(m, codePoint); };
    bool ok = true;
    switch (s.state) {
    case 0:
        s.text.length = 0;
        s.state = 1;
        // A byte order mark is dropped; another code point is read again as ordinary input.
        return c == 0xFEFF ? Step::Next : Step::Again;
    case 1:
        if (IsXmlSpace(c)) {
            ok = add(s.text, c);
        } else if (c == '<') {
            // White space before the root element is reported as text too.
            if (s.text.length != 0)
                CallText(t, s, kXmlTextCharacters);
            s.text.length = 0;
            s.state = 2;
        } else {
            return Fail(s, "expecting '<' line %d, col %d");
        }
        break;
    case 2:
        if (IsNameStart(c)) {
            if (s.done)
                return Fail(s, "already parsed document root element line %d, col %d");
            ok = PushElement(s);
            s.name.length = 0;
            s.attributeCount = 0;
            ok = ok && add(s.name, c);
            s.state = 3;
        } else if (c == '!') {
            s.text.length = 0;
            s.state = 6;
        } else if (c == '?') {
            s.text.length = 0;
            s.state = 30;
        } else {
            return FailWith(s, "invalid name start '%c' line %d, col %d", c);
        }
        break;
    case 3:
        if (IsXmlNameChar(c)) {
            ok = add(s.name, c);
        } else if (c == '/' || c == '>' || IsXmlSpace(c)) {
            s.stack[s.stackCount - 1] = NameHash(s.name);
            s.state = 4;
            // '/' and '>' also mean something to state 4, so they are handed on; a blank has done
            // its work by ending the name.
            if (!IsXmlSpace(c))
                return Step::Again;
        } else {
            return FailWith(s, "unexpected character '%c' line %d, col %d", c);
        }
        break;
    case 4:
        if (IsXmlSpace(c)) {
        } else if (c == '/') {
            s.state = 5;
        } else if (IsNameStart(c)) {
            // Names are not compared, so a repeated attribute gets a slot of its own and the
            // callback sees both.
            ok = StartAttribute(s) && add(s.attributes[s.attributeCount - 1].name, c);
            s.state = 7;
        } else if (c == '>') {
            CallStart(t, s);
            s.text.length = 0;
            s.state = 11;
        } else {
            return FailWith(s, "unexpected character '%c' line %d, col %d", c);
        }
        break;
    case 5:
        if (c != '>')
            return Fail(s, "expecting '>' line %d, col %d");
        CallStart(t, s);
        EndElement(t, s);
        break;
    case 6:
        if (c == '-') {
            s.state = 26;
        } else if (c == '[') {
            if (s.stackCount == 0)
                return Fail(s, "expecting element line %d, col %d");
            s.state = 17;
        } else {
            // Document type declarations are not accepted: "<!DOCTYPE" fails at its 'D'.
            return Fail(s, "expecting '-' or '[' line %d, col %d");
        }
        break;
    case 7:
        if (IsXmlNameChar(c))
            ok = add(s.attributes[s.attributeCount - 1].name, c);
        else if (IsXmlSpace(c))
            s.state = 8;
        else if (c == '=')
            s.state = 9;
        else
            return Fail(s, "expecting '=' line %d, col %d");
        break;
    case 8:
        if (c == '=')
            s.state = 9;
        else if (!IsXmlSpace(c))
            return Fail(s, "expecting '=' line %d, col %d");
        break;
    case 9:
        // A value must stand in double quotes; a single quote fails.
        if (c == '"')
            s.state = 10;
        else if (!IsXmlSpace(c))
            return Fail(s, "expecting '\"' line %d, col %d");
        break;
    case 10:
        if (c == '"') {
            s.state = 4;
        } else if (c == '&') {
            s.entity.length = 0;
            s.returnState = 10;
            s.state = 13;
        } else {
            // Line breaks, '<' and '>' are kept as they come inside a value.
            ok = add(s.attributes[s.attributeCount - 1].value, c);
        }
        break;
    case 11:
        if (c == '&') {
            s.entity.length = 0;
            s.returnState = 11;
            s.state = 13;
        } else if (c == '<') {
            // Text goes out before the markup that ends it, which keeps the events in document
            // order. An empty run gives no event.
            if (s.text.length != 0)
                CallText(t, s, kXmlTextCharacters);
            s.text.length = 0;
            s.state = 12;
        } else {
            ok = add(s.text, c);
        }
        break;
    case 12:
        if (c == '/') {
            s.state = 14;
            break;
        }
        // This is not an end tag, so state 2 tells elements, comments, CDATA and instructions
        // apart, as it does outside the root.
        s.state = 2;
        return Step::Again;
    case 13:
        if (c == ';') {
            uint32_t codePoint = 0;
            bool stop = false;
            if (DecodeEntity(s, codePoint, stop) == Step::Fail)
                return Step::Fail;
            // The decoded character goes straight into the buffer and is not looked at as markup:
            // "&lt;b&gt;" gives the text "<b>".
            ok = add(s.returnState == 10 ? s.attributes[s.attributeCount - 1].value : s.text, codePoint);
            s.state = s.returnState;
        } else {
            // Whatever comes before the ';' is collected here and judged only when the ';'
            // arrives.
            ok = add(s.entity, c);
        }
        break;
    case 14:
        if (!IsNameStart(c))
            return FailWith(s, "unexpected char '%c' line %d, col %d", c);
        s.name.length = 0;
        ok = add(s.name, c);
        s.state = 15;
        break;
    case 15:
        if (IsXmlNameChar(c)) {
            ok = add(s.name, c);
            break;
        }
        // The first character that cannot belong to the name ends it. The hash must equal that of
        // the innermost open element, so "<a><b></a>" fails here.
        if (s.stackCount == 0 || NameHash(s.name) != s.stack[s.stackCount - 1])
            return Fail(s, "end tag does not match start tag, line %d, col %d");
        s.state = 16;
        return Step::Again;
    case 16:
        if (c == '>')
            EndElement(t, s);
        else if (!IsXmlSpace(c))
            return FailWith(s, "unexpected char '%c' line %d, col %d", c);
        break;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22: {
        static const char kOpener[] = "CDATA[";
        // The state doubles as the index into the word: state 17 expects the 'C' and state 22 the
        // '['.
        if (c != static_cast<uint32_t>(kOpener[s.state - 17]))
            return Fail(s, "invalid CDATA line %d, col %d");
        s.state = s.state == 22 ? 23 : s.state + 1;
        break;
    }
    case 23:
        if (c == ']')
            s.state = 24;
        else
            ok = add(s.text, c);
        break;
    case 24:
        if (c == ']') {
            s.state = 25;
        } else {
            // The ']' held back by state 23 was text after all, so it is put in first: "a]b" keeps
            // its bracket.
            ok = add(s.text, ']') && add(s.text, c);
            s.state = 23;
        }
        break;
    case 25:
        if (c == '>') {
            // An empty section is still reported, with length 0, unlike an empty run of
            // characters.
            CallText(t, s, kXmlTextCData);
            if (s.stackCount == 0)
                return Fail(s, "cant have CDATA at top level line %d, col %d");
            s.state = 11;
        } else {
            ok = add(s.text, ']') && add(s.text, ']') && add(s.text, c);
            s.state = 23;
        }
        break;
    case 26:
        if (c != '-')
            return Fail(s, "expecting '-' line %d, col %d");
        s.state = 27;
        break;
    case 27:
        if (c == '-')
            s.state = 28;
        else
            ok = add(s.text, c);
        break;
    case 28:
        if (c == '-') {
            s.state = 29;
        } else {
            ok = add(s.text, '-') && add(s.text, c);
            s.state = 27;
        }
        break;
    case 29:
        if (c == '>') {
            CallText(t, s, kXmlTextComment);
            // Inside an element the content goes on; outside, state 1 takes only white space and
            // '<'.
            s.state = s.stackCount > 0 ? 11 : 1;
        } else if (c == '-') {
            // "--->" ends the comment with one hyphen left in its text.
            ok = add(s.text, '-');
        } else {
            // Two hyphens inside a comment do not end it: "<!--a--b-->" has the text "a--b".
            ok = add(s.text, '-') && add(s.text, '-') && add(s.text, c);
            s.state = 27;
        }
        break;
    case 30:
        if (c == '?')
            s.state = 31;
        else
            ok = add(s.text, c);
        break;
    case 31:
        if (c == '>') {
            CallText(t, s, kXmlTextInstruction);
            s.state = s.stackCount > 0 ? 11 : 1;
        } else {
            ok = add(s.text, '?') && add(s.text, c);
            s.state = 30;
        }
        break;
    default:
        std::snprintf(s.message, kMessageSize, "internal error");
        return Step::Fail;
    }
    return ok ? Step::Next : OutOfMemory(s);
}

} // namespace

XmlTokenizer* XmlTokenizerCreate(XmlAllocate allocate, XmlFree free)
{
    // If either function is missing both are replaced, since a block must go back to the allocator
    // it came from.
    if (!allocate || !free) {
        allocate = &std::malloc;
        free = &std::free;
    }
    void* tokenizerBlock = allocate(sizeof(XmlTokenizer));
    void* stateBlock = allocate(sizeof(XmlTokenizerState));
    if (!tokenizerBlock || !stateBlock) {
        free(tokenizerBlock);
        free(stateBlock);
        return nullptr;
    }
    auto* tokenizer = new (tokenizerBlock) XmlTokenizer;
    tokenizer->state = new (stateBlock) XmlTokenizerState;
    tokenizer->state->memory = Memory{allocate, free};
    return tokenizer;
}

int XmlTokenizerFeed(XmlTokenizer* tokenizer, const char* data, size_t length, bool final)
{
    if (!tokenizer)
        return 2;
    XmlTokenizerState& s = *tokenizer->state;
    if (s.failed)
        return 2;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = bytes[i];
        // The half-built code point is kept in the state, so a character may be split between two
        // chunks. For E2 82 AC, pending goes from 2 to 0x82 to 0x20AC.
        if (s.pendingLeft > 0) {
            s.pending = (s.pending << 6) | (b & 0x3Fu);
            if (--s.pendingLeft > 0)
                continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            s.pending = b & 0x1Fu;
            s.pendingLeft = 1;
            continue;
        } else if (b >= 0xE0 && b <= 0xEF) {
            s.pending = b & 0x0Fu;
            s.pendingLeft = 2;
            continue;
        } else if (b >= 0xF0 && b <= 0xF4) {
            s.pending = b & 0x07u;
            s.pendingLeft = 3;
            continue;
        } else {
            s.pending = b;
        }
        const uint32_t c = s.pending;
        // A line feed alone starts a new line, so CR LF counts once. Columns count code points,
        // not bytes.
        if (c == '\n') {
            ++s.line;
            s.column = 1;
        } else {
            ++s.column;
        }
        Step step;
        // A state that answers Again has first moved to another state, and that one does not
        // answer Again for the same code point, so Handle runs at most twice here.
        while ((step = Handle(*tokenizer, s, c)) == Step::Again) {
        }
        if (step == Step::Fail) {
            s.failed = true;
            return 2;
        }
    }
    // Before the last chunk the answer is 1 even when the root element has closed, because blanks
    // or comments may follow.
    if (!final)
        return 1;
    if (s.done)
        return 0;
    // The input ran out before the root element closed; an empty document ends here as well.
    Fail(s, "expecting '<' line %d, col %d");
    s.failed = true;
    return 2;
}

const char* XmlTokenizerGetError(XmlTokenizer* tokenizer)
{
    // The string belongs to the tokenizer, so copy it before XmlTokenizerDestroy.
    return tokenizer ? tokenizer->state->message : "";
}

void XmlTokenizerDestroy(XmlTokenizer* tokenizer)
{
    if (!tokenizer)
        return;
    XmlTokenizerState* s = tokenizer->state;
    // Copied out because the release function is still needed after the state that holds it is
    // gone.
    const Memory memory = s->memory;
    s->text.Release(memory);
    s->entity.Release(memory);
    s->name.Release(memory);
    // The loop goes by capacity, not count, since slots beyond the last element's attributes may
    // still own text.
    for (size_t i = 0; i < s->attributeCapacity; ++i) {
        s->attributes[i].name.Release(memory);
        s->attributes[i].value.Release(memory);
    }
    memory.release(s->attributes);
    memory.release(s->attributeList);
    memory.release(s->stack);
    // Both objects were built by placement new in blocks of their own, so destroying them and
    // releasing their memory are separate steps.
    s->~XmlTokenizerState();
    tokenizer->~XmlTokenizer();
    memory.release(s);
    memory.release(tokenizer);
}
