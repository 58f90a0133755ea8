#pragma once
// The GL functions the layer's OpenGL back ends call, loaded through the context's
// get-proc-address. One table per context; every file of the GL back end that talks to
// GL takes it from there.
#include <GL/glcorearb.h>

#include <string>
#include <type_traits>

namespace plat::gfx::detail {

// Each entry: the member (the GL name without its prefix) and its pointer type's stem.
#define VORANTE_GL_FUNCTIONS(X) \
    X(GetString, GETSTRING) \
    X(GetStringi, GETSTRINGI) \
    X(GetIntegerv, GETINTEGERV) \
    X(GetFloatv, GETFLOATV) \
    X(GetError, GETERROR) \
    X(GenFramebuffers, GENFRAMEBUFFERS) \
    X(DeleteFramebuffers, DELETEFRAMEBUFFERS) \
    X(BindFramebuffer, BINDFRAMEBUFFER) \
    X(GenRenderbuffers, GENRENDERBUFFERS) \
    X(DeleteRenderbuffers, DELETERENDERBUFFERS) \
    X(BindRenderbuffer, BINDRENDERBUFFER) \
    X(RenderbufferStorage, RENDERBUFFERSTORAGE) \
    X(FramebufferRenderbuffer, FRAMEBUFFERRENDERBUFFER) \
    X(CheckFramebufferStatus, CHECKFRAMEBUFFERSTATUS) \
    X(BlitFramebuffer, BLITFRAMEBUFFER) \
    X(Viewport, VIEWPORT) \
    X(ClearColor, CLEARCOLOR) \
    X(Clear, CLEAR) \
    X(Scissor, SCISSOR) \
    X(ReadPixels, READPIXELS) \
    X(PixelStorei, PIXELSTOREI) \
    X(Finish, FINISH) \
    X(GenBuffers, GENBUFFERS) \
    X(DeleteBuffers, DELETEBUFFERS) \
    X(BindBuffer, BINDBUFFER) \
    X(BufferData, BUFFERDATA) \
    X(Enable, ENABLE) \
    X(Disable, DISABLE) \
    X(DepthMask, DEPTHMASK) \
    X(GenTextures, GENTEXTURES) \
    X(DeleteTextures, DELETETEXTURES) \
    X(BindTexture, BINDTEXTURE) \
    X(TexImage2D, TEXIMAGE2D) \
    X(TexImage3D, TEXIMAGE3D) \
    X(TexSubImage2D, TEXSUBIMAGE2D) \
    X(CompressedTexImage2D, COMPRESSEDTEXIMAGE2D) \
    X(TexParameteri, TEXPARAMETERI) \
    X(FramebufferTexture2D, FRAMEBUFFERTEXTURE2D) \
    X(GetTexImage, GETTEXIMAGE) \
    X(CreateShader, CREATESHADER) \
    X(ShaderSource, SHADERSOURCE) \
    X(CompileShader, COMPILESHADER) \
    X(GetShaderiv, GETSHADERIV) \
    X(GetShaderInfoLog, GETSHADERINFOLOG) \
    X(DeleteShader, DELETESHADER) \
    X(CreateProgram, CREATEPROGRAM) \
    X(AttachShader, ATTACHSHADER) \
    X(LinkProgram, LINKPROGRAM) \
    X(GetProgramiv, GETPROGRAMIV) \
    X(GetProgramInfoLog, GETPROGRAMINFOLOG) \
    X(DeleteProgram, DELETEPROGRAM) \
    X(UseProgram, USEPROGRAM) \
    X(GetUniformBlockIndex, GETUNIFORMBLOCKINDEX) \
    X(UniformBlockBinding, UNIFORMBLOCKBINDING) \
    X(GetUniformLocation, GETUNIFORMLOCATION) \
    X(Uniform1i, UNIFORM1I) \
    X(Uniform1f, UNIFORM1F) \
    X(GetAttribLocation, GETATTRIBLOCATION) \
    X(BindBufferBase, BINDBUFFERBASE) \
    X(BufferSubData, BUFFERSUBDATA) \
    X(GetBufferSubData, GETBUFFERSUBDATA) \
    X(ActiveTexture, ACTIVETEXTURE) \
    X(VertexAttribPointer, VERTEXATTRIBPOINTER) \
    X(EnableVertexAttribArray, ENABLEVERTEXATTRIBARRAY) \
    X(DisableVertexAttribArray, DISABLEVERTEXATTRIBARRAY) \
    X(VertexAttrib4f, VERTEXATTRIB4F) \
    X(GenVertexArrays, GENVERTEXARRAYS) \
    X(DeleteVertexArrays, DELETEVERTEXARRAYS) \
    X(BindVertexArray, BINDVERTEXARRAY) \
    X(DrawArrays, DRAWARRAYS) \
    X(DrawElementsBaseVertex, DRAWELEMENTSBASEVERTEX) \
    X(CullFace, CULLFACE) \
    X(FrontFace, FRONTFACE) \
    X(PolygonMode, POLYGONMODE) \
    X(DepthFunc, DEPTHFUNC) \
    X(PolygonOffset, POLYGONOFFSET) \
    X(BlendFunc, BLENDFUNC) \
    X(ColorMask, COLORMASK) \
    X(DepthRange, DEPTHRANGE) \
    X(GenSamplers, GENSAMPLERS) \
    X(DeleteSamplers, DELETESAMPLERS) \
    X(BindSampler, BINDSAMPLER) \
    X(SamplerParameteri, SAMPLERPARAMETERI) \
    X(SamplerParameterf, SAMPLERPARAMETERF) \
    X(SamplerParameterfv, SAMPLERPARAMETERFV) \
    X(ClearDepth, CLEARDEPTH) \
    X(ClearStencil, CLEARSTENCIL) \
    X(ProvokingVertex, PROVOKINGVERTEX) \
    X(Uniform1fv, UNIFORM1FV) \
    X(Uniform2fv, UNIFORM2FV) \
    X(Uniform3fv, UNIFORM3FV) \
    X(Uniform4fv, UNIFORM4FV) \
    X(Uniform1iv, UNIFORM1IV) \
    X(UniformMatrix4fv, UNIFORMMATRIX4FV) \
    X(GetUniformfv, GETUNIFORMFV) \
    X(GetUniformiv, GETUNIFORMIV) \
    X(StencilMask, STENCILMASK) \
    X(GenQueries, GENQUERIES) \
    X(DeleteQueries, DELETEQUERIES) \
    X(BeginQuery, BEGINQUERY) \
    X(EndQuery, ENDQUERY) \
    X(GetQueryObjectuiv, GETQUERYOBJECTUIV) \
    X(Flush, FLUSH) \
    X(FenceSync, FENCESYNC) \
    X(ClientWaitSync, CLIENTWAITSYNC) \
    X(DeleteSync, DELETESYNC)

struct GlFunctions {
#define VORANTE_GL_MEMBER(name, stem) PFNGL##stem##PROC name = nullptr;
    VORANTE_GL_FUNCTIONS(VORANTE_GL_MEMBER)
#undef VORANTE_GL_MEMBER

    // False when any entry is missing.
    template <typename Loader> bool Load(Loader load)
    {
        bool ok = true;
        auto get = [&](auto& slot, const char* glName) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(load(glName));
            ok = ok && slot != nullptr;
        };
#define VORANTE_GL_LOAD(name, stem) get(name, "gl" #name);
        VORANTE_GL_FUNCTIONS(VORANTE_GL_LOAD)
#undef VORANTE_GL_LOAD
        return ok;
    }
};

// Links a vertex and a pixel stage into a program whose register blocks sit at the
// device's two binding points and whose samplers sN read unit N (GLSL 3.30 cannot name
// them in the text), then binds `restore` again. The program, or 0 with the link log in
// *log (may be null).
GLuint LinkRegisterProgram(const GlFunctions& gl, GLuint vertex, GLuint pixel, GLuint restore, std::string* log);

// The info log of a shader or program object ("" when it has none).
std::string ObjectLog(const GlFunctions& gl, GLuint name, bool program);

} // namespace plat::gfx::detail
