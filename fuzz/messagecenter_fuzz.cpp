// Arbitrary bytes as a run of message-centre calls: posts of any text bytes (chat lines
// come from other players), any type and any duration (no number and infinity too),
// removals, and frames that draw the box with a sheet font on the display device. Every
// posted text must come out in lines of at most 59 characters, and after a frame no
// message whose time is up may be left.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "Framework/Vfs.h"
#include "fuzz_check.h"
#include "fuzz_engine.h"

using fuzz_check::Check;
using namespace tarn;

namespace {

int64_t gTicks = 0;
int64_t ReadTicks() { return gTicks; }
int64_t TickFrequency() { return 1000; }

void Start()
{
    static const bool started = [] {
        const std::string& content = fuzz_engine::StartDisplayEngine("messagecenter");
        fuzz_engine::WriteFontSheet(content, "NorvaSans_Semibold_30px.tga");
        SetPlatformFileSystemActive(1); // the content is mounted
        gVidMan.SetScreenSize(800, 600);
        MessageCenter::Init();
        Check(MessageCenter::GetBox().name.CStr()[0] != '\0');
        HiResTimer& timer = MessageCenter::GetBox().timer;
        timer = HiResTimer(HiResTimer::Counter{&ReadTicks, &TickFrequency});
        timer.Init(1);
        return true;
    }();
    (void)started;
}

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::string Text()
    {
        const size_t length = Byte();
        std::string text;
        while (text.size() < length && !Empty())
            text.push_back(static_cast<char>(Byte()));
        return text;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

float Duration(uint8_t code)
{
    switch (code) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return -1.0f;
    default: return static_cast<float>(code - 3) / 16.0f;
    }
}

void CheckLines(const std::string& text)
{
    size_t line = 0;
    for (char c : text) {
        line = c == '\n' ? 0 : line + 1;
        Check(line < MessageCenter::kLineLength);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Start();
    Input in(data, size);
    MessageCenter::Clear();
    gPlayerFile[pf::MessageCenterDetail].Set(in.Byte() % 4);
    while (!in.Empty()) {
        const uint8_t op = in.Byte();
        switch (op % 4) {
        case 0:
        case 1: {
            const int type = static_cast<int8_t>(in.Byte());
            const float duration = Duration(in.Byte());
            const std::string text = in.Text();
            if (op % 4 == 1) {
                MessageCenter::PostUnique(text.c_str(), type, 0xFFFFFFFF, duration);
            } else if (MessageCenter::Post(text.c_str(), type, MessageCenter::kTypeColour, duration)) {
                CheckLines(MessageCenter::GetMessages().front().text);
            }
            break;
        }
        case 2: {
            const std::string text = in.Text();
            MessageCenter::RemoveMessage(text.c_str(), (op & 4) != 0);
            break;
        }
        default: {
            gTicks += in.Byte() * 50;
            MessageCenter::Update();
            const float now = MessageCenter::GetBox().timer.Elapsed();
            for (const MessageRecord& shown : MessageCenter::GetMessages())
                Check(now <= shown.postTime + shown.duration);
            break;
        }
        }
        Check(std::isfinite(MessageCenter::GetHeight(4)));
    }
    return 0;
}
