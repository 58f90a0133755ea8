#pragma once
// The engine's entry points that the application frame calls: callbacks, fonts, the
// screenshot folder, the screen surface and the device's inactive flag.
#include <string>

namespace tarn {

class cubeFont;

class cubeEngine {
public:
    using LoadingCallback = int (*)();
    using MessageCallback = void (*)(int kind, const char* text);

    static void SetLoadingCallback(LoadingCallback callback, float interval);
    static LoadingCallback GetLoadingCallback();
    static void SetMessageCallback(MessageCallback callback, int level);
    static MessageCallback GetMessageCallback();
    static void SetScreenshotFolder(const std::string& folder);
    static const std::string& GetScreenshotFolder();
    // Creates a font into the reference; 0 on success.
    static int CreateFont(const char* fileName, int size, cubeFont** font);
    static void ReleaseFont(cubeFont* font);
    static void Reset();
};

class cubeSurface {
public:
    static cubeSurface* GetScreen();
    void FillRectRelative(float left, float top, float right, float bottom, unsigned colour);
    // Writes a capture; 0 when it was written.
    int SaveToFile(const char* fileName, int left, int top, int right, int bottom);
    int GetSaveCount() const { return saves_; }

private:
    int saves_ = 0;
};

class cubeGraphicsDevice {
public:
    static void SetInactive(bool inactive);
    static bool IsInactive();
};

} // namespace tarn
