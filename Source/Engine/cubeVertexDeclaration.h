#pragma once
// The device's named vertex layouts. Vertex shader descriptions name their layout
// (VERTEXDECL), and the device keeps one graphics-layer declaration object per name; a
// shader object stores the record it was declared with, so records are compared by
// address: two records with the same elements still tell their layouts apart.
#include <cstdint>

namespace plat::gfx {
struct VertexElement;
class VertexDeclaration;
} // namespace plat::gfx

namespace tarn {

class cubeVertexDeclaration {
public:
    // The twelve layouts, in the order the device makes their objects, then the one that
    // shares an object with an earlier one (PSHADEDECL uses GSHADEDECL's, same layout).
    enum Layout : int32_t {
        kNShade,
        kSShade,
        kSShadeTex,
        kSShadeProj,
        kSShadeProjTex,
        kGShade,
        kPShadeEx,
        kPShadeBump,
        kPShadeBumpEx,
        kAShade,
        kAShadeEx,
        kPShade,
        kLayoutCount,
    };

    // The layout's name and its element table (ended by the layer's end marker).
    static const char* NameOf(Layout layout);
    static const plat::gfx::VertexElement* ElementsOf(Layout layout);
    // The layout named so (without regard to case); kLayoutCount for none.
    static Layout Find(const char* name);

    Layout layout = kNShade;
    const char* name = nullptr;
    const plat::gfx::VertexElement* elements = nullptr;
    // The device's object for the layout (one reference held per record), null until the
    // device makes it or when making it failed.
    plat::gfx::VertexDeclaration* object = nullptr;
};

} // namespace tarn
