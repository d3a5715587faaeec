#include "output/result_file.h"

#include <cerrno>
#include <cstring>

#include "host/missing_value.h"
#include "host/run_error.h"
#include "host/text.h"

namespace kelvane {

result_file::result_file(std::string path) : path_(std::move(path)), file_(std::fopen(path_.c_str(), "w")) {
    if (file_ == nullptr) fail("open");
}

result_file::~result_file() {
    if (file_ != nullptr) std::fclose(file_);
}

void result_file::fail(const char *what) {
    const int error = errno;
    throw run_error{return_code::file_not_writable,
                    format_text("cannot %s result file %s: %s\n", what, path_.c_str(), std::strerror(error))};
}

void result_file::check(bool written) {
    if (!written) fail("write");
}

void result_file::text(std::string_view text) {
    check(std::fwrite(text.data(), 1, text.size(), file_) == text.size());
}

void result_file::unsigned_number(std::uint32_t value) { check(std::fprintf(file_, "%u", value) >= 0); }

void result_file::signed_number(std::int32_t value) { check(std::fprintf(file_, "%d", value) >= 0); }

void result_file::fixed6(double value) { check(std::fprintf(file_, "%f", value) >= 0); }

void result_file::identifier(double value, bool missing) {
    if (missing)
        check(std::fprintf(file_, "%20s", missing_code_text(value).c_str()) >= 0);
    else
        check(std::fprintf(file_, "%20.0f", value) >= 0);
}

void result_file::close() {
    std::FILE *file = file_;
    file_ = nullptr;
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    if (std::fclose(file) != 0 || !flushed) fail("write");
}

} // namespace kelvane
