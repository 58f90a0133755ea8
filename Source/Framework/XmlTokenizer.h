#pragma once
// A small XML tokenizer with a plain function interface: a state machine that takes the
// document in chunks of any size (a UTF-8 sequence may be split between them), tracks
// line and column, checks that end tags match their start tags, and reports start tags
// with their attributes, end tags and character data to callbacks, or stops with an
// error message.
//
// It reads a subset of XML: one outermost element, attributes in double quotes, the
// character references &#n; and &#xh; and the five named ones (apos, amp, gt, lt, quot),
// comments, processing instructions and, inside elements, CDATA sections. There are no
// document type declarations. Bytes are read as UTF-8 without checking the following
// bytes of a sequence; a byte that cannot lead a sequence stands for the code point of
// its value. Text handed to the callbacks is UTF-8 and zero-terminated.
#include <cstddef>

// Kinds of text.
constexpr int kXmlTextInstruction = 0;
constexpr int kXmlTextComment = 1;
constexpr int kXmlTextCharacters = 2;
constexpr int kXmlTextCData = 3;

// attributes: name, value, name, value, ..., null.
using XmlStartCallback = void (*)(void* userData, const char* name, const char** attributes, int line);
using XmlEndCallback = void (*)(void* userData, const char* name, int line);
using XmlTextCallback = void (*)(void* userData, const char* text, int length, int kind, int line);
using XmlAllocate = void* (*)(size_t size);
using XmlFree = void (*)(void* block);

struct XmlTokenizerState;

// The caller sets the callbacks (any may be null) and the user data after creating it.
struct XmlTokenizer {
    XmlStartCallback onStart = nullptr;
    XmlEndCallback onEnd = nullptr;
    XmlTextCallback onText = nullptr;
    void* userData = nullptr;
    XmlTokenizerState* state = nullptr;
};

// A tokenizer at the start of a document; allocate and free serve it and all its buffers
// (malloc and free when either is missing). Null when memory runs out.
XmlTokenizer* XmlTokenizerCreate(XmlAllocate allocate, XmlFree free);
// Tokenizes a chunk. Returns 0 when the input is final and the outermost element has been
// closed, 1 when the chunk is used up and more is expected, 2 on an error (the message
// is then available, and the tokenizer takes no more input).
int XmlTokenizerFeed(XmlTokenizer* tokenizer, const char* data, size_t length, bool final);
// The message of the last error, with the line and column reached; "" when none.
const char* XmlTokenizerGetError(XmlTokenizer* tokenizer);
void XmlTokenizerDestroy(XmlTokenizer* tokenizer);
