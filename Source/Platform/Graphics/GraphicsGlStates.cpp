// The fixed-function vocabulary in GL terms, and the GL sampler objects.
#include "Platform/Graphics/GraphicsGlStates.h"

#include <algorithm>
#include <cstring>

namespace plat::gfx::detail {

// Translates the engine's Direct3D-style drawing vocabulary into OpenGL and keeps one GL sampler
// object per texture stage. The free functions are stateless switches: the comparison and blend
// ones fall back to a usable GL value, while the primitive and vertex format ones return false for
// what they do not know. GlSamplers holds state: Make has to come first, since it stores the
// function table and creates the objects. After that Set records a value and passes it to GL at
// once, with the filter states going through ApplyFilters because they depend on one another. Bind
// puts the objects back on their units, and Release deletes them.
GLenum GlCompare(uint32_t compare)
{
    switch (compare) {
    case kCmpNever: return GL_NEVER;
    case kCmpLess: return GL_LESS;
    case kCmpEqual: return GL_EQUAL;
    case kCmpLessEqual: return GL_LEQUAL;
    case kCmpGreater: return GL_GREATER;
    case kCmpNotEqual: return GL_NOTEQUAL;
    case kCmpGreaterEqual: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

GLenum GlBlendFactor(uint32_t factor)
{
    switch (factor) {
    case kBlendZero: return GL_ZERO;
    case kBlendSrcColor: return GL_SRC_COLOR;
    case kBlendInvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case kBlendSrcAlpha: return GL_SRC_ALPHA;
    case kBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case kBlendDestAlpha: return GL_DST_ALPHA;
    case kBlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case kBlendDestColor: return GL_DST_COLOR;
    case kBlendInvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case kBlendSrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
    }
}

// The mode is written only when the answer is true, so a caller has to test the result before it
// draws with it.
bool GlPrimitive(PrimitiveType type, GLenum* mode)
{
    switch (type) {
    case kPrimitivePointList: *mode = GL_POINTS; return true;
    case kPrimitiveLineList: *mode = GL_LINES; return true;
    case kPrimitiveLineStrip: *mode = GL_LINE_STRIP; return true;
    case kPrimitiveTriangleList: *mode = GL_TRIANGLES; return true;
    case kPrimitiveTriangleStrip: *mode = GL_TRIANGLE_STRIP; return true;
    case kPrimitiveTriangleFan: *mode = GL_TRIANGLE_FAN; return true;
    default: return false;
    }
}

// The third value decides how integers arrive in the shader: a byte of 255 reads as 255.0 for
// kDeclUByte4 but as 1.0 for kDeclUByte4N. As with GlPrimitive, the output stays untouched when
// the answer is false.
bool GlAttributeFormatOf(int declType, GlAttributeFormat* out)
{
    switch (declType) {
    case kDeclFloat1: *out = {1, GL_FLOAT, GL_FALSE}; return true;
    case kDeclFloat2: *out = {2, GL_FLOAT, GL_FALSE}; return true;
    case kDeclFloat3: *out = {3, GL_FLOAT, GL_FALSE}; return true;
    case kDeclFloat4: *out = {4, GL_FLOAT, GL_FALSE}; return true;
    // GL accepts GL_BGRA as a size only together with normalised reading, so these three values
    // belong together. The bytes 20 40 FF 80 (hex) arrive as about (1.0, 0.25, 0.125, 0.5).
    case kDeclColor: *out = {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE}; return true;
    case kDeclUByte4: *out = {4, GL_UNSIGNED_BYTE, GL_FALSE}; return true;
    case kDeclShort2: *out = {2, GL_SHORT, GL_FALSE}; return true;
    case kDeclShort4: *out = {4, GL_SHORT, GL_FALSE}; return true;
    case kDeclUByte4N: *out = {4, GL_UNSIGNED_BYTE, GL_TRUE}; return true;
    case kDeclShort2N: *out = {2, GL_SHORT, GL_TRUE}; return true;
    case kDeclShort4N: *out = {4, GL_SHORT, GL_TRUE}; return true;
    case kDeclUShort2N: *out = {2, GL_UNSIGNED_SHORT, GL_TRUE}; return true;
    case kDeclUShort4N: *out = {4, GL_UNSIGNED_SHORT, GL_TRUE}; return true;
    // GL reads packed 10-bit triples only with their 2-bit fourth value; the stages read
    // the first three.
    case kDeclUDec3: *out = {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE}; return true;
    case kDeclDec3N: *out = {4, GL_INT_2_10_10_10_REV, GL_TRUE}; return true;
    case kDeclFloat16x2: *out = {2, GL_HALF_FLOAT, GL_FALSE}; return true;
    case kDeclFloat16x4: *out = {4, GL_HALF_FLOAT, GL_FALSE}; return true;
    default: return false;
    }
}

namespace {

GLenum GlAddress(uint32_t mode)
{
    switch (mode) {
    case kAddressMirror: return GL_MIRRORED_REPEAT;
    case kAddressClamp: return GL_CLAMP_TO_EDGE;
    case kAddressBorder: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
    }
}

// Anisotropic minification filters linearly within a level, as GL's anisotropy works on
// top of linear filtering.
GLenum GlMinFilter(uint32_t minFilter, uint32_t mipFilter)
{
    // GL packs both filters into one enumerant, so the pair is resolved here: a linear
    // minification filter with a point MIP filter gives GL_LINEAR_MIPMAP_NEAREST. A MIP filter of
    // none, or an unknown one, gives a filter that reads the base level alone.
    const bool linear = minFilter == kFilterLinear || minFilter == kFilterAnisotropic;
    switch (mipFilter) {
    case kFilterPoint: return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    case kFilterLinear:
    case kFilterAnisotropic: return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    default: return linear ? GL_LINEAR : GL_NEAREST;
    }
}

// Indexed by axis in the order U, V, W; Set relies on this order when it subtracts
// kSamplerAddressU from the state.
constexpr GLenum kAddressNames[3] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
constexpr uint32_t kMaxSaneAnisotropy = 16;

} // namespace

// Needs a current GL context. The function table is kept by pointer, so it has to outlive this
// object.
void GlSamplers::Make(const GlFunctions* gl, bool anisotropy)
{
    gl_ = gl;
    anisotropy_ = anisotropy;
    gl_->GenSamplers(kMaxStages, names_);
    for (int sampler = 0; sampler < kMaxStages; ++sampler) {
        // The records are reset as well as the GL objects, so that a second Make does not carry
        // over filters set before it.
        samplers_[sampler] = Sampler{};
        for (int axis = 0; axis < 3; ++axis)
            gl_->SamplerParameteri(names_[sampler], kAddressNames[axis], GL_REPEAT);
        ApplyFilters(sampler);
    }
    Bind();
}

void GlSamplers::Release()
{
    // GenSamplers fills the whole array in one call, so the first name answers for all of them.
    if (gl_ && names_[0])
        gl_->DeleteSamplers(kMaxStages, names_);
    // With the names zeroed, a second Release deletes nothing and Set ignores every sampler until
    // Make runs again.
    std::fill(std::begin(names_), std::end(names_), 0u);
}

// A bound sampler object overrides the texture's own sampling parameters on that unit, so these
// states apply whichever texture is bound there.
void GlSamplers::Bind() const
{
    for (int sampler = 0; sampler < kMaxStages; ++sampler)
        gl_->BindSampler(GLuint(sampler), names_[sampler]);
}

void GlSamplers::Set(int sampler, int state, uint32_t value)
{
    if (sampler < 0 || sampler >= kMaxStages || !names_[sampler])
        return;
    Sampler& record = samplers_[sampler];
    const GLuint name = names_[sampler];
    switch (state) {
    case kSamplerAddressU:
    case kSamplerAddressV:
    case kSamplerAddressW:
        // The three address states have to be consecutive numbers, as the difference indexes both
        // the record and the GL names.
        record.address[state - kSamplerAddressU] = value;
        gl_->SamplerParameteri(name, kAddressNames[state - kSamplerAddressU], GLint(GlAddress(value)));
        break;
    case kSamplerBorderColor: {
        // An ARGB word.
        const GLfloat colour[4] = {((value >> 16) & 0xFF) / 255.0f, ((value >> 8) & 0xFF) / 255.0f,
                                   (value & 0xFF) / 255.0f, ((value >> 24) & 0xFF) / 255.0f};
        gl_->SamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, colour);
        break;
    }
    case kSamplerMagFilter: record.magFilter = value; ApplyFilters(sampler); break;
    case kSamplerMinFilter: record.minFilter = value; ApplyFilters(sampler); break;
    case kSamplerMipFilter: record.mipFilter = value; ApplyFilters(sampler); break;
    case kSamplerMaxAnisotropy: record.maxAnisotropy = value; ApplyFilters(sampler); break;
    case kSamplerMipLodBias: {
        float bias = 0.0f;
        // The state word carries the bits of a float, not a number to convert: 0xBF800000 is a
        // bias of -1.0.
        std::memcpy(&bias, &value, sizeof bias);
        if (bias == bias) // not NaN
            gl_->SamplerParameterf(name, GL_TEXTURE_LOD_BIAS, std::clamp(bias, -16.0f, 16.0f));
        break;
    }
    // A value of 2 keeps levels 0 and 1 from being sampled. The cap of 1000 equals GL's default
    // maximum level of detail, so the minimum cannot pass it.
    case kSamplerMaxMipLevel:
        // The largest level used is level value: GL's smallest level of detail.
        gl_->SamplerParameterf(name, GL_TEXTURE_MIN_LOD, float(std::min<uint32_t>(value, 1000)));
        break;
    default: break;
    }
}

// Sends every filter parameter again, whichever state changed, because the GL minification filter
// joins two of the recorded states and the anisotropy depends on three.
void GlSamplers::ApplyFilters(int sampler)
{
    const Sampler& record = samplers_[sampler];
    const GLuint name = names_[sampler];
    gl_->SamplerParameteri(name, GL_TEXTURE_MIN_FILTER, GLint(GlMinFilter(record.minFilter, record.mipFilter)));
    gl_->SamplerParameteri(name, GL_TEXTURE_MAG_FILTER, record.magFilter == kFilterPoint ? GL_NEAREST : GL_LINEAR);
    if (anisotropy_) {
        // The maximum anisotropy counts only while a filter is anisotropic, as it did
        // under the engine's original API.
        const bool anisotropic = record.minFilter == kFilterAnisotropic || record.magFilter == kFilterAnisotropic;
        // A recorded 64 becomes 16 and a recorded 0 becomes 1. Without an anisotropic filter the
        // amount goes back to 1, which undoes an earlier higher one in the GL object.
        const uint32_t amount = anisotropic ? std::clamp<uint32_t>(record.maxAnisotropy, 1, kMaxSaneAnisotropy) : 1;
        gl_->SamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY, float(amount));
    }
}

} // namespace plat::gfx::detail
