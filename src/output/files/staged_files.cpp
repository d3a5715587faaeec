#include "output/files/staged_files.h"

#include "output/files/file_system.h"
#include "output/window/messages.h"

namespace kelvane {

namespace {

// A new empty file in the target's folder, its name held for the commit.
std::string reserved_name(const file_target &target, const char *ending) {
    std::string reason;
    std::string name = reserve_file_beside(target.path, ending, reason);
    if (name.empty()) throw file_failure("open", target.kind, target.path, reason);
    return name;
}

} // namespace

staged_files::staged_files(std::vector<file_target> targets) {
    try {
        for (file_target &target : targets) {
            staged file;
            file.target = std::move(target);
            std::string reason;
            if (!resolved_name(file.target.path, file.resolved, reason))
                throw file_failure("open", file.target.kind, file.target.path, reason);
            for (const staged &other : files_)
                if (same_resolved_name(other.resolved, file.resolved))
                    throw file_failure("write", file.target.kind, file.target.path, file_staged_twice);
            check_replaceable(file);
            file.temporary = reserved_name(file.target, ".tmp");
            files_.push_back(std::move(file));
        }
    } catch (...) {
        remove_temporaries();
        throw;
    }
}

staged_files::~staged_files() { remove_temporaries(); }

void staged_files::remove_temporaries() {
    for (const staged &file : files_)
        if (!file.in_place) remove_file(file.temporary);
}

buffered_file staged_files::open(const std::string &path) const {
    for (const staged &file : files_)
        if (file.target.path == path) return buffered_file(file.temporary, path, file.target.kind);
    throw file_failure("open", result_file_kind, path, "it was not staged");
}

// What stands at the target now: nothing, or a file a rename may replace.
void staged_files::check_replaceable(staged &file) {
    file_kind kind;
    std::string reason;
    if (!kind_of_file(file.target.path, kind, reason)) throw file_failure("write", file.target.kind, file.target.path, reason);
    const char *in_the_way = kind == file_kind::folder      ? folder_in_the_way
                             : kind == file_kind::special   ? special_file_in_the_way
                             : kind == file_kind::read_only ? read_only_file_in_the_way
                                                            : nullptr;
    if (in_the_way != nullptr) throw file_failure("write", file.target.kind, file.target.path, in_the_way);
    file.earlier = kind == file_kind::replaceable;
}

void staged_files::put_in_place(staged &file) {
    std::string reason;
    if (file.earlier) {
        file.backup = reserved_name(file.target, ".old");
        if (!rename_over(file.target.path, file.backup, reason)) {
            remove_file(file.backup);
            throw file_failure("rename into place", file.target.kind, file.target.path, reason);
        }
        file.moved_aside = true;
    }
    if (!rename_over(file.temporary, file.target.path, reason))
        throw file_failure("rename into place", file.target.kind, file.target.path, reason);
    file.in_place = true;
}

// Gives each earlier file its name back, last first, and removes a new file that had none before it;
// says which earlier files could not be given theirs back.
std::string staged_files::undo() {
    std::string kept;
    for (auto file = files_.rbegin(); file != files_.rend(); ++file) {
        std::string reason;
        if (file->moved_aside) {
            if (rename_over(file->backup, file->target.path, reason)) file->moved_aside = false;
            else kept += earlier_file_kept_as(file->target.path, file->backup);
        } else if (file->in_place) {
            remove_file(file->target.path);
        }
        file->in_place = false;
    }
    return kept;
}

void staged_files::commit() {
    for (staged &file : files_) check_replaceable(file);
    try {
        for (staged &file : files_) put_in_place(file);
    } catch (run_error &error) {
        const std::string kept = undo();
        if (!kept.empty()) error.message.insert(error.message.size() - 1, kept);
        throw;
    }
    for (staged &file : files_)
        if (file.moved_aside) remove_file(file.backup);
}

} // namespace kelvane
