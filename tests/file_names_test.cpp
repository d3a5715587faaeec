// Prefixes beyond ASCII: the host passes text as UTF-8 bytes, and the result
// files get the names those bytes spell, on Windows (in UTF-16) as elsewhere
// (the bytes themselves); the display shows the prefix as it was given.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "fixture.h"

namespace kelvane::test {
namespace {

// A file's name as the system holds it.
#if defined(_WIN32)
using native_name = std::wstring;
const native_name separator = L"\\";
#else
using native_name = std::string;
const native_name separator = "/";
#endif

// Of a name given both ways: the one this system should hold.
native_name native(const std::string &utf8, const std::wstring &windows) {
#if defined(_WIN32)
    static_cast<void>(utf8);
    return windows;
#else
    static_cast<void>(windows);
    return utf8;
#endif
}

native_name ascii(const std::string &text) { return native_name(text.begin(), text.end()); }

native_name native_path(const std::filesystem::path &path) {
#if defined(_WIN32)
    return path.wstring();
#else
    return path.string();
#endif
}

bool make_folder(const native_name &path) {
#if defined(_WIN32)
    return CreateDirectoryW(path.c_str(), nullptr) != 0;
#else
    return std::filesystem::create_directory(path);
#endif
}

std::string bytes_of(const native_name &path) {
#if defined(_WIN32)
    std::FILE *file = _wfopen(path.c_str(), L"rb");
#else
    std::FILE *file = std::fopen(path.c_str(), "rb");
#endif
    std::string bytes;
    if (file == nullptr) return "(cannot be opened)";
    char block[4096];
    for (std::size_t size; (size = std::fread(block, 1, sizeof block, file)) > 0;) bytes.append(block, size);
    std::fclose(file);
    return bytes;
}

// Every file in the folder, by the name the system lists, with its bytes.
std::map<native_name, std::string> files_in(const native_name &folder) {
    std::map<native_name, std::string> files;
#if defined(_WIN32)
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return files;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") files[name] = bytes_of(folder + separator + name);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
#else
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = bytes_of(entry.path().string());
#endif
    return files;
}

const char *const result_names[] = {"substitution.dat", "distancelist.dat", "idmapping.dat"};

// The three files of a run with an ASCII prefix, by the end of their names.
std::map<std::string, std::string> reference_files(const std::vector<std::vector<double>> &rows) {
    scratch_folder folder;
    substitute_host host(sequences(rows));
    EXPECT_EQ(host.call(plugin(), {folder.prefix() + "ascii_", "nodhamdist"}), 0);
    std::map<std::string, std::string> files;
    for (const char *name : result_names) files[name] = read_bytes(folder.path() / (std::string("ascii_") + name));
    return files;
}

// The files as the folder should list them, their names starting with `start`.
std::map<native_name, std::string> named(const native_name &start, const std::map<std::string, std::string> &files) {
    std::map<native_name, std::string> listed;
    for (const auto &[name, bytes] : files) listed[start + ascii(name)] = bytes;
    return listed;
}

// A folder in the scratch folder (none when empty) and the start of every file's
// name: as the bytes the host passes, and as Windows should name them.
struct named_prefix {
    const char *label;
    std::string folder;
    std::string file_start;
    std::wstring windows_folder;
    std::wstring windows_file_start;
};

TEST(FileNames, PrefixBeyondAsciiNamesTheFilesAsItsBytesSpell) {
    const std::vector<named_prefix> prefixes = {
        {"accented and CJK folder", "r\xC3\xA9" "sultats-\xE6\x97\xA5\xE6\x9C\xAC", "",
         L"r\u00E9sultats-\u65E5\u672C", L""},
        {"accented start of the names", "", "Jos\xC3\xA9_", L"", L"Jos\u00E9_"},
        {"folder with a space, names starting beyond 16 bits", "donn\xC3\xA9" "es 2024", "\xF0\x9F\x93\x8A" "_",
         L"donn\u00E9es 2024", L"\U0001F4CA_"},
    };
    const std::vector<std::vector<double>> first_rows = {{1, 2, 1, 11}, {2, 2, 1, 12}, {1, 1, 1, 13}};
    const std::vector<std::vector<double>> second_rows = {{3, 1, 3, 1, 21}, {1, 3, 3, 1, 22}};
    const auto first = reference_files(first_rows), second = reference_files(second_rows);
    for (const char *name : result_names) ASSERT_NE(first.at(name), second.at(name)) << name;

    for (const named_prefix &c : prefixes) {
        SCOPED_TRACE(c.label);
        scratch_folder scratch;
        native_name folder = native_path(scratch.path());
        std::string prefix = scratch.prefix();
        if (!c.folder.empty()) {
            folder += separator + native(c.folder, c.windows_folder);
            ASSERT_TRUE(make_folder(folder));
            prefix += c.folder + "/";
        }
        prefix += c.file_start;
        const native_name file_start = native(c.file_start, c.windows_file_start);

        // Created, then replaced by a second run.
        for (const auto *run : {&first_rows, &second_rows}) {
            substitute_host host(sequences(*run));
            ASSERT_EQ(host.call(plugin(), {prefix, "nodhamdist"}), 0);
            EXPECT_EQ(files_in(folder), named(file_start, run == &first_rows ? first : second));
            EXPECT_EQ(pieces_from(host, "Output file path: ", 3),
                      (std::vector<std::string>{"Output file path: ", prefix, "\n"}));
            EXPECT_NE(host.displayed_text().find(prefix + "distancelist.dat"), std::string::npos);
        }
        // A run that fails once its files are begun leaves the earlier ones, and no temporary file.
        substitute_host failing(sequences(first_rows));
        failing.define_matrix("D", 3, 3).refuse_from(2, 4321);
        EXPECT_EQ(failing.call(plugin(), {prefix, "D"}), 4321);
        EXPECT_EQ(files_in(folder), named(file_start, second));
    }
}

TEST(FileNames, FileThatCannotBeReplacedIsNamedAsGiven) {
    scratch_folder scratch;
    const native_name folder = native_path(scratch.path());
    const std::string prefix = scratch.prefix() + "Jos\xC3\xA9_";
    ASSERT_TRUE(make_folder(folder + separator + native("Jos\xC3\xA9_idmapping.dat", L"Jos\u00E9_idmapping.dat")));
    substitute_host host(sequences({{1, 2, 1, 11}, {2, 2, 1, 12}}));

    EXPECT_EQ(host.call(plugin(), {prefix, "nodhamdist"}), 603); // a folder holds the last file's name

    const std::string error = error_text(host);
    const std::string named = "result file " + prefix + "idmapping.dat: ";
    const std::size_t at = error.find(named);
    ASSERT_NE(at, std::string::npos) << error;
    EXPECT_GT(error.size(), at + named.size() + 1) << "a reason follows the name: " << error;
    const native_name temporary_end = ascii(".tmp");
    for (const auto &[name, bytes] : files_in(folder))
        EXPECT_FALSE(name.size() >= temporary_end.size() &&
                     name.compare(name.size() - temporary_end.size(), temporary_end.size(), temporary_end) == 0)
            << "a temporary file is left";
}

TEST(FileNames, PrefixThatIsNotUtf8) {
    // A lone continuation byte, a sequence cut short, an overlong "/", an encoded surrogate.
    const std::vector<std::string> starts = {"bad\x80_", "bad\xC3_", "bad\xC0\xAF_", "bad\xED\xA0\x80_"};
    for (const std::string &start : starts) {
        SCOPED_TRACE(testing::PrintToString(start));
        scratch_folder folder;
        substitute_host host(sequences({{1, 2, 1, 11}, {2, 2, 1, 12}}));
        const int code = host.call(plugin(), {folder.prefix() + start, "nodhamdist"});
#if defined(_WIN32)
        // Windows names files in UTF-16: these bytes name none, and the run refuses them.
        EXPECT_EQ(code, 603);
        const std::string error = error_text(host);
        EXPECT_NE(error.find(folder.prefix() + start + "substitution.dat: "), std::string::npos) << error;
        EXPECT_NE(error.find("UTF-8"), std::string::npos) << error;
        EXPECT_TRUE(folder.empty());
#else
        // Elsewhere a name is bytes: the files hold exactly these.
        EXPECT_EQ(code, 0);
        std::vector<std::string> names;
        for (const auto &[name, bytes] : files_in(folder.path().string())) names.push_back(name);
        EXPECT_EQ(names, (std::vector<std::string>{start + "distancelist.dat", start + "idmapping.dat",
                                                   start + "substitution.dat"}));
#endif
    }
}

// report=: the page's name as the host's bytes spell it, on Windows too, and nothing else left beside it.
TEST(FileNames, ReportPageBeyondAsciiNamedAsItsBytesSpell) {
    scratch_folder scratch;
    substitute_host host(sequences({{1, 2, 1, 11}, {2, 2, 1, 12}, {1, 1, 1, 13}}));
    const std::string page = "Jos\xC3\xA9 r\xC3\xA9sum\xC3\xA9 \xF0\x9F\x93\x8A.html";
    ASSERT_EQ(host.call(plugin(), {"no", "nodhamdist", "report=" + scratch.prefix() + page}), 0) << error_text(host);
    const std::map<native_name, std::string> files = files_in(native_path(scratch.path()));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->first, native(page, L"Jos\u00E9 r\u00E9sum\u00E9 \U0001F4CA.html"));
    EXPECT_EQ(files.begin()->second.rfind("<!DOCTYPE html>", 0), 0u);
}

} // namespace
} // namespace kelvane::test
