// One file, created anew and written as bytes (its line ends are formatted by
// the caller, output/text/line_end.h) through a large buffer, so that a big file
// takes few system calls; any failure to open, write or close it stops the run
// with 603 and the file's name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "sequence/state_table.h"

namespace kelvane {

class buffered_file {
public:
    // Writes the file at `path`; failures name it as the `kind` (output/window/results_window.h) `name` (its final
    // name, when it is staged).
    buffered_file(std::string path, std::string name, const char *kind);
    ~buffered_file();
    buffered_file(const buffered_file &) = delete;
    buffered_file &operator=(const buffered_file &) = delete;

    const std::string &name() const { return name_; }

    void text(std::string_view text);
    // A large text written as it is, after what the buffer holds, without a copy into the buffer.
    void write_through(std::string_view text);
    void unsigned_number(std::uint32_t value); // "%u"
    void signed_number(std::int32_t value);    // "%d"
    void fixed6(float value);                  // "%f" of the value widened to double
    void fixed6(double value);                 // "%f"
    void identifier(const data_value &value);  // "%20.0f"; a missing code as the host writes it, same field

    // Room for `size` characters at the cursor; commit the end of what was put there.
    char *reserve(std::size_t size) {
        if (static_cast<std::size_t>(buffer_end_ - cursor_) < size) make_room(size);
        return cursor_;
    }
    void commit(char *end) { cursor_ = end; }

    void close();

private:
    static constexpr std::size_t buffer_size = std::size_t{1} << 20;

    void make_room(std::size_t size);
    void flush();
    [[noreturn]] void fail(const char *what);

    std::string path_;
    std::string name_;
    const char *kind_;
    std::FILE *file_ = nullptr;
    std::size_t capacity_ = buffer_size;
    std::unique_ptr<char[]> buffer_;
    char *cursor_;
    char *buffer_end_;
};

} // namespace kelvane
