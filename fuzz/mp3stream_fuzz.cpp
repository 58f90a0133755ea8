// Arbitrary bytes as a music file streamed through the file callbacks and decoded to its
// end on the null back end. Whatever the bytes, the stream either does not open or plays
// and reports its end, and no file is left open.
#include <cstdint>
#include <cstdlib>

#include "Platform/Audio/Audio.h"
#include "fuzz_check.h"
#include "support/AudioFiles.h"

using namespace plat;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AudioOutput output = audio_test::StartNullAudio(11025);
    fuzz_check::Check(output != nullptr);
    audio_test::MemoryFiles::Get().Put("in.mp3", fuzz_check::Copy(data, size));
    if (AudioStream stream = OpenAudioStream(output, "in.mp3")) {
        // MP3 frames hold at most 1152 frames each from at least 24 bytes, so 128 KB
        // gives at most some 6 M frames; at 8000 Hz into 11025 that is under 8.3 M
        // output frames. The bound only stops a stream that never ends.
        fuzz_check::Check(audio_test::PlayStreamToItsEnd(stream, 16384, 600) == 1);
        CloseAudioStream(stream);
    }
    ResetAudioSystem();
    fuzz_check::Check(audio_test::MemoryFiles::Get().OpenCount() == 0);
    return 0;
}
