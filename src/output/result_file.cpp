#include "output/result_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "host/missing_value.h"
#include "host/run_error.h"
#include "host/text.h"
#include "output/number_text.h"

namespace kelvane {

result_file::result_file(std::string path)
    : path_(std::move(path)), file_(std::fopen(path_.c_str(), "wb")), buffer_(new char[buffer_size]),
      cursor_(buffer_.get()), buffer_end_(buffer_.get() + buffer_size) {
    if (file_ == nullptr) fail("open");
    std::setvbuf(file_, nullptr, _IONBF, 0); // the buffer here is the only one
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

void result_file::flush() {
    const std::size_t size = static_cast<std::size_t>(cursor_ - buffer_.get());
    cursor_ = buffer_.get();
    check(std::fwrite(buffer_.get(), 1, size, file_) == size);
}

void result_file::text(std::string_view text) {
    while (!text.empty()) {
        const std::size_t size = std::min(text.size(), buffer_size);
        char *out = reserve(size);
        std::memcpy(out, text.data(), size);
        commit(out + size);
        text.remove_prefix(size);
    }
}

void result_file::unsigned_number(std::uint32_t value) {
    commit(write_unsigned(reserve(max_unsigned_chars), value));
}

void result_file::signed_number(std::int32_t value) {
    char *out = reserve(max_unsigned_chars + 1);
    commit(std::to_chars(out, out + max_unsigned_chars + 1, value).ptr);
}

void result_file::fixed6(float value) { commit(write_fixed6(reserve(max_fixed6_chars), value)); }

void result_file::identifier(double value, bool missing) {
    text(missing ? format_text("%20s", missing_code_text(value).c_str()) : format_text("%20.0f", value));
}

void result_file::close() {
    flush();
    std::FILE *file = file_;
    file_ = nullptr;
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    if (std::fclose(file) != 0 || !flushed) fail("write");
}

} // namespace kelvane
