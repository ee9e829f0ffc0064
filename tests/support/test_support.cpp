/*
 * Gives tests scratch directories, raw file access, byte builders and a way to run the real
 * program as a child process. A run takes the executable and its first words from the environment,
 * sends the child's standard streams through files in temporary directories, waits for it and
 * reads those files back into the result. The directories belong to TempDir objects, so what they
 * hold must be read before the objects go out of scope. The byte helpers keep no state and build
 * or check strings in memory.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarvo::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    // A writable array, because mkdtemp replaces the six X's in place.
    char pattern[] = "/tmp/tarvo-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have taken permissions away from the directory; without owner access its entries
    // could not be deleted. Both calls take an error_code so that the destructor does not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order, so sorting lets tests compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool resizeFile(const std::string& path, long long size) {
    // Without O_TRUNC an existing file keeps its first size bytes.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool resized = ftruncate(fd, static_cast<off_t>(size)) == 0;
    return close(fd) == 0 && resized;
}

std::string tarvoExecutable() {
    const char* chosen = std::getenv("TARVO32_EXE");
    // A variable set to nothing counts as unset here, whereas in leadingArgs it means no words at
    // all.
    return chosen != nullptr && *chosen != '\0' ? chosen : TARVO32_EXE;
}

std::vector<std::string> leadingArgs() {
    const char* chosen = std::getenv("TARVO32_ARGS");
    if (chosen == nullptr) return {"--color=always"};
    std::vector<std::string> words;
    std::istringstream text(chosen);
    for (std::string word; text >> word;) words.push_back(word);
    return words;
}

// The streams are files rather than pipes, so the child cannot block on a full pipe while the
// parent just waits. Exit code 127 also stands for a failed chdir or execv.
RunResult runTarvo(const std::vector<std::string>& args, const std::string& cwd,
                   const std::vector<std::string>& env, const std::string* input) {
    TempDir feed;
    const std::string inputPath = input != nullptr ? feed.file("in") : "/dev/null";
    if (input != nullptr) writeFile(inputPath, *input);
    TempDir capture;
    std::string outPath = capture.file("out"), errPath = capture.file("err");
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = open(inputPath.c_str(), O_RDONLY);
        dup2(out, 1);
        dup2(err, 2);
        dup2(in, 0);
        // Applied before tarvoExecutable and leadingArgs are called, so entries for their
        // variables affect this run too. The split is at the first '=', so a value may contain
        // more of them.
        for (const auto& entry : env) {
            auto eq = entry.find('=');
            std::string name = entry.substr(0, eq), value = entry.substr(eq + 1);
            if (value.empty()) unsetenv(name.c_str());
            else setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char*> argv;
        std::string exe = tarvoExecutable();
        argv.push_back(exe.data());
        std::vector<std::string> copies = leadingArgs();
        copies.insert(copies.end(), args.begin(), args.end());
        // Pointers are taken only once copies is complete, since growing the vector could move its
        // strings.
        for (auto& arg : copies) argv.push_back(arg.data());
        argv.push_back(nullptr);
        setsid();  // no controlling terminal: /EP must not wait
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult result;
    // Death by a signal is reported as the shell does it: signal 6 gives 134.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

bool isPartialOutputName(const std::string& name, const std::string& output) {
    constexpr std::size_t RANDOM_LENGTH = 6;
    const std::string stem = "." + output + ".tarvo-partial-";
    // For output "a.mid" the stem has 21 characters, so name must have exactly 27.
    if (name.size() != stem.size() + RANDOM_LENGTH || name.compare(0, stem.size(), stem) != 0) return false;
    return std::all_of(name.begin() + static_cast<long>(stem.size()), name.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Characters outside quotes that are not hex digits are skipped, so "4D 'Tr'" and "4D'Tr'" both
// give 4D 54 72.
std::string hex(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'') {
            std::size_t end = text.find('\'', i + 1);
            bytes += text.substr(i + 1, end - i - 1);
            // Stops on the closing quote, which the loop's own increment then steps over.
            i = end;
        } else if (i + 1 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) {
            bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
            ++i;
        }
    }
    return bytes;
}

std::string u32(std::size_t n) {
    std::string bytes;
    // Highest byte first: 300 gives 00 00 01 2C. Bits above the low 32 are dropped.
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(n >> shift & 0xFF);
    return bytes;
}

bool validIn(const char* codeSet, const std::string& text) {
    iconv_t cd = iconv_open("UTF-8", codeSet);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = text;
    char* src = in.data();
    std::size_t srcLeft = in.size();
    // Room for four bytes, the longest UTF-8 character, per input byte, so that a full buffer is
    // not taken for invalid text.
    std::vector<char> buffer(4 * in.size() + 4);
    char* dst = buffer.data();
    std::size_t dstLeft = buffer.size();
    // iconv also fails on a character cut off at the end of the text. An unknown code set has
    // already returned false above.
    bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1) && srcLeft == 0;
    iconv_close(cd);
    return ok;
}

}  // namespace tarvo::test
