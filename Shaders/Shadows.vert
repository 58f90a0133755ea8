// Vertex programs of the shadows (shadows.gfx).
//
// vs11_ShadowDraw (layout PSHADEDECL, constants SHADOWDRAW): the caster in its
// projector's view.
//   c0-c3    rows of the projector's view-projection (with the caster's world matrix
//            in front for a moveable caster)
//   oPos  = P . c0-c3
//   oT0   = texture coordinates 0 (the alpha the textured casters read)
//
// vs11_ShadowProject (layout PSHADEDECL) and vs11_ShadowProjectBump (PSHADEBUMPDECL),
// constants VIEWPROJ and SHADOWPROJECT: the receiver drawn again over itself, with the
// coordinates of four projected textures.
//   c0-c3    rows of the camera's view-projection
//   c4-c7    rows of the world matrix
//   c24+4s   rows of slot s's projective texture matrix, s = 0..3
//   W     = P . c4-c7
//   oPos  = W . c0-c3, the very expression of the level 0 and level 1 programs, so that
//           the receiver passes the less-or-equal depth test where it was first drawn
//   oTs   = W . c(24+4s)-c(27+4s)
//   oFog  = 1

vec4 ShadowTransformByRows(vec4 p, int base)
{
    return p.x * vc[base] + p.y * vc[base + 1] + p.z * vc[base + 2] + p.w * vc[base + 3];
}

void vs11_ShadowDraw()
{
    oPos = ShadowTransformByRows(vec4(inPosition.xyz, 1.0), 0);
    oT0 = vec4(inTexCoord0.xy, 0.0, 1.0);
}

void ShadowProjectPosition()
{
    vec4 world = ShadowTransformByRows(vec4(inPosition.xyz, 1.0), 4);
    oPos = ShadowTransformByRows(world, 0);
    oT0 = ShadowTransformByRows(world, 24);
    oT1 = ShadowTransformByRows(world, 28);
    oT2 = ShadowTransformByRows(world, 32);
    oT3 = ShadowTransformByRows(world, 36);
    oFog = 1.0;
}

void vs11_ShadowProject()
{
    ShadowProjectPosition();
}

void vs11_ShadowProjectBump()
{
    ShadowProjectPosition();
}
