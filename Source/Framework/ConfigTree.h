#pragma once
// The game database: name/value pairs of the ".gdb" text files (under GameData and the
// add-on folders) held as a tree. A file is lines of NAME = VALUE; a block in braces
// nests its entries under the entry before it:
//
//   Car = "Alpha"      // a comment
//   {
//     Seats=2
//   }
//
// Several files load into one tree. Every top-level entry carries the tag of the file it
// came from, so one file's entries can be removed or written back on their own. Names
// compare without regard to case. Files are read through KovUtility::BlowFishFile, so
// they may be stored enciphered, and written as plain text through KovUtility::SmartFile.
//
// The format never reports a syntax error: a line that does not fit is skipped, and
// callers preset their values before looking them up.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Framework/PtrList.h"
#include "Framework/SmartString.h"

namespace KovUtility {
class SmartFile;
}

class ConfigNode {
public:
    // The texts; "" when empty.
    const char* GetName() const { return name.CStr(); }
    const char* GetValue() const { return value.CStr(); }
    // A null text empties the value.
    void SetValue(const char* text);

    int CountChildren() const;
    // The child at a 0-based index in file order; null past the end.
    ConfigNode* GetChild(int index) const;
    // The first child of that name, compared without regard to case; null if none.
    ConfigNode* FindChild(const char* childName) const;
    // The following sibling; null after the last. For a top-level node this walks the
    // node's bucket chain.
    ConfigNode* GetNext() const { return next; }

private:
    friend class ConfigTree;
    ConfigNode() = default;
    ConfigNode(const ConfigNode&) = delete;
    ConfigNode& operator=(const ConfigNode&) = delete;

    // Writes this node with its subtree (and, with siblings, the siblings that follow it
    // with theirs) as indented text. False when a write failed.
    bool Write(KovUtility::SmartFile& file, int depth, bool withSiblings) const;

    ConfigNode* parent = nullptr;
    ConfigNode* next = nullptr;
    ConfigNode* firstChild = nullptr;
    KovUtility::SmartString name;
    KovUtility::SmartString value; // no buffer while the value is empty
    int32_t tag = -1;              // the file's tag number; a child copies its parent's
    // The block of a file being read that last matched this node (see ReadBlock).
    uint32_t matchedBy = 0;
    // Previous sibling. The first node of a chain (first child, bucket head) points at the
    // chain's last node instead, so that appending never walks the chain.
    ConfigNode* previous = nullptr;
};

// One file name in the tag table and its number.
struct ConfigTag {
    KovUtility::SmartString name;
    int32_t number = -1;
};

class ConfigTree {
public:
    static constexpr int kBucketCount = 9;
    // Longest name and longest value a node keeps; longer texts are cut.
    static constexpr int kMaxTextLength = 255;
    // Longest line read from a file; longer lines are read as several.
    static constexpr int kMaxLineLength = 511;

    ConfigTree() = default;
    ~ConfigTree();
    ConfigTree(const ConfigTree&) = delete;
    ConfigTree& operator=(const ConfigTree&) = delete;

    // Reads a file into the tree, under parent or at top level. True when the file opened
    // and held at least one line. Entries already in the tree are not added twice, so a
    // file can be loaded again: existing entries keep their values and gain only the
    // children they lack. With maxBytes, only a regular file of at most that many bytes is
    // read, and nothing else at the name is waited on (see BlowFishFile::OpenReadSmall).
    bool LoadFile(const char* fileName, ConfigNode* parent, size_t maxBytes = 0);
    // Adds one node (name and value cleaned of surrounding blanks and "//" comments) as
    // the last child of parent or, without a parent, at top level, where an existing
    // entry of that name is given back instead. Null for a null name.
    ConfigNode* AddNode(const char* name, const char* value, const char* tagName, ConfigNode* parent);
    // The first top-level node of that name, or null.
    ConfigNode* Find(const char* name) const;
    // That node's value ("" when empty), or null when there is no such node.
    const char* GetValue(const char* name) const;
    // Removes the first top-level node of that name with its subtree; true if one was.
    bool Remove(const char* name);
    // Removes every top-level node of that tag with its subtree; true if any was removed.
    // An unknown tag name is entered in the tag table.
    bool RemoveByTag(const char* tagName);
    // Writes every top-level node of that tag with its subtree to a new plain text file.
    // False when the file cannot be created or written.
    bool SaveByTag(int32_t tagNumber, const char* fileName);
    // The tag number of a file name (compared without regard to case); a name not yet in
    // the table gets the next number. -1 for a null name.
    int32_t GetTag(const char* tagName);
    // Frees every node. The tag table stays, so tag numbers stay valid.
    void Clear();
    // Frees every node and empties the tag table (the state of a new tree).
    void Reset();

    // The bucket of a name: -1 for null, 0 for the empty name, else a mix of four of its
    // upper-cased characters modulo 9.
    static int HashName(const char* name);

private:
    struct BlockFrame;

    // Cleans source into a buffer of kMaxTextLength + 1 bytes; a null source gives "".
    static void CleanText(const char* source, char* destination);
    ConfigNode* Insert(const char* name, const char* value, ConfigNode* parent, const char* tagName,
                       int32_t tagNumber);
    bool ReadBlock(KovUtility::SmartFile& file, ConfigNode* parent, int32_t tagNumber);
    int32_t RegisterFileTag(const char* fileName) { return GetTag(fileName); }
    // Never 0, which no node carries as a match.
    uint32_t NextBlockId() { return ++lastBlockId ? lastBlockId : ++lastBlockId; }
    // Appends node to a chain (a bucket or a first-child link).
    static void AppendToChain(ConfigNode*& head, ConfigNode* node);
    // Frees a chain linked through next with every descendant.
    static void FreeChain(ConfigNode* node);
    // Unlinks a top-level node from its bucket chain.
    void Unlink(ConfigNode* node, int bucket);

    // Tag names compared without regard to ASCII case, for the index of the tag table.
    struct TagNameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const;
    };
    struct TagNameEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };

    ConfigNode* buckets[kBucketCount] = {};
    PtrList<ConfigTag> tags;
    int32_t nextTag = 0;
    // The tag table by name: a track load registers thousands of files, and each would
    // otherwise walk the whole table.
    std::unordered_map<std::string, int32_t, TagNameHash, TagNameEqual> tagIndex;
    uint32_t lastBlockId = 0; // numbers the blocks read, for ConfigNode::matchedBy
};

// The game database: every ".gdb" file the game loads goes into this one tree.
extern ConfigTree gGameDatabase;
