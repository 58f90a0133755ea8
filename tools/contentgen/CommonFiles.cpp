// Files shared by every track and car.
#include <cstdio>

#include "Content.h"
#include "assetwriter/ImageWriter.h"

namespace contentgen {

std::string ValueText(double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.6g", value);
    return text;
}

std::string ValueList(std::initializer_list<double> values)
{
    std::string text = "(";
    for (double v : values) {
        if (text.size() > 1)
            text += ',';
        text += ValueText(v);
    }
    text += ')';
    return text;
}

void AddCommonFiles(ContentFiles& files)
{
    // A missing stage texture shows this: a loud checker that nobody takes for a surface.
    constexpr int kSize = 64, kCell = 8;
    assetwriter::RgbaImage checker(kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const bool odd = ((x / kCell) + (y / kCell)) % 2 != 0;
            uint8_t* p = checker.At(x, y);
            p[0] = odd ? 255 : 60;
            p[1] = odd ? 0 : 60;
            p[2] = odd ? 255 : 60;
            p[3] = 255;
        }
    files["GameData/debug_g.dds"] = assetwriter::DdsBytes(checker, assetwriter::DdsFormat::Dxt1);
}

} // namespace contentgen
