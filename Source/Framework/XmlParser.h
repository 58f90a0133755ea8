#pragma once
// The XML parser class: feeds the tokenizer (XmlTokenizer.h) from an InBuffer or a
// standard input stream through one work buffer of fixed size and turns its callbacks
// into virtual operations, which derived readers override. Each parse tokenizes from the
// beginning of a document; the source is read onward from where it stands.
#include <cstdint>
#include <istream>
#include <memory>
#include <string>

#include "Framework/Buffer.h"
#include "Framework/SafePointer.h"

struct XmlTokenizer;

namespace tarn::io {

class XmlParser {
public:
    static constexpr int32_t kDefaultBufferSize = 262144;

    XmlParser();
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;
    virtual ~XmlParser();

    // Parses the document read from the source, with the initial text in front of it.
    // True when the document was complete, without error and not stopped. An empty
    // source gives false without a message; so does a source that stops delivering
    // bytes before its end.
    virtual bool ParseBuffer(const SafePointer<InBuffer>& source, const std::string& initialText);
    virtual bool ParseStream(std::istream& stream);
    // Later events are ignored and the parse ends after the current chunk, with false.
    virtual void Stop();
    // attributes: name, value, ..., null. OnAttribute follows for each attribute.
    virtual void OnStartElement(const char* name, const char** attributes, int line);
    virtual void OnEndElement(const char* name, int line);
    virtual void OnAttribute(const char* name, const char* value);
    // Character data, CDATA sections and processing instructions; comments are dropped.
    virtual void OnText(const char* text, int length, int line);
    // The tokenizer's message of the last parse.
    virtual std::string GetErrorText() const { return errorText_; }
    // The line of the last event.
    virtual int GetLine() const { return line_; }
    virtual int32_t GetBufferSize() const { return bufferSize_; }
    // A size below 1 keeps the present buffer.
    virtual void SetBufferSize(int32_t size);

private:
    static void StartCallback(void* userData, const char* name, const char** attributes, int line);
    static void EndCallback(void* userData, const char* name, int line);
    static void TextCallback(void* userData, const char* text, int length, int kind, int line);

    XmlTokenizer* BeginParse();
    bool EndParse(int status);

    XmlTokenizer* tokenizer_ = nullptr;
    int32_t bufferSize_ = kDefaultBufferSize;
    std::unique_ptr<char[]> buffer_;
    bool stopped_ = false;
    int line_ = 0;
    std::string errorText_;
};

} // namespace tarn::io
