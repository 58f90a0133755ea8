// Arbitrary text through a KeywordParser whose table holds every kind of keyword:
// exists checks, strings into small buffers and into callbacks in each case mode, bools,
// longs, doubles and floats into targets and callbacks of every value count, the
// multiplying callback, names shared by several keywords, and (by the first byte) the
// keyword filter. The string buffers sit at the end of heap blocks of their exact size,
// so a store past a capacity shows at once.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "Framework/KeywordParser.h"

namespace {

using tarn::KeywordParser;

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

class CountBool : public KeywordParser::Callback_Bool {
public:
    explicit CountBool(int count) : count_(count) {}
    int GetValueCount() override { return count_; }
    int OnValues(bool, bool, bool, bool) override { return count_; }

private:
    int count_;
};

class CountLong : public KeywordParser::Callback_Long {
public:
    explicit CountLong(int count) : count_(count) {}
    int GetValueCount() override { return count_; }
    int OnValues(int32_t, int32_t, int32_t, int32_t) override { return count_; }

private:
    int count_;
};

class CountDouble : public KeywordParser::Callback_Double {
public:
    explicit CountDouble(int count) : count_(count) {}
    int GetValueCount() override { return count_; }
    int OnValues(double, double, double, double) override { return count_; }

private:
    int count_;
};

class TakeString : public KeywordParser::Callback_String {
public:
    void OnString(const char* text) override { Check(text != nullptr); }
};

struct Targets {
    bool exists[2] = {};
    bool flags[4] = {};
    int32_t longs[4] = {};
    double doubles[4] = {};
    double scaled[2] = {};
    float floats[8] = {};
    std::unique_ptr<char[]> strings[3];
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KeywordParser parser;
    Targets t;
    for (int m = 0; m < 3; ++m) {
        t.strings[m].reset(new char[1 + m * 4]); // 1, 5 and 9 bytes
        t.strings[m][0] = '\0';
    }
    const char* sections[] = {"GENERAL", "ENGINE", "A1"};
    for (int s = 0; s < 3; ++s) {
        parser.AddSection(sections[s]);
        parser.AddExistsCheck("Exists", 0, &t.exists[0]);
        parser.AddExistsCheck("Kept", 1, &t.exists[1]);
        for (int m = 0; m < 3; ++m) {
            const int capacity = 1 + m * 4;
            const std::string name = "Str" + std::to_string(m);
            parser.AddString(name.c_str(), t.strings[m].get(), capacity, m);
            parser.AddStringCallback(name.c_str(), new TakeString, m);
        }
        parser.AddBool("Bool", &t.flags[0], &t.flags[1], &t.flags[2], &t.flags[3]);
        parser.AddLong("Long", &t.longs[0], &t.longs[1]);
        parser.AddDouble("Double", &t.doubles[0], &t.doubles[1], &t.doubles[2], &t.doubles[3]);
        parser.AddFloat("Float", &t.floats[0], &t.floats[1], &t.floats[2], &t.floats[3],
                        &t.floats[4], &t.floats[5], &t.floats[6], &t.floats[7]);
        for (int count = 0; count <= 5; ++count) {
            parser.AddBoolCallback("BoolCb", new CountBool(count));
            parser.AddLongCallback("LongCb", new CountLong(count));
            parser.AddDoubleCallback("DoubleCb", new CountDouble(count));
        }
        parser.AddDoubleCallback("Scaled", new KeywordParser::Callback_Double_Multiply(
                                               &t.scaled[0], 2.0, &t.scaled[1], 0.5));
        // One name, every kind: each line runs through them until one fails.
        parser.AddDouble("Mixed", &t.doubles[0]);
        parser.AddBool("Mixed", &t.flags[0]);
        parser.AddString("Mixed", t.strings[1].get(), 5, 2);
        parser.AddExistsCheck("Mixed", 0, &t.exists[0]);
        parser.EndSection();
    }
    if (size > 0 && (data[0] & 1)) {
        parser.AddKeywordFilter("*Cb");
        parser.AddKeywordFilter("Str*");
        parser.AddKeywordFilter("Mixed");
        parser.SetFilterEnabled(true);
    }
    const char* text = reinterpret_cast<const char*>(data);
    parser.Parse(text, size, "fuzz");
    parser.Parse(text, size, "fuzz again"); // the same table serves many texts
    for (int m = 0; m < 3; ++m)
        Check(std::strlen(t.strings[m].get()) < size_t(1 + m * 4));
    return 0;
}
