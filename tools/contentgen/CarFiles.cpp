// The entries of the field: one ".car" file per entry with its number, team, driver,
// description and body tint, each including the model's shared file, which names the
// model's files and its class. The shared file's name does not end in ".car", so the
// vehicle scan does not list it as an entry of its own.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Content.h"
#include "assetwriter/ImageWriter.h"

namespace contentgen {

namespace {

// The entry reader copies texts into fixed fields that hold one character less than
// their width, and reads lines of at most 512 bytes.
constexpr size_t kNumberWidth = 8;
constexpr size_t kNameWidth = 64;
constexpr size_t kModelWidth = 128;
constexpr size_t kClassesWidth = 256;
// The game database keeps names and values of at most this many characters.
constexpr size_t kConfigTextMax = 255;
constexpr size_t kLineMax = 511;
// A car wears at most three digits. (How many entries the game races is the grid's to
// say: each entry needs a place.)
constexpr int kHighestNumber = 999;

class EntryText {
public:
    explicit EntryText(const Description& description) : description_(description) {}

    // A width of 0 is a growable text, limited only by the line.
    void Quoted(const char* key, const std::string& value, size_t width, int line)
    {
        if (width > 0 && value.size() + 1 > width)
            description_.Fail(line, std::string("\"") + key + "\" holds at most " + std::to_string(width - 1) +
                                        " characters: \"" + value + "\"");
        if (value.find('"') != std::string::npos)
            description_.Fail(line, std::string("\"") + key + "\" cannot hold a double quote");
        Line(std::string(key) + "=\"" + value + "\"", line);
    }

    void Line(const std::string& text, int line)
    {
        if (text.size() > kLineMax)
            description_.Fail(line, "a line of " + std::to_string(text.size()) + " characters is too long");
        text_ += text + "\n";
    }

    const std::string& Text() const { return text_; }

private:
    const Description& description_;
    std::string text_;
};

int HighestNumber(const Description& description)
{
    int highest = 0;
    for (const Statement* e : description.Get("field").All("entry"))
        highest = std::max(highest, e->Integer(0));
    return highest;
}

// The facts the driver page lists: the engine as described, and the power, torque, weight,
// gears and driven wheels of the physics, so the page shows the car that is driven.
std::vector<std::string> CarFactLines(const Description& description)
{
    const Section& car = description.Get("car");
    const Statement& engine = car.Get("engine");
    if (engine.Integer(1) < 1 || engine.Integer(2) < 1)
        description.Fail(engine.line, "an engine's volume and valves are at least 1");
    // The peak power (brake horsepower: torque in Nm times rpm / 7121) and peak torque
    // of the throttle curve.
    double bestPower = 0, bestTorque = 0, powerRpm = 0, torqueRpm = 0;
    for (const Statement* point : description.Get("engine").All("torque")) {
        const double rpm = point->Number(0), torque = point->Number(2);
        if (torque * rpm / 7121.0 > bestPower) {
            bestPower = torque * rpm / 7121.0;
            powerRpm = rpm;
        }
        if (torque > bestTorque) {
            bestTorque = torque;
            torqueRpm = rpm;
        }
    }
    const auto whole = [](double value) { return std::to_string(static_cast<long>(std::lround(value))); };
    const Section& physics = description.Get("physics");
    return {"Engine=\"" + engine.Text(0) + "\"",
            "EngineVolume=" + std::to_string(engine.Integer(1)),
            "Valves=" + std::to_string(engine.Integer(2)),
            "Horsepower=" + whole(bestPower),
            "HorsepowerRpm=" + whole(powerRpm),
            "Torque=" + whole(bestTorque),
            "TorqueRpm=" + whole(torqueRpm),
            "Weight=" + whole(physics.Get("mass").Number(0)),
            "Transmission=\"" + description.Get("gears").Get("forward").Text(0) + "-speed " +
                car.Get("gearbox").Text(0) + "\"",
            std::string("RearWheelDrive=") + (physics.Get("drive").Text(0) == "FRONT" ? "0" : "1")};
}

} // namespace

std::string EntrySuffix(const Description& description, int number)
{
    const int digits = HighestNumber(description) > 99 ? 3 : 2;
    char suffix[16];
    std::snprintf(suffix, sizeof(suffix), "_%0*d", digits, number);
    return suffix;
}

// The driver page's picture of a car: its body tint on a dark ground, with a lighter band
// where the driver sits.
static assetwriter::RgbaImage RenderPicture(const int tint[3])
{
    constexpr int kWidth = 256, kHeight = 128;
    assetwriter::RgbaImage image(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool body = y > kHeight / 3 && y < kHeight - 16 && x > 16 && x < kWidth - 16;
            const bool cabin = y > kHeight / 6 && y <= kHeight / 3 && x > kWidth / 3 && x < 2 * kWidth / 3;
            const auto c = [&](int i) { return static_cast<uint8_t>(cabin ? std::min(255, tint[i] + 60) : tint[i]); };
            image.Put(x, y, body || cabin ? assetwriter::Rgba{c(0), c(1), c(2), 255} : assetwriter::Rgba{24, 28, 36, 255});
        }
    return image;
}

std::string TeamFolder(const Description& description)
{
    return "GameData/Teams/" + description.Get("car").Get("folder").Text(0) + "/";
}

void AddCarFiles(const Description& description, ContentFiles& files)
{
    const Section& car = description.Get("car");
    const std::string model = car.Get("folder").Text(0);
    const std::string folder = TeamFolder(description);
    const std::string include = model + ".inc";

    EntryText shared(description);
    shared.Quoted("HDVehicle", car.Get("physics").Text(0), 0, car.Get("physics").line);
    shared.Quoted("Graphics", car.Get("graphics").Text(0), 0, car.Get("graphics").line);
    shared.Quoted("Sounds", SoundFileName(description), 0, car.Get("folder").line);
    shared.Quoted("HeadPhysics", HeadPhysicsFileName(description), 0, car.Get("folder").line);
    shared.Quoted("CameraFile", CarCameraFileName(description), 0, car.Get("cameras").line);
    const Statement& eye = car.Get("eyepoint");
    shared.Line("Eyepoint=(" + eye.Text(0) + "," + eye.Text(1) + "," + eye.Text(2) + ")", eye.line);
    shared.Quoted("Classes", car.Get("classes").Text(0), kClassesWidth, car.Get("classes").line);
    shared.Quoted("Manufacturer", car.Get("manufacturer").Text(0), kNameWidth, car.Get("manufacturer").line);
    shared.Quoted("Make", car.Get("make").Text(0), kNameWidth, car.Get("make").line);
    shared.Quoted("Model", car.Get("model").Text(0), kModelWidth, car.Get("model").line);
    shared.Line("ModelID=" + car.Get("modelid").Text(0), car.Get("modelid").line);
    for (const std::string& line : CarFactLines(description))
        shared.Line(line, car.Get("engine").line);
    for (const std::string& line : DriverControlLines(description))
        shared.Line(line, eye.line);
    files[folder + include] = shared.Text();

    // The game database's one special class, ticked by a new profile, and the game filter
    // holding its word: the game's vehicle filter and the championship field then let the
    // whole field through.
    const std::string classWord = car.Get("classes").Text(0);
    for (const char* key : {"classes", "classlabel", "classshort"}) {
        const std::string& text = car.Get(key).Text(0);
        if (text.empty() || text.size() > kConfigTextMax || text.find_first_of("{}=\"/") != std::string::npos)
            description.Fail(car.Get(key).line, std::string("\"") + key + "\" is a word of at most " +
                                                    std::to_string(kConfigTextMax) + " characters without braces, \"=\", quotes or \"/\"");
    }
    if (classWord.find_first_of(" ,\t") != std::string::npos)
        description.Fail(car.Get("classes").line, "\"classes\" is one class word");
    // The class tree of the class page holds the one class, which the cars' "Classes" name.
    files["GameData/Global.gdb"] = "SpecialClasses\n{\n  " + classWord + " = " + car.Get("classlabel").Text(0) +
                                   "\n}\nSpecialClassesShort\n{\n  " + classWord + " = " +
                                   car.Get("classshort").Text(0) + "\n}\nGame Filter = " + classWord +
                                   "\nSpecialClassesNew\n{\n  " + classWord + " = " + car.Get("classlabel").Text(0) +
                                   "\n  {\n    ID = 1\n    sortingWeight = 10\n  }\n}\n";

    const std::vector<const Statement*> entries = description.Get("field").All("entry");
    if (entries.empty())
        description.Fail(description.Get("field").line, "[field] needs at least one entry");
    std::vector<int> seen;
    for (const Statement* e : entries) {
        const int number = e->Integer(0);
        if (number < 1 || number > kHighestNumber)
            description.Fail(e->line, "an entry's number lies from 1 to " + std::to_string(kHighestNumber));
        for (int other : seen)
            if (other == number)
                description.Fail(e->line, "the number " + std::to_string(number) + " is taken by another entry");
        seen.push_back(number);
        int tint[3];
        for (int c = 0; c < 3; ++c) {
            tint[c] = e->Integer(3 + static_cast<size_t>(c));
            if (tint[c] < 0 || tint[c] > 255)
                description.Fail(e->line, "a body tint's red, green and blue lie from 0 to 255");
        }
        EntryText entry(description);
        entry.Quoted("Number", std::to_string(number), kNumberWidth, e->line);
        entry.Quoted("Team", e->Text(1), kNameWidth, e->line);
        entry.Quoted("Driver", e->Text(2), kNameWidth, e->line);
        const std::string caption = "#" + std::to_string(number) + " " + e->Text(2);
        entry.Quoted("Description", caption, kNameWidth, e->line);
        // The red tint replaces the whole tint, so it comes first.
        entry.Line("BodyTintR=" + std::to_string(tint[0]), e->line);
        entry.Line("BodyTintG=" + std::to_string(tint[1]), e->line);
        entry.Line("BodyTintB=" + std::to_string(tint[2]), e->line);
        entry.Quoted("INCLUDE", include, 0, e->line);
        files[folder + model + EntrySuffix(description, number) + ".car"] = entry.Text();
        // The driver page's picture of the driver with the car, beside the car's file.
        files[folder + model + EntrySuffix(description, number) + "_render.tga"] =
            assetwriter::TgaRleBytes(RenderPicture(tint));
    }
}

} // namespace contentgen
