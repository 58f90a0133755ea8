// Pixel programs of the shadows (shadows.gfx).
//
// ps12_ShadowDraw: oC0 = (0, 0, 0, 1), the caster's silhouette in opaque black over the
// cleared texture (0, 0, 0, 0).
//
// ps12_ShadowDrawTex: oC0 = (0, 0, 0, s0(oT0).a); the layer's alpha test (reference 127)
// removes the texels of the caster's cut-outs.
//
// ps12_ShadowProject (constants SHADOWPROJECT): up to four projected shadow textures.
//   pc[5].a  the scene's ambient luminance: the fraction of its colour a fully shadowed
//            pixel keeps (the shadow colour word's top byte / 255)
//   pc[7][s] slot s's fade (0 for the slots past the projector count)
//   pc[8][s] slot s's scale, the reach of the soft edge in texture units
//   Samplers s0..s3, slots 0 to 3; inputs oT0..oT3, their projected coordinates.
//
//   For slot s with (u, v) = oTs.xy / oTs.w:
//     coverage_s = 0 when oTs.w <= 0 or (u, v) lies outside 0..1 (the border colour 0:
//                  with clamping alone the edge texels would smear over the receiver);
//                  else the mean of the alpha of five taps: at (u, v), and at
//                  +- pc[8][s] along u and along v, a tap outside 0..1 reading 0
//   shadow = min(1, sum over s of pc[7][s] x coverage_s)
//   oC0    = (0, 0, 0, shadow x (1 - pc[5].a)), blended with source alpha and inverse
//            source alpha

uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
uniform sampler2D s3;

void ps12_ShadowDraw()
{
    oC0 = vec4(0.0, 0.0, 0.0, 1.0);
}

void ps12_ShadowDrawTex()
{
    oC0 = vec4(0.0, 0.0, 0.0, texture(s0, oT0.xy).a);
}

bool ShadowInside(vec2 uv)
{
    return uv.x >= 0.0 && uv.x <= 1.0 && uv.y >= 0.0 && uv.y <= 1.0;
}

float ShadowTap(sampler2D s, vec2 uv)
{
    return ShadowInside(uv) ? texture(s, uv).a : 0.0;
}

float ShadowCoverage(sampler2D s, vec4 t, float scale)
{
    if (t.w <= 0.0)
        return 0.0;
    vec2 uv = t.xy / t.w;
    if (!ShadowInside(uv))
        return 0.0;
    float sum = ShadowTap(s, uv) + ShadowTap(s, uv + vec2(scale, 0.0)) + ShadowTap(s, uv - vec2(scale, 0.0)) +
                ShadowTap(s, uv + vec2(0.0, scale)) + ShadowTap(s, uv - vec2(0.0, scale));
    return sum / 5.0;
}

void ps12_ShadowProject()
{
    float shadow = pc[7].x * ShadowCoverage(s0, oT0, pc[8].x) + pc[7].y * ShadowCoverage(s1, oT1, pc[8].y) +
                   pc[7].z * ShadowCoverage(s2, oT2, pc[8].z) + pc[7].w * ShadowCoverage(s3, oT3, pc[8].w);
    oC0 = vec4(0.0, 0.0, 0.0, min(shadow, 1.0) * (1.0 - pc[5].a));
}
