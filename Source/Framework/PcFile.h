#pragma once
// Files of the local disk as the storages hand them out. A PcInFile reads; a PcOutFile
// writes and offers the same open file for reading through its inner PcInFile, which
// owns the descriptor: it is closed when the last pointer to the inner file goes.
//
// Resource files are read a few bytes per value, so a PcInFile reads ahead in blocks;
// positions and sizes are always those of the bytes handed out, and a write through
// the PcOutFile first gives back what was read ahead.
#include <cstdint>
#include <memory>
#include <string>

#include "Framework/Buffer.h"

namespace tarn {

class PcInFile final : public InFile {
public:
    // Takes ownership of the descriptor; -1 makes a file whose operations all fail.
    explicit PcInFile(int descriptor) : descriptor_(descriptor) {}
    ~PcInFile() override;
    PcInFile(const PcInFile&) = delete;
    PcInFile& operator=(const PcInFile&) = delete;

    bool IsAtEnd() override;
    // Reads until the size asked for is reached or the file ends.
    uint64_t Read(void* data, uint64_t length) override;
    bool Skip(int64_t count) override;
    uint64_t Tell() override;
    bool Seek(uint64_t position) override;
    uint64_t GetSize() override;
    std::string GetDescription() override { return "NotImplemented!"; }

    int GetDescriptor() const { return descriptor_; }
    // Moves the descriptor back to the position of the bytes handed out.
    void DropReadAhead();

private:
    static constexpr size_t kReadAhead = 65536;

    size_t Buffered() const { return aheadEnd_ - aheadStart_; }

    int descriptor_;
    std::unique_ptr<char[]> ahead_;
    size_t aheadStart_ = 0;
    size_t aheadEnd_ = 0;
};

class PcOutFile final : public OutFile {
public:
    // The file is written through the inner file's descriptor.
    explicit PcOutFile(SafePointer<PcInFile> inner) : inner_(std::move(inner)) {}

    uint64_t WriteString(const std::string& text) override;
    uint64_t Write(const void* data, uint64_t length) override;
    void Flush() override {}
    // The write position: the bytes written when writing from the start.
    uint64_t GetSize() override;
    SafePointer<SeekableInBuffer> GetSeekableInBuffer() override;
    bool SetSize(uint64_t size) override;
    SafePointer<InFile> GetInFile() override;

private:
    // The descriptor, placed where the file's user stands.
    int Descriptor() const;

    SafePointer<PcInFile> inner_;
};

} // namespace tarn
