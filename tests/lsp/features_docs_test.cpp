// The command descriptions the editor shows are the guide's reference
// tables: the guide holds exactly what the tables print, and the extended
// command names resolve as the compiler resolves them.
//
// After changing a table, TARVO_WRITE_GUIDE_TABLES=1 tarvo_tests
// --gtest_filter='FeaturesDocs.*' writes the tables into docs/guide.md.
#include "lsp/command_docs.h"

#include <tarvo/compiler.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/messages.h"
#include "support/test_support.h"

namespace tarvo::lsp {
namespace {

const std::string GUIDE = std::string(TARVO_SOURCE_DIR) + "/docs/guide.md";

// The first table after the heading: [begin, end) of its lines.
std::pair<size_t, size_t> tableAfter(const std::string& guide, const std::string& heading) {
    const size_t at = guide.find("\n" + heading + "\n");
    if (at == std::string::npos) return {std::string::npos, std::string::npos};
    const size_t begin = guide.find("\n|", at);
    if (begin == std::string::npos) return {std::string::npos, std::string::npos};
    size_t end = begin + 1;
    while (end < guide.size() && guide[end] == '|') end = guide.find('\n', end) + 1;
    return {begin + 1, end};
}

TEST(FeaturesDocs, TheGuidesTablesAreWhatTheDescriptionsPrint) {
    const struct {
        const char* heading;
        std::string table;
    } tables[] = {
        {"### 15.1 Part commands", partCommandTable()},
        {"## 7. Extended commands", extendedCommandTable()},
        {"### 15.3 Statements", statementTable()},
    };
    std::string guide = test::readFile(GUIDE);
    const bool write = std::getenv("TARVO_WRITE_GUIDE_TABLES") != nullptr;
    for (const auto& t : tables) {
        const auto [begin, end] = tableAfter(guide, t.heading);
        ASSERT_NE(begin, std::string::npos) << t.heading;
        if (write)
            guide.replace(begin, end - begin, t.table);
        else
            EXPECT_EQ(guide.substr(begin, end - begin), t.table) << t.heading;
    }
    if (write) test::writeFile(GUIDE, guide);
}

bool unknownToTheCompiler(const std::string& command) {
    CompileRequest request;
    request.sourceText = SourceText{"P: " + command + " C4;\n"};
    request.midiInMemory = true;
    for (const Diagnostic& d : compile(request).diagnostics) {
        if (d.kind == DiagnosticKind::Error && d.number == ERR_EXT_UNDEFINED) return true;
    }
    return false;
}

TEST(FeaturesDocs, ExtendedNamesResolveAsTheCompilerResolvesThem) {
    for (const ExtendedCommandDoc& doc : extendedCommandDocs()) {
        const std::string name(doc.name);
        const std::string shortest = name.substr(0, static_cast<size_t>(doc.minLength));
        EXPECT_EQ(findExtendedCommand(shortest), &doc) << shortest;
        EXPECT_EQ(findExtendedCommand(name), &doc) << name;
        std::string example(doc.example);
        example = example.substr(1, example.size() - 2);  // without its backquotes
        EXPECT_FALSE(unknownToTheCompiler(example)) << example;
        // One letter less: another command, or none for both.
        const std::string shorter = shortest.substr(0, shortest.size() - 1);
        const ExtendedCommandDoc* other = findExtendedCommand(shorter);
        EXPECT_NE(other, &doc) << shorter;
        EXPECT_EQ(unknownToTheCompiler("*" + shorter + "(1)"), other == nullptr) << shorter;
    }
}

}  // namespace
}  // namespace tarvo::lsp
