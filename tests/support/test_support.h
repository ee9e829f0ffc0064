// Small helpers shared by the tests: scratch directories, files, and runs
// of the real executable.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarvo::test {

// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::vector<std::string> entries() const;  // names in it, sorted

  private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool exists(const std::string& path);
// Makes the file (created if missing) size bytes long without writing them:
// sparse, the added zero bytes take no room. False when that failed.
bool resizeFile(const std::string& path, long long size);
// Whether name is the hidden partial file of an output named output:
// ".<output>.tarvo-partial-" and six letters or digits.
bool isPartialOutputName(const std::string& name, const std::string& output);

// "90 3C 64" as bytes; text in single quotes stands for its own bytes.
std::string hex(const std::string& text);
// n as the four big-endian bytes of a chunk length.
std::string u32(std::size_t n);
// Whether iconv takes the whole text as valid in the given code set.
bool validIn(const char* codeSet, const std::string& text);

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The program under test: build/tarvo32, or the one TARVO32_EXE names (the
// output equivalence check runs the suite against an older build).
std::string tarvoExecutable();

// The words every run of the program gets before its own: "--color=always",
// so that the suite sees the colours the program always printed, even
// though its output goes to files; TARVO32_ARGS, when set, names others
// (none for an older build, which knows no long options).
std::vector<std::string> leadingArgs();

// Runs build/tarvo32 with the arguments in directory cwd. env entries
// "NAME=value" are added to the environment, "NAME=" removes NAME. The run
// reads input on its standard input when given, else nothing.
RunResult runTarvo(const std::vector<std::string>& args, const std::string& cwd,
                   const std::vector<std::string>& env = {}, const std::string* input = nullptr);

}  // namespace tarvo::test
