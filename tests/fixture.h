// Shared helpers: the built module, small datasets, result files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "substitute/substitute_host.h"

namespace kelvane::test {

using substitute::dataset;
using substitute::substitute_host;

// The built kelvane.plugin, loaded once for the whole test run.
const substitute::plugin_module &plugin();
// The same module built to use only its portable kernels.
const substitute::plugin_module &portable_plugin();

// One value as printf formats it, for the texts a test expects; a NaN as "-nan" on every platform.
std::string printed(const char *format, double value);

// One row per observation: T states, the weight, the identifier; named s1..sT, w, id.
dataset sequences(const std::vector<std::vector<double>> &rows);

// The texts of the display pieces, in order.
std::vector<std::string> piece_texts(const substitute_host &host);
// Only the pieces shown as errors, concatenated.
std::string error_text(const substitute_host &host);

// A result file; on Windows, with every line end checked to be CR LF and given as LF.
std::string read_file(const std::filesystem::path &path);
// Any file's bytes as they are.
std::string read_bytes(const std::filesystem::path &path);

// A fresh folder, removed with everything in it at the end of the test.
class scratch_folder {
public:
    scratch_folder();
    ~scratch_folder();
    const std::filesystem::path &path() const { return path_; }
    // The folder as a result-file prefix, ending in a separator.
    std::string prefix() const { return path_.string() + "/"; }
    bool empty() const { return std::filesystem::is_empty(path_); }

private:
    std::filesystem::path path_;
};

} // namespace kelvane::test
