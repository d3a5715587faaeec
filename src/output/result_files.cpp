#include "output/result_files.h"

#include "host/host_services.h"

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
        file_.text(" \n");
    }
}

void substitution_file::write_cost_block(const cost_matrices &costs, int t) {
    file_.text("Substitution costs for ");
    file_.unsigned_number(static_cast<std::uint32_t>(t));
    file_.text(" \n");
    const float *matrix = costs.at(t);
    for (int i = 0; i < costs.states(); ++i) {
        for (int j = 0; j < costs.states(); ++j) {
            file_.fixed6(matrix[static_cast<std::size_t>(i) * costs.states() + j]);
            file_.text(" ");
        }
        file_.text("\n");
    }
}

void substitution_file::write_step_blocks(int step, const cost_matrices &costs, const transition_table &transitions) {
    write_cost_block(costs, step);
    if (step == costs.length() - 1) write_cost_block(costs, costs.length());
    file_.text("Transition matrix for ");
    file_.unsigned_number(static_cast<std::uint32_t>(step));
    file_.text(" -> ");
    file_.unsigned_number(static_cast<std::uint32_t>(step + 1));
    file_.text("  \n");
    for (int i = 0; i < transitions.states; ++i) {
        for (int j = 0; j < transitions.states; ++j) {
            file_.fixed6(transitions.rate(i, j));
            file_.text(" ");
        }
        file_.text("\n");
    }
}

void substitution_file::close_and_report() {
    file_.close();
    SF_display("\n");
    report_file("Substitution costs wrote in ", file_.path());
}

distance_list::distance_list(const std::string &prefix) : file_(prefix + "distancelist.dat") {}

void distance_list::start_row(std::uint32_t m) {
    char *end = write_unsigned(row_text_, m);
    *end++ = ' ';
    row_length_ = static_cast<std::size_t>(end - row_text_);
    row_ = m;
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
        file.text(" \n");
    }
    file.close();
}

} // namespace kelvane
