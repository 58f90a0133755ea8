// TrackMap: the menu's track picture drawn in one hue. Every pixel of DiffuseMap keeps its
// saturation, value and alpha and takes the hue HueReplaceValue.
//
// HueReplaceValue is an angle in degrees on the hue circle of the HSV model: 0 red, 60
// yellow, 120 green, 180 cyan, 240 blue, 300 magenta; any value is taken modulo 360, so
// -30 is 330. Grey pixels (no saturation) stay grey whatever the hue.
//
// Registers read: c0-c3, the rows of the matrix that carries the picture's positions to
// the clip space (the view-projection the drawing sets for it). Inputs: POSITION0 and
// TEXCOORD0.
//
//   oPos  = P . c0-c3
//   oT0   = texture coordinates 0
//   V     = max(r, g, b) of the texel, S = (V - min(r, g, b)) / V (0 where V is 0)
//   oC0   = (hsv(HueReplaceValue, S, V), texel alpha)

uniform sampler2D DiffuseMap;
uniform float HueReplaceValue;

[pass 0 vertex]
void VertexMain()
{
    vec4 p = vec4(inPosition.xyz, 1.0);
    oPos = p.x * vc[0] + p.y * vc[1] + p.z * vc[2] + p.w * vc[3];
    oT0 = vec4(inTexCoord0.xy, 0.0, 1.0);
}

[pass 0 pixel]
// The colour of hue h (degrees), saturation s and value v: each channel n of (r, g, b)
// is v - v s max(0, min(k, 4 - k, 1)) with k = (n + h / 60) mod 6 and n = 5, 3, 1.
vec3 HsvToRgb(float h, float s, float v)
{
    vec3 k = mod(vec3(5.0, 3.0, 1.0) + h / 60.0, 6.0);
    return v - v * s * clamp(min(k, 4.0 - k), 0.0, 1.0);
}

void PixelMain()
{
    vec4 texel = texture(DiffuseMap, oT0.xy);
    float value = max(texel.r, max(texel.g, texel.b));
    float lowest = min(texel.r, min(texel.g, texel.b));
    float saturation = value > 0.0 ? (value - lowest) / value : 0.0;
    oC0 = vec4(HsvToRgb(mod(HueReplaceValue, 360.0), saturation, value), texel.a);
}
