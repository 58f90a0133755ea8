// The audio service's calls. Bodies come with the mixer and the back ends.
#include "Platform/Audio/Audio.h"

namespace plat {

AudioBackend GetAudioBackend() { return AudioBackend::Null; }
bool SelectAudioBackend(AudioBackend) { return false; }
bool StartAudio() { return false; }
int ShutdownAudio() { return 0; }
int SetAudioPreference(int, int) { return 0; }
void ServeAudio() {}
AudioOutput OpenAudioOutput(int, int, int) { return nullptr; }
void CloseAudioOutput(AudioOutput) {}
int GetAudioOutputRate(AudioOutput) { return 0; }
void SetAudioOutputWindow(AudioOutput, void*) {}
void SetAudioFileCallbacks(AudioFileOpen, AudioFileClose, AudioFileSeek, AudioFileRead) {}
AudioImage ReadAudioFile(const char*) { return nullptr; }
bool GetAudioImageInfo(AudioImage, AudioImageInfo* info) { if (info) *info = {}; return false; }
void FreeAudioImage(AudioImage) {}
AudioSample AllocateSample(AudioOutput) { return nullptr; }
void ReleaseSample(AudioSample) {}
void ResetSample(AudioSample) {}
bool SetSampleImage(AudioSample, AudioImage) { return false; }
void SetSampleLoopCount(AudioSample, int) {}
void StartSample(AudioSample) {}
void EndSample(AudioSample) {}
void StopSample(AudioSample) {}
void ResumeSample(AudioSample) {}
void SetSamplePosition(AudioSample, int32_t) {}
int GetSampleStatus(AudioSample) { return kSampleDone; }
void SetSampleLevels(AudioSample, float, float) {}
void SetSamplePlaybackRate(AudioSample, float) {}
bool EnumerateAudioFilters(intptr_t*, AudioFilter*, const char**) { return false; }
int OpenAudioFilter(AudioFilter, AudioOutput) { return 1; }
void SetSampleFilter(AudioSample, AudioFilter) {}
void SetSampleFilterPreference(AudioSample, const char*, const void*) {}
AudioStream OpenAudioStream(AudioOutput, const char*) { return nullptr; }
void SetStreamEndCallback(AudioStream, AudioStreamEndCallback) {}
void SetStreamLoopCount(AudioStream, int) {}
void StartStream(AudioStream) {}
void SetStreamLevels(AudioStream, float, float) {}
void PauseStream(AudioStream, bool) {}
void CloseAudioStream(AudioStream) {}
int RenderNullAudio(int16_t*, int) { return 0; }
void ResetAudioSystem() {}

} // namespace plat
