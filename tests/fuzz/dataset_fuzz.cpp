// Fuzzes kelvane-run's dataset readers: the input's first byte picks CSV (with
// a delimiter) or .dta, the rest is the file. A file is either read into a
// consistent dataset or refused with input_error; anything else is a finding.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/kelvane-run/dataset_file.h"

namespace {

[[noreturn]] void finding(const std::string &what) {
    std::fprintf(stderr, "kelvane-fuzz finding: %s\n", what.c_str());
    std::abort();
}

std::filesystem::path scratch_file(const char *extension) {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("kelvane-fuzz-data-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder / (std::string("input") + extension);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const bool as_dta = (data[0] & 1) != 0;
    static const char delimiters[] = {',', ';', '\t', '|'};
    const char delimiter = delimiters[(data[0] >> 1) & 3];
    const std::filesystem::path path = scratch_file(as_dta ? ".dta" : ".csv");
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) finding("cannot write " + path.string());
    if (size > 1 && std::fwrite(data + 1, 1, size - 1, file) != size - 1) finding("cannot write " + path.string());
    std::fclose(file);
    try {
        const auto loaded = kelvane::run_tool::read_dataset(path, delimiter);
        const auto &variables = loaded.data.variables;
        if (variables.empty() || loaded.data.observations() == 0) finding("an empty dataset was accepted");
        if (loaded.not_numeric.size() != variables.size()) finding("not_numeric does not match the variables");
        for (std::size_t k = 0; k < variables.size(); ++k) {
            if (variables[k].values.size() != static_cast<std::size_t>(loaded.data.observations()))
                finding("variable " + std::to_string(k + 1) + " has a different number of values");
            if (variables[k].is_string != !loaded.not_numeric[k].empty()) finding("string flag and reason disagree");
            if (variables[k].name.empty()) finding("a variable with no name");
            for (std::size_t j = 0; j < k; ++j)
                if (variables[j].name == variables[k].name) finding("variable " + variables[k].name + " twice");
        }
    } catch (const kelvane::run_tool::input_error &refused) {
        if (std::string(refused.what()).size() > 2000) finding("a refusal message of " + std::to_string(std::string(refused.what()).size()) + " bytes");
    }
    return 0;
}
