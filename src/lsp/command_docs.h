// What every part command, extended command and statement kind does, in
// both languages, with an example. The guide's reference tables are printed
// from these tables (and a test keeps the guide equal to what they print),
// so the editor's hovers and the guide never tell two stories.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarvo::lsp {

struct PartCommandDoc {
    const char* written;  // the guide's first column, markdown as printed there
    const char* keys;     // what is looked up, separated by blanks; "@n" is '@' and a digit
    const char* english;
    const char* japanese;
    const char* example;  // markdown, as in the guide
};

struct ExtendedCommandDoc {
    const char* name;
    int minLength;  // the shortest prefix the compiler takes for it
    const char* argumentsEnglish;
    const char* argumentsJapanese;
    const char* english;
    const char* japanese;
    const char* example;
};

struct StatementDoc {
    char kind;
    const char* english;
    const char* japanese;
    const char* example;
};

// In the compiler's search order: the first name a prefix fits wins.
std::span<const ExtendedCommandDoc> extendedCommandDocs();
std::span<const StatementDoc> statementDocs();

// The extended command a name after '*' means, as the compiler resolves
// it; nullptr for none (unknown, or shorter than its minimum).
const ExtendedCommandDoc* findExtendedCommand(std::string_view name);

// The part command row for a lookup key ("V", "@V", "@n", "\\WR#"...).
const PartCommandDoc* findPartCommand(std::string_view key);

// The guide's tables, line by line with a line feed after each.
std::string partCommandTable();
std::string extendedCommandTable();
std::string statementTable();

}  // namespace tarvo::lsp
