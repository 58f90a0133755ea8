// Level 2 vertex programs of the wet-road reflections (L2DiffuseT0Reflect,
// L2DiffuseT0T1Reflect; layout PSHADEDECL, constants DEFAULT and OMNILIGHT). The surface
// is drawn over the road with the blend (source alpha, one), so what these hand on is
// added to the picture: the mirrored scene and the highlights of the lights on the water.
//
// Registers read:
//   c0-c3    rows of the view-projection matrix
//   c4-c7    rows of the world matrix
//   c8       eye position (x, y, z, 0)
//   c9       fog (1 / (end - start), end / (end - start), 0, 0)
//   c11      (0, 0, 0, reflection strength), lower as the racing line dries
//   c12      lit ambient; its a is the material's colour-2 alpha, the opacity the
//            reflection manager sets each frame from the wetness off the racing line
//   c14      direction towards the scene light (xyz)
//   c15      lit specular (rgb) and the specular power (w)
//   c16-c19  rows of the matrix from world position to the mirrored track's texture
//   c20-c23  rows of the matrix from world position to the mirrored cars' texture
//   c72+i    point light i: world position (xyz), i = 0..i0.x - 1
//   c136+i   point light i: colour times intensity (rgb), 1 / range (w)
//   i0       (point light count, 0, 1, 0)
//
// With P the vertex position, N its normal and s the specular power c15.w:
//   W     = P . c4-c7
//   oPos  = W . c0-c3
//   n     = normalize(N . c4-c6),  v = normalize(c8 - W)
//   oD0   = (c11.w, c11.w, c11.w, c12.a)
//   oD1   = (c15.rgb * blinn(c14) + sum over i of c(136+i).rgb * att_i * blinn(L_i), 0)
//             blinn(L) = max(n . normalize(L + v), 0)^s where n . L > 0, else 0
//             L_i = normalize(c(72+i).xyz - W), att_i = clamp(1 - |c(72+i).xyz - W| * c(136+i).w, 0, 1)
//   oT0   = W . c16-c19               projective: the pixel program divides by w
//   oT1   = W . c20-c23               (T0T1 only)
//   oFog  = clamp(c9.y - |W - c8| * c9.x, 0, 1)

vec4 ReflectTransformByRows(vec4 p, int base)
{
    return p.x * vc[base] + p.y * vc[base + 1] + p.z * vc[base + 2] + p.w * vc[base + 3];
}

vec3 ReflectUnit(vec3 d)
{
    float len = length(d);
    return len > 0.0 ? d / len : d;
}

float ReflectBlinn(vec3 normal, vec3 towardsLight, vec3 towardsEye)
{
    if (dot(normal, towardsLight) <= 0.0)
        return 0.0;
    float facing = dot(normal, ReflectUnit(towardsLight + towardsEye));
    return facing > 0.0 ? pow(facing, vc[15].w) : 0.0;
}

vec3 ReflectHighlights(vec3 world, vec3 normal)
{
    vec3 towardsEye = ReflectUnit(vc[8].xyz - world);
    vec3 sum = vc[15].rgb * ReflectBlinn(normal, vc[14].xyz, towardsEye);
    int count = clamp(i0.x, 0, 8);
    for (int i = 0; i < count; ++i) {
        vec3 towards = vc[72 + i].xyz - world;
        float attenuation = clamp(1.0 - length(towards) * vc[136 + i].w, 0.0, 1.0);
        sum += vc[136 + i].rgb * (attenuation * ReflectBlinn(normal, ReflectUnit(towards), towardsEye));
    }
    return sum;
}

// Everything but the cars' texture coordinates; the world position comes back in world.
void ReflectVertex(out vec4 world)
{
    world = ReflectTransformByRows(vec4(inPosition.xyz, 1.0), 4);
    oPos = ReflectTransformByRows(world, 0);
    vec3 n = ReflectUnit(inNormal.x * vc[4].xyz + inNormal.y * vc[5].xyz + inNormal.z * vc[6].xyz);
    oD0 = vec4(vc[11].www, vc[12].a);
    oD1 = vec4(ReflectHighlights(world.xyz, n), 0.0);
    oT0 = ReflectTransformByRows(world, 16);
    oFog = clamp(vc[9].y - distance(world.xyz, vc[8].xyz) * vc[9].x, 0.0, 1.0);
}

void vs20_blinnDiffuseT0Reflect()
{
    vec4 world;
    ReflectVertex(world);
}

void vs20_blinnDiffuseT0T1Reflect()
{
    vec4 world;
    ReflectVertex(world);
    oT1 = ReflectTransformByRows(world, 20);
}
