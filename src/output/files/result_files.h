// The three result files: names and line formats.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "output/files/buffered_file.h"
#include "output/files/result_file_names.h"
#include "output/files/staged_files.h"
#include "sequence/cost_matrices.h"
#include "sequence/sequence_data.h"

namespace kelvane {

// Each file is written under a temporary name from `files` and reported under its final name.

// The three files with the prefix, to be staged before the first is written.
void add_result_targets(std::vector<file_target> &targets, const std::string &prefix);

// The line after the state list that tells a window of smoothed rates: this, then window_text(m).
inline constexpr const char *smoothed_rates_line_start = "Rates smoothed over a window of ";
// "1 time point on either side", "3 time points on either side".
std::string window_text(std::uint64_t window);

// Every state's code (then, with a rate window, the line that tells it), then
// after each step its cost blocks and transition block; returns the file's name.
std::string write_substitution_file(staged_files &files, const std::string &prefix, const state_table &alphabet,
                                    const cost_phase &phase);

// With channels: each channel's part in turn, under its heading line
// (channel_heading), as a one-channel run on its block alone writes its file.
std::string write_channels_substitution_file(staged_files &files, const std::string &prefix,
                                             const std::vector<sequence_data> &channels,
                                             const std::vector<cost_phase> &phases);

// One line per pair: "m n d ", m ascending.
// Lines made on one thread to be written later by another: room that grows without being filled first.
class line_buffer {
public:
    // Room for `size` more characters at the end; commit the end of what was put there.
    char *reserve(std::size_t size);
    void commit(char *end) { size_ = static_cast<std::size_t>(end - bytes_.get()); }
    std::string_view text() const { return {bytes_.get(), size_}; }
    void clear() { size_ = 0; }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0, capacity_ = 0;
};

class distance_list {
public:
    distance_list(staged_files &files, const std::string &prefix, const std::vector<int> &observations);
    // The lines of the pairs of sequence i with those before it: d[j] for j below i. Floats, or
    // doubles with `double`, each as "%f" prints it.
    template <typename Value>
    void write_row(std::size_t i, const Value *d);
    // Those lines put at the end of `lines` instead, on any thread, to be written later.
    template <typename Value>
    void format_row(std::size_t i, const Value *d, line_buffer &lines) const;
    // Lines that format_row made.
    void write_formatted(const line_buffer &lines);
    // The lines of sequence i against each reference (0-based sequences): d[r] for the r-th.
    template <typename Value>
    void write_reference_row(std::size_t i, const std::vector<std::size_t> &references, const Value *d);
    // The one line of sequence i against sequence j.
    template <typename Value>
    void write_line(std::size_t i, std::size_t j, Value d);
    // Returns the file's name.
    const std::string &close();

private:
    // An observation number and its space, made once: every line starts with two of them.
    struct label {
        char text[15];
        std::uint8_t length;
    };

    static constexpr std::size_t lines_per_reserve = 1024;
    template <typename Value, typename ColumnOf>
    char *format_lines(std::size_t i, std::size_t done, std::size_t end, ColumnOf column_of, const Value *d,
                       char *out) const;
    template <typename Value, typename ColumnOf>
    void write_lines(std::size_t i, std::size_t count, ColumnOf column_of, const Value *d);

    buffered_file file_;
    std::vector<label> labels_;
};

// Observation number against identifier, for every selected observation.
void write_identifier_file(staged_files &files, const std::string &prefix, const sequence_data &data);

// The report= page's text under a temporary name from `files`, put in place when they are.
void write_report_page(staged_files &files, const std::string &path, const std::string &text);

} // namespace kelvane
