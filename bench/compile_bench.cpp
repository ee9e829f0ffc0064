// Compiles one song from memory through tarvo::compile over and over in one
// process, as the language server and the browser do, and prints the time
// of one compile: the median and the fastest of the timed rounds.
//
//     compile_bench SONG.mml [ROUNDS] [COMPILES_PER_ROUND]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <tarvo/compiler.h>

namespace {

constexpr int DEFAULT_ROUNDS = 15;
constexpr int DEFAULT_COMPILES = 20;

tarvo::CompileRequest requestFor(const std::string& bytes) {
    tarvo::CompileRequest request;
    request.sourceText = tarvo::SourceText{bytes, "song.mml"};
    request.midiInMemory = true;
    request.printMessages = false;
    return request;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SONG.mml [ROUNDS] [COMPILES_PER_ROUND]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 2;
    }
    const std::string song((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : DEFAULT_ROUNDS;
    const int compiles = argc > 3 ? std::max(1, std::atoi(argv[3])) : DEFAULT_COMPILES;
    const tarvo::CompileRequest request = requestFor(song);

    // The first compile also pays for what a process does once.
    const tarvo::CompileResult first = tarvo::compile(request);
    if (!first.ok()) {
        std::fprintf(stderr, "%s: the song does not compile (exit code %d)\n", argv[0], first.exitCode);
        return 1;
    }
    std::vector<double> perCompile;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < compiles; ++i) {
            const tarvo::CompileResult result = tarvo::compile(request);
            if (result.midi.size() != first.midi.size()) {
                std::fprintf(stderr, "%s: compile %d made another file\n", argv[0], i);
                return 1;
            }
        }
        const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
        perCompile.push_back(spent.count() / compiles);
    }
    std::sort(perCompile.begin(), perCompile.end());
    std::printf("%zu bytes in, %zu bytes out, %d x %d compiles: median %.1f us, fastest %.1f us per compile\n",
                song.size(), first.midi.size(), rounds, compiles, perCompile[perCompile.size() / 2],
                perCompile.front());
    return 0;
}
