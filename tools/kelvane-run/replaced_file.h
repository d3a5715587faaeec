// A file the tool writes in full: under a temporary name beside its path,
// renamed over it once complete, so that a failed write leaves an earlier file
// at that path as it was. A path that is not a regular file (a terminal, a
// pipe) or one under /dev or /proc (/dev/stdout) has no folder to rename in:
// it is written in place.
#pragma once

#include <filesystem>

namespace kelvane::run_tool {

class replaced_file {
public:
    // Makes the temporary file (output/files/file_system.h, as the plugin's own are made), with the
    // permissions a new file gets; throws std::runtime_error when it cannot.
    explicit replaced_file(std::filesystem::path path);
    ~replaced_file(); // removes the temporary file unless it was put in place
    replaced_file(const replaced_file &) = delete;
    replaced_file &operator=(const replaced_file &) = delete;

    // Where to write: the temporary file, or the path itself in place.
    const std::filesystem::path &written() const { return in_place() ? path_ : temporary_; }
    bool in_place() const { return temporary_.empty(); }
    // Renames the written file over the path; throws std::runtime_error with the system's reason when it cannot.
    void put_in_place();

private:
    std::filesystem::path path_;
    std::filesystem::path temporary_;
};

} // namespace kelvane::run_tool
