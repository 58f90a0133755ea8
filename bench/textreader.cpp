// Speed of the engine's text reader: a scene-style text of about 10 MB (instance blocks
// with mesh lines of several KEY=(a,b,c) pairs, positions, comments, quoted names and
// closing lines) is built in memory and read line by line as the scene reader does: every
// content line is read and the keys it may hold are tried.
#include <chrono>
#include <cstdio>
#include <string>

#include "Engine/cubeTextReader.h"

namespace {

// SceneText stops at the first block that brings the text to 10,485,760 bytes or more. The 4,096
// extra bytes it reserves hold that last block, which the 1,024-byte buffer limits to 1,023
// characters, so the text never has to be reallocated while it grows.
constexpr size_t kTargetBytes = 10u << 20;

std::string SceneText()
{
    std::string text;
    text.reserve(kTargetBytes + 4096);
    text += "// generated scene\nSEARCHPATH=\"Maps\\Day\"\nMASFILE=(track.mas)\nAMBIENTCOLOR=(134, 134, 134)\n";
    char buffer[1024];
    for (int id = 0; text.size() < kTargetBytes; ++id) {
        // The numbers vary with id so that the blocks differ. For id 405 the block has
        // LODOut=(105.0), Pos=(405.25, -20.5, 0e1) and a last Light value of 149. Only the Light
        // line ends in CR LF.
        std::snprintf(buffer, sizeof buffer,
                      "\n// instance %d\n"
                      "Instance=(Object%05d)\n"
                      "{\n"
                      "  MeshFile=(object%05d.ymk) CollTarget=True HATTarget=False LODIn=(0.0) LODOut=(%d.0)\n"
                      "  Pos=(%d.25, -%d.5, %de1)   // placed by hand\n"
                      "  Ori=(0.0,1.5707,0.0)\n"
                      "  Name=\"Object %d, Spot\"\n"
                      "  Light=(Spot,255,200,%d)\r\n"
                      "  }\n",
                      id, id, id, 100 + id % 400, id % 1000, id % 77, id % 9, id, id % 256);
        text += buffer;
    }
    return text;
}

struct PassResult {
    long lines = 0;
    long values = 0;
    double seconds = 0;
};

// The reader is given a pointer into the caller's text, so the text must stay alive and unchanged
// for the whole pass.
PassResult ReadAll(const std::string& text)
{
    PassResult result;
    const auto start = std::chrono::steady_clock::now();
    tarn::cubeTextReader reader;
    reader.data = text.data();
    reader.size = static_cast<int32_t>(text.size());
    char mesh[256], name[256], a[256], b[256];
    float x = 0, y = 0, z = 0;
    int32_t i = 0, j = 0;
    // Every status but kEndOfData counts as a line, but only content lines go on to the key
    // lookups.
    for (int32_t status; (status = reader.ReadLine()) != tarn::cubeTextReader::kEndOfData;) {
        ++result.lines;
        if (status != tarn::cubeTextReader::kContent)
            continue;
        // All seven lookups run on each content line, so the time includes the keys that are not
        // there. A GetFloats success adds one however many floats it fills, while the other calls
        // add their own return value.
        result.values += reader.GetValues("INSTANCE", name);
        result.values += reader.GetValues("MESHFILE", mesh);
        result.values += reader.GetFloats("LODOUT", &x) ? 1 : 0;
        result.values += reader.GetFloats("POS", &x, &y, &z) ? 1 : 0;
        result.values += reader.GetFloats("ORI", &x, &y, &z) ? 1 : 0;
        result.values += reader.GetQuoted("NAME", name);
        result.values += reader.GetMixedValues("LIGHT", a, b, &i, &j, nullptr, nullptr);
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

} // namespace

int main()
{
    const std::string text = SceneText();
    const PassResult first = ReadAll(text);
    const PassResult second = ReadAll(text);
    // The faster pass gives the printed speed. The exit code is 1 if the two passes over the same
    // text disagree on lines or values.
    const PassResult& best = second.seconds < first.seconds ? second : first;
    std::printf("text: %.1f MB, %ld lines, %ld values found\n", text.size() / 1048576.0, best.lines, best.values);
    std::printf("text reader: %10.0f lines/s  (%.1f MB/s, %.1f ms)\n", best.lines / best.seconds,
                text.size() / 1048576.0 / best.seconds, best.seconds * 1000);
    return first.values == second.values && first.lines == second.lines ? 0 : 1;
}
