// Speed of the menu files, the gizmo factory and the fonts they name: reading a generated
// set of ten in-memory menu files with 5,000 gizmos in all (pages, attribute sets,
// captions, actions), one factory lookup by name, averaged over every name of the type
// table (each lookup compares names in index order, so late names cost the most), and
// rasterising a 30-point TrueType face ("DejaVu Sans") on the null graphics back end.
#include <cstdio>
#include <string>

#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/gizmotypes.h"
#include "Engine/cubeFont.h"
#include "BenchSupport.h"
#include "Framework/SmartFile.h"

namespace {

using namespace tarn;

constexpr int kFiles = 10;
constexpr int kGizmosPerFile = 500;

std::string FileName(int i) { return "?|menu" + std::to_string(i) + ".mnu"; }

void PutMemoryFile(const std::string& name, const std::string& text)
{
    KovUtility::SmartFile out;
    if (!out.OpenWrite(name.c_str()))
        std::exit(1);
    out.Write(text.data(), static_cast<int>(text.size()));
    out.Close();
}

std::string MenuFile(int file)
{
    std::string text = "ATTRIBUTESET=SET" + std::to_string(file) + "\n{\nSIZE=(120,30)\nOFFSET_PAIR=(4,4)\n}\n";
    text += "LAYER=NORMAL\n{\n";
    for (int page = 0; page < 10; ++page) {
        const std::string pageName = "P" + std::to_string(file) + "_" + std::to_string(page);
        text += "PAGE=" + pageName + "\n{\nNAME=" + pageName + "\nTIMER=0\n";
        for (int g = 0; g < kGizmosPerFile / 10; ++g) {
            const std::string name = pageName + "_G" + std::to_string(g);
            text += "// a button\nGIZMO=APP_Click_Button\n{\nNAME=" + name + "\nPOS-W-H=(" + std::to_string(g) +
                    ",10,100,20)\nATTRIBUTESET=SET" + std::to_string(file) + "\nCAPTION2=\"Caption " + name +
                    "\"\nACTIONS=RELEASE\n{\nDO_PAGE=\"" + pageName + "\"\n}\n}\n";
        }
        text += "}\n";
    }
    text += "}\n";
    return text;
}

} // namespace

int main()
{
    setenv("VORANTE_USER_DIR", bench::ScratchFolder("menufiles").c_str(), 1);
    setenv("VORANTE_GRAPHICS", "null", 1);
    setenv("VORANTE_WINDOW", "headless", 1);
    for (int i = 0; i < kFiles; ++i)
        PutMemoryFile(FileName(i), MenuFile(i));

    const double readNs = bench::NanosecondsPer(1, [&](long n) {
        for (long i = 0; i < n; ++i) {
            auto* screens = new AppOptions();
            for (int file = 0; file < kFiles; ++file)
                screens->ReadMenu(FileName(file).c_str());
            screens->DestroyAll();
            delete screens;
        }
    });

    const GizmoTypeInfo* table = GetGizmoTypeTable();
    const double lookupNs = bench::NanosecondsPer(20, [&](long n) {
        for (long i = 0; i < n; ++i) {
            for (int32_t t = 0; t < kGizmoTypeCount; ++t) {
                int32_t index = FindGizmoType(table[t].name);
                bench::Keep(index);
            }
        }
    }) / kGizmoTypeCount;

    const char* why = nullptr;
    double fontNs = -1.0;
    if (bench::StartEngine(1024, 768, nullptr, &why)) {
        fontNs = bench::NanosecondsPer(3, [&](long n) {
            for (long i = 0; i < n; ++i) {
                cubeFont* font = nullptr;
                if (cubeEngine::CreateFontEx("DejaVu Sans", 30, 0, 0xFFFFFFFFu, 0, 0, &font, nullptr, true) != 0)
                    std::exit(1);
                cubeEngine::ReleaseFont(font);
            }
        });
    }

    std::printf("read %d menu files with %d gizmos: %.2f ms\n", kFiles, kFiles * kGizmosPerFile, readNs / 1e6);
    std::printf("factory lookup by name, mean over %d names: %.0f ns\n", kGizmoTypeCount, lookupNs);
    if (fontNs >= 0.0)
        std::printf("rasterise a 30-point TrueType font: %.2f ms\n", fontNs / 1e6);
    else
        std::printf("rasterise a 30-point TrueType font: no engine (%s)\n", why ? why : "?");
    return 0;
}
