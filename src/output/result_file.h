// One result file, created anew and written as bytes (its line ends are
// formatted by the caller, output/line_end.h) through a large buffer, so that a
// big file takes few system calls; any failure to open, write or close it stops
// the run with 603 and the file's name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace kelvane {

class result_file {
public:
    explicit result_file(std::string path);
    ~result_file();
    result_file(const result_file &) = delete;
    result_file &operator=(const result_file &) = delete;

    const std::string &path() const { return path_; }

    void text(std::string_view text);
    void unsigned_number(std::uint32_t value); // "%u"
    void signed_number(std::int32_t value);    // "%d"
    void fixed6(float value);                  // "%f" of the value widened to double
    void identifier(double value, bool missing); // "%20.0f"; a missing code as the host writes it, same field

    // Room for up to `size` characters (at most the buffer's size) at the
    // cursor; commit the end of what was put there.
    char *reserve(std::size_t size) {
        if (static_cast<std::size_t>(buffer_end_ - cursor_) < size) flush();
        return cursor_;
    }
    void commit(char *end) { cursor_ = end; }

    void close();

private:
    static constexpr std::size_t buffer_size = std::size_t{1} << 20;

    void flush();
    [[noreturn]] void fail(const char *what);
    void check(bool written);

    std::string path_;
    std::FILE *file_;
    std::unique_ptr<char[]> buffer_;
    char *cursor_;
    char *buffer_end_;
};

} // namespace kelvane
