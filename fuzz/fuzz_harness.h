// What the two fuzz targets do with one input, kept apart from libFuzzer so
// that the regression test replays every saved input exactly the same way.
//
// Each input is compiled in-process through the library in a private directory
// made once: the source, the imported file and the output live in it, and
// TMP points to its work/ subdirectory, which must be empty after every
// run. Any other file left behind is a finding too, and so is a run that
// exits 0 with an output the strict reader rejects.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <tarvo/compiler.h>

#include "smf/smf_check.h"

namespace tarvo::fuzz {

// The names a run may leave in the sandbox.
constexpr const char* SOURCE_NAME = "in.mml";
constexpr const char* MIDI_NAME = "in.mid";
constexpr const char* OUTPUT_NAME = "out.mid";
constexpr const char* WORK_NAME = "work";
constexpr std::size_t READ_CHUNK = 65536;

class Sandbox {
  public:
    Sandbox() {
        char pattern[] = "/tmp/tarvo-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        if (mkdir(work().c_str(), 0700) != 0) throw std::runtime_error("mkdir failed");
        if (const char* tmp = std::getenv("TMP")) savedTmp_ = tmp;
        setenv("TMP", work().c_str(), 1);
    }
    ~Sandbox() {
        if (savedTmp_) {
            setenv("TMP", savedTmp_->c_str(), 1);
        } else {
            unsetenv("TMP");
        }
        for (const std::string& name : entries(work())) unlink((work() + "/" + name).c_str());
        rmdir(work().c_str());
        for (const std::string& name : entries(dir_)) unlink((dir_ + "/" + name).c_str());
        rmdir(dir_.c_str());
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    std::string file(const char* name) const { return dir_ + "/" + name; }

    // The bytes as an MML source. An odd first byte adds /IE, so that both
    // the stop after a failed pass and the later passes on broken input are
    // reached; the byte stays part of the source.
    int compileSource(const std::uint8_t* data, std::size_t size) {
        writeBytes(file(SOURCE_NAME), data, size);
        const bool ignoreErrors = size > 0 && (data[0] & 1) != 0;
        return ignoreErrors ? compileWith({"/IE"}) : compileWith({});
    }

    // The bytes as a MIDI file that a small song imports into track 1 and
    // plays over.
    int importMidi(const std::uint8_t* data, std::size_t size) {
        writeBytes(file(MIDI_NAME), data, size);
        const std::string song = "N:" + file(MIDI_NAME) + ", 1;\nP: O4 L8 C D E F G4 C4, R4 E2;\n";
        writeBytes(file(SOURCE_NAME), reinterpret_cast<const std::uint8_t*>(song.data()), song.size());
        return compileWith({});
    }

    // Whatever a run left that it should not have: anything in the work
    // directory, and any file of the sandbox beside the known ones.
    std::vector<std::string> strayFiles() const {
        std::vector<std::string> stray;
        for (const std::string& name : entries(work())) stray.push_back(std::string(WORK_NAME) + "/" + name);
        for (const std::string& name : entries(dir_)) {
            if (name != SOURCE_NAME && name != MIDI_NAME && name != OUTPUT_NAME && name != WORK_NAME)
                stray.push_back(name);
        }
        return stray;
    }

    // What is wrong with the output of a run that ended with exitCode:
    // empty when the run failed (it writes no file) or wrote a valid one.
    std::string outputFault(int exitCode) const {
        if (exitCode != 0) return "";
        std::string bytes;
        if (!readBytes(file(OUTPUT_NAME), bytes)) return "exit 0 without an output file";
        const SmfFault fault = checkSmf(bytes);
        return fault.ok() ? "" : "exit 0 with an invalid output: " + fault.text();
    }

  private:
    std::string work() const { return dir_ + "/" + WORK_NAME; }

    // The sandbox's song into its output file; messages are not looked at.
    int compileWith(std::vector<std::string> options) {
        // An earlier run's output must not pass for this one's.
        unlink(file(OUTPUT_NAME).c_str());
        CompileRequest request;
        request.options = std::move(options);
        request.sourceFile = file(SOURCE_NAME);
        request.outputFile = file(OUTPUT_NAME);
        request.collectDiagnostics = false;
        return tarvo::compile(request).exitCode;
    }

    static void writeBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) throw std::runtime_error("cannot write " + path);
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = write(fd, data + done, size - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        close(fd);
        if (done != size) throw std::runtime_error("short write to " + path);
    }

    static bool readBytes(const std::string& path, std::string& bytes) {
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) return false;
        char buffer[READ_CHUNK];
        ssize_t n = 0;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
        close(fd);
        return n == 0;
    }

    static std::vector<std::string> entries(const std::string& path) {
        std::vector<std::string> names;
        DIR* d = opendir(path.c_str());
        if (d == nullptr) return names;
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir_;
    std::optional<std::string> savedTmp_;
};

// The exit codes a run may end with; any other is a finding.
inline bool isRunExitCode(int code) { return code == 0 || code == 1 || code == 2 || code == 3 || code == 255; }

}  // namespace tarvo::fuzz
