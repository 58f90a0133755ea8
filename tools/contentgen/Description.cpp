// The description reader. Which keys each section takes, and the kinds of their values,
// are listed once here, so a misspelt key or a missing value is caught at its line
// instead of giving a silently different content set.
#include "Description.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace contentgen {

namespace {

// Value kinds: 'n' number, 'i' integer, 't' text (quoted or a word); a last kind of '+'
// takes one or more further numbers.
struct KeyRule {
    // The word that opens a statement line. ParseDescription compares it exactly, so case matters.
    const char* key;
    // One letter for each value, in order: "tii" wants a text and then two whole numbers. The
    // length of the string is also the number of values required, unless it ends in '+'.
    const char* kinds;
    // Left false, a second statement with the same key in the section stops the reading.
    bool repeated = false;
};

// One section's name and the full list of keys it accepts. A key missing from the list is refused,
// so a new key has to be entered here before a description can use it.
struct SectionRule {
    const char* name;
    std::vector<KeyRule> keys;
};

// The table is built on the first call and then kept for the whole run. ParseDescription holds
// pointers to its sections and keys while it reads, which works because the vector never changes
// after that.
const std::vector<SectionRule>& Rules()
{
    static const std::vector<SectionRule> rules = {
        {"race",
         {{"id", "t"}, {"folder", "t"}, {"event", "t"}, {"track", "t"}, {"short", "t"}, {"venue", "t"},
          {"laps", "i"}, {"practice1", "i"}}},
        {"circuit",
         {{"start", "nnnn"},
          {"width", "n"},
          {"verge", "n"},
          {"grass", "n"},
          {"wall", "n"},
          {"fence", "nn"},
          {"spacing", "n"},
          {"straight", "nn", true},
          {"arc", "nnn", true},
          {"sector1", "n"},
          {"sector2", "n"},
          {"grid", "inn"}}},
        {"pits", {{"offset", "n"}, {"width", "n"}, {"entry", "n"}, {"exit", "n"}, {"ramp", "n"}, {"boxes", "in"}}},
        {"car",
         {{"folder", "t"}, {"classes", "t"}, {"classlabel", "t"}, {"classshort", "t"}, {"manufacturer", "t"}, {"make", "t"}, {"model", "t"},
          {"modelid", "i"}, {"physics", "t"}, {"graphics", "t"}, {"eyepoint", "nnn"}, {"cameras", "t"}, {"engine", "tii"},
          {"gearbox", "t"}}},
        {"cameras",
         {{"trackside", "nnnn"},
          {"path", "nnin"},
          {"onboard", "tnnnnnnnnnnnnnn", true},
          {"extra", "tnnnnnnnnnnnnnn", true},
          {"pitview", "tnnnnnnnnnnnnnn", true}}},
        {"surfaces", {{"surface", "ttnntin", true}}},
        {"tyres",
         {{"brand", "t"},
          {"curves", "ttt"},
          {"curve", "tnn+", true},
          {"compound", "tinnnnnnnnnn", true},
          {"pressure", "nn"},
          {"spring", "nnn"},
          {"heating", "nn"},
          {"transfer", "nnnn"},
          {"temperatures", "nnn"}}},
        {"field", {{"entry", "ittiii", true}}},
        {"physics",
         {{"mass", "n"}, {"inertia", "nnn"}, {"cgheight", "n"}, {"track", "nn"}, {"wheelbase", "n"},
          {"body", "nnn"}, {"fueltank", "nnn"}, {"aero", "nnn"}, {"frontwing", "nn"}, {"rearwing", "nn"},
          {"brakes", "nn"}, {"spin", "nn"}, {"unsprung", "nn"}, {"drive", "t"}}},
        {"engine",
         {{"torque", "nnn", true}, {"idle", "nn"}, {"launch", "nn"}, {"revlimit", "n"}, {"fuel", "n"},
          {"inertia", "n"}, {"oiltemp", "n"}}},
        {"gears", {{"forward", "i"}, {"gear", "ii", true}, {"final", "ii", true}, {"bevel", "ii"}}},
        {"menuimages", {{"image", "tiitiiii", true}, {"label", "ttt", true}, {"trackicon", "i"}, {"trackmap", "ii"}, {"teamlogos", "iit"}}},
        {"menus",
         {{"file", "t", true},
          {"font", "ttiiii", true},
          {"systemfont", "t", true},
          {"set", "tii", true},
          {"fonts", "tttt", true},
          {"align", "t", true},
          {"frame", "tt", true},
          {"bgframe", "tt", true},
          {"offset", "ii", true},
          {"sound", "tt", true},
          {"layer", "tt", true},
          {"page", "tttt", true},
          {"gizmo", "ttiiiitt", true},
          {"child", "ttiiiitt", true},
          {"caption2", "t", true},
          {"caption3", "t", true},
          {"friend", "t", true},
          {"custom", "tt", true},
          {"event", "ttt", true},
          {"action", "ttt", true},
          {"insert", "t", true},
          {"dopage", "t", true},
          {"credits", "t", true}}},
        {"championships", {{"championship", "ttt", true}, {"round", "tt", true}}},
        {"controlsets", {{"controlset", "tt", true}, {"bind", "tii", true}}},
        {"strokefont",
         {{"extent", "nn"}, {"spacing", "n"}, {"glyph", "int", true}, {"sheet", "tin", true}, {"icon", "tint", true}}},
    };
    // Handed out by const reference, so callers share the one table instead of copying it.
    return rules;
}

// Splits a line into words and quoted texts; false with a reason for an open quote.
bool Tokenise(const std::string& line, std::vector<std::string>& tokens, std::string& reason)
{
    // The index i stands at the start of a blank, a quoted text or a word, and each branch moves
    // it forward, so the loop ends.
    size_t i = 0;
    while (i < line.size()) {
        // A carriage return counts as a blank because LoadDescription reads in binary mode, which
        // leaves one at the end of each line of a CRLF file.
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        // The quotes are dropped and the blanks between them kept. For "a b" at i = 0 the closing
        // quote is at 4, so the three characters from 1 are taken and i becomes 5. Two quotes in a
        // row give an empty text, which still counts as a value.
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            if (close == std::string::npos) {
                reason = "a quoted text is not closed";
                return false;
            }
            tokens.push_back(line.substr(i + 1, close - i - 1));
            i = close + 1;
            // Without this check, text typed straight after a closing quote would silently become
            // a separate value.
            if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
                reason = "a quoted text must be followed by a blank";
                return false;
            }
            continue;
        }
        // A word runs to the next blank or quote, or to the end of the line when neither follows.
        const size_t end = line.find_first_of(" \t\r\"", i);
        tokens.push_back(line.substr(i, end == std::string::npos ? std::string::npos : end - i));
        i = end == std::string::npos ? line.size() : end;
    }
    return true;
}

// Accepts a text only if strtod uses all of it, so "12" passes and "12mm" fails. An empty text is
// refused first, since strtod would consume nothing and still end at the end of the text.
bool ParseNumber(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtod sets errno when a value is out of range but does not clear it on success, so an old
    // error would otherwise reject a good number.
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size();
}

} // namespace

// The base class gets the joined message, such as "a.txt:12: reason", while the three parts stay
// available separately to a catcher.
DescriptionError::DescriptionError(const std::string& f, int l, const std::string& r)
    : std::runtime_error(f + ":" + std::to_string(l) + ": " + r), file(f), line(l), reason(r)
{
}

// The result of ParseNumber is ignored because ParseDescription has already checked every value of
// a number kind. An index past the last value throws std::out_of_range through at().
double Statement::Number(size_t index) const
{
    double value = 0.0;
    ParseNumber(values.at(index), value);
    return value;
}

// Meant for values of kind 'i', which the reader has checked to be whole, so the cast drops no
// fraction.
int Statement::Integer(size_t index) const { return static_cast<int>(Number(index)); }

// Returns the first match, or null when the key is absent. The pointer leads into this section's
// statements, so it is good only while that vector is unchanged.
const Statement* Section::Find(const std::string& key) const
{
    for (const Statement& s : statements)
        if (s.key == key)
            return &s;
    return nullptr;
}

// Keeps the order of the lines in the description, and gives an empty list when the key does not
// occur. The pointers have the same lifetime as those from Find.
std::vector<const Statement*> Section::All(const std::string& key) const
{
    std::vector<const Statement*> found;
    for (const Statement& s : statements)
        if (s.key == key)
            found.push_back(&s);
    return found;
}

const Section& Description::Get(const std::string& name) const
{
    for (const Section& s : sections)
        if (s.name == name)
            return s;
    Fail(0, "the section [" + name + "] is missing");
}

void Description::Fail(int line, const std::string& reason) const { throw DescriptionError(file, line, reason); }

const Statement& Section::Get(const std::string& key) const
{
    if (const Statement* s = Find(key))
        return *s;
    // A section has no link to its Description, so it throws by itself, using the file name that
    // ParseDescription copied into it.
    throw DescriptionError(file, line, "[" + name + "] needs the key \"" + key + "\"");
}

Description ParseDescription(const std::string& text, const std::string& file)
{
    Description description;
    description.file = file;
    // The rules of the section now open; null until the first section line has been read.
    const SectionRule* rule = nullptr;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so that errors name the true line of
        // the file.
        ++number;
        const size_t first = line.find_first_not_of(" \t\r");
        // Only a '#' at the start makes a comment; later in a statement it belongs to a value.
        if (first == std::string::npos || line[first] == '#')
            continue;
        if (line[first] == '[') {
            const size_t close = line.find(']', first);
            if (close == std::string::npos || line.find_first_not_of(" \t\r", close + 1) != std::string::npos)
                description.Fail(number, "a section line is \"[name]\" and nothing else");
            // The name is taken exactly as it stands between the brackets, so blanks inside them
            // make it unknown.
            const std::string name = line.substr(first + 1, close - first - 1);
            rule = nullptr;
            for (const SectionRule& r : Rules())
                if (name == r.name)
                    rule = &r;
            if (!rule)
                description.Fail(number, "unknown section [" + name + "]");
            for (const Section& s : description.sections)
                if (s.name == name)
                    description.Fail(number, "the section [" + name + "] was opened before, at line " +
                                                 std::to_string(s.line));
            // The values follow the order of Section's fields: file, name, line, statements. The
            // new section is last in the list, which is where the statements below it are added.
            description.sections.push_back({file, name, number, {}});
            continue;
        }
        if (!rule)
            description.Fail(number, "a statement before the first section");
        std::vector<std::string> tokens;
        std::string reason;
        if (!Tokenise(line, tokens, reason))
            description.Fail(number, reason);
        Statement statement;
        // There is at least one token, because lines without a non-blank character were skipped
        // above.
        statement.key = tokens.front();
        statement.values.assign(tokens.begin() + 1, tokens.end());
        statement.line = number;
        const KeyRule* key = nullptr;
        for (const KeyRule& k : rule->keys)
            if (statement.key == k.key)
                key = &k;
        if (!key)
            description.Fail(number, "unknown key \"" + statement.key + "\" in [" + rule->name + "]");
        // A copy, since an open-ended list is stretched to fit this statement.
        std::string kinds = key->kinds;
        // For "tnn+" the '+' is removed, leaving three kinds, and at least four values are
        // demanded. With six values the list grows to "tnnnnn", so the count check below passes
        // and each extra value is checked as a number.
        if (!kinds.empty() && kinds.back() == '+') {
            kinds.pop_back();
            if (statement.values.size() <= kinds.size())
                description.Fail(number, "\"" + statement.key + "\" takes more than " + std::to_string(kinds.size()) +
                                             " values");
            kinds.resize(statement.values.size(), 'n');
        }
        if (statement.values.size() != kinds.size())
            description.Fail(number, "\"" + statement.key + "\" takes " + std::to_string(kinds.size()) +
                                         " values, not " + std::to_string(statement.values.size()));
        for (size_t i = 0; i < kinds.size(); ++i) {
            double value = 0.0;
            if (kinds[i] == 't')
                continue;
            if (!ParseNumber(statement.values[i], value))
                description.Fail(number, "value " + std::to_string(i + 1) + " of \"" + statement.key +
                                             "\" is not a number: \"" + statement.values[i] + "\"");
            // Casting to a whole number and back changes a value with a fraction: 2.5 becomes 2
            // and is refused, while 3.0 is accepted.
            if (kinds[i] == 'i' && value != static_cast<double>(static_cast<long long>(value)))
                description.Fail(number, "value " + std::to_string(i + 1) + " of \"" + statement.key +
                                             "\" must be a whole number");
        }
        Section& section = description.sections.back();
        // Looks only in the current section, so two sections may each have a key of the same name,
        // as "width" in circuit and pits.
        if (!key->repeated)
            if (const Statement* before = section.Find(statement.key))
                description.Fail(number, "\"" + statement.key + "\" was given before, at line " +
                                             std::to_string(before->line));
        // Moved last, because the checks above still need the key for their messages.
        section.statements.push_back(std::move(statement));
    }
    return description;
}

Description LoadDescription(const std::string& path)
{
    // Binary mode hands over the bytes unchanged; the parser deals with carriage returns itself.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw DescriptionError(path, 0, "cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return ParseDescription(text.str(), path);
}

} // namespace contentgen
