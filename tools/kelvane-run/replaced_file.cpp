#include "tools/kelvane-run/replaced_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace kelvane::run_tool {

namespace {

bool written_in_place(const std::filesystem::path &path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) return false;
    const std::string absolute = std::filesystem::absolute(path, error).lexically_normal().string();
    return !std::filesystem::is_regular_file(status) || absolute.starts_with("/dev/") || absolute.starts_with("/proc/");
}

} // namespace

replaced_file::replaced_file(std::filesystem::path path) : path_(std::move(path)) {
    if (written_in_place(path_)) return;
    const std::filesystem::path folder = path_.parent_path().empty() ? "." : path_.parent_path();
    std::string hidden_name(1, '.');
    hidden_name.append(path_.filename().string()).append(".XXXXXX");
    std::string pattern = (folder / hidden_name).string();
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0)
        throw std::system_error(errno, std::generic_category(), "cannot create a file in " + folder.string());
    temporary_ = pattern;
    const mode_t mask = umask(0); // read back: mkstemp's 0600 would hide the file from others
    umask(mask);
    const bool permitted = fchmod(descriptor, 0666 & ~mask) == 0;
    const int error = errno;
    close(descriptor);
    if (!permitted) {
        std::filesystem::remove(temporary_);
        throw std::system_error(error, std::generic_category(), "cannot set the permissions of " + pattern);
    }
}

replaced_file::~replaced_file() {
    std::error_code ignored;
    if (!in_place()) std::filesystem::remove(temporary_, ignored);
}

void replaced_file::put_in_place() {
    if (in_place()) return;
    std::filesystem::rename(temporary_, path_);
    temporary_.clear();
}

} // namespace kelvane::run_tool
