#pragma once
// The advertising kit: adverts for the ad cells of a track, fetched in the background,
// and the reports of how much of each cell the player sees.
//
// Two back ends, chosen at start. "Not installed" (the default: no kit exists on this
// platform) fails to start, so the game takes its no-advert path. The test back end
// records every call, hands out the contents the test gives per cell and sets the work
// record's failure flag when the test asks for it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace plat::ads {

enum class Backend { NotInstalled, Test };

constexpr int kNotInstalled = 1;
constexpr int kNoContent = 2;

// The record the kit works on; the caller fills all but the failure flag.
struct WorkRecord {
    int32_t titleNumber = 0;
    std::string cachePath;
    int32_t downloadTimeout = 0; // ms
    int32_t refreshTimeout = 0;  // ms
    int32_t reportValue = 0;
    int32_t failed = 0; // set by the kit
};

// A cell's content: its 64-bit id as two words and its size; with a buffer of that size
// given, the bytes.
struct CellContent {
    uint32_t idLow = 0;
    uint32_t idHigh = 0;
    int32_t size = 0;
    uint8_t* buffer = nullptr;
};

int Start(WorkRecord* work);
void Shutdown(WorkRecord* work);
// 0 with the content's id and size (and bytes, when result->buffer is given and
// result->size is the content's size).
int GetCellContent(WorkRecord* work, int cell, CellContent* result);
void ReportCell(WorkRecord* work, int cell, uint32_t idLow, uint32_t idHigh, float coverage, float angle);

void SelectBackend(Backend backend);
Backend GetBackend();

// ---- The test back end ----
struct Report {
    int cell = 0;
    uint32_t idLow = 0;
    uint32_t idHigh = 0;
    float coverage = 0.0f;
    float angle = 0.0f;
};
struct Content {
    uint64_t id = 0;
    std::vector<uint8_t> bytes;
    // The size the second query reports, when it should differ from the first.
    int32_t secondSize = -1;
};
struct TestKit {
    int startAnswer = 0;
    bool failAfterStart = false; // the failure flag the kit sets once started
    std::map<int, Content> contents;
    std::vector<std::string> calls;
    std::vector<Report> reports;
    WorkRecord started; // a copy of the record the kit was started with
    int contentQueries = 0;
};
TestKit& GetTestKit();

void Reset();

} // namespace plat::ads
