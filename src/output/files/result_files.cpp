#include "output/files/result_files.h"

#include <algorithm>
#include <cstring>

#include "output/text/formatted_text.h"
#include "output/text/line_end.h"
#include "output/text/number_text.h"
#include "output/window/messages.h"
#include "output/window/results_window.h"

namespace kelvane {

void add_result_targets(std::vector<file_target> &targets, const std::string &prefix) {
    for (const char *name : result_file_names) targets.push_back({prefix + name, result_file_kind});
}

std::string window_text(std::uint64_t window) {
    return std::to_string(window) + (window == 1 ? " time point" : " time points") + " on either side";
}

namespace {

void write_state_list(buffered_file &file, const state_table &alphabet) {
    for (int k = 0; k < alphabet.count(); ++k) {
        file.text("State No. ");
        file.signed_number(k + 1);
        file.text(": ");
        file.text(state_code_text(alphabet[k]));
        file.text(" " KELVANE_LINE_END);
    }
}

template <typename Value>
void write_matrix_lines(buffered_file &file, const Value *matrix, int states) {
    for (int i = 0; i < states; ++i) {
        for (int j = 0; j < states; ++j) {
            file.fixed6(matrix[static_cast<std::size_t>(i) * states + j]);
            file.text(" ");
        }
        file.text(line_end);
    }
}

void write_window_line(buffered_file &file, std::uint64_t window) {
    file.text(smoothed_rates_line_start);
    file.text(window_text(window));
    file.text(" " KELVANE_LINE_END);
}

template <typename Value>
void write_cost_block(buffered_file &file, const cost_matrices_of<Value> &costs, int t) {
    file.text("Substitution costs for ");
    file.unsigned_number(static_cast<std::uint32_t>(t));
    file.text(" " KELVANE_LINE_END);
    write_matrix_lines(file, costs.at(t), costs.states());
}

template <typename Value>
void write_transition_block(buffered_file &file, const square_matrices_of<Value> &rates, int step) {
    file.text("Transition matrix for ");
    file.unsigned_number(static_cast<std::uint32_t>(step));
    file.text(" -> ");
    file.unsigned_number(static_cast<std::uint32_t>(step + 1));
    file.text("  " KELVANE_LINE_END);
    write_matrix_lines(file, rates.at(step), rates.states());
}

template <typename Value>
void write_cost_blocks(buffered_file &file, const cost_matrices_of<Value> &costs,
                       const square_matrices_of<Value> &rates) {
    for (int step = 1; step < costs.length(); ++step) {
        write_cost_block(file, costs, step);
        if (step_completes_last_time(step, costs.length())) write_cost_block(file, costs, costs.length());
        write_transition_block(file, rates, step);
    }
}

// A one-channel run's whole file, or a channel's part of it.
void write_states_and_costs(buffered_file &file, const state_table &alphabet, const cost_phase &phase) {
    write_state_list(file, alphabet);
    if (phase.rate_window > 0) write_window_line(file, phase.rate_window);
    if (phase.in_double) write_cost_blocks(file, phase.in_double->costs, phase.in_double->transition_rates);
    else write_cost_blocks(file, phase.costs, phase.transition_rates);
}

} // namespace

std::string write_substitution_file(staged_files &files, const std::string &prefix, const state_table &alphabet,
                                    const cost_phase &phase) {
    buffered_file file = files.open(prefix + substitution_file_name);
    write_states_and_costs(file, alphabet, phase);
    file.close();
    return file.name();
}

std::string write_channels_substitution_file(staged_files &files, const std::string &prefix,
                                             const std::vector<sequence_data> &channels,
                                             const std::vector<cost_phase> &phases) {
    buffered_file file = files.open(prefix + substitution_file_name);
    for (std::size_t c = 0; c < channels.size(); ++c) {
        file.text(channel_heading(static_cast<int>(c), static_cast<int>(channels.size()), channels[c].length));
        file.text(" " KELVANE_LINE_END);
        write_states_and_costs(file, channels[c].alphabet, phases[c]);
    }
    file.close();
    return file.name();
}

distance_list::distance_list(staged_files &files, const std::string &prefix, const std::vector<int> &observations)
    : file_(files.open(prefix + distance_list_name)), labels_(observations.size()) {
    for (std::size_t k = 0; k < observations.size(); ++k) {
        char *end = write_unsigned(labels_[k].text, static_cast<std::uint32_t>(observations[k]));
        *end++ = ' ';
        labels_[k].length = static_cast<std::uint8_t>(end - labels_[k].text);
    }
}

namespace {

constexpr char pair_end[] = " " KELVANE_LINE_END;

} // namespace

// The most a line takes: two labels, the number and the line's end.
template <typename Value>
constexpr std::size_t max_list_line = 2 * 16 + fixed6_room_of<Value> + sizeof pair_end - 1;

// The lines of sequence i against others done to end - 1, the c-th of them
// column_of(c), with d[c], from out on; returns their end.
template <typename Value, typename ColumnOf>
char *distance_list::format_lines(std::size_t i, std::size_t done, std::size_t end, ColumnOf column_of,
                                  const Value *d, char *out) const {
    static_assert(sizeof(label) == 16 && unsigned_room < sizeof(label::text));
    // Local copies and a local cursor: stores through it could otherwise alias the members.
    const label row = labels_[i];
    const label *columns = labels_.data();
    for (std::size_t c = done; c < end; ++c) {
        const label &column = columns[column_of(c)];
        std::memcpy(out, &row, sizeof row);
        out += row.length;
        std::memcpy(out, &column, sizeof(label));
        out += column.length;
        out = write_fixed6(out, d[c]);
        std::memcpy(out, pair_end, sizeof pair_end - 1);
        out += sizeof pair_end - 1;
    }
    return out;
}

// The lines of sequence i against `count` others, the c-th of them column_of(c), with d[c].
template <typename Value, typename ColumnOf>
void distance_list::write_lines(std::size_t i, std::size_t count, ColumnOf column_of, const Value *d) {
    for (std::size_t done = 0; done < count;) {
        const std::size_t end = std::min(count, done + lines_per_reserve);
        file_.commit(format_lines(i, done, end, column_of, d, file_.reserve((end - done) * max_list_line<Value>)));
        done = end;
    }
}

template <typename Value>
void distance_list::write_row(std::size_t i, const Value *d) {
    const auto same_sequence = [](std::size_t j) { return j; };
    write_lines(i, i, same_sequence, d);
}

char *line_buffer::reserve(std::size_t size) {
    if (capacity_ - size_ < size) {
        const std::size_t capacity = std::max(2 * capacity_, size_ + size);
        std::unique_ptr<char[]> bytes(new char[capacity]);
        if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
        bytes_ = std::move(bytes);
        capacity_ = capacity;
    }
    return bytes_.get() + size_;
}

template <typename Value>
void distance_list::format_row(std::size_t i, const Value *d, line_buffer &lines) const {
    const auto same_sequence = [](std::size_t j) { return j; };
    lines.commit(format_lines(i, 0, i, same_sequence, d, lines.reserve(i * max_list_line<Value>)));
}

void distance_list::write_formatted(const line_buffer &lines) { file_.write_through(lines.text()); }

template <typename Value>
void distance_list::write_reference_row(std::size_t i, const std::vector<std::size_t> &references, const Value *d) {
    const std::size_t *columns = references.data();
    const auto reference_sequence = [columns](std::size_t r) { return columns[r]; };
    write_lines(i, references.size(), reference_sequence, d);
}

template <typename Value>
void distance_list::write_line(std::size_t i, std::size_t j, Value d) {
    write_lines(i, 1, [j](std::size_t) { return j; }, &d);
}

template void distance_list::write_row(std::size_t, const float *);
template void distance_list::write_row(std::size_t, const double *);
template void distance_list::format_row(std::size_t, const float *, line_buffer &) const;
template void distance_list::format_row(std::size_t, const double *, line_buffer &) const;
template void distance_list::write_reference_row(std::size_t, const std::vector<std::size_t> &, const float *);
template void distance_list::write_reference_row(std::size_t, const std::vector<std::size_t> &, const double *);
template void distance_list::write_line(std::size_t, std::size_t, float);
template void distance_list::write_line(std::size_t, std::size_t, double);

const std::string &distance_list::close() {
    file_.close();
    return file_.name();
}

void write_identifier_file(staged_files &files, const std::string &prefix, const sequence_data &data) {
    buffered_file file = files.open(prefix + identifier_file_name);
    for (std::size_t k = 0; k < data.observations.size(); ++k) {
        file.unsigned_number(static_cast<std::uint32_t>(data.observations[k]));
        file.text(" ");
        file.identifier(data.identifiers[k]);
        file.text(" " KELVANE_LINE_END);
    }
    file.close();
}

void write_report_page(staged_files &files, const std::string &path, const std::string &text) {
    buffered_file file = files.open(path);
    file.text(text);
    file.close();
}

} // namespace kelvane
