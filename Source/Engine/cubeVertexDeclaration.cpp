// The element tables of the twelve vertex layouts. Every element sits in stream 0 with the
// default method; a table ends with the layer's end marker.
#include "Engine/cubeVertexDeclaration.h"

#include <strings.h>

#include "Platform/Graphics/GraphicsApi.h"

namespace tarn {

namespace {

namespace gfx = plat::gfx;

constexpr gfx::VertexElement Element(uint16_t offset, gfx::DeclType type, gfx::DeclUsage usage, uint8_t index = 0)
{
    return gfx::VertexElement{0, offset, type, 0, usage, index};
}

// The head every lit layout starts with: position, normal and the two colours (32 bytes).
#define LIT_HEAD                                                                                                        \
    Element(0, gfx::kDeclFloat3, gfx::kDeclUsagePosition), Element(12, gfx::kDeclFloat3, gfx::kDeclUsageNormal),       \
        Element(24, gfx::kDeclColor, gfx::kDeclUsageColor, 0), Element(28, gfx::kDeclColor, gfx::kDeclUsageColor, 1)
// Four sets of texture coordinates from coordinate set first, starting at offset.
#define TEXCOORDS(offset, first)                                                                                        \
    Element((offset), gfx::kDeclFloat2, gfx::kDeclUsageTexCoord, (first)),                                             \
        Element((offset) + 8, gfx::kDeclFloat2, gfx::kDeclUsageTexCoord, (first) + 1),                                 \
        Element((offset) + 16, gfx::kDeclFloat2, gfx::kDeclUsageTexCoord, (first) + 2),                                \
        Element((offset) + 24, gfx::kDeclFloat2, gfx::kDeclUsageTexCoord, (first) + 3)

// Position, normal, colours and four coordinate sets: 64 bytes. The three layouts of this
// shape keep tables of their own so that each is known by its address.
constexpr gfx::VertexElement kNShadeElements[] = {LIT_HEAD, TEXCOORDS(32, 0), gfx::kDeclEnd};
constexpr gfx::VertexElement kGShadeElements[] = {LIT_HEAD, TEXCOORDS(32, 0), gfx::kDeclEnd};
constexpr gfx::VertexElement kPShadeElements[] = {LIT_HEAD, TEXCOORDS(32, 0), gfx::kDeclEnd};
constexpr gfx::VertexElement kPShadeExElements[] = {LIT_HEAD, TEXCOORDS(32, 0), TEXCOORDS(64, 4), gfx::kDeclEnd};
// With a tangent frame: 88 and 120 bytes.
constexpr gfx::VertexElement kPShadeBumpElements[] = {LIT_HEAD, Element(32, gfx::kDeclFloat3, gfx::kDeclUsageTangent),
                                                      Element(44, gfx::kDeclFloat3, gfx::kDeclUsageBinormal),
                                                      TEXCOORDS(56, 0), gfx::kDeclEnd};
constexpr gfx::VertexElement kPShadeBumpExElements[] = {
    LIT_HEAD, Element(32, gfx::kDeclFloat3, gfx::kDeclUsageTangent), Element(44, gfx::kDeclFloat3, gfx::kDeclUsageBinormal),
    TEXCOORDS(56, 0), TEXCOORDS(88, 4), gfx::kDeclEnd};
// Skinned: blend weights and four bone indices: 80 and 112 bytes.
constexpr gfx::VertexElement kAShadeElements[] = {LIT_HEAD, Element(32, gfx::kDeclFloat3, gfx::kDeclUsageBlendWeight),
                                                  Element(44, gfx::kDeclUByte4, gfx::kDeclUsageBlendIndices),
                                                  TEXCOORDS(48, 0), gfx::kDeclEnd};
constexpr gfx::VertexElement kAShadeExElements[] = {
    LIT_HEAD, Element(32, gfx::kDeclFloat3, gfx::kDeclUsageBlendWeight),
    Element(44, gfx::kDeclUByte4, gfx::kDeclUsageBlendIndices), TEXCOORDS(48, 0), TEXCOORDS(80, 4), gfx::kDeclEnd};
// The short layouts of shadows and projections: 32, 40, 20 and 20 bytes.
constexpr gfx::VertexElement kSShadeElements[] = {LIT_HEAD, gfx::kDeclEnd};
constexpr gfx::VertexElement kSShadeTexElements[] = {LIT_HEAD, Element(32, gfx::kDeclFloat2, gfx::kDeclUsageTexCoord),
                                                     gfx::kDeclEnd};
constexpr gfx::VertexElement kSShadeProjElements[] = {Element(0, gfx::kDeclFloat3, gfx::kDeclUsagePosition),
                                                      Element(12, gfx::kDeclFloat2, gfx::kDeclUsageTexCoord),
                                                      gfx::kDeclEnd};
constexpr gfx::VertexElement kSShadeProjTexElements[] = {Element(0, gfx::kDeclFloat3, gfx::kDeclUsagePosition),
                                                         Element(12, gfx::kDeclFloat2, gfx::kDeclUsageTexCoord),
                                                         gfx::kDeclEnd};

#undef LIT_HEAD
#undef TEXCOORDS

struct LayoutEntry {
    const char* name;
    const gfx::VertexElement* elements;
};

// In the order of cubeVertexDeclaration::Layout.
constexpr LayoutEntry kLayouts[cubeVertexDeclaration::kLayoutCount] = {
    {"NSHADEDECL", kNShadeElements},         {"SSHADEDECL", kSShadeElements},
    {"SSHADETEXDECL", kSShadeTexElements},   {"SSHADEPROJDECL", kSShadeProjElements},
    {"SSHADEPROJTEXDECL", kSShadeProjTexElements}, {"GSHADEDECL", kGShadeElements},
    {"PSHADEEXDECL", kPShadeExElements},     {"PSHADEBUMPDECL", kPShadeBumpElements},
    {"PSHADEBUMPEXDECL", kPShadeBumpExElements}, {"ASHADEDECL", kAShadeElements},
    {"ASHADEEXDECL", kAShadeExElements},     {"PSHADEDECL", kPShadeElements},
};

} // namespace

const char* cubeVertexDeclaration::NameOf(Layout layout)
{
    return layout >= 0 && layout < kLayoutCount ? kLayouts[layout].name : nullptr;
}

const plat::gfx::VertexElement* cubeVertexDeclaration::ElementsOf(Layout layout)
{
    return layout >= 0 && layout < kLayoutCount ? kLayouts[layout].elements : nullptr;
}

cubeVertexDeclaration::Layout cubeVertexDeclaration::Find(const char* name)
{
    if (!name)
        return kLayoutCount;
    for (int n = 0; n < kLayoutCount; ++n)
        if (strcasecmp(name, kLayouts[n].name) == 0)
            return static_cast<Layout>(n);
    return kLayoutCount;
}

} // namespace tarn
