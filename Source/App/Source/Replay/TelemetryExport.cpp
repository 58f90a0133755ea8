// The ".ld" export of the telemetry log: the log is read back from memory and laid out as
// the data-analysis program reads it (head, header tail, 53 channel records, the values
// of each channel as 16-bit integers, then the event, venue and vehicle blocks).
//
// The layout is built in memory first, so that a file on disk is either a whole export
// or untouched, and so that the reading of an arbitrary log can be exercised without
// files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "App/Source/Replay/TelemetryLog.h"
#include "Framework/LittleEndian.h"

namespace tarn {

namespace {

// Channel record k starts at 2000 + 124 * k, so the 53 records end at 8572 and the rest up to
// 12000 is zero fill. The gap holds at most 80 records before they would run into the data at
// kDataOffset, which is fixed and written into the head.
constexpr int32_t kChannelRecordsOffset = 2000;
constexpr int32_t kChannelRecordSize = 124;
constexpr int32_t kDataOffset = 12000;
constexpr int32_t kHeadSize = 64;
// The event and venue sizes are stored in the file as links to the following block, so each must
// equal the sum of the field widths its writer puts out. The vehicle size merely helps to reserve
// memory; the trailer's offset is taken from the write position instead.
constexpr int32_t kEventBlockSize = 3156;
constexpr int32_t kVenueBlockSize = 3102;
constexpr int32_t kVehicleBlockSize = 3316;
constexpr int32_t kTrailerSize = 16;
// Index of the fuel level within a sample's values, the same one ChannelValue reads for channel
// 46. The two must stay in step, or the fuel per lap would be worked out from another quantity.
constexpr int kFuelValue = 62;
// The offset exists in both precisions because subtracting one or the other can give results that
// truncate to different integers. ChannelValue uses the double for the tyres and channel 44 and
// the single for channel 45; the air and track temperatures use the single too.
constexpr double kCelsiusOffset = 273.16;
constexpr float kCelsiusOffsetSingle = 273.1600036621094f;

// How many values a channel holds: the sample count, the whole seconds, or the seconds and
// the four words of the beacon.
enum class Count { kSamples, kSeconds, kBeacon };

// One row of the channel table, which WriteLdChannels turns into a 124-byte record.
// perSecondIsRate selects the log's sample rate for the record's rate field, otherwise 1; count
// selects how many values the record announces. decimals must agree with the scale applied to the
// value: 1234 with two decimals stands for 12.34.
struct LdChannel {
    int16_t id;
    const char* name;
    const char* shortName;
    const char* unit;
    int16_t kind;
    bool perSecondIsRate;
    Count count;
    int16_t decimals;
    int32_t minimum;
    int32_t maximum;
};

// A row's position is its channel number k: ChannelValue picks the formula by it, and the data of
// the channels follows in this order. Moving a row therefore means changing ChannelValue, and rows
// from 47 on also the write order in WriteRecordChannels. The array takes its size from
// kLdChannelCount, so a row too few would leave a last entry with null names, which the text
// writers cannot take.
constexpr LdChannel kLdChannels[TelemetryLog::kLdChannelCount] = {
    {3722, "Gyro - Yaw Angle", "Yaw", "deg", 3, true, Count::kSamples, 2, -32000, 32000},
    {15, "G Force - Lateral", "lateral", "G", 3, true, Count::kSamples, 3, -5000, 5000},
    {16, "G Force - Longitudinal", "long", "G", 3, true, Count::kSamples, 3, -5000, 5000},
    {28, "G Force - Verticle", "Vert", "G", 3, true, Count::kSamples, 3, -5000, 5000},
    {1, "Engine RPM", "Eng RPM", "rpm", 3, true, Count::kSamples, 0, 0, 10000},
    {4400, "Clutch Slip", "cltchSlp", "%", 3, true, Count::kSamples, 2, 0, 10000},
    {2, "Throttle Position", "throttle", "%", 3, true, Count::kSamples, 2, 0, 10000},
    {3911, "Brake Pedal Position", "Brake", "%", 3, true, Count::kSamples, 2, 0, 10000},
    {4600, "Steering Wheel Angle", "Steering", "%", 3, true, Count::kSamples, 2, -10000, 10000},
    {4401, "Clutch Position", "Clutch", "%", 3, true, Count::kSamples, 2, 0, 10000},
    {121, "Ground Speed", "gndspeed", "km/h", 3, true, Count::kSamples, 1, 0, 400},
    {170, "Wheel Speed FL", "FL speed", "km/h", 3, true, Count::kSamples, 1, 0, 4000},
    {171, "Wheel Speed FR", "FR speed", "km/h", 3, true, Count::kSamples, 1, 0, 4000},
    {172, "Wheel Speed RL", "RL speed", "km/h", 3, true, Count::kSamples, 1, 0, 4000},
    {173, "Wheel Speed RR", "RR speed", "km/h", 3, true, Count::kSamples, 1, 0, 4000},
    {7308, "Damper Position - Front L", "FL damp", "mm", 3, true, Count::kSamples, 0, -300, 300},
    {7309, "Damper Position - Front R", "FR damp", "mm", 3, true, Count::kSamples, 0, -300, 300},
    {7310, "Damper Position - Rear L", "RL damp", "mm", 3, true, Count::kSamples, 0, -300, 300},
    {7311, "Damper Position - Rear R", "RR damp", "mm", 3, true, Count::kSamples, 0, -300, 300},
    {20032, "Damper Velocity - Front L", "FL vel", "mm/s", 3, true, Count::kSamples, 0, -400, 400},
    {20033, "Damper Velocity - Front R", "FR vel", "mm/s", 3, true, Count::kSamples, 0, -400, 400},
    {20034, "Damper Velocity - Rear L", "RL vel", "mm/s", 3, true, Count::kSamples, 0, -400, 400},
    {20035, "Damper Velocity - Rear R", "RR vel", "mm/s", 3, true, Count::kSamples, 0, -400, 400},
    {3803, "Ride Height - Front L", "FL Ride", "mm", 3, true, Count::kSamples, 0, 0, 200},
    {3804, "Ride Height - Front R", "FR Ride", "mm", 3, true, Count::kSamples, 0, 0, 200},
    {3805, "Ride Height - Rear L", "RL Ride", "mm", 3, true, Count::kSamples, 0, 0, 200},
    {3806, "Ride Height - Rear R", "RR Ride", "mm", 3, true, Count::kSamples, 0, 0, 200},
    {4103, "Tyre Temp - Front L - Outer", "FLO Tmp", "C", 3, true, Count::kSamples, 0, 0, 1000},
    {4102, "Tyre Temp - Front L - Centre", "FLC Tmp", "C", 3, true, Count::kSamples, 0, 0, 1000},
    {4101, "Tyre Temp - Front L - Inner", "FLI Tmp", "C", 3, true, Count::kSamples, 0, 0, 1000},
    {4111, "Tyre Temp - Front R - Inner", "FRI Tmp", "C", 3, true, Count::kSamples, 0, 0, 1000},
    {4112, "Tyre Temp - Front R - Centre", "FRC Tmp", "C", 3, true, Count::kSamples, 0, 0, 1000},
    {4113, "Tyre Temp - Front R - Outer", "FRO Tmp", "C", 3, true, Count::kSamples, 0, 0, 1000},
    {4123, "Tyre Temp - Rear L - Outer", "RLO Tmp", "C", 3, true, Count::kSamples, 0, 0, 1000},
    {4122, "Tyre Temp - Rear L - Centre", "RLC Tmp", "C", 3, true, Count::kSamples, 0, 0, 1000},
    {4121, "Tyre Temp - Rear L - Inner", "RLI Tmp", "C", 3, true, Count::kSamples, 0, 0, 1000},
    {4131, "Tyre Temp - Rear R - Inner", "RRI Tmp", "C", 3, true, Count::kSamples, 0, 0, 1000},
    {4132, "Tyre Temp - Rear R - Centre", "RRC Tmp", "C", 3, true, Count::kSamples, 0, 0, 1000},
    {4133, "Tyre Temp - Rear R - Outer", "RRO Tmp", "C", 3, true, Count::kSamples, 0, 0, 1000},
    {4160, "Tyre Pressure - Front L", "FL Pres", "kPa", 3, true, Count::kSamples, 0, 0, 1000},
    {4161, "Tyre Pressure - Front R", "FR Pres", "kPa", 3, true, Count::kSamples, 0, 0, 1000},
    {4162, "Tyre Pressure - Rear L", "RL Pres", "kPa", 3, true, Count::kSamples, 0, 0, 1000},
    {4163, "Tyre Pressure - Rear R", "RR Pres", "kPa", 3, true, Count::kSamples, 0, 0, 1000},
    {124, "Gear", "Gear", "", 3, true, Count::kSamples, 0, -1, 7},
    {5, "Engine Temperature", "Temp", "C", 3, true, Count::kSamples, 2, 0, 15000},
    {13, "Oil Temperature", "Oil Temp", "C", 3, true, Count::kSamples, 2, 0, 15000},
    {6020, "Fuel Level", "Fuel", "l", 3, true, Count::kSamples, 2, 0, 15000},
    {7231, "Running Lap Time", "elapsed", "s", 3, true, Count::kSamples, 2, 0, 32767},
    {125, "Lap Distance", "Distance", "m", 4, true, Count::kSamples, 0, 0, 32767},
    {7410, "Fuel used per Lap", "fuel P/L", "l", 4, false, Count::kSeconds, 3, 0, 32767},
    {113, "Air Temp - Ambient", "Air Temp", "C", 3, false, Count::kSeconds, 1, 0, 32767},
    {20422, "Track Temperature", "TrackTmp", "C", 3, false, Count::kSeconds, 1, 0, 32767},
    {110, "Beacon", "Beacon", "", 0, true, Count::kBeacon, 0, 0, -1},
};

// First of the channels that cannot be computed from one sample alone or have a count of their
// own. WriteRecordChannels builds 47 to 52 from running totals, finish lines and conditions
// records.
constexpr int kLapTimerChannel = 47;
constexpr int kSampleChannels = 47; // 0..46 take one value of each sample

// One value of a sample as channel k stores it, before the cut to 16 bits.
double ChannelValue(int k, const float* v)
{
    // Scales below turn a sample's value into an integer with the table's implied decimals. One
    // radian becomes 5729 after truncation, shown as 57.29 degrees.
    static constexpr double kRadToDeg = 57.29577951308232;
    static constexpr double kG = 9.81;
    // Each wheel has ten slots in a sample, starting at 19, 29, 39 and 49 for front left, front
    // right, rear left and rear right. Channel 13 is thus v[39], the rear left wheel speed.
    if (k >= 11 && k <= 14)
        return v[19 + 10 * (k - 11)] * 10.0;
    // The sign is turned round here and the value goes from metres to millimetres: 0.025 in v[30]
    // is written as -25 for channel 16.
    if (k >= 15 && k <= 18)
        return -static_cast<double>(v[20 + 10 * (k - 15)]) * 1000.0;
    if (k >= 19 && k <= 22)
        return v[21 + 10 * (k - 19)] * 1000.0;
    if (k >= 23 && k <= 26)
        return v[22 + 10 * (k - 23)] * 1000.0;
    // Looked up in a table rather than computed, because the channel order mirrors from left to
    // right while the sample's slots simply ascend. Channel 30, the inner edge of the front right
    // tyre, reads v[33].
    if (k >= 27 && k <= 38) {
        // Outer, centre, inner on the left; inner, centre, outer on the right.
        static constexpr int kTyreValue[12] = {23, 24, 25, 33, 34, 35, 43, 44, 45, 53, 54, 55};
        return v[kTyreValue[k - 27]] - kCelsiusOffset;
    }
    // Seventh slot of each wheel's ten, written without scaling, so a fraction of a kPa is lost in
    // ToWord.
    if (k >= 39 && k <= 42)
        return v[26 + 10 * (k - 39)];
    // Channels outside the wheel ranges have a formula each. Indices not handled here give 0,
    // which includes 47 to 52, whose values do not come through this function.
    switch (k) {
    case 0: return v[4] * kRadToDeg * 100.0;
    // Accelerations become thousandths of a g: 19.62 gives 2000, shown as 2.000. The next two
    // channels also flip the sign.
    case 1: return v[5] / kG * 1000.0;
    case 2: return -static_cast<double>(v[7]) / kG * 1000.0;
    case 3: return -static_cast<double>(v[6]) / kG * 1000.0;
    case 4: return v[9];
    // A stopped engine has no slip rather than a division by zero.
    case 5: return v[9] == 0.0f ? 0.0 : (static_cast<double>(v[9]) - v[10]) / v[9] * 10000.0;
    // Fractions of 0 to 1 become hundredths of a percent, so 0.5 is written as 5000 and shown as
    // 50.00.
    case 6: return v[12] * 10000.0;
    case 7: return v[14] * 10000.0;
    case 8: return v[16] * 10000.0;
    case 9: return v[18] * 10000.0;
    // From m/s to tenths of a km/h: 50 m/s gives 1800, shown as 180.0.
    case 10: return v[8] * 3.6 * 10.0;
    case 43: return v[59];
    case 44: return (v[60] - kCelsiusOffset) * 100.0;
    case 45: return (v[61] - static_cast<double>(kCelsiusOffsetSingle)) * 100.0;
    case 46: return v[62] * 100.0;
    default: return 0.0;
    }
}

// Truncation toward zero to a 32-bit integer, then its low 16 bits. A value with no
// 32-bit integer (out of range, not a number) gives the integer unit's "indefinite"
// pattern 0x80000000, whose low bits are 0.
int16_t ToWord(double value)
{
    // Written as a negated test so that a NaN, for which both comparisons are false, also ends
    // here. The lower bound lies one below INT32_MIN because a value such as -2147483648.5 still
    // truncates to a valid integer.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return 0;
    // Values beyond 16 bits wrap instead of stopping at a limit: 40000.7 becomes 40000 and is
    // stored as -25536. The steps through unsigned types keep just the low bits.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(value))));
}

// The export under way: the log being read and the image being written.
struct Export {
    // Borrowed, like details below: the caller's log has to stay in place until BuildLd returns.
    // readAt never passes logSize, which lets the readers compute the bytes left by an unsigned
    // subtraction.
    const uint8_t* log = nullptr;
    size_t logSize = 0;
    size_t readAt = 0;
    // Offset of the first record after the log's header, or -1 when the header could not be read.
    int64_t firstRecord = -1;
    uint32_t crossingKey = 0;
    const TelemetryLog::LdDetails* details = nullptr;
    std::vector<uint8_t> image;
    size_t writeAt = 0;
    int32_t seconds = 0; // S, the whole seconds the samples cover
};
// Shared by the readers and writers in this file, so one export can run at a time. BuildLd sets it
// up afresh and clears it before returning; a writer called without that setup would follow a null
// details pointer.
Export gExport;

// Moves the write position without touching the image. Going back lets the head be written last;
// going past the end leaves a gap that the next write fills with zeros.
void Seek(size_t at) { gExport.writeAt = at; }

// Grows the image just as far as needed, so a write into an earlier part replaces bytes in place
// and keeps what follows. Growth fills with zeros, which is how bytes 0 to 1999 come to exist when
// the first channel record is written at 2000.
void Put(const void* bytes, size_t length)
{
    std::vector<uint8_t>& image = gExport.image;
    if (image.size() < gExport.writeAt + length)
        image.resize(gExport.writeAt + length, 0);
    std::memcpy(image.data() + gExport.writeAt, bytes, length);
    gExport.writeAt += length;
}

void PutZeros(size_t length)
{
    std::vector<uint8_t>& image = gExport.image;
    if (image.size() < gExport.writeAt + length)
        image.resize(gExport.writeAt + length, 0);
    // Needed besides the resize, which clears new bytes alone; bytes that were already in the
    // image would otherwise keep their old content.
    std::fill(image.begin() + static_cast<ptrdiff_t>(gExport.writeAt),
              image.begin() + static_cast<ptrdiff_t>(gExport.writeAt + length), 0);
    gExport.writeAt += length;
}

// Takes 32 bits for the callers' convenience and keeps the low 16, with no clamping.
void TelemetryExportPutInt16(int32_t value)
{
    uint8_t b[2];
    le::PutInt16(b, static_cast<int16_t>(value));
    Put(b, 2);
}

void TelemetryExportPutInt32(int32_t value)
{
    uint8_t b[4];
    le::PutInt32(b, value);
    Put(b, 4);
}

// A field written as "%-<width>s": blank-padded to its width, no terminator; a longer text
// is cut at the width.
void PutPadded(const std::string& text, size_t width)
{
    // Cut first, then padded: both a longer and a shorter text end up at exactly width characters.
    std::string field = text.substr(0, width);
    field.resize(width, ' ');
    Put(field.data(), width);
}

// A field filled by a bounded copy: terminated within its width, the rest zero.
void PutCopied(const std::string& text, size_t width)
{
    std::vector<uint8_t> field(width, 0);
    // At most width - 1 bytes are copied, so the zeroed last byte stays as terminator: a
    // 40-character text in a 32-byte field keeps 31. The width must be at least 1, since width - 1
    // is unsigned.
    std::memcpy(field.data(), text.data(), std::min(text.size(), width - 1));
    Put(field.data(), width);
}

// The short name and unit fields: terminated only when shorter than the field.
void PutShortField(const char* text, size_t width)
{
    std::vector<uint8_t> field(width, 0);
    // A text that fills the field has no terminator: "throttle" takes all 8 bytes of its field,
    // whereas "Yaw" is followed by five zeros.
    std::memcpy(field.data(), text, std::min(std::strlen(text), width));
    Put(field.data(), width);
}

// With 1000 samples at a rate of 20, seconds is 50 and the three kinds hold 1000, 50 and 54
// values. The data writers must put out as many words as this says, because WriteLdChannels places
// each channel by the counts before it.
int32_t ValueCount(const LdChannel& channel)
{
    const int32_t n = gExport.details->sampleCount;
    switch (channel.count) {
    case Count::kSamples: return n;
    case Count::kSeconds: return gExport.seconds;
    case Count::kBeacon: return gExport.seconds + 4;
    }
    return 0;
}

// ---- Reading the log ----

bool ReadByte(uint8_t& out)
{
    if (gExport.readAt >= gExport.logSize)
        return false;
    out = gExport.log[gExport.readAt++];
    return true;
}

// Compares against the bytes left instead of adding to readAt, so a huge length cannot overflow
// the sum. On failure the position stays where it was.
bool Skip(size_t length)
{
    if (gExport.logSize - gExport.readAt < length)
        return false;
    gExport.readAt += length;
    return true;
}

// Passes the terminating zero as well, leaving the position on the byte after it. Without a
// terminator before the end of the log it fails and does not move.
bool SkipString()
{
    const void* end = std::memchr(gExport.log + gExport.readAt, 0, gExport.logSize - gExport.readAt);
    if (!end)
        return false;
    gExport.readAt = static_cast<size_t>(static_cast<const uint8_t*>(end) - gExport.log) + 1;
    return true;
}

bool ReadInt32(int32_t& out)
{
    if (gExport.logSize - gExport.readAt < 4)
        return false;
    out = le::GetInt32(gExport.log + gExport.readAt);
    gExport.readAt += 4;
    return true;
}

// The next record of any kind: its type, and for a sample its values, for a line its
// word. False at the end of the log, at a record cut short or at a type no writer uses.
bool ReadRecord(uint8_t& type, float values[TelemetryLog::kValueCount], uint32_t& word)
{
    // The type byte is consumed even if the payload then proves too short or the type unknown.
    // After a false result the position is not on a record boundary, so callers end their walk
    // there.
    if (!ReadByte(type))
        return false;
    switch (type) {
    case TelemetryLog::kRecordSample:
        if (gExport.logSize - gExport.readAt < TelemetryLog::kSampleBytes)
            return false;
        for (int i = 0; i < TelemetryLog::kValueCount; ++i)
            values[i] = le::GetFloat(gExport.log + gExport.readAt + 4 * i);
        gExport.readAt += TelemetryLog::kSampleBytes;
        return true;
    case TelemetryLog::kRecordSector1:
    case TelemetryLog::kRecordSector2:
    case TelemetryLog::kRecordFinish:
    case TelemetryLog::kRecordOtherLine:
        if (gExport.logSize - gExport.readAt < TelemetryLog::kLineBytes)
            return false;
        word = le::GetUInt32(gExport.log + gExport.readAt);
        gExport.readAt += TelemetryLog::kLineBytes;
        return true;
    case TelemetryLog::kRecordConditions:
        if (gExport.logSize - gExport.readAt < TelemetryLog::kConditionsBytes)
            return false;
        // Conditions share the values buffer with samples but fill just the first six entries; the
        // others keep what the last sample left in them. A caller has to look at type before it
        // uses any value.
        for (int i = 0; i < 6; ++i)
            values[i] = le::GetFloat(gExport.log + gExport.readAt + 4 * i);
        gExport.readAt += TelemetryLog::kConditionsBytes;
        return true;
    default:
        return false;
    }
}

// With an unreadable header the position goes to the end of the log, so the next read fails at
// once and the channels come out as zeros in their full length.
void RewindToFirstRecord()
{
    gExport.readAt = gExport.firstRecord < 0 ? gExport.logSize : static_cast<size_t>(gExport.firstRecord);
}

// Copies the bit pattern rather than converting the number, as the key of a line record has to
// match bit for bit. FromBits is the exact inverse.
uint32_t TelemetryExportBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

float FromBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Channels 47 to 52 from one walk of all records.
void WriteRecordChannels()
{
    const TelemetryLog::LdDetails& d = *gExport.details;
    const int32_t n = d.sampleCount;
    const int32_t s = gExport.seconds;
    // The export refuses a rate of 0; a log laid out without one divides by 1.
    const int32_t rate = d.rate > 0 ? d.rate : 1;
    std::vector<int16_t> lapTimer, lapDistance, airTemp, trackTemp, beacon;
    // Starts at -1 because it is raised before use, which gives the first sample of a lap the time
    // 0.
    int16_t counter = -1;
    float distance = 0.0f;
    int16_t laps = 0;
    float startFuel = 0.0f, lineFuel = 0.0f, latestFuel = 0.0f;
    bool haveSample = false;
    float startTime = 0.0f;
    uint32_t key = 0;
    // This extra word makes the beacon data one word longer than its record's count. It shifts no
    // other channel because the beacon is the last one.
    beacon.push_back(0); // the leading word, outside the count
    // Seconds, four words and the leading one. A crossing in second s, the incomplete one after
    // the last whole second, still fits: padding brings the list to s + 1 entries and its four
    // words to s + 5.
    const size_t beaconLimit = static_cast<size_t>(s) + 4 + 1;

    RewindToFirstRecord();
    float values[TelemetryLog::kValueCount] = {};
    uint32_t word = 0;
    uint8_t type = 0;
    for (int32_t r = 0; r < d.recordCount && ReadRecord(type, values, word); ++r) {
        // Line times are counted from here. If the log opens with some other record, the start
        // time stays 0.
        if (r == 0 && type == TelemetryLog::kRecordSample)
            startTime = values[0];
        if (type == TelemetryLog::kRecordSample) {
            counter = static_cast<int16_t>(counter + 1);
            // Samples beyond the announced count are not stored, but they still advance the
            // counter, distance, fuel and key, on which later finish lines depend.
            if (static_cast<int32_t>(lapTimer.size()) < n)
                lapTimer.push_back(static_cast<int16_t>(counter * 100 / rate));
            // Sums speed times the sample interval: 50 m/s at a rate of 20 adds 2.5 m. The step is
            // added before storing, so unlike the timer a lap's first value already includes one
            // step.
            distance += values[8] / static_cast<float>(rate);
            if (static_cast<int32_t>(lapDistance.size()) < n)
                lapDistance.push_back(ToWord(distance));
            if (!haveSample)
                startFuel = values[kFuelValue];
            haveSample = true;
            latestFuel = values[kFuelValue];
            // A line record's word is its time XORed with the bits of the latest sample's time, so
            // the key has to follow each sample, stored or not. Before the first sample it is 0
            // and leaves the word unchanged.
            key = TelemetryExportBits(values[0]);
        } else if (type == TelemetryLog::kRecordFinish) {
            // Finish lines alone end a lap; sector and other lines pass through the loop without
            // effect. Timer and distance restart, and the fuel of the last sample before the line
            // is kept for the per-lap figure.
            counter = -1;
            distance = 0.0f;
            ++laps;
            lineFuel = latestFuel;
            const float t = FromBits(word ^ key);
            const double msValue = static_cast<double>(t - startTime) * 1000.0;
            // A time that does not fit, or is not a number, becomes INT32_MIN, since converting it
            // directly would be undefined behaviour.
            const int32_t ms = msValue > -2147483649.0 && msValue < 2147483648.0 ? static_cast<int32_t>(msValue)
                                                                                 : INT32_MIN;
            const int32_t second = ms / 1000;
            // Pads with one zero per second so that the crossing begins at the entry of its own
            // second, not counting the leading word. If the words of an earlier crossing already
            // reach that far, nothing is padded and the new ones follow directly after them.
            while (beacon.size() < beaconLimit && static_cast<int64_t>(beacon.size()) - 1 < second)
                beacon.push_back(0);
            // The milliseconds are spread over tagged words of 14 bits each. For ms = 83456 the
            // low 14 bits are 1536 and the next ones 5, giving 0xC600 and 0x8005; the remainder
            // 456 gives 0x41C8, and a zero closes the group.
            const int16_t words[4] = {static_cast<int16_t>(0xC000 | (ms & 0x3FFF)),
                                      static_cast<int16_t>(0x8000 | ((ms >> 14) & 0x3FFF)),
                                      static_cast<int16_t>(0x4000 | ((ms % 1000) & 0x3FFF)), 0};
            for (const int16_t w : words)
                if (beacon.size() < beaconLimit)
                    beacon.push_back(w);
        } else if (type == TelemetryLog::kRecordConditions) {
            // One value for each conditions record, at most one per whole second. Both lists grow
            // together, so testing the length of one is enough. A reading 20.55 above the offset
            // is written as 205, shown as 20.5.
            if (static_cast<int32_t>(airTemp.size()) < s) {
                airTemp.push_back(ToWord((values[4] - kCelsiusOffsetSingle) * 10.0f));
                trackTemp.push_back(ToWord((values[5] - kCelsiusOffsetSingle) * 10.0f));
            }
        }
    }

    // A log shorter than its counts say: the missing values are zeros, so that every
    // channel keeps the place its record gives it.
    lapTimer.resize(static_cast<size_t>(n), 0);
    lapDistance.resize(static_cast<size_t>(n), 0);
    // The average over completed laps, in thousandths of a litre: 60 l at the first sample and 55
    // l at the second finish give 2500. Fuel used after the last finish does not count, and
    // without a finish the result is 0.
    const int16_t fuelPerLap = laps != 0 ? ToWord((startFuel - lineFuel) / laps * 1000.0) : 0;
    // The last reading is repeated up to the end, taken before the resize because the lists may be
    // empty; in that case zeros are written.
    const int16_t lastAir = airTemp.empty() ? 0 : airTemp.back();
    const int16_t lastTrack = trackTemp.empty() ? 0 : trackTemp.back();
    airTemp.resize(static_cast<size_t>(s), lastAir);
    trackTemp.resize(static_cast<size_t>(s), lastTrack);
    beacon.resize(beaconLimit, 0);

    // The order has to be that of table rows 47 to 52, as the records were given their data
    // offsets in that order.
    for (const int16_t v : lapTimer)
        TelemetryExportPutInt16(v);
    for (const int16_t v : lapDistance)
        TelemetryExportPutInt16(v);
    for (int32_t i = 0; i < s; ++i)
        TelemetryExportPutInt16(fuelPerLap);
    for (const int16_t v : airTemp)
        TelemetryExportPutInt16(v);
    for (const int16_t v : trackTemp)
        TelemetryExportPutInt16(v);
    for (const int16_t v : beacon)
        TelemetryExportPutInt16(v);
}

} // namespace

// Walks over 12 fixed bytes, four strings, the channel list, the integrity words and the setup
// block with its length in front. Returns the offset of the first record and leaves the read
// position there, or returns -1 as soon as a part is cut short or a count is negative.
int64_t TelemetryLog::SkipLogHeader()
{
    gExport.readAt = 0;
    gExport.crossingKey = 0;
    if (!Skip(12))
        return -1;
    for (int i = 0; i < 4; ++i)
        if (!SkipString())
            return -1;
    int32_t channels = 0;
    if (!ReadInt32(channels) || channels < 0)
        return -1;
    for (int32_t c = 0; c < channels; ++c)
        if (!Skip(1) || !SkipString())
            return -1;
    int32_t setupLength = 0;
    // The sign is tested before the cast, since a negative length would turn into a huge unsigned
    // one.
    if (!Skip(kIntegrityWordCount * 4) || !ReadInt32(setupLength) || setupLength < 0 ||
        !Skip(static_cast<size_t>(setupLength)))
        return -1;
    return static_cast<int64_t>(gExport.readAt);
}

bool TelemetryLog::ReadNextSample(float values[kValueCount])
{
    uint8_t type = 0;
    uint32_t word = 0;
    // Reads into a buffer of its own, because a conditions record met on the way would overwrite
    // the first six values. The caller's values change only when a sample is found.
    float scratch[kValueCount];
    while (ReadRecord(type, scratch, word)) {
        if (type == kRecordSample) {
            std::memcpy(values, scratch, sizeof scratch);
            gExport.crossingKey = TelemetryExportBits(values[0]);
            return true;
        }
    }
    return false;
}

// Covers the payload alone, so the type byte must already have been read. Returns false without
// moving if the log ends sooner.
bool TelemetryLog::SkipConditions() { return Skip(kConditionsBytes); }

// Writes the records as a doubly linked list of file offsets: with 1000 samples, record 0 at 2000
// has no predecessor, 2124 as its successor and data at 12000, and record 1 has its data at 14000.
// Nothing is read from the log; the data offsets rest on ValueCount, which the data writers must
// match. Leaves the write position at kDataOffset and returns the channel count for the header.
int TelemetryLog::WriteLdChannels()
{
    Seek(kChannelRecordsOffset);
    int32_t dataAt = kDataOffset;
    for (int k = 0; k < kLdChannelCount; ++k) {
        const LdChannel& c = kLdChannels[k];
        const int32_t here = kChannelRecordsOffset + kChannelRecordSize * k;
        const int32_t count = ValueCount(c);
        TelemetryExportPutInt32(k == 0 ? 0 : here - kChannelRecordSize);
        TelemetryExportPutInt32(k == kLdChannelCount - 1 ? 0 : here + kChannelRecordSize);
        TelemetryExportPutInt32(dataAt);
        TelemetryExportPutInt32(count);
        TelemetryExportPutInt16(c.id);
        TelemetryExportPutInt16(c.kind);
        TelemetryExportPutInt16(2);
        TelemetryExportPutInt16(c.perSecondIsRate ? gExport.details->rate : 1);
        TelemetryExportPutInt16(0);
        TelemetryExportPutInt16(1);
        TelemetryExportPutInt16(1);
        TelemetryExportPutInt16(c.decimals);
        PutCopied(c.name, 32);
        PutShortField(c.shortName, 8);
        PutShortField(c.unit, 8);
        PutZeros(4);
        // The maximum goes out before the minimum, the reverse of their order in the table.
        TelemetryExportPutInt32(c.maximum);
        TelemetryExportPutInt32(c.minimum);
        PutZeros(32);
        dataAt += 2 * count;
    }
    // The difference is unsigned, so the records must not reach beyond kDataOffset.
    PutZeros(kDataOffset - gExport.writeAt);
    Seek(kDataOffset);
    return kLdChannelCount;
}

// Expects the write position at kDataOffset, where WriteLdChannels leaves it. The log holds all
// values of one moment together while the file wants all moments of one channel together, so the
// log is walked again for each sample channel.
void TelemetryLog::WriteLdChannelData()
{
    const int32_t n = gExport.details->sampleCount;
    gExport.firstRecord = SkipLogHeader();
    for (int k = 0; k < kSampleChannels; ++k) {
        RewindToFirstRecord();
        float values[kValueCount] = {};
        int32_t written = 0;
        for (; written < n && ReadNextSample(values); ++written)
            TelemetryExportPutInt16(ToWord(ChannelValue(k, values)));
        // Makes up for samples the log lacks, so the channel still takes 2 * n bytes and the
        // following ones start where their records say.
        PutZeros(2 * static_cast<size_t>(n - written));
    }
    static_assert(kLapTimerChannel == kSampleChannels, "the record channels follow the sample channels");
    WriteRecordChannels();
}

// Puts out 64 + 64 + 1024 + 4 + 2000 = 3156 bytes, which has to equal kEventBlockSize. The link it
// stores is the position right behind the block, so the venue block must be written next.
int32_t TelemetryLog::WriteLdEvent()
{
    const LdDetails& d = *gExport.details;
    const int32_t at = static_cast<int32_t>(gExport.writeAt);
    PutCopied(d.eventName, 64);
    PutPadded(d.sessionName, 64);
    std::string condition = "Track Condition: " + std::string(d.wet ? "Wet" : "Dry");
    // Blanks up to 1021 characters, after which PutCopied adds three zeros to fill the field.
    condition.resize(1021, ' ');
    PutCopied(condition, 1024);
    TelemetryExportPutInt32(at + kEventBlockSize);
    PutPadded("     ", 2000);
    return at + kEventBlockSize;
}

// Its fields add up to 64 + 2 + 4 + 4 + 1024 + 4 + 2000 = 3102 bytes, as kVenueBlockSize requires,
// and its link expects the vehicle block directly behind it.
int32_t TelemetryLog::WriteLdVenue()
{
    const LdDetails& d = *gExport.details;
    const int32_t at = static_cast<int32_t>(gExport.writeAt);
    PutCopied(d.venue, 64);
    TelemetryExportPutInt16(0);
    const double millimetres = static_cast<double>(d.trackLength) * 1000.0;
    // Stored in millimetres, so 5000 m becomes 5000000. A length that does not fit in 32 bits is
    // stored as INT32_MIN.
    TelemetryExportPutInt32(millimetres > -2147483649.0 && millimetres < 2147483648.0 ? static_cast<int32_t>(millimetres)
                                                                         : INT32_MIN);
    TelemetryExportPutInt32(0);
    PutPadded("", 1024);
    TelemetryExportPutInt32(at + kVenueBlockSize);
    PutPadded("", 2000);
    return at + kVenueBlockSize;
}

// The length of this block varies with the number of entries in d.gears. No link inside the file
// is computed from it; BuildLd reads the trailer's offset from the write position afterwards.
void TelemetryLog::WriteLdVehicle()
{
    static constexpr const char* kDriveTypes[3] = {"Rear Wheel Drive", "Four Wheel Drive", "Front Wheel Drive"};
    const LdDetails& d = *gExport.details;
    PutPadded(d.carNumber, 64);
    PutPadded(d.carDescription, 64);
    PutPadded(d.engine, 64);
    TelemetryExportPutInt16(ToWord(d.mass));
    // Truncated to a whole number before the factor of ten: 12.7 becomes 12 and is written as 120.
    // The division by 10 further down gets the 12 back for the product with modelValues[2].
    const int16_t slotWord = ToWord(static_cast<double>(ToWord(d.slotValue)) * 10.0);
    TelemetryExportPutInt16(slotWord);
    PutPadded("Car", 32);
    // A drive type outside the table leaves a field of zeros, not blanks.
    if (d.driveType >= 0 && d.driveType < 3)
        PutPadded(kDriveTypes[d.driveType], 32);
    else
        PutZeros(32);
    TelemetryExportPutInt16(ToWord(d.finalDrive * 1000.0));
    for (const double gear : d.gears)
        TelemetryExportPutInt16(d.finalDrive != 0.0 ? ToWord(gear / d.finalDrive * 1000.0) : 0);
    PutZeros(6);
    TelemetryExportPutInt16(ToWord(d.modelValues[0] * 1000.0));
    TelemetryExportPutInt16(ToWord(d.modelValues[1] * 1000.0));
    TelemetryExportPutInt16(ToWord(static_cast<double>(slotWord / 10) * d.modelValues[2]));
    PutCopied(d.setupSummary, 1024);
    TelemetryExportPutInt32(0);
    PutPadded("No Comment", 2000);
}

void TelemetryLog::WriteLdTrailer() { PutZeros(kTrailerSize); }

// Fills exactly the 64 bytes of kHeadSize, with the event offset at byte 36. It has to come after
// the blocks, whose positions are known only once they are written.
void TelemetryLog::WriteLdHead(int32_t dataOffset, int32_t eventOffset, int32_t trailerOffset)
{
    Seek(0);
    TelemetryExportPutInt32(kHeadSize);
    TelemetryExportPutInt32(0);
    TelemetryExportPutInt32(kChannelRecordsOffset);
    TelemetryExportPutInt32(dataOffset);
    TelemetryExportPutInt32(0);
    TelemetryExportPutInt32(trailerOffset);
    PutZeros(12);
    TelemetryExportPutInt32(eventOffset);
    PutZeros(24);
}

// Runs from byte 64 to 1762 and must stay below 2000, where the channel records already stand and
// would be overwritten. The bytes in between keep the zeros from the first growth of the image.
void TelemetryLog::WriteLdHeaderTail(int32_t zero, int32_t channelCount)
{
    const LdDetails& d = *gExport.details;
    Seek(kHeadSize);
    TelemetryExportPutInt16(zero);
    TelemetryExportPutInt32(1000000);
    TelemetryExportPutInt32(1);
    PutPadded("ADL", 8);
    TelemetryExportPutInt16(121);
    TelemetryExportPutInt16(128);
    TelemetryExportPutInt16(channelCount);
    TelemetryExportPutInt16(0);
    TelemetryExportPutInt16(d.rate);
    TelemetryExportPutInt16(d.rate);
    PutPadded(d.date, 32);
    PutPadded(d.time, 32);
    PutCopied(d.playerName, 64);
    PutPadded(d.carDescription, 64);
    PutPadded(d.engine, 64);
    PutPadded(d.track, 64);
    PutPadded(d.track, 64);
    PutZeros(1024);
    TelemetryExportPutInt32(5319);
    TelemetryExportPutInt16(1);
    PutPadded("ZRK", 64);
    PutCopied(d.setupName, 64);
    PutZeros(126);
}

// Lays out the whole file in memory and returns it. Records, data, the three blocks and the
// trailer go out front to back, each starting where the one before stopped; the head and its tail
// are filled in last. A null or unreadable log still gives a complete layout, with zeros as
// channel values.
std::vector<uint8_t> TelemetryLog::BuildLd(const uint8_t* log, size_t size, const LdDetails& details)
{
    // Counts below 0 lay out as none.
    LdDetails counted = details;
    counted.sampleCount = std::max(details.sampleCount, 0);
    counted.recordCount = std::max(details.recordCount, 0);
    gExport = Export{};
    gExport.log = log;
    gExport.logSize = log ? size : 0;
    // Points to the local copy, so gExport must be cleared before this function returns.
    gExport.details = &counted;
    // The rate divides every count; the export refuses a rate of 0 before it gets here.
    gExport.seconds = counted.rate > 0 ? counted.sampleCount / counted.rate : 0;
    // An estimate that treats each channel as having a value per sample. It affects reallocation
    // alone, since Put and PutZeros grow the image whenever needed.
    gExport.image.reserve(kDataOffset + 2 * static_cast<size_t>(counted.sampleCount) * kLdChannelCount +
                          kEventBlockSize + kVenueBlockSize + kVehicleBlockSize + kTrailerSize);

    const int channels = WriteLdChannels();
    WriteLdChannelData();
    const int32_t eventOffset = static_cast<int32_t>(gExport.writeAt);
    WriteLdEvent();
    WriteLdVenue();
    WriteLdVehicle();
    const int32_t trailerOffset = static_cast<int32_t>(gExport.writeAt);
    WriteLdTrailer();
    WriteLdHead(kDataOffset, eventOffset, trailerOffset);
    WriteLdHeaderTail(0, channels);

    // Moved out before the reset, which would otherwise discard the finished image.
    std::vector<uint8_t> image = std::move(gExport.image);
    gExport = Export{};
    return image;
}

// Builds the setup sheet as tab-aligned text with CR LF line ends. S supplies a single setting by
// index and W a whole table row, so the text from W must bring its own tabs between the four wheel
// columns. Both have to be callable, as an empty std::function throws. If the result serves as
// setupSummary, WriteLdVehicle keeps its first 1023 bytes.
std::string TelemetryLog::MakeSetupSummary(const std::string& title, const std::function<std::string(int)>& S,
                                           const std::function<std::string(int)>& W)
{
    std::string t = title;
    t += "\tF: " + S(0);
    t += "\tR: " + S(1);
    t += "\r\n\r\nRadiator Opening: " + S(30);
    t += "\t\tRev Limit: " + S(40);
    t += "\tSteering Lock: " + S(35);
    t += "\r\n\r\nDifferential\tPower: " + S(37);
    t += "\t\tBrake\tPressure: " + S(33);
    t += "\r\n\tCoast: " + S(38);
    t += "\t\t\tBias(F:R): " + S(32);
    t += "\r\n\tPreLoad: " + S(39);
    t += "\t\t\tDuct: " + S(31);
    t += "\r\n\r\nAnti-Rollbar\tFront:" + S(6);
    t += "\tRear: " + S(7);
    t += "\t\tSplitter: " + S(28);
    t += "\r\nToe-in\t\tFront: " + S(8);
    t += "\tRear: " + S(9);
    t += "\t\tWing: " + S(29);
    t += "\r\n\r\n\t\tFL\t\tFR\t\tRL\t\tRR\r\nPressure\t\t" + W(1);
    t += "\r\nFast Bump\t" + W(6);
    t += "\r\nSlow Bump\t" + W(5);
    t += "\r\nFast Rebound\t" + W(8);
    t += "\r\nSlow Rebound\t" + W(7);
    t += "\r\nSprings\t\t" + W(4);
    t += "\r\nCamber\t\t" + W(0);
    // One setting serves both front wheels, and the rear columns stay empty.
    t += "\r\nCaster\t\t" + S(12) + "\t\t" + S(12);
    t += "\r\nPackers\t\t" + W(3);
    t += "\r\nRide Height\t" + W(2);
    return t;
}

} // namespace tarn
