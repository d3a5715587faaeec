#include "tools/kelvane-run/replaced_file.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "output/files/file_system.h"

namespace kelvane::run_tool {

namespace {

// A device, a pipe or anything under /dev or /proc (/dev/stdout as a file) is written where it is.
bool written_in_place(const std::filesystem::path &path) {
    file_kind kind = file_kind::none;
    std::string reason;
    if (!kind_of_file(path.string(), kind, reason) || kind == file_kind::none) return false;
    std::error_code error;
    const std::string absolute = std::filesystem::absolute(path, error).lexically_normal().string();
    return kind != file_kind::replaceable || absolute.starts_with("/dev/") || absolute.starts_with("/proc/");
}

} // namespace

replaced_file::replaced_file(std::filesystem::path path) : path_(std::move(path)) {
    if (written_in_place(path_)) return;
    std::string reason;
    temporary_ = reserve_file_beside(path_.string(), ".tmp", reason);
    if (temporary_.empty()) throw std::runtime_error("cannot create a file beside " + path_.string() + ": " + reason);
}

replaced_file::~replaced_file() {
    if (!in_place()) remove_file(temporary_.string());
}

void replaced_file::put_in_place() {
    if (in_place()) return;
    std::string reason;
    if (!rename_over(temporary_.string(), path_.string(), reason)) throw std::runtime_error(reason);
    temporary_.clear();
}

} // namespace kelvane::run_tool
