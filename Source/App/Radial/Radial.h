#pragma once
// The advertising glue: ad cells on the track's surfaces. No advertising service is
// installed on this platform, so every step takes the absent path.

namespace tarn {

class Radial {
public:
    static Radial* GetInstance();
    void Init(int value);
    void ScanScene(void* scene);
    void UpdateCells();
    void Restart();
    void Shutdown();
    void Exit();
    void Release();
};

} // namespace tarn
