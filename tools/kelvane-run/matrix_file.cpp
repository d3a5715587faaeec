#include "tools/kelvane-run/matrix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <charconv>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "output/formatted_text.h"

namespace kelvane::run_tool {

namespace {

// Quoted only when it must be.
std::string csv_field(const std::string &text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string field = "\"";
    for (char c : text) field += c == '"' ? std::string("\"\"") : std::string(1, c);
    return field + "\"";
}

// The plugin stores single-precision values: those get the float's shortest text.
void append_element(std::string &row, double value) {
    char buffer[32];
    const float single = static_cast<float>(value);
    auto result = static_cast<double>(single) == value ? std::to_chars(buffer, buffer + sizeof buffer, single)
                                                       : std::to_chars(buffer, buffer + sizeof buffer, value);
    row.append(buffer, result.ptr);
}

std::string matrix_row(const host_matrix &matrix, const matrix_layout &layout, std::size_t row, bool full) {
    std::string text = csv_field(layout.labels[row]);
    const int observation = layout.observations[row];
    for (std::size_t column = 0; column < layout.observations.size(); ++column) {
        text += ',';
        const int other = layout.observations[column];
        if (column <= row)
            append_element(text, matrix.at(observation, other));
        else if (full)
            append_element(text, matrix.at(other, observation));
    }
    return text += '\n';
}

} // namespace


namespace {

// Writes the whole matrix to an open stream; false when the stream failed.
bool write_rows(std::ostream &out, const host_matrix &matrix, const matrix_layout &layout, bool full,
                const std::function<bool()> &interrupted, const std::function<void()> &stop) {
    out << csv_field(layout.corner);
    for (const std::string &label : layout.labels) out << ',' << csv_field(label);
    out << '\n';
    for (std::size_t row = 0; row < layout.observations.size() && out; ++row) {
        if (interrupted && interrupted()) stop();
        out << matrix_row(matrix, layout, row, full);
    }
    out.flush();
    return static_cast<bool>(out);
}

// A file that is not a regular one (a terminal, a pipe), or one reached through
// /dev or /proc (/dev/stdout), is written in place: it has no folder to rename in.
bool written_in_place(const std::filesystem::path &path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) return false;
    const std::string absolute = std::filesystem::absolute(path, error).lexically_normal().string();
    return !std::filesystem::is_regular_file(status) || absolute.starts_with("/dev/") || absolute.starts_with("/proc/");
}

} // namespace

void write_matrix_csv(const std::filesystem::path &path, const host_matrix &matrix, const matrix_layout &layout,
                      bool full, const std::function<bool()> &interrupted) {
    if (written_in_place(path)) {
        std::ofstream out(path, std::ios::binary | std::ios::app); // /dev/stdout into a file: after the report
        if (!out) throw std::runtime_error("cannot open " + path.string() + ": " + std::strerror(errno));
        const auto stop = [&] { throw write_interrupted("interrupted while writing " + path.string()); };
        if (!write_rows(out, matrix, layout, full, interrupted, stop))
            throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
        return;
    }
    // A temporary file beside the target, renamed over it once complete: a failed
    // write leaves any earlier file at the path as it was.
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    std::string hidden_name(1, '.');
    hidden_name.append(path.filename().string()).append(".XXXXXX");
    std::string temporary = (folder / hidden_name).string();
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) throw std::runtime_error("cannot create a file in " + folder.string() + ": " + std::strerror(errno));
    const mode_t mask = umask(0);
    umask(mask);
    const bool permitted = fchmod(descriptor, 0666 & ~mask) == 0;
    close(descriptor);
    auto fail = [&](const std::string &what, int error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw std::runtime_error(what + ": " + std::strerror(error));
    };
    if (!permitted) fail("cannot set the permissions of " + temporary, errno);
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) fail("cannot create " + temporary, errno);
    const bool written = write_rows(out, matrix, layout, full, interrupted, [&] {
        out.close();
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw write_interrupted("interrupted; " + path.string() + " is not written");
    });
    int error = errno;
    out.close();
    if (!written || !out) fail("cannot write " + path.string(), written ? errno : error);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) fail("cannot write " + path.string(), errno);
}

} // namespace kelvane::run_tool
