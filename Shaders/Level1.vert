// Level 1 vertex program of L1DIFFUSET0 (layout PSHADEDECL, constants DEFAULT, FOG and
// OMNILIGHT): positions, the world normal for the pixel program's scene light, and the
// point lights summed per vertex.
//
// Registers read:
//   c0-c3    rows of the view-projection matrix
//   c4-c7    rows of the world matrix
//   c8       eye position (x, y, z, 0)
//   c9       fog (1 / (end - start), end / (end - start), 0, 0)
//   c72+i    point light i: world position (xyz), range squared (w), i = 0..7
//   c84+i    point light i: colour times intensity (rgb), 1 / range (w)
// The slots past the geometry's lights hold zeros, so every slot can be summed.
//
// With P the vertex position and N its normal:
//   W     = P . c4-c7
//   oPos  = W . c0-c3
//   n     = normalize(N . c4-c6)
//   oD0   = (sum over i of c(84+i).rgb * att_i * max(n . L_i, 0), 0)
//             L_i = normalize(c(72+i).xyz - W), att_i = clamp(1 - |c(72+i).xyz - W| * c(84+i).w, 0, 1)
//   oT0   = texture coordinates 0
//   oT1   = (n, 0)
//   oFog  = clamp(c9.y - |W - c8| * c9.x, 0, 1)

vec4 L1TransformByRows(vec4 p, int base)
{
    return p.x * vc[base] + p.y * vc[base + 1] + p.z * vc[base + 2] + p.w * vc[base + 3];
}

vec3 L1WorldNormal(vec3 d)
{
    vec3 w = d.x * vc[4].xyz + d.y * vc[5].xyz + d.z * vc[6].xyz;
    float len = length(w);
    return len > 0.0 ? w / len : w;
}

vec3 L1PointLights(vec3 world, vec3 normal)
{
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 8; ++i) {
        vec3 towards = vc[72 + i].xyz - world;
        float d = length(towards);
        float attenuation = clamp(1.0 - d * vc[84 + i].w, 0.0, 1.0);
        float facing = d > 0.0 ? max(dot(normal, towards / d), 0.0) : 0.0;
        sum += vc[84 + i].rgb * (attenuation * facing);
    }
    return sum;
}

void vs11_L1DiffuseT0()
{
    vec4 world = L1TransformByRows(vec4(inPosition.xyz, 1.0), 4);
    oPos = L1TransformByRows(world, 0);
    vec3 n = L1WorldNormal(inNormal.xyz);
    oD0 = vec4(L1PointLights(world.xyz, n), 0.0);
    oD1 = vec4(0.0);
    oT0 = vec4(inTexCoord0.xy, 0.0, 1.0);
    oT1 = vec4(n, 0.0);
    oFog = clamp(vc[9].y - distance(world.xyz, vc[8].xyz) * vc[9].x, 0.0, 1.0);
}
