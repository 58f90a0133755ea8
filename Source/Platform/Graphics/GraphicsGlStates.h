#pragma once
// The engine's fixed-function vocabulary in GL terms, for the GL back ends: comparisons,
// blend factors, primitive kinds, vertex element formats, and the samplers, whose
// Direct3D-style states (address modes, a minification and a MIP filter apart, a bias
// and anisotropy) are kept per sampler and turned into one GL sampler object each.
#include <cstdint>

#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/Graphics/GraphicsGlFunctions.h"
#include "Platform/Graphics/GraphicsStates.h"

namespace plat::gfx::detail {

// GL's comparison for a kCmp value (GL_ALWAYS for an unknown one).
GLenum GlCompare(uint32_t compare);
// GL's blend factor for a kBlend value (GL_ONE for an unknown one).
GLenum GlBlendFactor(uint32_t factor);
// GL's primitive mode; false for an unknown type.
bool GlPrimitive(PrimitiveType type, GLenum* mode);

// How GL reads a vertex element of a DeclType. Colours are four bytes stored B, G, R, A,
// read as (r, g, b, a) in 0..1 through GL's BGRA size.
struct GlAttributeFormat {
    GLint size = 0;
    GLenum type = 0;
    GLboolean normalized = GL_FALSE;
};
bool GlAttributeFormatOf(int declType, GlAttributeFormat* out);

// The samplers of one device: kMaxStages GL sampler objects bound to the units of the
// same numbers, starting at the engine's original defaults (wrap, point filters, no MIP
// filter, no bias, anisotropy 1).
class GlSamplers {
public:
    // Makes and binds the objects; anisotropy tells whether the context can filter so.
    void Make(const GlFunctions* gl, bool anisotropy);
    void Release();
    // A sampler state (kSampler...); others and samplers outside 0..kMaxStages-1 are ignored.
    void Set(int sampler, int state, uint32_t value);
    // Binds the objects to their units again (after another device used the context).
    void Bind() const;

private:
    struct Sampler {
        uint32_t address[3] = {kAddressWrap, kAddressWrap, kAddressWrap};
        uint32_t magFilter = kFilterPoint;
        uint32_t minFilter = kFilterPoint;
        uint32_t mipFilter = kFilterNone;
        uint32_t maxAnisotropy = 1;
    };
    void ApplyFilters(int sampler);

    const GlFunctions* gl_ = nullptr;
    bool anisotropy_ = false;
    GLuint names_[kMaxStages] = {};
    Sampler samplers_[kMaxStages];
};

} // namespace plat::gfx::detail
