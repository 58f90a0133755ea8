// Level 1 pixel program of L1DIFFUSET0 (constants LIGHTING): texture 0 lit per pixel by
// the scene light, plus the point lights its vertex program summed.
//
// Registers read:
//   c0   lit ambient (rgb: ambient and emissive under the scene light; a: the material's opacity)
//   c1   lit diffuse (rgb)
//   c2   direction towards the scene light (xyz)
// Inputs: oT0 texture coordinates 0, oT1 the world normal, oD0 the point lights.
// Sampler: s0, stage 0, the diffuse map.
//
//   n     = normalize(oT1.xyz)        (the interpolated normal as it comes under ALTPROFILE)
//   lit   = min(c0.rgb + c1.rgb * max(n . c2, 0) + oD0.rgb, 1)
//   oC0   = (s0(oT0).rgb * lit, s0(oT0).a * c0.a)
//
// ALTPROFILE is defined for the ps_1_1 retry: that profile had no normalise, so the
// retry lights with the normal as interpolated.

uniform sampler2D s0;

void ps12_L1DiffuseT0()
{
#ifdef ALTPROFILE
    vec3 n = oT1.xyz;
#else
    float len = length(oT1.xyz);
    vec3 n = len > 0.0 ? oT1.xyz / len : oT1.xyz;
#endif
    vec3 lit = min(pc[0].rgb + pc[1].rgb * max(dot(n, pc[2].xyz), 0.0) + oD0.rgb, vec3(1.0));
    vec4 texel = texture(s0, oT0.xy);
    oC0 = vec4(texel.rgb * lit, texel.a * pc[0].a);
}
