// Speed of on-screen text on the display device over the graphics layer's null back end:
// the cost per character of a 40-character line drawn in texture mode (its shadow pass
// included, as the HUD draws coloured text), and the load time of a 30-pixel sheet font
// (the image decoded, its glyphs read and copied into the font's texture).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "support/FontSheet.h"
#include "support/TestFiles.h"

namespace {

constexpr char kLine[] = "Lap 12/40  P3  +1.204  Best 1:32.118  Go";
static_assert(sizeof(kLine) - 1 == 40);

void StartEngine()
{
    plat::gfx::ForceBackend(plat::gfx::Backend::Null);
    tarn::cubeEngine* engine = nullptr;
    if (tarn::cubeEngine::Create(&engine, tarn::cubeEngineInitRecord()) != 0 ||
        tarn::cubeEngine::SetVideoMode(0, 1024, 768, 8, tarn::kModeWindowed, 0, 0) != 0) {
        std::fprintf(stderr, "the engine did not start\n");
        std::exit(1);
    }
}

// A 30-pixel sheet as the content ships them: 16 columns, 14 rows of 30 x 30 cells.
std::string WriteSheet(const std::string& folder)
{
    testing_support::FontSheetLayout layout;
    layout.cell = 30;
    layout.width = 16 * 30;
    layout.height = 14 * 30;
    layout.glyphWidth = [](int i) { return 8 + i % 14; };
    const std::string path = folder + "/Bench_30px.tga";
    testing_support::WriteWholeFile(path, testing_support::FontSheetTga(layout));
    return path;
}

} // namespace

int main()
{
    StartEngine();
    const std::string folder = bench::ScratchFolder("text");
    const std::string sheet = WriteSheet(folder);

    const double loadNs = bench::NanosecondsPer(20, [&](long n) {
        for (long i = 0; i < n; ++i) {
            tarn::cubeFont* font = nullptr;
            if (tarn::cubeEngine::CreateFont(sheet.c_str(), tarn::kFontTextureMode, &font) != 0)
                std::exit(1);
            tarn::cubeEngine::ReleaseFont(font);
        }
    });

    tarn::cubeFont* font = nullptr;
    if (tarn::cubeEngine::CreateFont(sheet.c_str(), tarn::kFontTextureMode, &font) != 0)
        return 1;
    font->SetColor(0xFFFFC000u);
    const long lines = 20000;
    const double lineNs = bench::NanosecondsPer(lines, [&](long n) {
        for (long i = 0; i < n; ++i) {
            int result = font->DrawText(kLine, 10.0f, 10.0f, nullptr);
            bench::Keep(result);
        }
    });
    tarn::cubeEngine::ReleaseFont(font);

    std::printf("DrawText, texture mode, 40-character line: %.1f ns per character\n", lineNs / 40.0);
    std::printf("Sheet font load, 30-pixel cells (480 x 420 TGA): %.3f ms\n", loadNs / 1e6);

    tarn::cubeEngine::Destroy(tarn::cubeEngine::GetInstance());
    std::filesystem::remove_all(folder);
    return 0;
}
