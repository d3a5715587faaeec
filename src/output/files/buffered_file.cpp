#include "output/files/buffered_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "output/files/file_system.h"
#include "output/text/formatted_text.h"
#include "output/text/number_text.h"
#include "output/window/messages.h"

namespace kelvane {

buffered_file::buffered_file(std::string path, std::string name, const char *kind)
    : path_(std::move(path)), name_(std::move(name)), kind_(kind), buffer_(new char[buffer_size]), cursor_(buffer_.get()),
      buffer_end_(buffer_.get() + buffer_size) {
    std::string reason;
    file_ = create_for_writing(path_, reason);
    if (file_ == nullptr) throw file_failure("open", kind_, name_, reason);
    std::setvbuf(file_, nullptr, _IONBF, 0); // the buffer here is the only one
}

buffered_file::~buffered_file() {
    if (file_ != nullptr) std::fclose(file_);
}

void buffered_file::fail(const char *what) { throw file_failure(what, kind_, name_, std::strerror(errno)); }

void buffered_file::flush() {
    const std::size_t size = static_cast<std::size_t>(cursor_ - buffer_.get());
    cursor_ = buffer_.get();
    if (std::fwrite(buffer_.get(), 1, size, file_) != size) fail("write");
}

// A reservation larger than the buffer gets a buffer that holds it.
void buffered_file::make_room(std::size_t size) {
    flush();
    if (size <= capacity_) return;
    capacity_ = size;
    buffer_.reset(new char[capacity_]);
    cursor_ = buffer_.get();
    buffer_end_ = buffer_.get() + capacity_;
}

void buffered_file::text(std::string_view text) {
    char *out = reserve(text.size());
    std::memcpy(out, text.data(), text.size());
    commit(out + text.size());
}

void buffered_file::write_through(std::string_view text) {
    flush();
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) fail("write");
}

void buffered_file::unsigned_number(std::uint32_t value) {
    commit(write_unsigned(reserve(unsigned_room), value));
}

void buffered_file::signed_number(std::int32_t value) {
    char *out = reserve(max_unsigned_chars + 1);
    commit(std::to_chars(out, out + max_unsigned_chars + 1, value).ptr);
}

void buffered_file::fixed6(float value) { commit(write_fixed6(reserve(fixed6_room), value)); }
void buffered_file::fixed6(double value) { commit(write_fixed6(reserve(max_fixed6_double_chars), value)); }

void buffered_file::identifier(const data_value &value) {
    text(value.missing ? format_text("%20s", value_text(value.value).c_str()) : format_text("%20.0f", value.value));
}

void buffered_file::close() {
    flush();
    std::FILE *file = file_;
    file_ = nullptr;
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    if (std::fclose(file) != 0 || !flushed) fail("write");
}

} // namespace kelvane
