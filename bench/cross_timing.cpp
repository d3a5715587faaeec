// A small timing driver that builds for every platform (the full benchmark
// needs POSIX): a files-only and a matrix-only run of the given module on
// generated careers, median of a few runs each. MODE picks others: files,
// matrix, or pairs (neither, so that the pair kernel is most of the time).
//
//   kelvane-cross-timing MODULE FOLDER [SEQUENCES LENGTH STATES REPEATS [MODE ...]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "dataset_rows.h"
#include "output/files/result_file_names.h"
#include "persistent_sequences.h"
#include "substitute/substitute_host.h"

namespace {

using namespace kelvane::substitute;
using kelvane::distance_list_name;
using kelvane::result_file_names;

struct run_mode {
    const char *name, *label;
    bool files, matrix;
};

constexpr run_mode modes[] = {
    {"files", "files only", true, false},
    {"matrix", "matrix only", false, true},
    {"pairs", "pairs only", false, false},
};

const run_mode *find_mode(const std::string &name) {
    for (const run_mode &mode : modes)
        if (name == mode.name) return &mode;
    return nullptr;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    std::vector<const run_mode *> chosen;
    for (int k = 7; k < argc; ++k) chosen.push_back(find_mode(argv[k]));
    if (argc == 7 || argc == 3) chosen = {&modes[0], &modes[1]};
    if ((argc != 3 && argc < 7) || std::count(chosen.begin(), chosen.end(), nullptr) != 0) {
        std::fprintf(stderr, "usage: %s MODULE FOLDER [SEQUENCES LENGTH STATES REPEATS [files|matrix|pairs ...]]\n",
                     argv[0]);
        return 2;
    }
    const int sequences = argc >= 7 ? std::atoi(argv[3]) : 4000;
    const int length = argc >= 7 ? std::atoi(argv[4]) : 144;
    const int states = argc >= 7 ? std::atoi(argv[5]) : 6;
    const int repeats = argc >= 7 ? std::atoi(argv[6]) : 3;
    try {
        const plugin_module module(argv[1]);
        const std::filesystem::path folder = argv[2];
        std::filesystem::create_directories(folder);
        substitute_host host(kelvane::test::sequences(kelvane::test::benchmark_rows(sequences, length, states)));
        host.set_display_sink([](const display_piece &) {});
        host.define_matrix("D", sequences, sequences);
        std::printf("N = %d, T = %d, %d states, median of %d runs\n", sequences, length, states, repeats);
        for (const run_mode *mode : chosen) {
            const std::vector<std::string> arguments = {mode->files ? folder.string() + "/" : "no",
                                                        mode->matrix ? "D" : "nodhamdist"};
            std::vector<double> times;
            for (int k = 0; k < repeats; ++k) {
                const auto start = std::chrono::steady_clock::now();
                if (const int code = host.call(module, arguments); code != 0) {
                    std::fprintf(stderr, "the run returned %d\n", code);
                    return 1;
                }
                times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            std::printf("%-12s %8.3f s", mode->label, median(times));
            if (mode->files) {
                const auto list = std::filesystem::path(folder) / distance_list_name;
                std::printf("   (distance list %.1f MiB)", double(std::filesystem::file_size(list)) / (1 << 20));
            }
            std::printf("\n");
        }
        for (const char *name : result_file_names)
            std::filesystem::remove(folder / name);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
