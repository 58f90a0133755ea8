#pragma once
// The XML form of the serializer: an object that reads its fields with the calls of
// InSerializer.h gets them from an XML document. Opening parses the whole document into a
// queue of element records (one per start tag and one per end tag); every read then
// takes records from the front of that queue. Reading is positional: element names and
// kinds are never checked against the reads, so a document out of step with its reader
// gives wrong values, not an error.
//
// The document: an outermost wrapper element (its start tag is not queued, its end tag
// is the last record); a value is one element whose text is the value; a nested object
// is an element whose children are its fields; a reference is an element named after
// the type ("::" written "__") with an "ID" attribute, or "_Null_"; a container is an
// element whose children, or whose text, are the items. Bulk bytes live in a ".bin"
// companion file, the value element holding their offset.
//
// A read that finds the queue empty, or a value that does not parse, leaves its target
// as it was.
#include <deque>
#include <map>
#include <sstream>
#include <string>

#include "Framework/Buffer.h"
#include "Framework/InSerializer.h"
#include "Framework/XmlParser.h"

namespace tarn {

class XmlInSerializer final : public InSerializer, public io::XmlParser {
public:
    struct Record {
        std::string name; // an end record's name is "/" + the tag's name
        std::string text;
        std::map<std::string, std::string> attributes;
        bool isEnd = false;
        int32_t line = 0;
    };

    explicit XmlInSerializer(ResourceManager* context) : InSerializer(context) {}

    void SetName(const std::string& name) { name_ = name; }
    const std::string& GetName() const { return name_; }
    // Parses the whole source; relative ids are read against baseId. True when the
    // document was complete and well formed; the records queued before an error stay.
    bool Open(const SafePointer<SeekableInBuffer>& companion, const SafePointer<InBuffer>& source,
              const std::string& baseId);
    const std::string& GetBaseId() const { return baseId_; }
    const std::deque<Record>& GetQueue() const { return queue_; }

    // A relative id is read as a child of the base id.
    InSerializer& ReadId(ResourceId& id) override;
    InSerializer& ReadReference(ResourceObject*& object) override;
    InSerializer& ReadObject(InSerializable& object) override;
    InSerializer& ReadBlob(std::vector<uint8_t>& blob) override;
    // "[ax ay az]" (Euler angles in radians) or "(w x y z)".
    InSerializer& ReadQuaternion(Quaternion& value) override;
    // "(x y)"; missing components keep their values.
    InSerializer& ReadVector2(Vector2& value) override;
    // "(x y z)"; missing components are not-a-number.
    InSerializer& ReadVector(Vec3& value) override;
    // "[x y z] quaternion" (a rotation and a translation) or "{ m0 ... m15 }".
    InSerializer& ReadMatrix(Matrix& value) override;
    InSerializer& ReadColor(Color& value) override;
    InSerializer& SetFieldName(const std::string&) override { return *this; }
    // The element's whole text, white space included.
    InSerializer& ReadString(std::string& value) override;
    InSerializer& ReadFloat(float& value) override { return ReadNumber(value); }
    InSerializer& ReadInt64(int64_t& value) override { return ReadNumber(value); }
    InSerializer& ReadUInt64(uint64_t& value) override { return ReadNumber(value); }
    InSerializer& ReadInt32(int32_t& value) override { return ReadNumber(value); }
    InSerializer& ReadUInt16(uint16_t& value) override { return ReadNumber(value); }
    InSerializer& ReadInt16(int16_t& value) override { return ReadNumber(value); }
    // A 16-bit number of which the low byte is kept: 300 reads 44.
    InSerializer& ReadUInt8(uint8_t& value) override;
    InSerializer& ReadInt8(int8_t& value) override;
    InSerializer& ReadSize(uint32_t& value) override { return ReadNumber(value); }
    // "true" or "false".
    InSerializer& ReadBool(bool& value) override;
    // The element's text is an offset into the companion; size bytes are read from there.
    InSerializer& ReadBinary(void* data, uint64_t size) override;
    // Words or braced groups of the container's text become items ahead of its children.
    InSerializer& BeginContainer() override;
    bool HasMoreItems() override;
    bool IsNextString() override;

private:
    void OnStartElement(const char* name, const char** attributes, int line) override;
    void OnEndElement(const char* name, int line) override;
    void OnAttribute(const char* name, const char* value) override;
    void OnText(const char* text, int length, int line) override;

    // Takes the value element at the front (and its end record) as the current element.
    bool TakeValue();
    void DropFront();
    // Asks the parser for more of the document, once.
    void ContinueParse();
    template <class T>
    InSerializer& ReadNumber(T& value);

    std::deque<Record> queue_;
    Record current_;
    bool skipRoot_ = false;
    std::istringstream valueReader_;
    SafePointer<InBuffer> source_;
    SafePointer<SeekableInBuffer> companion_;
    std::string baseId_;
    std::string name_;
};

} // namespace tarn
