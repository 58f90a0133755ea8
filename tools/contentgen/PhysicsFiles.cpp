// The car model's physics: the definition file the shared include names, and the engine,
// gear ratio and damage files it names in turn. All four lie in the cars' folder, where
// the definition's reader looks its files up. Axes of the car: +x to the left, +y up, +z
// to the rear; the car drives towards -z, so the front wheels stand at -z.
#include <cstdio>

#include "Content.h"

namespace contentgen {

namespace {

// The engine reader stops at its first empty line and warns from its 128th torque point
// on; the gear and damage readers end a block at an empty line.
constexpr size_t kMaxTorquePoints = 127;
constexpr int kMaxForwardGears = 7;
constexpr double kMaxTeeth = 1000.0;
// The driver's head: kilograms, and the inertia about each of its axes.
constexpr double kHeadMass = 5.0;
constexpr double kHeadInertia = 0.03;

std::string Number(double value) { return ValueText(value); }

std::string Vector(double x, double y, double z) { return ValueList({x, y, z}); }

std::string Key(const char* key, const std::string& value) { return std::string(key) + "=" + value + "\n"; }

std::string Quoted(const char* key, const std::string& value) { return Key(key, "\"" + value + "\""); }

// The six direction vectors of an aerodynamic body, each a force opposing its motion: side
// for motion along x, vertical along y, longitudinal along z. The reader warns about any
// vector that pushes the way the body moves, so each holds its force with the opposing sign.
std::string Directions(const char* prefix, double side, double vertical, double longitudinal)
{
    const std::string p = prefix;
    return Key((p + "Left").c_str(), Vector(-side, 0, 0)) + Key((p + "Right").c_str(), Vector(side, 0, 0)) +
           Key((p + "Up").c_str(), Vector(0, -vertical, 0)) + Key((p + "Down").c_str(), Vector(0, vertical, 0)) +
           Key((p + "Aft").c_str(), Vector(0, 0, -longitudinal)) +
           Key((p + "Fore").c_str(), Vector(0, 0, longitudinal));
}

void RequirePositive(const Description& description, const Statement& s, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!(s.Number(i) > 0.0))
            description.Fail(s.line, "\"" + s.key + "\" takes values above 0");
}

std::string EngineText(const Description& description)
{
    const Section& engine = description.Get("engine");
    const std::vector<const Statement*> torque = engine.All("torque");
    if (torque.size() < 2 || torque.size() > kMaxTorquePoints)
        description.Fail(engine.line, "the engine's torque curve has 2 to 127 points");
    std::string text = "// Engine of the " + description.Get("car").Get("model").Text(0) + "\n";
    for (size_t i = 0; i < torque.size(); ++i) {
        const Statement& t = *torque[i];
        if (i > 0 && !(torque[i - 1]->Number(0) < t.Number(0)))
            description.Fail(t.line, "the torque curve's engine speeds must rise");
        if (t.Number(1) > t.Number(2))
            description.Fail(t.line, "a torque point's brake torque cannot exceed its throttle torque");
        text += Key("RPMTorque", Vector(t.Number(0), t.Number(1), t.Number(2)));
    }
    for (const char* range : {"idle", "launch"}) {
        const Statement& r = engine.Get(range);
        if (!(r.Number(0) < r.Number(1)))
            description.Fail(r.line, std::string("the ") + range + " range's low speed must lie below its high one");
    }
    const Statement& idle = engine.Get("idle");
    const Statement& launch = engine.Get("launch");
    text += Key("IdleRPMLogic", ValueList({idle.Number(0), idle.Number(1)}));
    text += Key("LaunchRPMLogic", ValueList({launch.Number(0), launch.Number(1)}));
    RequirePositive(description, engine.Get("revlimit"), 1);
    RequirePositive(description, engine.Get("fuel"), 1);
    RequirePositive(description, engine.Get("inertia"), 1);
    text += Key("RevLimitLogic", Number(engine.Get("revlimit").Number(0)));
    text += Key("FuelConsumption", Number(engine.Get("fuel").Number(0)));
    text += Key("FuelEstimate", "1.0");
    text += Key("EngineInertia", Number(engine.Get("inertia").Number(0)));
    text += Key("OptimumOilTemp", Number(engine.Get("oiltemp").Number(0)));
    // The limiter sits just above the curve's last point, with one fixed step.
    const double top = torque.back()->Number(0);
    text += Key("RevLimitRange", ValueList({top, 100, 1}));
    text += Key("RevLimitSetting", "0");
    return text;
}

std::string GearText(const Description& description)
{
    const Section& gears = description.Get("gears");
    auto block = [&](const char* header, const char* key) {
        std::string text = std::string(header) + "\n";
        const std::vector<const Statement*> pairs = gears.All(key);
        if (pairs.empty())
            description.Fail(gears.line, std::string("[gears] needs at least one \"") + key + "\" pair");
        for (const Statement* p : pairs) {
            for (size_t i = 0; i < 2; ++i)
                if (p->Integer(i) < 1 || p->Number(i) > kMaxTeeth)
                    description.Fail(p->line, "a teeth count lies from 1 to 1000");
            text += "ratio=(" + p->Text(0) + "," + p->Text(1) + ")\n";
        }
        return text;
    };
    const Statement& bevel = gears.Get("bevel");
    for (size_t i = 0; i < 2; ++i)
        if (bevel.Integer(i) < 1 || bevel.Number(i) > kMaxTeeth)
            description.Fail(bevel.line, "a teeth count lies from 1 to 1000");
    return block("[GEAR_RATIOS]", "gear") + "\n" + block("[FINAL_DRIVE]", "final") + "bevel=(" + bevel.Text(0) +
           "," + bevel.Text(1) + ")\n";
}

std::string DamageText(const Description& description)
{
    const Statement& body = description.Get("physics").Get("body");
    const double length = body.Number(2);
    const double height = body.Number(1);
    // No part comes off yet: the wings are part of the body shell. The engine stops only
    // after an impact as hard as one that would tear a wing off; at 0 every touch of
    // another car would stop it.
    return "[PHYSICAL]\n" + Key("RadiusAdd", "0.0") + Key("RadiusMult", "1.0") + Key("RadiusMax", Number(length)) +
           Key("Engine", "100000.0") + Key("AeroDiv", "50000.0") + Key("AeroMin", "0.5") + Key("VertMult", "1.0") +
           Key("FrontWingDetach", "100000.0") + Key("FrontWingPos", Vector(0, height * 0.2, -length / 2)) +
           Key("RearWingDetach", "100000.0") + Key("RearWingPos", Vector(0, height * 0.8, length / 2)) +
           Key("TireCutDull", "(8000.0,0.3)") + Key("TireCutSharp", "(1000.0,0.6)") + Key("WheelBend", "60000.0") +
           Key("WheelDetach", "120000.0") + Key("WheelRandom", "0.2") +
           DentLimitsText(body.Number(0), height, length);
}

// The multibody model: the body, and per corner a spindle held to the body by five bars
// (two wishbones of two bars each and a steering or toe link) carrying its wheel on a
// revolute joint. The corners come front-left, front-right, rear-left, rear-right, each
// with its bars before its wheel's joint: the order the four-corner solver is made for.
std::string MultibodyText(const Description& description)
{
    const Section& physics = description.Get("physics");
    const Statement& unsprung = physics.Get("unsprung");
    RequirePositive(description, unsprung, 2);
    const Statement& inertia = physics.Get("inertia");
    const double spindleMass = unsprung.Number(0);
    const double wheelMass = unsprung.Number(1);
    const double bodyMass = physics.Get("mass").Number(0) - 4 * (spindleMass + wheelMass);
    if (!(bodyMass > 0.0))
        description.Fail(unsprung.line, "the spindles and wheels weigh more than the car");
    // The wheels' centres stand one tyre radius above the ground.
    const std::vector<const Statement*> compounds = description.Get("tyres").All("compound");
    if (compounds.empty())
        description.Fail(description.Get("tyres").line, "[tyres] needs at least one compound");
    const double radius = compounds.front()->Number(10);
    const Statement& track = physics.Get("track");
    const double halfBase = physics.Get("wheelbase").Number(0) / 2;

    std::string text = "// Multibody model of the " + description.Get("car").Get("model").Text(0) + "\n";
    auto body = [&](const std::string& name, double mass, double ix, double iy, double iz, double x, double y,
                    double z) {
        text += "\n[BODY]\nname=" + name + "\n" + Key("mass", Number(mass)) + Key("inertia", Vector(ix, iy, iz)) +
                Key("pos", Vector(x, y, z));
    };
    body("body", bodyMass, inertia.Number(0), inertia.Number(1), inertia.Number(2), 0,
         physics.Get("cgheight").Number(0), 0);
    struct Corner {
        const char* name;
        double side;  // +1 left (+x), -1 right
        double end;   // -1 front (-z), +1 rear
        size_t axle;  // 0 front, 1 rear
        const char* link;
    };
    const Corner corners[] = {{"fl", 1, -1, 0, "steering"},
                              {"fr", -1, -1, 0, "steering"},
                              {"rl", 1, 1, 1, "toe"},
                              {"rr", -1, 1, 1, "toe"}};
    auto wheelX = [&](const Corner& c) { return c.side * track.Number(c.axle) / 2; };
    for (const Corner& c : corners) {
        const std::string n = c.name;
        const double spin = physics.Get("spin").Number(c.axle);
        body(n + "_spindle", spindleMass, 0.25, 0.2, 0.25, wheelX(c) - c.side * 0.1, radius, c.end * halfBase);
        body(n + "_wheel", wheelMass, spin, spin * 0.6, spin * 0.6, wheelX(c), radius, c.end * halfBase);
    }
    for (const Corner& c : corners) {
        const std::string n = c.name;
        const double x = wheelX(c) - c.side * 0.12;
        const double inner = c.side * 0.35;
        const double z = c.end * halfBase;
        auto bar = [&](const std::string& name, double px, double py, double pz, double nx, double ny, double nz) {
            text += "\n[BAR]\nname=" + n + "_" + name + "\nposbody=" + n + "_spindle\nnegbody=body\n" +
                    Key("pos", Vector(px, py, pz)) + Key("neg", Vector(nx, ny, nz));
        };
        // The front wishbone bars' ends on the spindle give the steering axis its line, by
        // these names.
        bar("fore_upper", x, radius + 0.18, z, inner, radius + 0.20, z - 0.2);
        bar("aft_upper", x, radius + 0.18, z, inner, radius + 0.20, z + 0.2);
        bar("fore_lower", x - c.side * 0.02, radius - 0.17, z, inner - c.side * 0.1, radius - 0.15, z - 0.25);
        bar("aft_lower", x - c.side * 0.02, radius - 0.17, z, inner - c.side * 0.1, radius - 0.15, z + 0.25);
        bar(c.link, x, radius, z + 0.12, inner, radius + 0.02, z + 0.14);
        text += "\n[JOINT&HINGE]\nname=" + n + "_axle\nposbody=" + n + "_wheel\nnegbody=" + n + "_spindle\npos=" +
                n + "_wheel\naxis=(1,0,0)\n";
    }
    // The driver's head: a free body, held only by the springs of the head physics file,
    // so the constraints stay the four corners' and the solver's order stays as made.
    // The load places it at the eye point.
    const Statement& eye = description.Get("car").Get("eyepoint");
    body("driver_head", kHeadMass, kHeadInertia, kHeadInertia, kHeadInertia, eye.Number(0), eye.Number(1),
         eye.Number(2));
    return text;
}

// The head on five springs from above, the sides, the front and the back, well damped,
// and limits of 3 cm and 4 degrees for the cockpit camera.
std::string HeadPhysicsText(const Description& description)
{
    std::string text = "// Head physics of the " + description.Get("car").Get("model").Text(0) + "\n";
    text += Key("HeadMass", Number(kHeadMass));
    text += Key("HeadInertia", Vector(kHeadInertia, kHeadInertia, kHeadInertia));
    text += Key("MinPos", Vector(-0.03, -0.03, -0.03));
    text += Key("MaxPos", Vector(0.03, 0.03, 0.03));
    text += Key("MinOri", Vector(-4, -4, -4));
    text += Key("MaxOri", Vector(4, 4, 4));
    const struct {
        double head[3];
        double body[3];
        double stiffness, damping;
    } springs[] = {{{0, 0.1, 0}, {0, 0.4, 0}, 4000, 150},
                   {{0.1, 0, 0}, {0.4, 0, 0}, 2000, 100},
                   {{-0.1, 0, 0}, {-0.4, 0, 0}, 2000, 100},
                   {{0, 0, 0.1}, {0, 0, 0.4}, 2000, 100},
                   {{0, 0, -0.1}, {0, 0, -0.4}, 2000, 100}};
    for (const auto& spring : springs) {
        text += "\nSpring=NORMAL\n";
        text += Key("SpringHead", Vector(spring.head[0], spring.head[1], spring.head[2]));
        text += Key("SpringBody", Vector(spring.body[0], spring.body[1], spring.body[2]));
        text += Key("SpringParams", "(" + Number(spring.stiffness) + "," + Number(spring.damping) + ")");
    }
    return text;
}

} // namespace

std::string HeadPhysicsFileName(const Description& description)
{
    return description.Get("car").Get("folder").Text(0) + ".hph";
}

void AddPhysicsFiles(const Description& description, ContentFiles& files)
{
    const std::string model = description.Get("car").Get("folder").Text(0);
    const std::string folder = TeamFolder(description);
    const std::string engineFile = model + ".ENG";
    const std::string gearFile = model + ".gears";
    const std::string damageFile = model + ".DMG";
    const std::string multibodyFile = model + ".pm";

    const Section& physics = description.Get("physics");
    RequirePositive(description, physics.Get("mass"), 1);
    RequirePositive(description, physics.Get("inertia"), 3);
    RequirePositive(description, physics.Get("cgheight"), 1);
    RequirePositive(description, physics.Get("track"), 2);
    RequirePositive(description, physics.Get("wheelbase"), 1);
    RequirePositive(description, physics.Get("body"), 3);
    RequirePositive(description, physics.Get("brakes"), 2);
    RequirePositive(description, physics.Get("spin"), 2);
    const std::string& drive = physics.Get("drive").Text(0);
    if (drive != "REAR" && drive != "FOUR" && drive != "FRONT")
        description.Fail(physics.Get("drive").line, "the driven wheels are REAR, FOUR or FRONT");
    const Section& gears = description.Get("gears");
    const int forward = gears.Get("forward").Integer(0);
    if (forward < 1 || forward > kMaxForwardGears)
        description.Fail(gears.Get("forward").line, "a car has 1 to 7 forward gears");

    const Statement& inertia = physics.Get("inertia");
    const Statement& body = physics.Get("body");
    const Statement& tank = physics.Get("fueltank");
    const Statement& aero = physics.Get("aero");
    const double halfWidth = body.Number(0) / 2;
    const double height = body.Number(1);
    const double halfLength = body.Number(2) / 2;
    const double middle = height / 2;
    const double floor = 0.1;

    std::string hdc = "// Physics of the " + description.Get("car").Get("model").Text(0) + "\n\n[GENERAL]\n";
    hdc += Key("Mass", physics.Get("mass").Text(0));
    hdc += Key("Inertia", Vector(inertia.Number(0), inertia.Number(1), inertia.Number(2)));
    hdc += Key("CGHeight", physics.Get("cgheight").Text(0));
    hdc += Key("GraphicalOffset", Vector(0, 0, 0));
    hdc += Key("FLUndertray", Vector(halfWidth - 0.2, floor, -halfLength + 0.4));
    hdc += Key("FRUndertray", Vector(-halfWidth + 0.2, floor, -halfLength + 0.4));
    hdc += Key("RLUndertray", Vector(halfWidth - 0.2, floor, halfLength - 0.4));
    hdc += Key("RRUndertray", Vector(-halfWidth + 0.2, floor, halfLength - 0.4));
    // Every feeler is given: one left at the origin would be taken from the graphics' boxes.
    hdc += Key("FeelerFlags", "0");
    hdc += Key("FeelerFrontLeft", Vector(halfWidth, middle, -halfLength));
    hdc += Key("FeelerFrontRight", Vector(-halfWidth, middle, -halfLength));
    hdc += Key("FeelerRearLeft", Vector(halfWidth, middle, halfLength));
    hdc += Key("FeelerRearRight", Vector(-halfWidth, middle, halfLength));
    hdc += Key("FeelerFront", Vector(0, middle, -halfLength));
    hdc += Key("FeelerRear", Vector(0, middle, halfLength));
    hdc += Key("FeelerRight", Vector(-halfWidth, middle, 0));
    hdc += Key("FeelerLeft", Vector(halfWidth, middle, 0));
    hdc += Key("FeelerTopFrontLeft", Vector(halfWidth * 0.8, height, -halfLength * 0.3));
    hdc += Key("FeelerTopFrontRight", Vector(-halfWidth * 0.8, height, -halfLength * 0.3));
    hdc += Key("FeelerTopRearLeft", Vector(halfWidth * 0.8, height, halfLength * 0.4));
    hdc += Key("FeelerTopRearRight", Vector(-halfWidth * 0.8, height, halfLength * 0.4));
    hdc += Key("FeelerBottom", Vector(0, floor, 0));
    hdc += Quoted("TireBrand", description.Get("tyres").Get("brand").Text(0));
    hdc += Key("FuelTankPos", Vector(tank.Number(0), tank.Number(1), tank.Number(2)));
    hdc += Quoted("DamageFile", damageFile);
    // The weight's share on the right and on the rear, chosen at one half: the multibody
    // model's body stands on the centre line midway between the axles. Without them both
    // shares read 0, and the whole car rests on its front-left wheel.
    hdc += Key("CGRightRange", "(0.4,0.01,21)");
    hdc += Key("CGRightSetting", "10");
    hdc += Key("CGRearRange", "(0.4,0.01,21)");
    hdc += Key("CGRearSetting", "10");
    hdc += Key("FrontTireCompoundSetting", "0");
    hdc += Key("RearTireCompoundSetting", "0");
    hdc += Key("FuelRange", "(5,1,96)");
    hdc += Key("FuelSetting", "35");
    hdc += Key("NumPitstopsRange", "(0,1,4)");
    hdc += Key("NumPitstopsSetting", "0");
    hdc += Key("Pitstop1Range", "(5,1,96)");
    hdc += Key("Pitstop1Setting", "30");

    hdc += "\n[FRONTWING]\n";
    const Statement& front = physics.Get("frontwing");
    hdc += Key("FWDragParams", Vector(front.Number(0), 0, 0));
    hdc += Key("FWLiftParams", Vector(front.Number(1), 0, 0));
    hdc += Directions("FW", 0.02, 0.05, front.Number(0));
    hdc += Key("FWCenter", Vector(0, floor, -halfLength));
    hdc += "\n[REARWING]\n";
    const Statement& rear = physics.Get("rearwing");
    hdc += Key("RWDragParams", Vector(rear.Number(0), 0, 0));
    hdc += Key("RWLiftParams", Vector(rear.Number(1), 0, 0));
    hdc += Directions("RW", 0.05, 0.2, rear.Number(0));
    hdc += Key("RWCenter", Vector(0, height, halfLength));
    hdc += "\n[BODYAERO]\n";
    hdc += Key("BodyDragBase", Number(aero.Number(0)));
    hdc += Key("BodyMaxHeight", Number(height));
    hdc += Directions("Body", aero.Number(1), aero.Number(2), aero.Number(0));
    hdc += Key("BodyCenter", Vector(0, middle, 0));
    hdc += "\n[DIFFUSER]\n";
    hdc += Key("DiffuserBase", Vector(-0.1, 0, 0));
    hdc += Key("DiffuserCenter", Vector(0, floor, halfLength * 0.8));

    const Statement& track = physics.Get("track");
    const double base = physics.Get("wheelbase").Number(0);
    hdc += "\n[SUSPENSION]\n";
    hdc += Quoted("PhysicalModelFile", multibodyFile);
    hdc += Key("AlignWheels", "1");
    hdc += Key("FrontWheelTrack", Number(track.Number(0)));
    hdc += Key("RearWheelTrack", Number(track.Number(1)));
    hdc += Key("LeftWheelBase", Number(base));
    hdc += Key("RightWheelBase", Number(base));
    hdc += Key("FrontAntiSwayBase", "20000");
    hdc += Key("FrontAntiSwayRange", "(0,5000,8)");
    hdc += Key("FrontAntiSwaySetting", "3");
    hdc += Key("RearAntiSwayBase", "10000");
    hdc += Key("RearAntiSwayRange", "(0,5000,8)");
    hdc += Key("RearAntiSwaySetting", "2");

    hdc += "\n[CONTROLS]\n";
    hdc += Key("SteerLockRange", "(10,1,16)");
    hdc += Key("SteerLockSetting", "8");
    hdc += Key("RearBrakeRange", "(0.40,0.01,21)");
    hdc += Key("RearBrakeSetting", "10");
    hdc += Key("BrakePressureRange", "(0.70,0.01,31)");
    hdc += Key("BrakePressureSetting", "30");

    hdc += "\n[ENGINE]\n";
    hdc += Quoted("Normal", engineFile);

    hdc += "\n[DRIVELINE]\n";
    hdc += Quoted("GearFile", gearFile);
    hdc += Key("ForwardGears", std::to_string(forward));
    hdc += Quoted("WheelDrive", drive);
    hdc += Key("ClutchInertia", "0.03");
    hdc += Key("ClutchTorque", "450");
    hdc += Key("ClutchFriction", "15");
    // The synchroniser: the torque that brings the clutch shaft to the new gear's speed.
    // Without it a gear changed on the move would never engage.
    hdc += Key("BaulkTorque", "300");
    hdc += Key("FinalDriveSetting", "1");
    hdc += Key("ReverseSetting", "0");
    // Gear n starts on the pair n of the file's list, shortest first.
    for (int g = 1; g <= forward; ++g)
        hdc += "Gear" + std::to_string(g) + "Setting=" + std::to_string(g - 1) + "\n";

    // The garage sets each tyre's cold pressure in 1 kPa steps, 50 kPa either side of
    // the description's.
    const double pressure = description.Get("tyres").Get("pressure").Number(0);
    const std::string pressureRange = "(" + Number(pressure - 50.0) + ",1,101)";
    const char* corners[] = {"FRONTLEFT", "FRONTRIGHT", "REARLEFT", "REARRIGHT"};
    for (int w = 0; w < 4; ++w) {
        const size_t axle = w < 2 ? 0 : 1;
        hdc += "\n[" + std::string(corners[w]) + "]\n";
        hdc += Key("BumpTravel", "-0.06");
        hdc += Key("ReboundTravel", "-0.08");
        hdc += Key("BrakeTorque", Number(physics.Get("brakes").Number(axle)));
        hdc += Key("SpinInertia", Number(physics.Get("spin").Number(axle)));
        hdc += Key("BrakeOptimumTemp", "450");
        hdc += Key("PressureRange", pressureRange);
        hdc += Key("PressureSetting", "50");
        hdc += Key("SpringRange", "(60000,5000,16)");
        hdc += Key("SpringSetting", "8");
        hdc += Key("RideHeightRange", "(0.06,0.005,11)");
        hdc += Key("RideHeightSetting", "5");
        // Dampers of about half the critical rate at the middle spring: without them the
        // car would bounce on its springs for ever.
        hdc += Key("SlowBumpRange", "(2000,250,17)");
        hdc += Key("SlowBumpSetting", "8");
        hdc += Key("FastBumpRange", "(1000,125,17)");
        hdc += Key("FastBumpSetting", "8");
        hdc += Key("SlowReboundRange", "(3000,350,17)");
        hdc += Key("SlowReboundSetting", "8");
        hdc += Key("FastReboundRange", "(1500,175,17)");
        hdc += Key("FastReboundSetting", "8");
    }

    files[folder + description.Get("car").Get("physics").Text(0)] = hdc;
    files[folder + engineFile] = EngineText(description);
    files[folder + gearFile] = GearText(description);
    files[folder + damageFile] = DamageText(description);
    files[folder + multibodyFile] = MultibodyText(description);
    files[folder + HeadPhysicsFileName(description)] = HeadPhysicsText(description);
}

} // namespace contentgen
