#pragma once
// Pit stops and animated characters: the animation manager, the in-race pit menu and
// the pit-stop plan.

namespace tarn {

class AnimationManager {
public:
    static void LoadSession();
    static void Restart();
    static void Update(double timeStep, int flags);
    static void EndSession();
};

class PitMenuManager {
public:
    static PitMenuManager& Instance();
    void RunFrame();
    void Release();
};

class PitPlan {
public:
    static void Reset();
    static void Restart();
};

} // namespace tarn
