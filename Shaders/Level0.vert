// Level 0 vertex programs: the diffuse texture lit per vertex by the scene light, for the
// fixed-function stage that modulates texture 0 by oD0 (L0DIFFUSET0, L0BUMPT0).
//
// Registers read (constants DEFAULT and FOG):
//   c0-c3   rows of the view-projection matrix
//   c4-c7   rows of the world matrix
//   c8      eye position (x, y, z, 0)
//   c9      fog (1 / (end - start), end / (end - start), 0, 0)
//   c12     lit ambient (rgb: ambient and emissive under the scene light; a: the material's opacity)
//   c13     lit diffuse (rgb)
//   c14     direction towards the scene light (xyz)
//
// Both compute, with P the vertex position and N its normal:
//   W     = P . c4-c7                 world position
//   oPos  = W . c0-c3
//   n     = normalize(N . c4-c6)      world normal (rotation rows of the world matrix)
//   oD0   = (min(c12.rgb + c13.rgb * max(n . c14, 0), 1), c12.a)
//   oD1   = 0                         no specular at level 0
//   oT0   = texture coordinates 0
//   oFog  = clamp(c9.y - |W - c8| * c9.x, 0, 1)   1 clear, 0 fully fogged

// p . rows base..base+3 of a row-vector matrix.
vec4 L0TransformByRows(vec4 p, int base)
{
    return p.x * vc[base] + p.y * vc[base + 1] + p.z * vc[base + 2] + p.w * vc[base + 3];
}

// A direction carried by the world matrix's rotation rows, at unit length; a zero
// direction stays zero rather than becoming undefined.
vec3 L0WorldDirection(vec3 d)
{
    vec3 w = d.x * vc[4].xyz + d.y * vc[5].xyz + d.z * vc[6].xyz;
    float len = length(w);
    return len > 0.0 ? w / len : w;
}

vec4 L0SceneLight(vec3 worldNormal)
{
    vec3 lit = vc[12].rgb + vc[13].rgb * max(dot(worldNormal, vc[14].xyz), 0.0);
    return vec4(min(lit, vec3(1.0)), vc[12].a);
}

float L0Fog(vec4 world)
{
    return clamp(vc[9].y - distance(world.xyz, vc[8].xyz) * vc[9].x, 0.0, 1.0);
}

// Layout PSHADEDECL.
void vs11_L0DiffuseT0()
{
    vec4 world = L0TransformByRows(vec4(inPosition.xyz, 1.0), 4);
    oPos = L0TransformByRows(world, 0);
    oD0 = L0SceneLight(L0WorldDirection(inNormal.xyz));
    oD1 = vec4(0.0);
    oT0 = vec4(inTexCoord0.xy, 0.0, 1.0);
    oFog = L0Fog(world);
}

// Layout PSHADEBUMPDECL. Lit like the diffuse program, by the vertex normal; it also hands
// on the direction towards the light in the vertex's tangent frame, packed into 0..1 in
// oT1 (0.5 + 0.5 * (t . c14, b . c14, n . c14)), for a dot-product stage on a normal map.
// The one-stage pixel block of L0BUMPT0 does not read it.
void vs11_L0BumpT0()
{
    vec4 world = L0TransformByRows(vec4(inPosition.xyz, 1.0), 4);
    oPos = L0TransformByRows(world, 0);
    vec3 n = L0WorldDirection(inNormal.xyz);
    vec3 t = L0WorldDirection(inTangent.xyz);
    vec3 b = L0WorldDirection(inBinormal.xyz);
    oD0 = L0SceneLight(n);
    oD1 = vec4(0.0);
    oT0 = vec4(inTexCoord0.xy, 0.0, 1.0);
    vec3 towardsLight = vec3(dot(t, vc[14].xyz), dot(b, vc[14].xyz), dot(n, vc[14].xyz));
    oT1 = vec4(0.5 + 0.5 * towardsLight, 1.0);
    oFog = L0Fog(world);
}
