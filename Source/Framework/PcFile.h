#pragma once
// Files of the local disk as the storages hand them out. A PcInFile reads; a PcOutFile
// writes and offers the same open file for reading through its inner PcInFile, which
// owns the descriptor: it is closed when the last pointer to the inner file goes.
#include <cstdint>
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

private:
    int descriptor_;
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
    int Descriptor() const { return inner_ ? inner_->GetDescriptor() : -1; }

    SafePointer<PcInFile> inner_;
};

} // namespace tarn
