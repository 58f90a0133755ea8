#pragma once
// The log targets, created by the resource manager under the type names
// "BufferedLogTarget" and "BufferedShowLogTarget".
#include "Framework/Resource.h"

namespace tarn {

class LogTarget;

// Writes every record as a full line.
class BufferedLogTarget : public Resource<LogTarget> {
public:
    static constexpr const char* kTypeName = "BufferedLogTarget";

    void Read(InSerializer&) override {}
};

// Writes developer warnings only, and shows its log for one of their levels.
class BufferedShowLogTarget : public Resource<LogTarget> {
public:
    static constexpr const char* kTypeName = "BufferedShowLogTarget";

    void Read(InSerializer&) override {}
};

// The factories registered under the type names; null when the allocation fails.
ResourceObject* CreateBufferedLogTarget();
ResourceObject* CreateBufferedShowLogTarget();

} // namespace tarn
