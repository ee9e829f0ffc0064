/*
 * Feeds lists of option words to the parser and checks the settings and warnings that come out. A
 * helper turns the words into a writable argument array, captures what the parser prints and reads
 * the warning numbers back from that text. The main expectations sit in one table, whose rows run
 * one by one against a new compilation, so options add up within a row but not across rows. The
 * pass number set before parsing decides whether words are read as a command line (0) or as an
 * option line of a song (1).
 */
#include "base/options.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/messages.h"
#include "base/settings.h"
#include "support/test_compilation.h"

namespace tarvo {
namespace {

struct ParseRun {
    std::vector<std::string> words;  // as the parser left them
    std::vector<int> warnings;       // numbers, in the order printed
    std::string output;
};

// Takes the words by value because the parser writes into them: the copy kept in the result shows
// its changes, and the caller's list stays as it was.
ParseRun runParser(test::TestCompilation& compilation, std::vector<std::string> words) {
    ParseRun run;
    run.words = std::move(words);
    std::string placeholder = "tarvo32";
    // The placeholder fills slot 0, so the real words start at index 1. No null pointer closes the
    // array; the count passed along is its only end.
    std::vector<char*> argv{placeholder.data()};
    // The pointers go into the strings held by run.words, so that vector must not grow or be
    // replaced until the parser has returned.
    for (std::string& word : run.words) argv.push_back(word.data());

    testing::internal::CaptureStdout();
    parseOptions(compilation.settings, compilation.diagnostics, static_cast<int>(argv.size()), argv.data());
    run.output = testing::internal::GetCapturedStdout();

    const std::string tag = "[Warning ";
    // The three characters after the tag are the number, so "[Warning 002]" yields 2. Searching on
    // from at + 1 steps past the hit just handled.
    for (size_t at = run.output.find(tag); at != std::string::npos; at = run.output.find(tag, at + 1))
        run.warnings.push_back(std::stoi(run.output.substr(at + tag.size(), 3)));
    return run;
}

// Every setting an option can touch, compared against a fresh state.
void expectDefaults(const Settings& s) {
    // Comparing with a default-constructed object keeps this check right when a default value
    // changes.
    const Settings fresh;
    EXPECT_EQ(s.sourceName, fresh.sourceName);
    EXPECT_EQ(s.outputName, fresh.outputName);
    EXPECT_EQ(s.workDir, fresh.workDir);
    EXPECT_EQ(s.compatLevel, fresh.compatLevel);
    EXPECT_EQ(s.resolution, fresh.resolution);
    EXPECT_EQ(s.smfFormat, fresh.smfFormat);
    EXPECT_EQ(s.stepCheckLevel, fresh.stepCheckLevel);
    EXPECT_EQ(s.pitchBendPeriod, fresh.pitchBendPeriod);
    EXPECT_EQ(s.tempoPeriod, fresh.tempoPeriod);
    EXPECT_EQ(s.controlChangeLevel, fresh.controlChangeLevel);
    EXPECT_EQ(s.resetMessages, fresh.resetMessages);
    EXPECT_EQ(s.xController, fresh.xController);
    EXPECT_EQ(s.ssgInitLength, fresh.ssgInitLength);
    EXPECT_EQ(s.optionFlags, fresh.optionFlags);
}

// Copies only the ssgInitLength entries in use, and as int, so a byte prints as a number when a
// comparison fails.
std::vector<int> ssgBytes(const Settings& s) {
    return std::vector<int>(s.ssgInitMessage, s.ssgInitMessage + s.ssgInitLength);
}

// One row of the table: the warnings must match in number and order, and check sees the settings
// after all words have been parsed. passNumber comes last with a default so that command-line rows
// can leave it out.
struct OptionCase {
    std::vector<std::string> words;
    std::vector<int> warnings;
    std::function<void(const Settings&)> check;
    int passNumber = 0;
};

// Must be defined before optionCases, whose initializer uses it: within one source file, such
// objects are initialized in order of definition.
const std::string existingDir = TARVO_SOURCE_DIR;

const std::vector<OptionCase> optionCases = {
    // File names.
    {{"song.mml", "out.MID"}, {}, [](auto& s) {
         EXPECT_EQ(s.sourceName, "song.mml");
         EXPECT_EQ(s.outputName, "out.MID");
     }},
    {{"song.STD"}, {}, [](auto& s) { EXPECT_EQ(s.outputName, "song.STD"); EXPECT_EQ(s.sourceName, ""); }},
    {{"song.mff"}, {}, [](auto& s) { EXPECT_EQ(s.outputName, "song.mff"); }},
    {{"mid"}, {}, [](auto& s) { EXPECT_EQ(s.sourceName, "mid"); EXPECT_EQ(s.outputName, ""); }},
    {{"a.mml", "b.MIDI", "x.mid", "y.Std"}, {}, [](auto& s) {
         // The last name of each kind wins, and .MIDI does not count as an output extension:
         // b.MIDI replaces a.mml as the source, then y.Std replaces x.mid as the output.
         EXPECT_EQ(s.sourceName, "b.MIDI");
         EXPECT_EQ(s.outputName, "y.Std");
     }},
    {{std::string(300, 'n') + ".mml"}, {}, [](auto& s) { EXPECT_EQ(s.sourceName.size(), 304u); }},
    {{existingDir + "/song.mml", existingDir + "/out.mid", "/D96", "/W/no-such-tarvo-dir/work"}, {}, [](auto& s) {
         // Where paths start with '/', these two words look like options but must be taken as
         // files, while the /W word stays an option and its path gains a closing slash.
         EXPECT_EQ(s.sourceName, existingDir + "/song.mml");
         EXPECT_EQ(s.outputName, existingDir + "/out.mid");
         EXPECT_EQ(s.resolution, 96);
         EXPECT_EQ(s.workDir, "/no-such-tarvo-dir/work/");
     }},
    {{"/F0", "--", "-d96", "/F", "x.mid"}, {}, [](auto& s) {
         EXPECT_EQ(s.smfFormat, 0);
         // After "--" a leading dash or slash has no meaning: -d96 is first taken as the source,
         // then /F replaces it, and the resolution keeps its default 48.
         EXPECT_EQ(s.resolution, 48);
         EXPECT_EQ(s.sourceName, "/F");
         EXPECT_EQ(s.outputName, "x.mid");
     }},
    // Option lines of a song name no files and know no "--".
    {{"song.mml", "--", "/TP8"}, {WARN_INVALID_OPTION, WARN_INVALID_OPTION}, [](auto& s) {
         EXPECT_EQ(s.sourceName, "");
         EXPECT_EQ(s.pitchBendPeriod, 8);
     }, 1},
    // There a word with '/' is always an option, here the unknown /U.
    {{"/usr/song.mml"}, {WARN_INVALID_OPTION}, [](auto& s) { EXPECT_EQ(s.sourceName, ""); }, 1},

    // /D, with the int conversion's edges.
    {{"-d96"}, {}, [](auto& s) { EXPECT_EQ(s.resolution, 96); }},
    {{"/D+72"}, {}, [](auto& s) { EXPECT_EQ(s.resolution, 72); }},
    {{"/D \t120"}, {}, [](auto& s) { EXPECT_EQ(s.resolution, 120); }},
    {{"/D12abc"}, {}, [](auto& s) { EXPECT_EQ(s.resolution, 12); }},
    {{"/D32767"}, {}, [](auto& s) { EXPECT_EQ(s.resolution, 32767); }},
    {{"/D32768"}, {WARN_INVALID_OPTION}, [](auto& s) { EXPECT_EQ(s.resolution, 48); }},
    {{"/D99999999999999999999"}, {WARN_INVALID_OPTION}, [](auto& s) { EXPECT_EQ(s.resolution, 48); }},
    {{"/D0"}, {WARN_INVALID_OPTION}, [](auto& s) { EXPECT_EQ(s.resolution, 48); }},
    {{"/D-99999999999"}, {WARN_INVALID_OPTION}, [](auto& s) { EXPECT_EQ(s.resolution, 48); }},
    {{"/Dx"}, {WARN_INVALID_OPTION}, [](auto& s) { EXPECT_EQ(s.resolution, 48); }},
    {{"/D"}, {WARN_INVALID_OPTION}, expectDefaults},

    // /S
    {{"/S2"}, {WARN_STEP_LEVEL}, [](auto& s) { EXPECT_EQ(s.stepCheckLevel, 32); }},
    {{"/S-5"}, {WARN_STEP_LEVEL}, [](auto& s) { EXPECT_EQ(s.stepCheckLevel, 32); }},
    {{"/S0"}, {WARN_INVALID_OPTION}, [](auto& s) { EXPECT_EQ(s.stepCheckLevel, 32); }},
    {{"/Sx"}, {WARN_INVALID_OPTION}, [](auto& s) { EXPECT_EQ(s.stepCheckLevel, 32); }},
    {{"/S4"}, {}, [](auto& s) { EXPECT_EQ(s.stepCheckLevel, 4); }},
    {{"/SN7"}, {WARN_INVALID_OPTION}, expectDefaults},
    {{"/sn"}, {}, [](auto& s) { EXPECT_EQ(s.optionFlags, FLAG_HIDE_STEP_MISMATCH); }},

    // /F
    {{"/F2"}, {WARN_INVALID_OPTION}, [](auto& s) { EXPECT_EQ(s.smfFormat, 1); }},
    {{"/F-1"}, {WARN_INVALID_OPTION}, [](auto& s) { EXPECT_EQ(s.smfFormat, 1); }},
    {{"/F"}, {}, [](auto& s) { EXPECT_EQ(s.smfFormat, 0); }},
    {{"/F0", "/F1"}, {}, [](auto& s) { EXPECT_EQ(s.smfFormat, 1); }},

    // /X
    {{"/XEV"}, {WARN_INVALID_OPTION}, [](auto& s) { EXPECT_EQ(s.xController, 11); }},
    {{"/xv"}, {}, [](auto& s) { EXPECT_EQ(s.xController, 7); }},
    {{"/XV", "/Xe"}, {}, [](auto& s) { EXPECT_EQ(s.xController, 11); }},
    {{"/XQ", "/X"}, {WARN_INVALID_OPTION, WARN_INVALID_OPTION}, expectDefaults},

    // /Y and the SSG message.
    {{"/Y2@B079"}, {}, [](auto& s) {
         EXPECT_EQ(s.compatLevel, 2);
         EXPECT_EQ(ssgBytes(s), (std::vector<int>{0xB0, 0x79}));
     }},
    {{"/y3@7f"}, {}, [](auto& s) {
         EXPECT_EQ(s.compatLevel, 3);
         EXPECT_EQ(ssgBytes(s), (std::vector<int>{0x7F}));
     }},
    {{"/Y@" + std::string(320, 'A')}, {WARN_SSG_TOO_LONG}, [](auto& s) {
         // 320 digits would be 160 bytes, which is refused as a whole and leaves length 0, not the
         // default 20. The next row shows that 318 digits, 159 bytes, still fit.
         EXPECT_EQ(s.compatLevel, 3);
         EXPECT_EQ(s.ssgInitLength, 0);
     }},
    {{"/Y@" + std::string(318, 'A')}, {}, [](auto& s) { EXPECT_EQ(ssgBytes(s), std::vector<int>(159, 0xAA)); }},
    {{"/Y@B07"}, {WARN_INVALID_OPTION}, [](auto& s) { EXPECT_EQ(s.ssgInitLength, 0); }},
    {{"/Y@B0ZZ01"}, {WARN_INVALID_OPTION, WARN_INVALID_OPTION}, [](auto& s) {
         // The bad digits discard the B0 before them, but parsing continues, so 01 alone remains.
         EXPECT_EQ(ssgBytes(s), (std::vector<int>{0x01}));
     }},
    {{"/Y@"}, {}, [](auto& s) {
         EXPECT_EQ(s.compatLevel, 3);
         // An '@' with nothing after it empties the message, whereas the plain /Y of the next row
         // leaves the default 20 bytes.
         EXPECT_EQ(s.ssgInitLength, 0);
     }},
    {{"/Y"}, {}, [](auto& s) {
         EXPECT_EQ(s.compatLevel, 3);
         EXPECT_EQ(s.ssgInitLength, 20);
     }},
    {{"/Y1x@B0"}, {}, [](auto& s) {
         EXPECT_EQ(s.compatLevel, 1);
         // The x between digit and '@' hides the message: the rest is ignored without a warning,
         // so the default length stays.
         EXPECT_EQ(s.ssgInitLength, 20);
     }},
    {{"/Y4"}, {WARN_INVALID_OPTION}, expectDefaults},

    // /R
    {{"/RMX"}, {}, expectDefaults},
    {{"/RQ"}, {WARN_INVALID_OPTION}, expectDefaults},
    {{"/rm", "/RS", "/Rx"}, {}, [](auto& s) { EXPECT_EQ(s.resetMessages, RESET_GM | RESET_GS | RESET_XG); }},
    {{"/RM", "/RM"}, {}, [](auto& s) { EXPECT_EQ(s.resetMessages, RESET_GM); }},

    // /I
    {{"/IX", "/I123"}, {}, expectDefaults},
    {{"/ie"}, {}, [](auto& s) { EXPECT_EQ(s.optionFlags, FLAG_IGNORE_ERRORS); }},
    {{"/I"}, {}, [](auto& s) { EXPECT_EQ(s.optionFlags, FLAG_BARE_I); }},

    // /T: the two periods refuse values below 1, the output level does not.
    {{"/TP0"}, {WARN_INVALID_OPTION}, [](auto& s) { EXPECT_EQ(s.pitchBendPeriod, 32); }},
    {{"/TT-3"}, {WARN_INVALID_OPTION}, [](auto& s) { EXPECT_EQ(s.tempoPeriod, 4); }},
    {{"/TP"}, {WARN_INVALID_OPTION}, [](auto& s) { EXPECT_EQ(s.pitchBendPeriod, 32); }},
    {{"/tp16", "/Tt8"}, {}, [](auto& s) {
         EXPECT_EQ(s.pitchBendPeriod, 16);
         EXPECT_EQ(s.tempoPeriod, 8);
     }},
    {{"/TC0"}, {}, [](auto& s) { EXPECT_EQ(s.controlChangeLevel, 0); }},
    {{"/tc-1"}, {}, [](auto& s) { EXPECT_EQ(s.controlChangeLevel, -1); }},
    {{"/TQ5", "/T"}, {WARN_INVALID_OPTION, WARN_INVALID_OPTION}, expectDefaults},

    // /M, /E, /P, /W
    {{"/markXYZ"}, {}, [](auto& s) { EXPECT_EQ(s.optionFlags, FLAG_MARK); }},
    {{"/MAR", "/M"}, {WARN_INVALID_OPTION, WARN_INVALID_OPTION}, expectDefaults},
    {{"/ew", "/Epx"}, {}, [](auto& s) { EXPECT_EQ(s.optionFlags, FLAG_EW | FLAG_PAUSE_ON_MESSAGE); }},
    {{"/E"}, {}, expectDefaults},
    {{"/EX"}, {WARN_INVALID_OPTION}, expectDefaults},
    {{"/p"}, {}, [](auto& s) { EXPECT_EQ(s.optionFlags, FLAG_PERCENT_PORTAMENTO); }},
    {{"/Wwork"}, {}, [](auto& s) { EXPECT_EQ(s.workDir, "work/"); }},
    {{"-W/var/tmp/"}, {}, [](auto& s) { EXPECT_EQ(s.workDir, "/var/tmp/"); }},

    // Not options at all.
    {{"/", "-", "/Q", "/Q5", "-Z"}, std::vector<int>(5, WARN_INVALID_OPTION), expectDefaults},
};

TEST(OptionParser, Cases) {
    for (const OptionCase& c : optionCases) {
        std::ostringstream name;
        for (const std::string& w : c.words) name << '[' << w.substr(0, 40) << "] ";
        SCOPED_TRACE(name.str() + "pass " + std::to_string(c.passNumber));
        test::TestCompilation compilation;
        // Has to be set before the parser runs, since "--" and file names are accepted in pass 0
        // but draw warnings in pass 1.
        compilation.diagnostics.passNumber = c.passNumber;
        const ParseRun run = runParser(compilation, c.words);
        EXPECT_EQ(run.warnings, c.warnings);
        c.check(compilation.settings);
    }
}

TEST(OptionParser, WarningNamesTheWordAsUpperCasedInPlace) {
    test::TestCompilation compilation;
    const ParseRun run = runParser(compilation, {"/q5", "-xev", "/rmx", "/tq1"});
    // Only the leading option letters change: one in -xev, two in /rmx and /tq1. The warnings
    // quote the changed word, so the searches below use /Q5 and not /q5.
    EXPECT_EQ(run.words, (std::vector<std::string>{"/Q5", "-Xev", "/RMx", "/TQ1"}));
    EXPECT_NE(run.output.find("[Warning 002] /Q5:"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[Warning 002] -Xev:"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[Warning 002] /TQ1:"), std::string::npos) << run.output;
}

TEST(OptionParser, UsageText) {
    test::TestCompilation compilation;
    testing::internal::CaptureStdout();
    printUsage(compilation.diagnostics);
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Fatal on failure, since the checks below index up to lines[16] and a shorter output would be
    // read out of range.
    ASSERT_EQ(lines.size(), 17u) << out;
    // getline gives the same lines with or without a final newline, so that newline needs a check
    // of its own.
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(lines[0], "使用法：TARVO32 [options] MMLファイル名 [MIDIファイル名(.MID)]");
    EXPECT_EQ(lines[11], "\t/P   : % コマンドをポルタメント・コントロールにする");
    EXPECT_EQ(lines[16], "\t/Rx  : 音源リセットメッセージを埋め込む");
}

}  // namespace
}  // namespace tarvo
