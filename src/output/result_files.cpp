#include "output/result_files.h"

#include <algorithm>
#include <cstring>

#include "host/host_services.h"
#include "output/line_end.h"
#include "output/number_text.h"

namespace kelvane {

namespace {

void report_file(const char *what, const std::string &path) {
    SF_display(what);
    SF_display(path.c_str());
    SF_display("\n");
}

} // namespace

substitution_file::substitution_file(const std::string &prefix, const state_table &alphabet)
    : file_(prefix + "substitution.dat") {
    for (int k = 0; k < alphabet.count(); ++k) {
        file_.text("State No. ");
        file_.signed_number(k + 1);
        file_.text(": ");
        file_.text(state_code_text(alphabet[k]));
        file_.text(" " KELVANE_LINE_END);
    }
}

void substitution_file::write_cost_block(const cost_matrices &costs, int t) {
    file_.text("Substitution costs for ");
    file_.unsigned_number(static_cast<std::uint32_t>(t));
    file_.text(" " KELVANE_LINE_END);
    const float *matrix = costs.at(t);
    for (int i = 0; i < costs.states(); ++i) {
        for (int j = 0; j < costs.states(); ++j) {
            file_.fixed6(matrix[static_cast<std::size_t>(i) * costs.states() + j]);
            file_.text(" ");
        }
        file_.text(line_end);
    }
}

void substitution_file::write_step_blocks(int step, const cost_matrices &costs, const transition_table &transitions) {
    write_cost_block(costs, step);
    if (step == costs.length() - 1) write_cost_block(costs, costs.length());
    file_.text("Transition matrix for ");
    file_.unsigned_number(static_cast<std::uint32_t>(step));
    file_.text(" -> ");
    file_.unsigned_number(static_cast<std::uint32_t>(step + 1));
    file_.text("  " KELVANE_LINE_END);
    for (int i = 0; i < transitions.states; ++i) {
        for (int j = 0; j < transitions.states; ++j) {
            file_.fixed6(transitions.rate(i, j));
            file_.text(" ");
        }
        file_.text(line_end);
    }
}

void substitution_file::close_and_report() {
    file_.close();
    SF_display("\n");
    report_file("Substitution costs wrote in ", file_.path());
}

distance_list::distance_list(const std::string &prefix, const std::vector<int> &observations)
    : file_(prefix + "distancelist.dat"), labels_(observations.size()) {
    for (std::size_t k = 0; k < observations.size(); ++k) {
        char *end = write_unsigned(labels_[k].text, static_cast<std::uint32_t>(observations[k]));
        *end++ = ' ';
        labels_[k].length = static_cast<std::uint8_t>(end - labels_[k].text);
    }
}

void distance_list::write_row(std::size_t i, const float *d) {
    static constexpr char pair_end[] = " " KELVANE_LINE_END;
    constexpr std::size_t max_line = sizeof(label) * 2 + max_fixed6_chars + sizeof pair_end - 1;
    constexpr std::size_t lines_per_reserve = 1024;
    static_assert(sizeof(label) == 16 && max_unsigned_chars + 1 < sizeof(label::text));
    // Local copies and a local cursor: stores through it could otherwise alias the members.
    const label row = labels_[i];
    const label *columns = labels_.data();
    for (std::size_t done = 0; done < i;) {
        const std::size_t end = std::min(i, done + lines_per_reserve);
        char *out = file_.reserve((end - done) * max_line);
        for (std::size_t j = done; j < end; ++j) {
            std::memcpy(out, &row, sizeof row);
            out += row.length;
            std::memcpy(out, &columns[j], sizeof(label));
            out += columns[j].length;
            out = write_fixed6(out, d[j]);
            std::memcpy(out, pair_end, sizeof pair_end - 1);
            out += sizeof pair_end - 1;
        }
        file_.commit(out);
        done = end;
    }
}

void distance_list::close_and_report() {
    file_.close();
    report_file("Dissimilarity matrix wrote in ", file_.path());
}

void write_identifier_file(const std::string &prefix, const sequence_data &data) {
    result_file file(prefix + "idmapping.dat");
    for (std::size_t k = 0; k < data.observations.size(); ++k) {
        file.unsigned_number(static_cast<std::uint32_t>(data.observations[k]));
        file.text(" ");
        file.identifier(data.identifiers[k].value, data.identifiers[k].missing);
        file.text(" " KELVANE_LINE_END);
    }
    file.close();
}

} // namespace kelvane
