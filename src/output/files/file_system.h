// The file operations of the result files, on the path as the user gave it.
// On Windows the path is read as UTF-8, as the host passes text, and used
// through the wide-character API (the narrow one would read it in the ANSI
// code page); elsewhere its bytes are the name, unchanged.
#pragma once

#include <cstdio>
#include <string>

namespace kelvane {

// The file created anew, or emptied, for writing bytes; nullptr and the reason when it cannot be.
std::FILE *create_for_writing(const std::string &path, std::string &reason);
// Renames `from` over `to` in one step, replacing a file of that name; false and the reason when it cannot.
bool rename_over(const std::string &from, const std::string &to, std::string &reason);
// Removes the file if it can: for a temporary file there is nothing more to do when it cannot.
void remove_file(const std::string &path);

enum class creation { created, name_taken, failed };
// Creates an empty file that did not exist, to hold its name; name_taken when something has that
// name, failed and the reason when the folder takes no new file.
creation create_new_file(const std::string &path, std::string &reason);
// A new empty file in the folder of `path`, "kelvane-XXXXXXXX" and the ending, short so that it fits
// wherever a name of the path's length does: its name, or empty and the reason.
std::string reserve_file_beside(const std::string &path, const char *ending, std::string &reason);

// The path up to and including its last separator (empty when it has none), and the name after it.
struct path_parts {
    std::string folder;
    std::string name;
};
path_parts split_path(const std::string &path);

// The name the system knows the file by: its folder resolved (absolute, symbolic links followed, `.`,
// `..` and repeated separators gone), then its own name; so that every spelling of one file gives one
// name. False and the reason when the folder cannot be resolved (it does not exist).
bool resolved_name(const std::string &path, std::string &resolved, std::string &reason);
// Whether two resolved names are one: the same bytes on POSIX; on Windows letters in either case.
bool same_resolved_name(const std::string &a, const std::string &b);

// What a name about to be replaced holds: nothing, a file a rename may replace (a regular file, or a
// symbolic link to one or to nothing), a folder, anything else (a device, a pipe), or on Windows a
// read-only file, which a rename may not replace.
enum class file_kind { none, replaceable, folder, special, read_only };
// False and the reason when the system cannot tell (the name is too long for it).
bool kind_of_file(const std::string &path, file_kind &kind, std::string &reason);

} // namespace kelvane
