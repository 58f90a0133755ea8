// The tyre brand: its slip curves and its compounds, each compound one "ALL:" block that
// names the brand's three curves. The brand's file lies in the cars' folder, which the
// tyre manager scans, and is named after the brand.
#include <cstdio>

#include "Content.h"

namespace contentgen {

namespace {

// Slip curve names are read into 31 characters; a curve needs 3 data points from 0.
constexpr size_t kCurveNameMax = 31;
constexpr size_t kMinCurvePoints = 3;

} // namespace

// Checks the brand's curves and compounds and gathers them in one text, curves first, then the
// compounds that refer to them by name.
void AddTyreFiles(const Description& description, ContentFiles& files)
{
    const Section& tyres = description.Get("tyres");
    // This statement holds the three names the compounds use, for lateral, braking and tractive
    // slip in that order. The separate "curve" statements define the curves themselves.
    const Statement& named = tyres.Get("curves");
    std::string text;
    std::vector<std::string> curves;
    // In a curve statement value 0 is the name, 1 the step and 2 the dropoff function; the data
    // points start at value 3, hence the offset in the code below.
    for (const Statement* c : tyres.All("curve")) {
        const std::string& name = c->Text(0);
        // The name is written between quotes, so a quote inside it would end it early.
        if (name.empty() || name.size() > kCurveNameMax || name.find('"') != std::string::npos)
            description.Fail(c->line, "a slip curve's name has 1 to 31 characters and no quote");
        // Written as a negated comparison so that a value that is not a number fails too, which a
        // plain test for 0 or less would let through. Several checks below do the same.
        if (!(c->Number(1) > 0.0))
            description.Fail(c->line, "a slip curve's step must be above 0");
        if (c->values.size() - 3 < kMinCurvePoints)
            description.Fail(c->line, "a slip curve needs at least 3 data points");
        if (c->Number(3) != 0.0)
            description.Fail(c->line, "a slip curve's first data point is 0");
        bool rises = false;
        for (size_t i = 3; i < c->values.size(); ++i)
            rises = rises || c->Number(i) > 0.0;
        if (!rises)
            description.Fail(c->line, "a slip curve needs a data point above 0");
        curves.push_back(name);
        text += "[SLIPCURVE]\nName=\"" + name + "\"\nStep=" + ValueText(c->Number(1)) +
                "\nDropoffFunction=" + ValueText(c->Number(2)) + "\nData:\n";
        // Eight points go on a line, and the last point ends its line whatever the count. Ten
        // points give lines of eight and two; eight points give one line and no empty one from
        // this loop.
        for (size_t i = 3; i < c->values.size(); ++i)
            text += ValueText(c->Number(i)) + ((i + 1 - 3) % 8 == 0 || i + 1 == c->values.size() ? "\n" : " ");
        text += "\n";
    }
    // Without this check a misspelt name would be copied into each compound and refer to no curve
    // in the file.
    for (size_t k = 0; k < 3; ++k) {
        bool found = false;
        for (const std::string& c : curves)
            found = found || c == named.Text(k);
        if (!found)
            description.Fail(named.line, "no slip curve is named \"" + named.Text(k) + "\"");
    }
    const std::vector<const Statement*> compounds = tyres.All("compound");
    if (compounds.empty())
        description.Fail(tyres.line, "[tyres] needs at least one compound");
    // What every compound shares: its pressure, its body and its heat.
    const Statement& pressure = tyres.Get("pressure");
    const Statement& spring = tyres.Get("spring");
    const Statement& heating = tyres.Get("heating");
    const Statement& transfer = tyres.Get("transfer");
    const Statement& temperatures = tyres.Get("temperatures");
    // The garage's range reaches 50 kPa below the cold pressure.
    if (!(pressure.Number(0) > 50.0) || !(pressure.Number(1) > 0.0))
        description.Fail(pressure.line, "a tyre's cold pressure must be above 50 kPa and its optimum above 0");
    // The base alone may be 0 or negative as long as the pressure's share outweighs it: a base of
    // -20 with 1.5 for each kPa gives 205 at 150 kPa and passes.
    if (!(spring.Number(0) + spring.Number(1) * pressure.Number(0) > 0.0))
        description.Fail(spring.line, "a tyre's spring rate at its pressure must be above 0");
    for (size_t i = 0; i < 2; ++i)
        if (heating.Number(i) < 0.0)
            description.Fail(heating.line, "a tyre's heating cannot be below 0");
    for (size_t i = 0; i < 4; ++i)
        if (transfer.Number(i) < 0.0)
            description.Fail(transfer.line, "a tyre's heat flows cannot be below 0");
    // The statement gives the optimum first, then the starting temperature, then failure. Values
    // of 90, 70 and 130 pass; equal ones do not.
    if (!(temperatures.Number(0) > temperatures.Number(1)) || !(temperatures.Number(2) > temperatures.Number(0)))
        description.Fail(temperatures.line, "a tyre's temperatures rise from starting to optimum to failure");
    // Joins count values, beginning at index from, into a bracketed list with commas and no
    // spaces, such as (90,70).
    const auto values = [](const Statement& s, size_t from, size_t count) {
        std::string text = "(";
        for (size_t i = 0; i < count; ++i) {
            if (i > 0)
                text += ',';
            text += ValueText(s.Number(from + i));
        }
        return text + ")";
    };
    // Built once and pasted into each compound's block, so the compounds can differ only in what
    // the loop below writes for itself.
    std::string shared;
    shared += "SpringBase=" + ValueText(spring.Number(0)) + "\n";
    shared += "SpringkPa=" + ValueText(spring.Number(1)) + "\n";
    shared += "Damper=" + ValueText(spring.Number(2)) + "\n";
    shared += "Heating=" + values(heating, 0, 2) + "\n";
    shared += "Transfer=" + values(transfer, 0, 3) + "\n";
    shared += "AirTreadRate=" + ValueText(transfer.Number(3)) + "\n";
    shared += "Temperatures=" + values(temperatures, 0, 2) + "\n";
    shared += "FailureTemp=" + ValueText(temperatures.Number(2)) + "\n";
    shared += "OptimumPressure=(" + ValueText(pressure.Number(1)) + ",0)\n";
    for (const Statement* c : compounds) {
        // Takes the value at i and the one after it, so the calls with 2 and 4 use up values 2 to
        // 5 and the peaks carry on from 6.
        const auto pair = [&](size_t i) {
            std::string values = "(";
            values += ValueText(c->Number(i));
            values += ',';
            values += ValueText(c->Number(i + 1));
            values += ')';
            return values;
        };
        // Any value other than 0 counts as a wet weather tyre and is written as 1.
        text += "[COMPOUND]\nName=\"" + c->Text(0) + "\"\nWetWeather=" + std::to_string(c->Integer(1) ? 1 : 0) +
                "\nALL:\n";
        text += "DryLatLong=" + pair(2) + "\n";
        text += "WetLatLong=" + pair(4) + "\n";
        text += "LatPeak=(" + ValueText(c->Number(6)) + "," + ValueText(c->Number(7)) + ",30000)\n";
        text += "LongPeak=(" + ValueText(c->Number(8)) + "," + ValueText(c->Number(9)) + ",30000)\n";
        text += "Radius=" + ValueText(c->Number(10)) + "\n";
        text += "Width=" + ValueText(c->Number(11)) + "\n";
        text += shared;
        text += "LatCurve=\"" + named.Text(0) + "\"\n";
        text += "BrakingCurve=\"" + named.Text(1) + "\"\n";
        text += "TractiveCurve=\"" + named.Text(2) + "\"\n\n";
    }
    // The brand gives the file its name, and all compounds go into this one file.
    files[TeamFolder(description) + tyres.Get("brand").Text(0) + ".tyr"] = text;
}

} // namespace contentgen
