// One result file, created anew and written in text mode; any failure to open,
// write or close it stops the run with 603 and the file's name.
#pragma once

#include <cstdint>
#include <cstdio>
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
    void fixed6(double value);                 // "%f": six decimals
    void identifier(double value, bool missing); // "%20.0f"; a missing code as the host writes it, same field

    void close();

private:
    [[noreturn]] void fail(const char *what);
    void check(bool written);

    std::string path_;
    std::FILE *file_;
};

} // namespace kelvane
