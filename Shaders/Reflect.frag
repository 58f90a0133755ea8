// Level 2 pixel programs of the wet-road reflections (L2DiffuseT0Reflect,
// L2DiffuseT0T1Reflect; constants NONE). Their output is added to the picture with the
// blend (source alpha, one), so alpha is how wet the surface is: the material's colour-2
// alpha (vertex c12.a), and the mirrored picture is scaled by the strength (vertex c11.w).
//
// Inputs from the vertex programs: oD0 = (strength, strength, strength, opacity), oD1 the
// highlights of the lights, oT0 and oT1 the projective coordinates of the two textures.
// Samplers: s0, stage 0, the mirrored track; s1, stage 1, the mirrored cars, whose alpha
// is where a car was drawn.
//
//   T0:    oC0 = (s0(oT0 / oT0.w).rgb * oD0.rgb + oD1.rgb, oD0.a)
//   T0T1:  mirrored = mix(s0(oT0 / oT0.w).rgb, s1(oT1 / oT1.w).rgb, s1(oT1 / oT1.w).a)
//          oC0 = (mirrored * oD0.rgb + oD1.rgb, oD0.a)

uniform sampler2D s0;
uniform sampler2D s1;

void ps20_blinnDiffuseT0Reflect()
{
    vec3 track = textureProj(s0, oT0).rgb;
    oC0 = vec4(track * oD0.rgb + oD1.rgb, oD0.a);
}

void ps20_blinnDiffuseT0T1Reflect()
{
    vec3 track = textureProj(s0, oT0).rgb;
    vec4 cars = textureProj(s1, oT1);
    oC0 = vec4(mix(track, cars.rgb, cars.a) * oD0.rgb + oD1.rgb, oD0.a);
}
