#pragma once
// The small drawing objects the cockpit instruments and the race HUD page share: two kinds
// of needle quads that turn with their value, the background quad of a dial texture, a rev
// counter scale drawn from line segments, and the text helper of the digital dashes.
//
// Angles are in degrees with 0 pointing up. They are turned into radians with kDegToRad,
// whose value the needle artwork was laid out against (it is not exactly pi / 180).
#include <cstdint>
#include <vector>

namespace tarn {

class cubeFont;
class cubePolygon;
struct cubeScreenLine;
class cubeSurface;
class cubeTexture;

constexpr float kDegToRad = 0.01745433f;

// The corners of a w x h quad turned by angle a (radians) about the integer centre, with
// each offset cut to whole pixels before it is added. Used by both needle kinds.
struct NeedleGeometry {
    int32_t cx = 0, cy = 0, width = 0, height = 0;
    // Half the quad's diagonal, from the integer halves of the sides.
    float Radius() const;
};

// What both needle kinds hold: the needle picture, its screen quad, and the rectangle the
// quad was made on, whose (x, y) is the turning centre.
class NeedleQuad {
public:
    static constexpr uint32_t kTextureCreationFlags = 516;
    static constexpr uint32_t kBlendWord = 192;

    // Loads the needle picture; null (and nothing held) when it does not load.
    cubeTexture* LoadTexture(const char* file);
    // An upright polygon on the rectangle; (x, y) becomes the turning centre. The quad
    // already held is set upright again when it shows the same picture; nothing without
    // a texture.
    void CreateQuad(int32_t x, int32_t y, int32_t w, int32_t h);
    void ReleasePolygon();
    void ReleaseTexture();
    void Release();

    cubePolygon* polygon = nullptr;
    cubeTexture* texture = nullptr;
    int32_t centreX = 0, centreY = 0, width = 0, height = 0;
    // Polygons made for the needle so far.
    int32_t quadsMade = 0;

protected:
    explicit NeedleQuad(uint32_t renderFlags) : renderFlags_(renderFlags) {}
    ~NeedleQuad();
    NeedleGeometry Geometry() const { return NeedleGeometry{centreX, centreY, width, height}; }

private:
    uint32_t renderFlags_;
};

// A dial needle: the value is placed between the start and end angle in proportion to
// where it lies between the start and end value.
class GaugeNeedle : public NeedleQuad {
public:
    static constexpr uint32_t kRenderFlags = 0;

    GaugeNeedle() : NeedleQuad(kRenderFlags) {}
    // The angle of the current value, in degrees.
    float Angle() const;
    // Recomputes the corners from the value.
    void Rebuild();

    int32_t direction = 0; // 0 clockwise with the value, 1 the other way
    float startAngle = 0.0f;
    float endAngle = 0.0f;
    float value = 0.0f;
    float startValue = 0.0f;
    float endValue = 0.0f;
};

// The race HUD's needle: the value's share of the maximum turns it across the span.
class NeedleSprite : public NeedleQuad {
public:
    static constexpr uint32_t kRenderFlags = 32;

    NeedleSprite() : NeedleQuad(kRenderFlags) {}
    // Shows min(v, maximum).
    void SetValue(float v);
    void SetCentre(int32_t x, int32_t y);
    // The angle of the current value, in radians; direction 0 and 1 turn opposite ways,
    // any other direction never turns.
    float Angle() const;
    void Draw(cubeTexture* target);

    int32_t direction = 0;
    float baseAngle = 0.0f;
    float span = 0.0f;
    float value = 0.0f;
    float maximum = 0.0f;

private:
    void Rebuild();
};

// A rev counter scale: a NeedleSprite whose maximum is the scale end in rpm, whose centre is
// the scale's centre and whose height is the scale's radius R. Values are in thousands.
// The scale runs from -120 to +120 degrees.
class RevScale : public NeedleSprite {
public:
    static constexpr uint32_t kBlack = 0xFF000000;
    static constexpr uint32_t kAmber = 0xFFFFDB2F;
    static constexpr uint32_t kRed = 0xFFFF0000;
    static constexpr uint32_t kNeedleColour = 0xFFBB0000;

    // Ticks per thousand for a scale end of m thousand.
    static int TicksPerThousand(float m);
    // Draws the tick at value; its outer end goes to (x, y); returns its angle (radians).
    float DrawTick(float value, float redline, float* x, float* y) const;
    // The same tick's segments added to lines, for a whole scale drawn in one call
    // (MenuDraw::DrawLines).
    float AddTick(float value, float redline, float* x, float* y, std::vector<cubeScreenLine>& lines) const;
    // Draws the needle at value as a fan of segments to its tip.
    void DrawNeedle(float value) const;
    void AddNeedle(float value, std::vector<cubeScreenLine>& lines) const;

private:
    float ScaleAngle(float value) const;
};

// The background quad of a dial texture (untextured; it clears the dial before the needles).
class DialBackground {
public:
    static constexpr uint32_t kBlendWord = 64;
    ~DialBackground();
    void Create(float x, float y, float w, float h);
    void Release();

    cubeTexture* texture = nullptr;
    cubePolygon* polygon = nullptr;
};

// Text of a digital dash: alignment 0 left, 1 right (x is the right edge), 2 centred.
// Nothing is drawn without text, font or target.
void DrawDashText(const char* text, float x, float y, cubeFont* font, cubeSurface* target, int alignment);

} // namespace tarn
