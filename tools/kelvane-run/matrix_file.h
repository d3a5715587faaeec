// The tool's CSV files, read directly by R, Python and Stata: the host matrix
// (the lower triangle, or each observation against the references or medoids),
// the distances to the centre and the clusters.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "substitute/substitute_host.h"

namespace kelvane::run_tool {

using substitute::dataset;
using substitute::host_matrix;
using substitute::variable;

struct matrix_layout {
    std::vector<int> observations;  // 1-based rows and columns to write, in order
    std::vector<std::string> labels; // one per observation
    std::string corner;             // the header's first cell
    bool seventeen_digits = false;  // --double: every distance with 17 significant digits ("%.17g")
};

// An identifier as a row or column label: a whole number in full (1000000, not
// 1e+06), a missing code as the host writes it, any other value as its shortest text.
std::string identifier_label(double value);

// Every file is written under a temporary name in the same folder and renamed over
// the path; throws std::runtime_error when writing fails, leaving any earlier file
// at the path as it was and no temporary file. A path that exists but is no regular
// file (a pipe), or is in /dev or /proc (/dev/stdout), is written in place, and
// never removed. `interrupted`, asked between rows, stops the writing:
// write_interrupted is thrown and the temporary file removed.
struct write_interrupted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A header row (corner, labels), then per observation its label and elements:
// the lower triangle with the diagonal and empty cells above it, or with `full`
// the triangle mirrored.
void write_matrix_csv(const std::filesystem::path &path, const host_matrix &matrix, const matrix_layout &layout,
                      bool full, const std::function<bool()> &interrupted = {});

// A header row (corner, the references' labels), then per observation its label
// and its elements in columns 1 to k, the distances to the k references.
void write_reference_matrix_csv(const std::filesystem::path &path, const host_matrix &matrix,
                                const matrix_layout &layout, const std::vector<std::string> &reference_labels,
                                const std::function<bool()> &interrupted = {});

// A header row (corner, "centre"), then per observation its label and its value,
// with the fewest digits that read back as the double (or 17 with seventeen_digits).
void write_centre_csv(const std::filesystem::path &path, const std::vector<double> &centre,
                      const matrix_layout &layout, const std::function<bool()> &interrupted = {});

// A header row (corner, "cluster", "medoid"), then per observation its label, its
// cluster and 1 if it is one of the medoids (observation numbers), else 0.
void write_clusters_csv(const std::filesystem::path &path, const std::vector<double> &clusters,
                        const std::vector<int> &medoids, const matrix_layout &layout,
                        const std::function<bool()> &interrupted = {});

// --clara A-B: a header row (corner, cluster<k> for each k), then per observation its label and its
// cluster for each k, from `clusters`, one variable per k.
void write_range_clusters_csv(const std::filesystem::path &path, const std::vector<const std::vector<double> *> &clusters,
                              const std::vector<std::size_t> &ks, const matrix_layout &layout,
                              const std::function<bool()> &interrupted = {});

// One k of a range's quality file: its numbers (k, then the quality and stability) and its medoids' labels.
struct range_quality_row {
    std::vector<double> numbers;
    std::vector<std::string> medoids;
};

// A header row (the numbers' names, then "medoids"), then a row per k: the numbers with the fewest
// digits that read back as the double, or 17 with seventeen_digits (missing codes: empty cells), the
// medoids separated by spaces.
void write_range_quality_csv(const std::filesystem::path &path, const std::vector<std::string> &names,
                             const std::vector<range_quality_row> &rows, bool seventeen_digits = false,
                             const std::function<bool()> &interrupted = {});

// One row of the quality file: a statistic, its value and its p-value (missing codes: empty cells).
struct quality_row {
    std::string statistic;
    double value, p_value;
};

// A header row (statistic, value, p_value), then a row each, the numbers with
// the fewest digits that read back as the double, or 17 with seventeen_digits.
void write_quality_csv(const std::filesystem::path &path, const std::vector<quality_row> &rows,
                       bool seventeen_digits, const std::function<bool()> &interrupted = {});

} // namespace kelvane::run_tool
