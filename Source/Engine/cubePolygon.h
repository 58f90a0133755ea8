#pragma once
// An immediate polygon: screen or world geometry drawn as given, owned by the engine's
// polygon list.
namespace tarn {

class cubePolygon {
public:
    cubePolygon() = default;
    virtual ~cubePolygon() = default;
};

} // namespace tarn
