// Speed of reading resource files: the XML tokenizer's throughput on a generated
// document of about 8 MB (fed whole and in 4 KB chunks); objects per second read from an
// XML file and from a ".tnrc" file holding the same generated objects, and the ratio
// between them; files per second of a recursive directory listing over 10,000 files.
// Everything is made in a temporary folder, which is the current folder while it runs.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Framework/InStream.h"
#include "Framework/PcFileList.h"
#include "Framework/PcInFileStorage.h"
#include "Framework/StreamInSerializer.h"
#include "Framework/XmlInSerializer.h"
#include "Framework/XmlTokenizer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kObjects = 20000;
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

// Uses the steady clock, so a change of the system time during a run cannot distort the figure.
double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A typical small object: a name, numbers, a position and an orientation.
class Item : public tarn::InSerializable {
public:
    // The order of these reads is the order of the bytes main appends to items.tnrc, where no
    // field names are stored. Moving or adding a field here means changing the writer in main and
    // the XML text with it.
    void Read(tarn::InSerializer& s) override
    {
        s.SetFieldName("name").ReadString(name);
        s.SetFieldName("count").ReadInt32(count);
        s.SetFieldName("mass").ReadFloat(mass);
        s.SetFieldName("position").ReadVector(position);
        s.SetFieldName("orientation").ReadQuaternion(orientation);
    }

    std::string name;
    int32_t count = 0;
    float mass = 0;
    Vec3 position;
    Quaternion orientation;
};

// The user pointer must be the address of a long, which Tokenize sets through userData before the
// first feed.
void CountStart(void* user, const char*, const char**, int)
{
    ++*static_cast<long*>(user);
}

// Returns megabytes per second for one pass over the document in pieces of at most chunk bytes.
// The clock also covers creating and destroying the tokenizer. A chunk of 0 would never advance
// the loop.
double Tokenize(const std::string& document, size_t chunk)
{
    long starts = 0;
    const Clock::time_point start = Clock::now();
    XmlTokenizer* tokenizer = XmlTokenizerCreate(nullptr, nullptr);
    tokenizer->onStart = &CountStart;
    tokenizer->userData = &starts;
    int status = 1;
    // Status 1 keeps the loop feeding, and any other value ends it. After the last piece only 0
    // counts as success, so an empty document, which is never fed, is reported as failed.
    for (size_t at = 0; at < document.size() && status == 1; at += chunk) {
        // The last piece is shortened to what is left and flagged as final: 10,000 bytes in chunks
        // of 4096 go in as 4096, 4096 and 1808.
        const size_t length = std::min(chunk, document.size() - at);
        status = XmlTokenizerFeed(tokenizer, document.data() + at, length, at + length == document.size());
    }
    XmlTokenizerDestroy(tokenizer);
    const double seconds = Seconds(start);
    if (status != 0)
        std::fprintf(stderr, "tokenizer failed\n");
    return static_cast<double>(document.size()) / (1024.0 * 1024.0) / seconds;
}

// Adds the value's bytes in the machine's own order, without padding between values. T must be
// trivially copyable, and callers name it explicitly because it fixes the width written to the
// file.
template <class T>
void Append(std::string& bytes, T value)
{
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.append(raw, sizeof(T));
}

// The stream is closed on return, so the file can be opened for reading straight afterwards.
// Binary mode keeps the bytes as they are.
void WriteFile(const std::string& name, const std::string& bytes)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads every item of the container the serializer stands on; returns the count.
int ReadItems(tarn::InSerializer& s)
{
    int count = 0;
    s.BeginContainer();
    while (s.HasMoreItems()) {
        // A fresh item per round keeps values of the previous one from showing through; its
        // construction is part of the measured time.
        Item item;
        s.ReadObject(item);
        ++count;
    }
    s.EndContainer();
    return count;
}

} // namespace

int main()
{
    // The process id keeps two runs at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("vorante-bench-resources-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path previous = fs::current_path();
    fs::current_path(folder);

    // The objects in both forms.
    std::string xml = "<items>\n <list>\n";
    std::string tnrc;
    for (int i = 0; i < kObjects; ++i) {
        const std::string name = "item number " + std::to_string(i);
        xml += "  <item><name type=\"string\">" + name + "</name><count type=\"int32\">" + std::to_string(i) +
               "</count><mass type=\"float32\">12.5</mass><position type=\"Vector\">(1.5 -2.25 " +
               std::to_string(i) + ")</position><orientation type=\"Quaternion\">[0.1 0.2 0.3]</orientation></item>\n";
        // One record is this byte 1, a four-byte length, the name, the count and eight floats, so
        // 41 bytes plus the name. Item 7 has a name of 13 characters and takes 54 bytes.
        Append<uint8_t>(tnrc, 1);
        Append<uint32_t>(tnrc, static_cast<uint32_t>(name.size()));
        tnrc += name;
        Append<int32_t>(tnrc, i);
        // The mass comes first, then the three position values, then four for the orientation, as
        // Item::Read asks for them.
        for (float value : {12.5f, 1.5f, -2.25f, static_cast<float>(i), 0.98f, 0.1f, 0.2f, 0.3f})
            Append<float>(tnrc, value);
    }
    xml += " </list>\n</items>\n";
    // A 0 where the next record's leading 1 would stand closes the list.
    Append<uint8_t>(tnrc, 0);
    WriteFile("items.xml", xml);
    WriteFile("items.tnrc", tnrc);

    // The objects' elements over and over under one outermost element.
    const std::string body = xml.substr(8, xml.size() - 8 - 9);
    std::string document = "<items>";
    while (document.size() < 8u * 1024 * 1024)
        document += body;
    document += "</items>\n";
    std::printf("tokenizer, %.1f MB whole:        %8.1f MB/s\n", document.size() / (1024.0 * 1024.0),
                Tokenize(document, document.size()));
    std::printf("tokenizer, %.1f MB in 4 KB:      %8.1f MB/s\n", document.size() / (1024.0 * 1024.0),
                Tokenize(document, 4096));

    tarn::PcInFileStorage storage;
    // The clock starts before the file is opened, so opening and setting up the serializer count
    // towards the rate. The binary reading below is timed the same way.
    Clock::time_point start = Clock::now();
    tarn::XmlInSerializer fromXml(nullptr);
    fromXml.Open(tarn::SafePointer<tarn::SeekableInBuffer>(), storage.OpenInBuffer("items.xml", false), "");
    const int xmlCount = ReadItems(fromXml);
    const double xmlRate = xmlCount / Seconds(start);
    start = Clock::now();
    tarn::StreamInSerializer fromBinary(
        tarn::SafePointer<tarn::InStream>(new tarn::BinaryInStream(storage.OpenInBuffer("items.tnrc", false))), nullptr);
    const int binaryCount = ReadItems(fromBinary);
    const double binaryRate = binaryCount / Seconds(start);
    std::printf("objects from XML:               %10.0f /s (%d)\n", xmlRate, xmlCount);
    std::printf("objects from .tnrc:             %10.0f /s (%d)\n", binaryRate, binaryCount);
    std::printf(".tnrc / XML:                    %10.1f\n", binaryRate / xmlRate);

    for (int f = 0; f < kFolders; ++f) {
        // Ten folders share a group: folder 37 becomes tree/group3/folder37.
        const fs::path sub = fs::path("tree") / ("group" + std::to_string(f / 10)) / ("folder" + std::to_string(f));
        fs::create_directories(sub);
        // The unnamed stream creates an empty file and closes it at once, so no handles pile up
        // over the 10,000 files.
        for (int i = 0; i < kFilesPerFolder; ++i)
            std::ofstream(sub / ("file" + std::to_string(i) + ".xml"));
    }
    // Both building the list and stepping through it are timed.
    start = Clock::now();
    auto list = storage.ListFiles("tree/", "*.xml", true);
    int files = 0;
    const auto end = list->End();
    for (auto it = list->Begin(); !it->Equals(end.Get()); it->Next())
        ++files;
    std::printf("recursive listing:              %10.0f files/s (%d)\n", files / Seconds(start), files);

    // The saved folder is restored first, so that the process no longer stands in the folder being
    // deleted.
    fs::current_path(previous);
    fs::remove_all(folder);
    return 0;
}
