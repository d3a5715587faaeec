// The files a run replaces: every spelling of one file is that file, nothing but
// a regular file is replaced, and a run that fails at any point, the renames into
// place included, leaves every earlier file as it was and nothing beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "fixture.h"

namespace kelvane::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::vector<double>> earlier_rows = {{1, 2, 1, 11}, {2, 2, 1, 12}, {1, 1, 1, 13}};
const std::vector<std::vector<double>> later_rows = {{3, 1, 3, 1, 21}, {1, 3, 3, 1, 22}};
const char *const result_names[] = {"substitution.dat", "distancelist.dat", "idmapping.dat"};

// Every entry of the folder: a file by its bytes, anything else by what it is.
std::map<std::string, std::string> listing(const fs::path &folder) {
    std::map<std::string, std::string> entries;
    for (const auto &entry : fs::directory_iterator(folder)) {
        const fs::file_status status = fs::symlink_status(entry.path());
        entries[entry.path().filename().string()] = fs::is_symlink(status)   ? "(link to " + fs::read_symlink(entry.path()).string() + ")"
                                                   : fs::is_directory(status) ? "(folder)"
                                                   : fs::is_regular_file(status) ? read_bytes(entry.path())
                                                                                 : "(special file)";
    }
    return entries;
}

// The earlier run's files in the folder: the three result files and the page.
void write_earlier_files(const std::string &prefix, const fs::path &page) {
    substitute_host host(sequences(earlier_rows));
    ASSERT_EQ(host.call(plugin(), {prefix, "nodhamdist", "report=" + page.string()}), 0) << error_text(host);
}

bool summary_shown(const substitute_host &host) {
    return host.displayed_text().find("Basic statistics") != std::string::npos;
}

#if !defined(_WIN32)
void make_fifo(const fs::path &path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno); }
#endif

void set_variable(const char *name, const std::string &value) {
#if defined(_WIN32)
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

void clear_variable(const char *name) {
#if defined(_WIN32)
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

// While it lives, relative names start in the folder.
class working_folder {
public:
    explicit working_folder(const fs::path &folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~working_folder() { fs::current_path(previous_); }
    working_folder(const working_folder &) = delete;
    working_folder &operator=(const working_folder &) = delete;

private:
    fs::path previous_;
};

// A page named, however it is spelt, as one of the result files is refused
// before anything is put in place.
TEST(FileTargets, EverySpellingOfAResultFileNamesThatFile) {
    struct spelling {
        const char *label;
        // The name of out/NAME in the scratch folder, which is the working folder.
        std::function<std::string(const fs::path &scratch, const std::string &name)> of;
    };
    const std::vector<spelling> spellings = {
        {"with a dot folder", [](const fs::path &s, const std::string &n) { return (s / "out").string() + "/./" + n; }},
        {"with a doubled separator", [](const fs::path &s, const std::string &n) { return (s / "out").string() + "//" + n; }},
        {"through a sibling and ..", [](const fs::path &s, const std::string &n) { return (s / "other").string() + "/../out/" + n; }},
        {"relative", [](const fs::path &, const std::string &n) { return "out/" + n; }},
        {"relative from the parent folder",
         [](const fs::path &s, const std::string &n) { return "../" + s.filename().string() + "/out/" + n; }},
#if defined(_WIN32)
        {"with backslashes, in capitals",
         [](const fs::path &s, const std::string &n) {
             std::string name = n;
             for (char &c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return (s / "OUT").string() + "\\" + name;
         }},
#else
        {"through a symbolic link to the folder", [](const fs::path &s, const std::string &n) { return (s / "link").string() + "/" + n; }},
#endif
    };
    for (const spelling &way : spellings)
        for (const char *name : result_names) {
            SCOPED_TRACE(std::string(way.label) + ", " + name);
            scratch_folder scratch;
            const fs::path out = scratch.path() / "out";
            fs::create_directory(out);
            fs::create_directory(scratch.path() / "other");
#if !defined(_WIN32)
            fs::create_directory_symlink(out, scratch.path() / "link");
#endif
            const std::string prefix = out.string() + "/";
            write_earlier_files(prefix, scratch.path() / "page.html");
            const auto before = listing(out);
            const working_folder here(scratch.path());
            const std::string page = way.of(scratch.path(), name);

            substitute_host host(sequences(later_rows));
            EXPECT_EQ(host.call(plugin(), {prefix, "nodhamdist", "report=" + page}), 603);
            EXPECT_NE(error_text(host).find("report page " + page + ": the run writes another of its files under that name"),
                      std::string::npos)
                << error_text(host);
            EXPECT_EQ(listing(out), before);
        }
}

// Where a file goes, a folder or a special file, there before the run or made
// while it runs: the run is refused before any file is put in place, the thing
// in the way stays as it is.
TEST(FileTargets, FolderOrSpecialFileWhereAFileGoes) {
    enum class obstacle { folder, fifo, link_to_folder };
    struct case_in_the_way {
        const char *label;
        const char *name; // in the scratch folder, which is also the prefix
        const char *kind;
        obstacle what;
        bool during_run;
        const char *reason;
    };
    const char *const folder_reason = "a folder has that name";
#if !defined(_WIN32)
    const char *const special_reason = "it is not a regular file";
#endif
    const std::vector<case_in_the_way> cases = {
        {"page is a folder", "page.html", "report page", obstacle::folder, false, folder_reason},
        {"page becomes a folder", "page.html", "report page", obstacle::folder, true, folder_reason},
        {"identifier file is a folder", "idmapping.dat", "result file", obstacle::folder, false, folder_reason},
        {"identifier file becomes a folder", "idmapping.dat", "result file", obstacle::folder, true, folder_reason},
#if !defined(_WIN32)
        {"page is a pipe", "page.html", "report page", obstacle::fifo, false, special_reason},
        {"page becomes a pipe", "page.html", "report page", obstacle::fifo, true, special_reason},
        {"page is a link to a folder", "page.html", "report page", obstacle::link_to_folder, false, folder_reason},
        {"distance list is a pipe", "distancelist.dat", "result file", obstacle::fifo, false, special_reason},
#endif
    };
    for (const case_in_the_way &c : cases) {
        SCOPED_TRACE(c.label);
        scratch_folder scratch;
        // every name spelt as the prefix and the file's name, as the messages name it
        const fs::path page = scratch.prefix() + "page.html", target = scratch.prefix() + c.name;
        write_earlier_files(scratch.prefix(), page);
        fs::remove(target);
        const auto put_in_the_way = [&] {
            if (c.what == obstacle::folder) fs::create_directory(target);
#if !defined(_WIN32)
            if (c.what == obstacle::fifo) make_fifo(target);
            if (c.what == obstacle::link_to_folder) {
                fs::create_directory(scratch.path() / "folder");
                fs::create_directory_symlink(scratch.path() / "folder", target);
            }
#endif
        };
        substitute_host host(sequences(later_rows));
        host.define_matrix("D", 2, 2);
        if (c.during_run) host.set_store_progress(1, [&](std::uint64_t) { put_in_the_way(); });
        else put_in_the_way();
        const auto before = [&] {
            if (!c.during_run) return listing(scratch.path());
            auto entries = listing(scratch.path());
            entries[c.name] = c.what == obstacle::folder ? "(folder)" : "(special file)";
            return entries;
        }();

        EXPECT_EQ(host.call(plugin(), {scratch.prefix(), "D", "report=" + page.string()}), 603);
        const std::string error = error_text(host);
        EXPECT_NE(error.find(std::string(c.kind) + " " + target.string() + ": " + c.reason), std::string::npos) << error;
        EXPECT_EQ(summary_shown(host), c.during_run) << "refused before the pairs when it can be";
        EXPECT_EQ(listing(scratch.path()), before);
    }
}

// The module with a seam in its file system layer (tests/CMakeLists.txt).
const substitute::plugin_module &file_fault_module() {
    static const substitute::plugin_module module(KELVANE_FILE_FAULT_PLUGIN_PATH);
    return module;
}

// Each file creation and rename of a run failed in turn, the first one of the
// temporary files to the last one into place: every failed run leaves the
// earlier files as they were, present or not, and nothing beside them.
TEST(FileTargets, CommitThatFailsAtAnyPointLeavesTheEarlierFiles) {
    struct earlier_set {
        const char *label;
        std::vector<std::string> kept; // of the earlier run's four files
    };
    const std::vector<earlier_set> sets = {
        {"all four", {"substitution.dat", "distancelist.dat", "idmapping.dat", "page.html"}},
        {"none", {}},
        {"the distance list and the page", {"distancelist.dat", "page.html"}},
    };
    scratch_folder reference;
    {
        substitute_host host(sequences(later_rows));
        ASSERT_EQ(host.call(plugin(), {reference.prefix(), "nodhamdist"}), 0);
    }
    for (const earlier_set &set : sets) {
        SCOPED_TRACE(set.label);
        scratch_folder scratch;
        const fs::path page = scratch.path() / "page.html";
        write_earlier_files(scratch.prefix(), page);
        for (const auto &[name, bytes] : listing(scratch.path()))
            if (std::find(set.kept.begin(), set.kept.end(), name) == set.kept.end()) fs::remove(scratch.path() / name);
        const auto before = listing(scratch.path());

        int failure_points = 0;
        for (int k = 1; k <= 100; ++k) {
            SCOPED_TRACE("file operation " + std::to_string(k) + " fails");
            set_variable("KELVANE_FAIL_FILE_CHANGE", std::to_string(k) + " " + set.label);
            substitute_host host(sequences(later_rows));
            const int code = host.call(file_fault_module(), {scratch.prefix(), "nodhamdist", "report=" + page.string()});
            if (code == 0) break;
            ++failure_points;
            EXPECT_EQ(code, 603);
            EXPECT_NE(error_text(host).find("failure injected by the test"), std::string::npos) << error_text(host);
            EXPECT_EQ(listing(scratch.path()), before);
        }
        clear_variable("KELVANE_FAIL_FILE_CHANGE");
        // At least each file's temporary and its rename into place.
        EXPECT_GE(failure_points, 8);
        const auto after = listing(scratch.path());
        EXPECT_EQ(after.size(), 4u);
        for (const char *name : result_names) EXPECT_EQ(after.at(name), read_bytes(reference.path() / name)) << name;
        EXPECT_EQ(after.at("page.html").rfind("<!DOCTYPE html>", 0), 0u);
        if (before.count("page.html") != 0) {
            EXPECT_NE(after.at("page.html"), before.at("page.html"));
        }
    }
}

// scalars= is saved before the files are put in place: a scalar the host refuses
// leaves every earlier file.
TEST(FileTargets, ScalarRefusedLeavesTheEarlierFiles) {
    scratch_folder scratch;
    const fs::path page = scratch.path() / "page.html";
    write_earlier_files(scratch.prefix(), page);
    const auto before = listing(scratch.path());
    substitute_host host(sequences(later_rows));
    host.refuse_scalar_saves(4321);
    EXPECT_EQ(host.call(plugin(), {scratch.prefix(), "nodhamdist", "scalars=kv", "report=" + page.string()}), 4321);
    EXPECT_NE(error_text(host).find("scalar kv_min could not be saved"), std::string::npos) << error_text(host);
    EXPECT_EQ(listing(scratch.path()), before);
}

// A name the system takes is written whatever its length, its temporary file
// named apart; one it does not take is refused before the pairs.
TEST(FileTargets, LongNames) {
#if defined(_WIN32)
    GTEST_SKIP() << "a path beyond 260 characters needs the system's long paths";
#else
    struct long_name {
        const char *label;
        std::string prefix_start; // after the scratch folder
        std::string page;         // in the scratch folder
        bool written;
    };
    const std::vector<long_name> names = {
        {"page of 250 bytes", "", std::string(245, 'p') + ".html", true},
        {"result files of 250 bytes", std::string(250 - std::strlen("distancelist.dat"), 'r'), "page.html", true},
        {"page of 300 bytes", "", std::string(295, 'p') + ".html", false},
    };
    for (const long_name &n : names) {
        SCOPED_TRACE(n.label);
        scratch_folder scratch;
        const std::string prefix = scratch.prefix() + n.prefix_start;
        const std::string page = (scratch.path() / n.page).string();
        substitute_host host(sequences(later_rows));
        const int code = host.call(plugin(), {prefix, "nodhamdist", "report=" + page});
        if (n.written) {
            EXPECT_EQ(code, 0) << error_text(host);
            EXPECT_EQ(listing(scratch.path()).size(), 4u);
            EXPECT_TRUE(fs::is_regular_file(page));
            for (const char *name : result_names) EXPECT_TRUE(fs::is_regular_file(prefix + name)) << name;
        } else {
            EXPECT_EQ(code, 603);
            EXPECT_NE(error_text(host).find("report page " + page + ": " + std::strerror(ENAMETOOLONG)), std::string::npos)
                << error_text(host);
            EXPECT_FALSE(summary_shown(host));
            EXPECT_TRUE(scratch.empty());
        }
    }
#endif
}

} // namespace
} // namespace kelvane::test
