#pragma once
// The sound manager.

namespace tarn {

class Sound {
public:
    static int Enter();
    static void Setup();
    static void Init();
    static void Restart();
    static void Post();
    static void Exit();
    static void RunFrame();
    static void PauseAll();
    static void ResumeAll();
    static bool IsPaused();
    static void FadeOutMusic(float seconds);
    static void Reset();
};

} // namespace tarn
