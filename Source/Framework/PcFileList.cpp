/*
 * Walks a folder and, when asked, its subfolders, standing on one matching file at a time. The
 * iterator's constructor first gathers the paths of the subfolders in pending_, then lists the
 * base folder; the files of a subfolder are listed when Advance takes it from pending_. entries_
 * and index_ describe the folder being walked, current_ is its path relative to the base, and
 * active_ tells a running iterator from an ended one.
 */
#include "Framework/PcFileList.h"

namespace tarn {

using storage_detail::FolderEntry;
using storage_detail::ListMatching;

SafePointer<FileList::IteratorImplementation> PcFileList::Begin()
{
    return SafePointer<IteratorImplementation>(new PcIteratorImplementation(recursive_, directory_, pattern_));
}

SafePointer<FileList::IteratorImplementation> PcFileList::End()
{
    return SafePointer<IteratorImplementation>(new PcIteratorImplementation());
}

PcFileList::PcIteratorImplementation::PcIteratorImplementation(bool recursive, const std::string& directory,
                                                                const std::string& pattern)
    : recursive_(recursive), base_(directory), pattern_(pattern)
{
    // With the base cleared, the joined paths have no leading separator and so mean the current
    // folder, not the root of the disk.
    if (base_ == "/" || base_ == "\\")
        base_.clear();
    CollectSubfolders();
    // Must be set before Advance, which returns at once on an inactive iterator.
    active_ = true;
    if (!Enumerate(std::string()) || !StandsOnFile())
        Advance(true);
}

void PcFileList::PcIteratorImplementation::CollectSubfolders()
{
    if (!recursive_)
        return;
    std::vector<std::string> work{std::string()};
    std::vector<FolderEntry> entries;
    std::string realFolder;
    while (!work.empty()) {
        const std::string relative = std::move(work.back());
        work.pop_back();
        std::string folder = base_;
        if (!base_.empty())
            folder += '/';
        if (!relative.empty())
            folder += relative + '/';
        if (!ListMatching(folder, "*", realFolder, entries))
            continue;
        for (const FolderEntry& entry : entries) {
            // A link to a folder is not entered: it could leave the tree or go round in a
            // cycle.
            if (!entry.isDirectory || entry.isLink)
                continue;
            std::string found = relative.empty() ? entry.name : relative + '/' + entry.name;
            // Both lists are taken from the back. If the base lists a and b, and a holds c,
            // pending_ becomes a, b, a/c, and the walk visits a/c, then b, then a.
            pending_.push_back(found);
            work.push_back(std::move(found));
        }
    }
}

bool PcFileList::PcIteratorImplementation::Enumerate(const std::string& relative)
{
    // The pattern may carry folders of its own; the wildcard is its last piece.
    std::string full = base_;
    if (!relative.empty())
        full += relative + '/';
    full += pattern_;
    // Base "data/", relative "maps" and pattern "*.txt" give the folder "data/maps/" and the
    // wildcard "*.txt".
    const size_t separator = full.find_last_of("\\/");
    const std::string folder = separator == std::string::npos ? std::string() : full.substr(0, separator + 1);
    const std::string wildcard = full.substr(folder.size());
    std::string realFolder;
    index_ = 0;
    return !wildcard.empty() && ListMatching(folder, wildcard, realFolder, entries_) && !entries_.empty();
}

void PcFileList::PcIteratorImplementation::Advance(bool descend)
{
    if (!active_)
        return;
    // index_ is the entry already dealt with, so the search starts one after it. Adding to index_
    // rather than subtracting from size() keeps an empty list from wrapping round.
    while (index_ + 1 < entries_.size()) {
        ++index_;
        if (StandsOnFile())
            return;
    }
    if (descend) {
        while (!pending_.empty()) {
            current_ = std::move(pending_.back());
            pending_.pop_back();
            if (!Enumerate(current_))
                continue;
            if (StandsOnFile())
                return;
            // The first entry was a folder; this looks through the rest of the same listing only,
            // leaving pending_ to this loop.
            Advance(false);
            if (active_ && StandsOnFile())
                return;
        }
    }
    if (descend)
        Finish();
    else
        index_ = entries_.size();
}

void PcFileList::PcIteratorImplementation::Finish()
{
    // An ended iterator equals End, and Next no longer moves it.
    active_ = false;
    entries_.clear();
    index_ = 0;
    pending_.clear();
    current_.clear();
}

void PcFileList::PcIteratorImplementation::Next()
{
    Advance(true);
}

std::string PcFileList::PcIteratorImplementation::GetPath()
{
    if (!active_ || index_ >= entries_.size())
        return std::string();
    const std::string& name = entries_[index_].name;
    return current_.empty() ? name : current_ + '/' + name;
}

bool PcFileList::PcIteratorImplementation::Equals(const IteratorImplementation* other)
{
    if (other == this)
        return true;
    // Two running iterators differ even on the same file, while ended ones are equal whichever
    // list made them. A null other gives a null peer and so false.
    const auto* peer = dynamic_cast<const PcIteratorImplementation*>(other);
    return peer && !active_ && !peer->active_;
}

} // namespace tarn
