// Received bytes as a datagram and as the contents of a stream: the frame reader must
// stay inside the bytes, every frame it gives must lie within them, and a header read
// and written again must give its bytes back with the four unused bits cleared.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Net/WireProtocol.h"
#include "fuzz_check.h"

using fuzz_check::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const std::vector<uint8_t> bytes = fuzz_check::Copy(data, size);
    const int length = static_cast<int>(size);
    using namespace VirIvevuv;

    Frame frame;
    if (ReadDatagramFrame(bytes.data(), length, &frame)) {
        Check(frame.length == length && length <= kMaxDatagramBytes);
        Check(frame.payload + frame.payloadLength == bytes.data() + length);
    }

    int at = 0;
    while (ReadFrame(bytes.data() + at, length - at, &frame)) {
        Check(frame.length >= kFrameHeadBytes && frame.length <= length - at);
        Check(frame.payload >= bytes.data() + at && frame.payload + frame.payloadLength <= bytes.data() + length);
        if (frame.headerLength == PacketHeader::kBytes) {
            uint8_t again[PacketHeader::kBytes];
            frame.header.Write(again);
            const uint8_t* original = bytes.data() + at + kFrameHeadBytes;
            Check(std::memcmp(again, original, 3) == 0 && again[3] == (original[3] & 0x0F));
        }
        at += frame.length;
    }

    if (length >= PacketHeader::kBytes) {
        PacketHeader header;
        Check(header.Read(bytes.data(), length));
        const PacketHeader rebuilt = header.IsApplication()
                                         ? PacketHeader::Application(header.IsGuaranteed(), header.GetChannel(), header.GetTag())
                                         : PacketHeader::System(header.GetType(), header.IsGuaranteed(), header.GetChannel(),
                                                                header.GetTag());
        uint8_t a[4], b[4];
        header.Write(a);
        rebuilt.Write(b);
        // An application packet's type bits are not its own; everything else must match.
        if (!header.IsApplication() || header.GetType() == 0)
            Check(std::memcmp(a, b, 4) == 0);
    }
    return 0;
}
