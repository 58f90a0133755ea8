#pragma once
// The content description: a short text from which every default content file is made.
//
// Grammar (one statement a line):
//   - blank lines and lines whose first non-blank character is '#' are ignored;
//   - "[name]" opens a section; every statement belongs to the section above it;
//   - a statement is a key and its values, separated by blanks or tabs; a value in double
//     quotes is a text and may hold blanks (no quote inside); other values are words or
//     numbers;
//   - each section accepts its own keys, each with a fixed list of value kinds; a key may
//     appear once unless the section lists it as repeated.
// A line that breaks a rule stops the reading with the file, the line and the reason.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace contentgen {

// A fault in the description, or in content computed from it: where and why.
class DescriptionError : public std::runtime_error {
public:
    DescriptionError(const std::string& file, int line, const std::string& reason);
    std::string file;
    int line;
    std::string reason;
};

struct Statement {
    std::string key;
    std::vector<std::string> values;
    int line = 0;

    double Number(size_t index) const;
    int Integer(size_t index) const;
    const std::string& Text(size_t index) const { return values.at(index); }
};

struct Section {
    std::string file;
    std::string name;
    int line = 0;
    std::vector<Statement> statements;

    // The single statement of a key; a missing key is an error at the section's line.
    const Statement& Get(const std::string& key) const;
    const Statement* Find(const std::string& key) const;
    std::vector<const Statement*> All(const std::string& key) const;
};

struct Description {
    std::string file;
    std::vector<Section> sections;

    // The single section of a name; a missing one is an error.
    const Section& Get(const std::string& name) const;

    [[noreturn]] void Fail(int line, const std::string& reason) const;
};

// Reads a description text; file names it in errors. Throws DescriptionError.
Description ParseDescription(const std::string& text, const std::string& file);

// Reads a description file. Throws DescriptionError (line 0 when it cannot be read).
Description LoadDescription(const std::string& path);

} // namespace contentgen
