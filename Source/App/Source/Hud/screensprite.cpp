/*
 * Draws a textured rectangle in screen coordinates, with its own size, centre, angle, corner
 * colours and texture coordinates. The two factories obtain a texture and build a screen polygon
 * on it; without both, the sprite still exists but Draw does nothing. The setters only store
 * values, and Draw turns them into vertices just before drawing, so they may be called in any
 * order except where SetTopLeft reads the size. The sprite holds one reference to its texture and
 * gives it back in Release.
 */
#include "App/Source/Hud/screensprite.h"

#include "Engine/cubeEngine.h"
#include "Engine/cubeMath.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeTransform.h"

namespace tarn {

ScreenSprite::~ScreenSprite() { Release(); }

// Never returns null: a failed load gives a sprite without texture or polygon. wrapped counts only
// together with filtered.
std::unique_ptr<ScreenSprite> ScreenSprite::CreateFromFile(const char* file, bool filtered, bool wrapped, bool flip)
{
    auto sprite = std::make_unique<ScreenSprite>();
    cubeTexture* loaded = nullptr;
    if (file && *file &&
        cubeEngine::LoadTexture(&loaded, file, 0, 0, 0, 0, 0, kTextureCreationFlags, kTextureLoadFullSize) == 0 &&
        loaded) {
        sprite->texture = loaded;
        const uint32_t flags = filtered && wrapped ? kRenderFlagsFilteredWrapped : (filtered ? kRenderFlagsFiltered : 0);
        sprite->MakePolygon(flags, flip);
    } else if (loaded) {
        // The load failed but still handed over a texture; the sprite never took it, so it is
        // released here.
        cubeEngine::ReleaseTexture(loaded);
    }
    sprite->flip = flip ? 1 : 0;
    return sprite;
}

std::unique_ptr<ScreenSprite> ScreenSprite::CreateFromTexture(cubeTexture* texture, bool filtered, bool flip)
{
    auto sprite = std::make_unique<ScreenSprite>();
    if (texture) {
        // Balances the ReleaseTexture in Release, so the caller keeps its own reference.
        texture->AddReference();
        sprite->texture = texture;
        sprite->MakePolygon(filtered ? kRenderFlagsFiltered : 0, flip);
    }
    sprite->flip = flip ? 1 : 0;
    return sprite;
}

// Needs a texture already set, as the size is read from it. The sprite starts at texture size with
// its top left at (0, 0).
bool ScreenSprite::MakePolygon(uint32_t renderFlags, bool flipped)
{
    if (cubeEngine::CreatePolygon(&polygon, kPolygonScreen, texture, renderFlags, kBlendWord) != 0 || !polygon) {
        polygon = nullptr;
        return false;
    }
    width = static_cast<float>(texture->width);
    height = static_cast<float>(texture->height);
    centreX = width / 2.0f;
    centreY = height / 2.0f;
    flip = flipped ? 1 : 0;
    RebuildVertices();
    return true;
}

void ScreenSprite::Release()
{
    if (polygon)
        cubeEngine::DestroyPolygon(polygon);
    polygon = nullptr;
    if (texture)
        cubeEngine::ReleaseTexture(texture);
    texture = nullptr;
}

void ScreenSprite::SetCentre(float x, float y)
{
    centreX = x;
    centreY = y;
}

// Uses the current size, so set the size first. At 200 x 100, (10, 20) gives the centre (110, 70);
// a later SetSize(100, 50) keeps that centre and moves the top left to (60, 45).
void ScreenSprite::SetTopLeft(float x, float y)
{
    centreX = x + width / 2.0f;
    centreY = y + height / 2.0f;
}

void ScreenSprite::SetSize(float w, float h)
{
    width = w;
    height = h;
}

void ScreenSprite::ScaleToTexture(float sx, float sy)
{
    width = static_cast<float>(GetTextureWidth()) * sx;
    height = static_cast<float>(GetTextureHeight()) * sy;
}

void ScreenSprite::SetAngle(float radians) { angle = radians; }

// Corners run top left, bottom left, bottom right, top right, as before rotation; -1 sets all four
// and other values are ignored.
void ScreenSprite::SetColour(uint32_t c, int corner)
{
    if (corner == -1) {
        for (uint32_t& each : colour)
            each = c;
    } else if (corner >= 0 && corner < 4) {
        colour[corner] = c;
    }
}

void ScreenSprite::SetTexCoords(float u0, float v0, float u1, float v1, float u2, float v2, float u3, float v3)
{
    const float values[4][2] = {{u0, v0}, {u1, v1}, {u2, v2}, {u3, v3}};
    for (int i = 0; i < 4; ++i) {
        texCoords[i][0] = values[i][0];
        texCoords[i][1] = values[i][1];
    }
}

int ScreenSprite::GetTextureWidth() const { return texture ? texture->width : 0; }
int ScreenSprite::GetTextureHeight() const { return texture ? texture->height : 0; }

void ScreenSprite::RebuildVertices()
{
    if (!polygon)
        return;
    const float halfW = width / 2.0f, halfH = height / 2.0f;
    float corners[4][2] = {{-halfW, -halfH}, {-halfW, halfH}, {halfW, halfH}, {halfW, -halfH}};
    if (angle != 0.0f) {
        // The offsets turn in the ground plane of the engine's rotation, (dx, 0, dy).
        cubeTransform turn;
        turn.SetAngles(0.0f, angle, 0.0f);
        for (float* corner : corners) {
            const float in[3] = {corner[0], 0.0f, corner[1]};
            float out[3];
            cubeMath::RotateVector(in, out, turn.matrix);
            corner[0] = out[0];
            corner[1] = out[2];
        }
    }
    for (int i = 0; i < 4; ++i) {
        // With flip the corners move one slot on, so the triangles use the other diagonal.
        const int slot = flip ? (i + 3) % 4 : i;
        // The half pixel shifts the whole rectangle: width 256 centred at 128 spans -0.5 to 255.5.
        polygon->SetScreenVertex(slot, centreX + corners[i][0] - 0.5f, centreY + corners[i][1] - 0.5f, 1.0f,
                                 texCoords[i][0], texCoords[i][1], colour[i]);
    }
}

void ScreenSprite::Draw(cubeTexture* target, cubeView* view)
{
    if (!polygon)
        return;
    RebuildVertices();
    polygon->Draw(target, view);
}

} // namespace tarn
