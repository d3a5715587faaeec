// Result files written under temporary names beside their final ones and put
// in place together once the run has succeeded, so that a run that fails or is
// interrupted leaves the files of an earlier run as they were.
#pragma once

#include <string>
#include <vector>

#include "output/files/buffered_file.h"

namespace kelvane {

// A file the run writes: its name as given, and what messages call it (output/window/results_window.h).
struct file_target {
    std::string path;
    const char *kind;
};

class staged_files {
public:
    // Before the run writes anything, refuses (603) a target whose folder does not exist, that names
    // another target however it is spelt (each one's folder resolved by the system), whose name the
    // system does not take, or where a folder or a special file stands; then makes each target's
    // temporary file in its folder, under a short name of its own so that any name the system
    // takes fits.
    explicit staged_files(std::vector<file_target> targets);
    ~staged_files(); // removes every temporary file not put in place
    staged_files(const staged_files &) = delete;
    staged_files &operator=(const staged_files &) = delete;

    // The target given as `path`, opened for writing under its temporary name.
    buffered_file open(const std::string &path) const;
    // Puts every target in place, in the order given, or none: each is checked again before the
    // first rename; each earlier file is renamed aside before its new one takes its name, and when a
    // rename fails those already made are undone and the earlier files given back their names. The
    // earlier files are removed only once every new one is in place.
    void commit();

private:
    struct staged {
        file_target target;
        std::string resolved;  // the name compared with the other targets'
        std::string temporary; // the new file until it is put in place
        std::string backup;    // the earlier file's name during the commit, or empty
        bool earlier = false;  // a file stood at the target when the commit began
        bool moved_aside = false;
        bool in_place = false;
    };

    static void check_replaceable(staged &file);
    void put_in_place(staged &file);
    std::string undo();
    void remove_temporaries();

    std::vector<staged> files_;
};

} // namespace kelvane
