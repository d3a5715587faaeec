// Shared helpers: the built module, small datasets, result files.
#pragma once

#include <bit>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dataset_rows.h"
#include "substitute/substitute_host.h"

namespace kelvane::test {

using substitute::dataset;
using substitute::substitute_host;

// The module the tests run on: the built kelvane.plugin, or the one that
// KELVANE_PLUGIN_UNDER_TEST names (another build of it, scripts/test-linux-compat.sh).
std::string plugin_path();
// That module, loaded once for the whole test run.
const substitute::plugin_module &plugin();
// The names of the module's kernels that can run an alphabet of that many
// states: every one built in, whether this processor runs it or not; with
// in_double, those of the `double` runs.
std::vector<std::string> kernels_for(int states, bool in_double = false);
// Skips the test, visibly, when this processor cannot run the kernel.
#define KELVANE_SKIP_UNLESS_RUNS_HERE(kernel_name, ...)                                                               \
    do {                                                                                                               \
        if (!kernel_runs_here(kernel_name __VA_OPT__(, ) __VA_ARGS__))                                                 \
            GTEST_SKIP() << "this processor cannot run kernel " << (kernel_name);                                      \
    } while (false)
bool kernel_runs_here(const std::string &name, bool in_double = false);

// While it lives, the module uses the named kernel (KELVANE_KERNEL).
class forced_kernel {
public:
    explicit forced_kernel(const std::string &name);
    ~forced_kernel();
    forced_kernel(const forced_kernel &) = delete;
    forced_kernel &operator=(const forced_kernel &) = delete;
};

// One value as printf formats it, for the texts a test expects; a NaN as "-nan" on every platform.
std::string printed(const char *format, double value);

// A double's bits, for comparisons that tell every value (a NaN, -0) apart.
inline std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// The texts of the display pieces, in order.
std::vector<std::string> piece_texts(const substitute_host &host);
// The first piece that starts with `start`; empty when there is none.
std::string piece_starting(const substitute_host &host, const std::string &start);
// The pieces from the first one that starts with `start`, `count` of them (fewer at the end).
std::vector<std::string> pieces_from(const substitute_host &host, const std::string &start, std::size_t count);
// Only the pieces shown as errors, concatenated.
std::string error_text(const substitute_host &host);

// A result file; on Windows, with every line end checked to be CR LF and given as LF.
std::string read_file(const std::filesystem::path &path);
// Any file's bytes as they are.
std::string read_bytes(const std::filesystem::path &path);
// A report page without the minute it was written in ("2026-12-24 07:40 UTC"), which two runs may straddle.
std::string without_date(std::string page);

#if !defined(_WIN32)
// While it lives, writing a file beyond `bytes` fails (EFBIG), as a full disk would fail it.
class file_size_limit {
public:
    explicit file_size_limit(unsigned long long bytes);
    ~file_size_limit();
    file_size_limit(const file_size_limit &) = delete;
    file_size_limit &operator=(const file_size_limit &) = delete;

private:
    unsigned long long previous_;
};
#endif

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
