#pragma once
// Name/value pairs of the game databases (".gdb"), as a tree: top-level entries with
// nested children. Names compare without regard to case.
#include <memory>
#include <string>
#include <vector>

class ConfigNode {
public:
    const char* GetName() const { return name_.c_str(); }
    const char* GetValue() const { return value_.c_str(); }
    void SetValue(const char* text) { value_ = text ? text : ""; }
    int CountChildren() const { return static_cast<int>(children_.size()); }
    ConfigNode* GetChild(int index) const;
    ConfigNode* FindChild(const char* name) const;

private:
    friend class ConfigTree;
    std::string name_;
    std::string value_;
    int tag_ = -1;
    ConfigNode* parent_ = nullptr;
    std::vector<std::unique_ptr<ConfigNode>> children_;
};

class ConfigTree {
public:
    // Reads a game-database file into the tree; true when it held at least one line.
    bool LoadFile(const char* fileName, ConfigNode* parent);
    ConfigNode* AddNode(const char* name, const char* value, const char* tagName, ConfigNode* parent);
    ConfigNode* Find(const char* name) const;
    // The value of a top-level entry ("" when empty), null when there is no such entry.
    const char* GetValue(const char* name) const;
    void Clear();

private:
    std::vector<std::unique_ptr<ConfigNode>> top_;
    std::vector<std::string> tags_;
    int GetTag(const char* tagName);
};

// The game database: every ".gdb" file the game loads goes into this one tree.
extern ConfigTree gGameDatabase;
