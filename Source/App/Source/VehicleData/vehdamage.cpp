// The damage file (".DMG") a vehicle definition names: which parts come off and when, how
// heavy they are as loose objects, how tyres are cut, and which scene instances show the
// damage. Only its "[PHYSICAL]" blocks are read here.
#include <algorithm>
#include <cmath>
#include <cfloat>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/VehicleData/vehparams.h"
#include "Framework/BlowFishFile.h"
#include "Framework/LineParser.h"
#include "Framework/LittleEndian.h"
#include "Framework/StringUtil.h"

namespace tarn {

namespace {

// One key of the block: its name (upper case, as the line reader leaves a line) and where
// its values go, as a float offset into the damage record, or an instance name.
struct DamageKey {
    std::string name;
    // At most 4, the size of the value array in ReadKey.
    int count = 0;       // floats; 0 for an instance name
    size_t offset = 0;   // bytes into VehicleDamageParams
};

// Names are folded to upper case here because the search in ReadFile is case-sensitive and runs on
// upper-case lines.
void AddKey(std::vector<DamageKey>& keys, const std::string& name, int count, size_t offset)
{
    keys.push_back(DamageKey{StringToUpper(name), count, offset});
}

// The four values of "MassInertia" and the three of "CollParams" of one part template.
void AddTemplate(std::vector<DamageKey>& keys, const std::string& prefix, size_t offset)
{
    // Four floats are written starting at mass, so they run on into the three inertia values. This
    // relies on inertia following mass directly in DamagePartTemplate, without padding.
    AddKey(keys, prefix + "MassInertia", 4, offset + offsetof(DamagePartTemplate, mass));
    AddKey(keys, prefix + "CollParams", 3, offset + offsetof(DamagePartTemplate, collision));
}

// Parts 0 to 7 are called "Part0" to "Part7" and 8 to 11 are the suspension corners, so part 9
// gives "SuspFR". The table ends at 11, so a larger part count needs more names here.
std::string PartName(int part)
{
    static const char* const kSuspension[4] = {"SuspFL", "SuspFR", "SuspRL", "SuspRR"};
    return part < 8 ? "Part" + std::to_string(part) : kSuspension[part - 8];
}

// The keys in the order lines are matched against them, built on first use.
const std::vector<DamageKey>& DamageKeys()
{
    // The lambda runs once, on the first call, and later calls return the same list. Fields are
    // stored as offsets rather than pointers, so one list serves whichever damage record is being
    // read.
    static const std::vector<DamageKey> keys = [] {
        using D = VehicleDamageParams;
        std::vector<DamageKey> k;
        AddKey(k, "RadiusAdd", 1, offsetof(D, radiusAdd));
        AddKey(k, "RadiusMult", 1, offsetof(D, radiusMult));
        AddKey(k, "RadiusMax", 1, offsetof(D, radiusMax));
        AddKey(k, "Engine", 1, offsetof(D, engine));
        AddKey(k, "AeroDiv", 1, offsetof(D, aeroDiv));
        AddKey(k, "AeroMin", 1, offsetof(D, aeroMin));
        AddKey(k, "VertMult", 1, offsetof(D, vertMult));
        AddKey(k, "FrontWingDetach", 1, offsetof(D, frontWingDetach));
        AddKey(k, "FrontWingRandom", 1, offsetof(D, frontWingRandom));
        AddKey(k, "FrontWingPos", 3, offsetof(D, frontWingPos));
        AddTemplate(k, "FrontWing", offsetof(D, frontWing));
        AddKey(k, "RearWingDetach", 1, offsetof(D, rearWingDetach));
        AddKey(k, "RearWingRandom", 1, offsetof(D, rearWingRandom));
        AddKey(k, "RearWingPos", 3, offsetof(D, rearWingPos));
        AddTemplate(k, "RearWing", offsetof(D, rearWing));
        AddKey(k, "TireCutDull", 2, offsetof(D, tireCutDull));
        AddKey(k, "TireCutSharp", 2, offsetof(D, tireCutSharp));
        AddKey(k, "WheelBend", 1, offsetof(D, wheelBend));
        AddKey(k, "WheelDetach", 1, offsetof(D, wheelDetach));
        AddKey(k, "WheelRandom", 1, offsetof(D, wheelRandom));
        // Each wheel's template lies one template size after the previous one, so
        // "Wheel2MassInertia" starts two template sizes into the array.
        for (int w = 0; w < 4; ++w)
            AddTemplate(k, "Wheel" + std::to_string(w), offsetof(D, wheels) + w * sizeof(DamagePartTemplate));
        for (int p = 0; p < D::kPartCount; ++p)
            AddKey(k, PartName(p) + "Detach", 1, offsetof(D, partDetach) + p * sizeof(float));
        for (int p = 0; p < D::kPartCount; ++p)
            AddKey(k, PartName(p) + "Random", 1, offsetof(D, partRandom) + p * sizeof(float));
        // Positions are rows of three floats, so the row of part 2 starts 2 * 3 * 4 = 24 bytes
        // into the array.
        for (int p = 0; p < D::kPartCount; ++p)
            AddKey(k, PartName(p) + "Pos", 3, offsetof(D, partPos) + p * 3 * sizeof(float));
        for (int p = 0; p < D::kPartCount; ++p)
            AddTemplate(k, PartName(p), offsetof(D, parts) + p * sizeof(DamagePartTemplate));
        // A count of 0 marks these three as text, which sends ReadKey down its string branch.
        AddKey(k, "RadiatorCoverInstance", 0, offsetof(D, radiatorCoverInstance));
        AddKey(k, "DeactivateInstance", 0, offsetof(D, deactivateInstance));
        AddKey(k, "ActivateInstance", 0, offsetof(D, activateInstance));
        AddKey(k, "WallSkidThresh", 1, offsetof(D, wallSkidThresh));
        return k;
    }();
    return keys;
}

// Turns the key's offset into an address inside the given record and stores the values there. The
// count and offset in the key must therefore describe a real field, as nothing is checked against
// the field's size.
void ReadKey(LineParser& lp, const DamageKey& key, VehicleDamageParams& damage)
{
    char* const base = reinterpret_cast<char*>(&damage) + key.offset;
    if (key.count == 0) {
        // The text up to the first comma, cut to the field and always terminated.
        lp.ReadStrings(key.name.c_str(), base, VehicleDamageParams::kInstanceNameSize);
        return;
    }
    // Values go to a local array first, so a line the parser does not accept leaves the record as
    // it was. Targets beyond the key's count stay null: a three-value key passes three addresses
    // and one null.
    float values[4] = {};
    float* targets[4] = {};
    for (int i = 0; i < key.count; ++i)
        targets[i] = &values[i];
    if (!lp.ReadFloats(key.name.c_str(), targets[0], targets[1], targets[2], targets[3]))
        return;
    // Copies exactly as many floats as the key has, so the neighbouring fields are not touched; a
    // two-value key writes 8 bytes.
    std::memcpy(base, values, sizeof(float) * static_cast<size_t>(key.count));
}

// In the arcade mode the damage of every car is scaled by the game's damage factors.
void Rescale(VehicleDamageParams& damage)
{
    // Most values are divided by their factor while engine is multiplied. With a factor of 2 a
    // detach value of 1000 becomes 500, and an engine value of 0.1 becomes 0.2.
    const Game& game = gGame;
    damage.radiusAdd /= game.GetDamageFactor(1);
    damage.engine *= game.GetDamageFactor(3);
    const float detach = game.GetDamageFactor(0);
    damage.frontWingDetach /= detach;
    damage.rearWingDetach /= detach;
    // Covers "Part0" to "Part7"; the suspension entries from 8 on keep the values from the file.
    for (int p = 0; p < 8; ++p)
        damage.partDetach[p] /= detach;
    damage.wheelDetach /= game.GetDamageFactor(2);
    damage.wheelBend /= game.GetDamageFactor(2);
    damage.wallSkidThresh /= game.GetDamageFactor(10);
}

} // namespace

// Gives the record the values it keeps for keys that a file leaves out. ReadFile does not call
// this itself, so a record that is reused must be reset first or it carries over the old car's
// values.
void VehicleDamageParams::Reset()
{
    radiusAdd = radiusMult = radiusMax = 0.0f;
    engine = 0.0f;
    aeroDiv = aeroMin = vertMult = 0.0f;
    frontWingDetach = frontWingRandom = 0.0f;
    std::fill(std::begin(frontWingPos), std::end(frontWingPos), 0.0f);
    frontWing = DamagePartTemplate();
    rearWingDetach = rearWingRandom = 0.0f;
    std::fill(std::begin(rearWingPos), std::end(rearWingPos), 0.0f);
    rearWing = DamagePartTemplate();
    // The tyre cut pairs are among the few defaults that are not zero, so a file without these
    // keys still has usable numbers for both kinds of cut.
    tireCutDull[0] = 8000.0f;
    tireCutDull[1] = 0.3f;
    tireCutSharp[0] = 1000.0f;
    tireCutSharp[1] = 0.6f;
    wheelBend = wheelDetach = wheelRandom = 0.0f;
    for (DamagePartTemplate& wheel : wheels)
        wheel = DamagePartTemplate();
    for (int p = 0; p < kPartCount; ++p) {
        partDetach[p] = partRandom[p] = 0.0f;
        partPos[p][0] = partPos[p][1] = partPos[p][2] = 0.0f;
        parts[p] = DamagePartTemplate();
    }
    // The full arrays are cleared, not just the first character, because WriteBlock copies them at
    // full size.
    std::memset(radiatorCoverInstance, 0, sizeof radiatorCoverInstance);
    std::memset(deactivateInstance, 0, sizeof deactivateInstance);
    std::memset(activateInstance, 0, sizeof activateInstance);
    // The largest finite float, which no finite value can exceed. Unlike infinity it also passes
    // the finiteness test in ReadBlock.
    wallSkidThresh = FLT_MAX;
}

// Returns -1 with the record untouched when the path is null or the file does not open, otherwise
// 0, even if no block was found. Fields are overwritten in place as their lines are met, so a
// later line for the same key wins.
int VehicleDamageParams::ReadFile(const char* path)
{
    KovUtility::BlowFishFile file;
    if (!path || !file.OpenRead(path, true))
        return -1;

    const std::vector<DamageKey>& keys = DamageKeys();
    LineParser lp;
    bool inBlock = false;
    while (file.ReadLine(lp.GetLineBuffer(), LineParser::kLineSize)) {
        const int kind = lp.ClassifyLine();
        // A blank line is what ends a block; following lines are ignored until the next
        // "[PHYSICAL]" header.
        if (kind == LineParser::kLineBlank) {
            inBlock = false;
            continue;
        }
        // Lines that are neither blank nor content are skipped without ending the block.
        if (kind != LineParser::kLineContent)
            continue;
        const char* line = lp.GetLine();
        if (std::strstr(line, "[PHYSICAL]")) {
            inBlock = true;
            continue;
        }
        // Keys outside a physical block are ignored, even when their names match.
        if (!inBlock)
            continue;
        // The line is upper case by now; a key that does not occur in it cannot match.
        for (const DamageKey& key : keys)
            if (std::strstr(line, key.name.c_str()))
                ReadKey(lp, key, *this);
    }
    // Scaling waits until the whole file is read, so each value is scaled once however often its
    // key occurred. It works on the record as a whole, including fields the file did not set. The
    // condition covers a network flag as well as the mode.
    if (gGame.IsMode10OrNetFlagged())
        Rescale(*this);
    file.Close();
    return 0;
}

namespace {

// Writes four little-endian bytes per float and returns the position after the last one, so calls
// can be chained without separate offsets.
uint8_t* PutFloats(uint8_t* at, const float* values, int count)
{
    for (int i = 0; i < count; ++i, at += 4)
        le::PutFloat(at, values[i]);
    return at;
}

// Takes 7 floats, 28 bytes: mass, inertia, collision. GetTemplate must read them in the same
// order.
uint8_t* PutTemplate(uint8_t* at, const DamagePartTemplate& part)
{
    at = PutFloats(at, &part.mass, 1);
    at = PutFloats(at, part.inertia, 3);
    return PutFloats(at, part.collision, 3);
}

// The finite flag is only ever cleared, so one flag can be passed through many calls and tested
// once at the end. Reading goes on after a bad value, which keeps the returned position right.
const uint8_t* GetFloats(const uint8_t* at, float* values, int count, bool& finite)
{
    for (int i = 0; i < count; ++i, at += 4) {
        values[i] = le::GetFloat(at);
        finite = finite && std::isfinite(values[i]);
    }
    return at;
}

const uint8_t* GetTemplate(const uint8_t* at, DamagePartTemplate& part, bool& finite)
{
    at = GetFloats(at, &part.mass, 1, finite);
    at = GetFloats(at, part.inertia, 3, finite);
    return GetFloats(at, part.collision, 3, finite);
}

} // namespace

// Reads the layout that WriteBlock produces, field by field in the same order; a change to one
// needs the same change in the other. There is no length argument, so the caller must supply a
// complete block.
bool VehicleDamageParams::ReadBlock(const uint8_t* in)
{
    // Everything goes into a local record that replaces this one only after the finiteness test. A
    // block holding a NaN or an infinity returns false and changes nothing.
    VehicleDamageParams read;
    bool finite = true;
    const uint8_t* at = in;
    // Single fields pass through small arrays and are assigned by name, so the block's layout does
    // not depend on how the members are ordered in memory.
    float head[7];
    at = GetFloats(at, head, 7, finite);
    read.radiusAdd = head[0];
    read.radiusMult = head[1];
    read.radiusMax = head[2];
    read.engine = head[3];
    read.aeroDiv = head[4];
    read.aeroMin = head[5];
    read.vertMult = head[6];
    float pair[2];
    at = GetFloats(at, pair, 2, finite);
    read.frontWingDetach = pair[0];
    read.frontWingRandom = pair[1];
    at = GetFloats(at, read.frontWingPos, 3, finite);
    at = GetTemplate(at, read.frontWing, finite);
    at = GetFloats(at, pair, 2, finite);
    read.rearWingDetach = pair[0];
    read.rearWingRandom = pair[1];
    at = GetFloats(at, read.rearWingPos, 3, finite);
    at = GetTemplate(at, read.rearWing, finite);
    at = GetFloats(at, read.tireCutDull, 2, finite);
    at = GetFloats(at, read.tireCutSharp, 2, finite);
    float wheel[3];
    at = GetFloats(at, wheel, 3, finite);
    read.wheelBend = wheel[0];
    read.wheelDetach = wheel[1];
    read.wheelRandom = wheel[2];
    for (DamagePartTemplate& w : read.wheels)
        at = GetTemplate(at, w, finite);
    at = GetFloats(at, read.partDetach, kPartCount, finite);
    at = GetFloats(at, read.partRandom, kPartCount, finite);
    for (auto& p : read.partPos)
        at = GetFloats(at, p, 3, finite);
    for (DamagePartTemplate& p : read.parts)
        at = GetTemplate(at, p, finite);
    for (char* name : {read.radiatorCoverInstance, read.deactivateInstance, read.activateInstance}) {
        std::memcpy(name, at, kInstanceNameSize);
        // The last byte is forced to zero because the incoming bytes may hold no terminator, and
        // the names are used as C strings.
        name[kInstanceNameSize - 1] = '\0';
        at += kInstanceNameSize;
    }
    GetFloats(at, &read.wallSkidThresh, 1, finite);
    if (!finite)
        return false;
    *this = read;
    return true;
}

// The buffer must have room for the whole block, since no size is passed in or returned. Numbers
// are written little-endian, so the block reads the same on machines of either byte order.
void VehicleDamageParams::WriteBlock(uint8_t* out) const
{
    uint8_t* at = out;
    const float head[7] = {radiusAdd, radiusMult, radiusMax, engine, aeroDiv, aeroMin, vertMult};
    at = PutFloats(at, head, 7);
    const float front[2] = {frontWingDetach, frontWingRandom};
    at = PutFloats(at, front, 2);
    at = PutFloats(at, frontWingPos, 3);
    at = PutTemplate(at, frontWing);
    const float rear[2] = {rearWingDetach, rearWingRandom};
    at = PutFloats(at, rear, 2);
    at = PutFloats(at, rearWingPos, 3);
    at = PutTemplate(at, rearWing);
    at = PutFloats(at, tireCutDull, 2);
    at = PutFloats(at, tireCutSharp, 2);
    const float wheel[3] = {wheelBend, wheelDetach, wheelRandom};
    at = PutFloats(at, wheel, 3);
    for (const DamagePartTemplate& w : wheels)
        at = PutTemplate(at, w);
    at = PutFloats(at, partDetach, kPartCount);
    at = PutFloats(at, partRandom, kPartCount);
    for (const auto& p : partPos)
        at = PutFloats(at, p, 3);
    for (const DamagePartTemplate& p : parts)
        at = PutTemplate(at, p);
    // Names take their full fixed size whatever their length, which keeps the float after them at
    // a constant offset.
    for (const char* name : {radiatorCoverInstance, deactivateInstance, activateInstance}) {
        std::memcpy(at, name, kInstanceNameSize);
        at += kInstanceNameSize;
    }
    le::PutFloat(at, wallSkidThresh);
}

} // namespace tarn
