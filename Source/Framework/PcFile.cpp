/*
 * Reads and writes local files through descriptors, with a block of bytes read ahead between the
 * descriptor and whoever reads. While bytes wait in that block the descriptor stands further on
 * than the user, so Tell subtracts them, and Skip, Seek, Write and SetSize first call
 * DropReadAhead. Reading and writing share one descriptor and so one position: a read through the
 * inner file also moves the place of the next write.
 */
#include "Framework/PcFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace tarn {

PcInFile::~PcInFile()
{
    if (descriptor_ >= 0)
        close(descriptor_);
}

namespace {

// Reads until the count is reached or the file ends; the bytes read.
uint64_t ReadFully(int descriptor, char* bytes, uint64_t length)
{
    uint64_t done = 0;
    while (done < length) {
        const ssize_t got = read(descriptor, bytes + done, length - done);
        // A signal that arrives before any byte was read is not an error, so the call is simply
        // repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<uint64_t>(got);
    }
    return done;
}

} // namespace

void PcInFile::DropReadAhead()
{
    // After a block of 65536 bytes of which 4 were handed out, the descriptor goes back by 65532,
    // to offset 4.
    if (Buffered() != 0 && descriptor_ >= 0)
        lseek(descriptor_, -static_cast<off_t>(Buffered()), SEEK_CUR);
    aheadStart_ = aheadEnd_ = 0;
}

bool PcInFile::IsAtEnd()
{
    if (descriptor_ < 0)
        return true;
    // Waiting bytes answer this first, since the descriptor itself may already stand at the end of
    // the file.
    if (Buffered() != 0)
        return false;
    const off_t position = lseek(descriptor_, 0, SEEK_CUR);
    struct stat info;
    if (position < 0 || fstat(descriptor_, &info) != 0)
        return true;
    return position >= info.st_size;
}

uint64_t PcInFile::Read(void* data, uint64_t length)
{
    if (descriptor_ < 0)
        return 0;
    auto* bytes = static_cast<char*>(data);
    uint64_t done = std::min<uint64_t>(length, Buffered());
    if (done != 0) {
        std::memcpy(bytes, ahead_.get() + aheadStart_, done);
        aheadStart_ += done;
    }
    // Past this return the block is used up, so a direct read leaves nothing for Tell to subtract.
    if (done == length)
        return done;
    // Large reads go straight to the target; small ones through a new block.
    if (length - done >= kReadAhead)
        return done + ReadFully(descriptor_, bytes + done, length - done);
    if (!ahead_)
        ahead_.reset(new char[kReadAhead]);
    aheadStart_ = 0;
    aheadEnd_ = ReadFully(descriptor_, ahead_.get(), kReadAhead);
    // With 10 bytes waiting and 100 wanted, 90 come from the new block, fewer if the file ends,
    // and the next read starts at index 90.
    const uint64_t more = std::min<uint64_t>(length - done, Buffered());
    std::memcpy(bytes + done, ahead_.get(), more);
    aheadStart_ += more;
    return done + more;
}

bool PcInFile::Skip(int64_t count)
{
    if (descriptor_ < 0)
        return false;
    // SEEK_CUR counts from the descriptor, so without this the skip would start behind the bytes
    // read ahead.
    DropReadAhead();
    return lseek(descriptor_, count, SEEK_CUR) >= 0;
}

uint64_t PcInFile::Tell()
{
    if (descriptor_ < 0)
        return 0;
    const off_t position = lseek(descriptor_, 0, SEEK_CUR);
    return position < 0 ? 0 : static_cast<uint64_t>(position) - Buffered();
}

bool PcInFile::Seek(uint64_t position)
{
    // off_t is signed: a larger position would turn negative in the cast.
    if (descriptor_ < 0 || position > static_cast<uint64_t>(INT64_MAX))
        return false;
    DropReadAhead();
    return lseek(descriptor_, static_cast<off_t>(position), SEEK_SET) >= 0;
}

uint64_t PcInFile::GetSize()
{
    struct stat info;
    if (descriptor_ < 0 || fstat(descriptor_, &info) != 0)
        return 0;
    return static_cast<uint64_t>(info.st_size);
}

int PcOutFile::Descriptor() const
{
    if (!inner_)
        return -1;
    // Although const, this moves the descriptor: without it a write would land after the bytes
    // read ahead.
    inner_->DropReadAhead();
    return inner_->GetDescriptor();
}

uint64_t PcOutFile::WriteString(const std::string& text)
{
    return Write(text.data(), text.size());
}

uint64_t PcOutFile::Write(const void* data, uint64_t length)
{
    const int descriptor = Descriptor();
    if (descriptor < 0)
        return 0;
    const auto* bytes = static_cast<const char*>(data);
    uint64_t done = 0;
    while (done < length) {
        const ssize_t put = write(descriptor, bytes + done, length - done);
        if (put < 0 && errno == EINTR)
            continue;
        // An error or a write of nothing ends the loop, so a result below length tells the caller
        // how much went out.
        if (put <= 0)
            break;
        done += static_cast<uint64_t>(put);
    }
    return done;
}

uint64_t PcOutFile::GetSize()
{
    return inner_ ? inner_->Tell() : 0;
}

SafePointer<SeekableInBuffer> PcOutFile::GetSeekableInBuffer()
{
    return SafePointer<SeekableInBuffer>(inner_);
}

SafePointer<InFile> PcOutFile::GetInFile()
{
    return SafePointer<InFile>(inner_);
}

bool PcOutFile::SetSize(uint64_t size)
{
    const int descriptor = Descriptor();
    if (descriptor < 0 || size > static_cast<uint64_t>(INT64_MAX))
        return false;
    // ftruncate leaves the position alone. A user at 100 in a file cut to 40 is put at 40, so the
    // next write leaves no gap; one at 10 stays there.
    const uint64_t position = inner_->Tell();
    const bool ended = ftruncate(descriptor, static_cast<off_t>(size)) == 0;
    inner_->Seek(position < size ? position : size);
    return ended;
}

} // namespace tarn
