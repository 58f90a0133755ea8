#include "Framework/ConfigTree.h"

#include <strings.h>

#include "Framework/Trace.h"

ConfigTree gGameDatabase;

ConfigNode* ConfigNode::GetChild(int index) const
{
    if (index < 0 || index >= CountChildren())
        return nullptr;
    return children_[index].get();
}

ConfigNode* ConfigNode::FindChild(const char* name) const
{
    if (!name)
        return nullptr;
    for (const auto& child : children_)
        if (strcasecmp(child->name_.c_str(), name) == 0)
            return child.get();
    return nullptr;
}

bool ConfigTree::LoadFile(const char* fileName, ConfigNode*)
{
    // The database text reader is not part of this build yet: nothing is read.
    TRACE(2, "Game database not read: %s", fileName ? fileName : "(null)");
    return false;
}

int ConfigTree::GetTag(const char* tagName)
{
    if (!tagName)
        return -1;
    for (size_t i = 0; i < tags_.size(); ++i)
        if (strcasecmp(tags_[i].c_str(), tagName) == 0)
            return static_cast<int>(i);
    tags_.emplace_back(tagName);
    return static_cast<int>(tags_.size() - 1);
}

ConfigNode* ConfigTree::AddNode(const char* name, const char* value, const char* tagName, ConfigNode* parent)
{
    if (!name)
        return nullptr;
    auto node = std::make_unique<ConfigNode>();
    node->name_ = name;
    node->value_ = value ? value : "";
    node->parent_ = parent;
    node->tag_ = parent ? parent->tag_ : GetTag(tagName);
    ConfigNode* raw = node.get();
    (parent ? parent->children_ : top_).push_back(std::move(node));
    return raw;
}

ConfigNode* ConfigTree::Find(const char* name) const
{
    if (!name)
        return nullptr;
    for (const auto& node : top_)
        if (strcasecmp(node->name_.c_str(), name) == 0)
            return node.get();
    return nullptr;
}

const char* ConfigTree::GetValue(const char* name) const
{
    const ConfigNode* node = Find(name);
    return node ? node->GetValue() : nullptr;
}

void ConfigTree::Clear()
{
    top_.clear();
}
