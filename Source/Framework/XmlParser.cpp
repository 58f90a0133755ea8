/*
 * Runs one tokenizer per parse and passes its events on to the virtual handlers. ParseBuffer and
 * ParseStream share a frame: BeginParse makes the tokenizer and sets its three callbacks, a loop
 * feeds it chunks from the work buffer, and EndParse saves the message and turns the last status
 * into the result. A status of 1 means more input is wanted, 0 a finished document and 2 an error,
 * so the loops go on while it is 1. The callbacks and the loops share the stop flag.
 */
#include "Framework/XmlParser.h"

#include <cstdlib>
#include <cstring>

#include "Framework/XmlTokenizer.h"

namespace tarn::io {

XmlParser::XmlParser() : buffer_(new char[kDefaultBufferSize]) {}

XmlParser::~XmlParser()
{
    XmlTokenizerDestroy(tokenizer_);
}

void XmlParser::SetBufferSize(int32_t size)
{
    if (size < 1)
        return;
    // Call this between parses: a running parse has its chunk in the old buffer.
    buffer_.reset(new char[static_cast<size_t>(size)]);
    bufferSize_ = size;
}

void XmlParser::Stop()
{
    stopped_ = true;
}

void XmlParser::OnStartElement(const char*, const char**, int) {}
void XmlParser::OnEndElement(const char*, int) {}
void XmlParser::OnAttribute(const char*, const char*) {}
void XmlParser::OnText(const char*, int, int) {}

void XmlParser::StartCallback(void* userData, const char* name, const char** attributes, int line)
{
    auto* parser = static_cast<XmlParser*>(userData);
    if (parser->stopped_)
        return;
    parser->line_ = line;
    parser->OnStartElement(name, attributes, line);
    // The attributes follow the element's own event, and a handler that calls Stop cuts off the
    // rest of them.
    for (const char** attribute = attributes; attribute[0] && !parser->stopped_; attribute += 2)
        parser->OnAttribute(attribute[0], attribute[1]);
}

void XmlParser::EndCallback(void* userData, const char* name, int line)
{
    auto* parser = static_cast<XmlParser*>(userData);
    if (parser->stopped_)
        return;
    parser->line_ = line;
    parser->OnEndElement(name, line);
}

void XmlParser::TextCallback(void* userData, const char* text, int length, int kind, int line)
{
    auto* parser = static_cast<XmlParser*>(userData);
    if (parser->stopped_ || kind == kXmlTextComment)
        return;
    parser->line_ = line;
    parser->OnText(text, length, line);
}

XmlTokenizer* XmlParser::BeginParse()
{
    // A Stop made before the parse is forgotten here.
    stopped_ = false;
    errorText_.clear();
    XmlTokenizerDestroy(tokenizer_);
    tokenizer_ = XmlTokenizerCreate(&std::malloc, &std::free);
    if (tokenizer_) {
        tokenizer_->userData = this;
        tokenizer_->onStart = &StartCallback;
        tokenizer_->onEnd = &EndCallback;
        tokenizer_->onText = &TextCallback;
    }
    return tokenizer_;
}

bool XmlParser::EndParse(int status)
{
    // The message lives in the tokenizer's state, so it is copied before that is destroyed.
    if (tokenizer_)
        errorText_ = XmlTokenizerGetError(tokenizer_);
    XmlTokenizerDestroy(tokenizer_);
    tokenizer_ = nullptr;
    return !stopped_ && status == 0;
}

bool XmlParser::ParseBuffer(const SafePointer<InBuffer>& source, const std::string& initialText)
{
    if (!BeginParse())
        return false;
    int status = 1;
    const auto size = static_cast<size_t>(bufferSize_);
    // An initial text that does not fit the work buffer goes in pieces of its own.
    size_t start = 0;
    while (initialText.size() - start > size && status == 1 && !stopped_) {
        status = XmlTokenizerFeed(tokenizer_, initialText.data() + start, size, false);
        start += size;
    }
    size_t pending = initialText.size() - start;
    while (!stopped_ && source && !source->IsAtEnd() && status == 1) {
        // The tail of the initial text shares the first chunk with the source. With a buffer of 4
        // and "abcdef", "abcd" is fed alone and "ef" leaves room for 2 bytes.
        std::memcpy(buffer_.get(), initialText.data() + start, pending);
        const uint64_t got = source->Read(buffer_.get() + pending, size - pending);
        if (got == 0 && pending == 0 && !source->IsAtEnd()) {
            // A source that delivers nothing before its end would never finish.
            status = 2;
            break;
        }
        status = XmlTokenizerFeed(tokenizer_, buffer_.get(), pending + got, source->IsAtEnd());
        pending = 0;
    }
    return EndParse(status);
}

bool XmlParser::ParseStream(std::istream& stream)
{
    if (!BeginParse())
        return false;
    line_ = 1;
    int status = 1;
    while (!stopped_ && stream.good() && status == 1) {
        stream.read(buffer_.get(), bufferSize_);
        const auto got = static_cast<size_t>(stream.gcount());
        // A short read sets eof and so marks the last chunk; a stream that fills the buffer
        // exactly ends with an empty final chunk.
        status = XmlTokenizerFeed(tokenizer_, buffer_.get(), got, stream.eof());
    }
    return EndParse(status);
}

} // namespace tarn::io
