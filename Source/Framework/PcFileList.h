#pragma once
// Folder listings of the framework's read storages. A list holds only its query
// (folder, file-name pattern, recursion); each iterator walks the folders lazily and
// stands on one file at a time. Only files are returned, never folders, each as a path
// relative to the listed folder with '/' between its pieces. The files of the folder
// itself come first, then those of each subfolder. Links to folders are not entered, so
// a link cycle cannot make a walk endless. (The engine's file search list of FileList.h
// is a different thing.)
#include <string>
#include <vector>

#include "Framework/SafePointer.h"
#include "Framework/StorageDisk.h"

namespace tarn {

class FileList : public SafePointerTargetInterface {
public:
    class IteratorImplementation : public SafePointerTarget<IteratorImplementation> {
    public:
        virtual void Next() = 0;
        virtual std::string GetPath() = 0;
        virtual bool Equals(const IteratorImplementation* other) = 0;
    };

    // An iterator on the first file, equal to End when there is none.
    virtual SafePointer<IteratorImplementation> Begin() = 0;
    virtual SafePointer<IteratorImplementation> End() = 0;
};

class PcFileList final : public FileList {
public:
    // directory ends with a separator; "/" or "\" alone is the current folder. The
    // pattern is a wildcard ('*', '?', without regard to case; "*.*" matches all).
    PcFileList(std::string directory, std::string pattern, bool recursive)
        : recursive_(recursive), pattern_(std::move(pattern)), directory_(std::move(directory))
    {
    }

    SafePointer<IteratorImplementation> Begin() override;
    SafePointer<IteratorImplementation> End() override;

    class PcIteratorImplementation final : public IteratorImplementation {
    public:
        // The end iterator.
        PcIteratorImplementation() = default;
        // Stands on the first file of the listing.
        PcIteratorImplementation(bool recursive, const std::string& directory, const std::string& pattern);

        void Next() override;
        std::string GetPath() override;
        // Both at the end, or the very same iterator.
        bool Equals(const IteratorImplementation* other) override;

        bool IsAtEnd() const { return !active_; }

    private:
        void CollectSubfolders();
        // Lists one folder (relative to the base); true when it could be listed.
        bool Enumerate(const std::string& relative);
        // Moves to the next file, entering pending folders when descending.
        void Advance(bool descend);
        bool StandsOnFile() const { return index_ < entries_.size() && !entries_[index_].isDirectory; }
        void Finish();

        bool recursive_ = false;
        bool active_ = false;
        std::vector<storage_detail::FolderEntry> entries_;
        size_t index_ = 0;
        std::vector<std::string> pending_;
        std::string current_;
        std::string base_;
        std::string pattern_;
    };

private:
    bool recursive_;
    std::string pattern_;
    std::string directory_;
};

} // namespace tarn
