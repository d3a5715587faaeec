// The Stata package's files, read as they are: the package and table-of-contents
// files, the help's markup, the command's options against its help, and the
// plugin call. Each check also runs on a small broken fixture to show it fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>

#include "package_files.h"

namespace fs = std::filesystem;
using namespace kelvane::package;

namespace {

// KELVANE_STATA_DIR has to be defined by the build as a string literal. Unlike KELVANE_PLUGIN_PATH
// further down it has no #ifdef around it, so without it these tests do not compile.
const fs::path sources = KELVANE_STATA_DIR;
const std::string module_name = "kelvane.plugin";

// Reads a file of the package by its path relative to the source folder, such as "kelvane.ado" or
// "test/kelvane_cert.do". The expectation is not fatal, since gtest's ASSERT macros return without
// a value and cannot stand in a function that returns a string. After an empty read the caller
// therefore goes on with an empty text, and its own expectations may fail as well; the message
// from here is the one that tells the cause.
std::string source(const std::string &name) {
    const std::string text = read_text(sources / name);
    EXPECT_FALSE(text.empty()) << (sources / name) << " is missing or empty";
    return text;
}

// Turns the list into one indented line per problem for a failure message. No problems give an
// empty text, so it can be streamed after an expectation in either case.
std::string joined(const problems &found) {
    std::string text;
    for (const std::string &problem : found) text += "  " + problem + "\n";
    return text;
}

// Looks for a part of a message, not the whole of it, so a check may word the rest freely and may
// report further problems beside the expected one. An empty part would be found in the first
// problem of any list, so an expected text must say something specific.
bool mentions(const problems &found, const std::string &part) {
    return std::any_of(found.begin(), found.end(),
                       [&](const std::string &problem) { return problem.find(part) != std::string::npos; });
}

// A good text spoiled in one place: `from` replaced by `to` must draw a problem that mentions `expected`.
struct broken_edit {
    const char *what;
    // An empty `to` deletes the piece. The piece replaced is the first occurrence of `from` in the
    // good text, so where the same words appear twice `from` must carry enough of its surroundings
    // to single out the right place.
    std::string from, to, expected;
};

// The shared driver of the broken fixtures. It is a template so that a check with one text
// parameter can be passed by name, and one that needs a second argument can be passed as a lambda
// that fixes it.
template <typename Check>
void expect_each_edit_caught(const std::string &good, const std::vector<broken_edit> &edits, Check check) {
    // The good text must pass first: if it already drew problems, an expected message could come
    // from there and not from the edit. The assertion leaves this function alone, not the test
    // that called it, so the caller's later statements still run.
    ASSERT_TRUE(check(good).empty()) << "the good text itself: " << joined(check(good));
    for (const broken_edit &edit : edits) {
        std::string text = good;
        // When `from` is not in the text, find gives npos and replace throws std::out_of_range,
        // which gtest reports as a failure of the test. So a fixture that was reworded without its
        // edits cannot pass unnoticed, but the edits after the stale one are not tried.
        text.replace(text.find(edit.from), edit.from.size(), edit.to);
        const problems found = check(text);
        // An expectation and not an assertion, so that one run lists the results of the remaining
        // edits too. Each edit starts again from the good text, and the problems found are printed
        // to show what the check said instead.
        EXPECT_TRUE(mentions(found, edit.expected)) << edit.what << ":\n" << joined(found);
    }
}

// A folder under the system's temporary directory that lives as long as the object. The number in
// its name keeps test runs that overlap apart; the destructor removes the folder with whatever a
// test wrote into it, also when an assertion leaves the test early.
class scratch_folder {
public:
    scratch_folder() {
        std::random_device seed;
        path_ = fs::temp_directory_path() / ("kelvane-package-" + std::to_string(seed()));
        fs::create_directories(path_);
    }
    ~scratch_folder() {
        // The overload that takes an error code reports a failed removal there and not by an
        // exception, which must not leave a destructor. A folder that cannot be removed stays
        // behind without failing the test.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

// Replaces a file that is already there, which is how the fixtures below swap a good build for a
// wrong one. Binary mode matters for the bytes written here: on Windows text mode would turn each
// line feed into two bytes and so change the PNG signature.
void write(const fs::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The first bytes of a module of each kind, padded to a plausible header size.
std::string elf_header(unsigned char machine) {
    // 64 bytes is the size of a 64-bit ELF header, and what is not set below stays zero. The
    // machine field takes two bytes from offset 18, low byte first; both values used here, 62 and
    // 183, fit in the low byte.
    std::string bytes(64, '\0');
    // The literal is in two parts because a hex escape takes as many hex digits as follow it: in
    // "\x7fELF" the E would be read as part of the number.
    bytes.replace(0, 4, "\x7f" "ELF");
    bytes[4] = 2; // 64-bit
    bytes[5] = 1; // little-endian
    bytes[18] = static_cast<char>(machine);
    return bytes;
}

// Builds the two places that lead to a PE file's machine: the offset of the PE header, stored at
// 0x3C, and the machine field right after the four signature bytes. With the header at 0x40 the
// machine is at 0x44, low byte first, so 0x8664 is stored as 0x64 0x86.
std::string pe_header(unsigned machine) {
    std::string bytes(128, '\0');
    bytes.replace(0, 2, "MZ");
    bytes[0x3C] = 0x40;
    // The length is given because the signature ends in two null bytes; a string made from the
    // bare literal would stop after "PE".
    bytes.replace(0x40, 4, std::string("PE\0\0", 4));
    bytes[0x44] = static_cast<char>(machine & 0xFF);
    bytes[0x45] = static_cast<char>(machine >> 8);
    return bytes;
}

// Builds the header of a universal Mach-O file: the magic number, the count of architectures, then
// 20 bytes for each, of which only the first four, the CPU type, are set. These fields are
// big-endian whatever the host is, so they are put together by shifts and not copied from memory.
std::string fat_header(const std::vector<std::uint32_t> &cpu_types) {
    auto big = [](std::uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>((value >> 16) & 0xFF),
                           static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
    };
    std::string bytes = big(0xCAFEBABE) + big(static_cast<std::uint32_t>(cpu_types.size()));
    for (std::uint32_t type : cpu_types) bytes += big(type) + std::string(16, '\0');
    // Two architectures give 8 + 2 * 20 = 48 bytes and one gives 28; both are padded to 64. The
    // maximum keeps a longer list from being cut short.
    bytes.resize(std::max<std::size_t>(bytes.size(), 64), '\0');
    return bytes;
}

// Mach-O CPU types: the high byte 0x01 marks the 64-bit variant, and the low byte is 7 for x86 and
// 12 (0x0C) for ARM.
constexpr std::uint32_t x86_64 = 0x01000007, arm64 = 0x0100000C;

} // namespace

// ---- .pkg and .toc

TEST(PackageFile, TheRealOneInstallsEveryPlatformsBuildAndRefusesOthers) {
    const problems found = check_package_file(source("kelvane.pkg"), module_name);
    EXPECT_TRUE(found.empty()) << joined(found);
}

TEST(PackageFile, NamesOnlyTheThreeBuildsAndTheFilesOfTheSourceFolder) {
    const std::string pkg = source("kelvane.pkg");
    for (const package_line &line : read_package_lines(pkg)) {
        if (line.directive == 'g') {
            // The kind is searched for the word "unknown", so this line depends on
            // platform_build_kind using that word for a platform it has no build for. If its
            // wording changes, this expectation passes without testing anything.
            EXPECT_EQ(platform_build_kind(line.fields[0]).find("unknown"), std::string::npos) << line.fields[0];
        }
    }
    const std::vector<std::string> builds{"kelvane-linux64.plugin", "kelvane-win64.plugin", "kelvane-macos.plugin"};
    for (const std::string &file : files_named(pkg)) {
        // The extension decides what is asked of a file: a .plugin must be one of the three
        // builds, since these are not in the source folder, and an .ado or .sthlp must exist
        // there. Other kinds, such as the .dta and .png files that make_dist writes for itself,
        // pass this loop without a check.
        const fs::path path(file);
        if (path.extension() == ".plugin") {
            EXPECT_NE(std::find(builds.begin(), builds.end(), file), builds.end()) << file;
        } else if (path.extension() == ".ado" || path.extension() == ".sthlp") {
            EXPECT_TRUE(fs::exists(sources / file)) << file << " is named in kelvane.pkg but not in " << sources;
        }
    }
    for (const std::string &build : builds)
        EXPECT_NE(std::find(files_named(pkg).begin(), files_named(pkg).end(), build), files_named(pkg).end())
            << build;
}

TEST(PackageFile, BrokenFixturesAreCaught) {
    // Seven platform names share three builds: one for Linux, one for both Windows names and one
    // for the four Mac names. Because the text has to pass unspoiled, a name added to
    // known_platforms() needs a g line here as well.
    const std::string good = "v 3\nd x\nf x.ado\n"
                             "g LINUX64 a kelvane.plugin\ng WIN64A b kelvane.plugin\ng WIN64 b kelvane.plugin\n"
                             "g MACINTEL64 c kelvane.plugin\ng OSX.X8664 c kelvane.plugin\n"
                             "g MACARM64 c kelvane.plugin\ng OSX.ARM64 c kelvane.plugin\nh kelvane.plugin\n";
    // "g WIN64 b" is matched with the blank after WIN64, so it does not hit the WIN64A line before
    // it. Turning it into WIN64A gives that platform twice and also leaves WIN64 without a build;
    // only the expected message is looked for, so the second problem does no harm.
    const std::vector<broken_edit> cases{
        {"unknown platform", "g WIN64 b", "g WIN32 b", "unknown platform WIN32"},
        {"a platform missing", "g MACARM64 c kelvane.plugin\n", "", "no build for MACARM64"},
        {"a platform twice", "g WIN64 b", "g WIN64A b", "WIN64A a second time"},
        {"installed under another name", "g LINUX64 a kelvane.plugin", "g LINUX64 a kelvane.so", "installs kelvane.so"},
        {"no h line", "h kelvane.plugin\n", "", "no \"h kelvane.plugin\" line"},
        {"h before the last g line", "g OSX.ARM64 c kelvane.plugin\nh kelvane.plugin\n",
         "h kelvane.plugin\ng OSX.ARM64 c kelvane.plugin\n", "no \"h kelvane.plugin\" line"},
        {"a g line without the installed name", "g OSX.ARM64 c kelvane.plugin", "g OSX.ARM64 c", "a g line is"},
        {"an unknown directive", "d x\n", "x y\n", "not a package directive"},
        {"no version line", "v 3\n", "", "\"v 3\""},
    };
    expect_each_edit_caught(good, cases, [](const std::string &text) { return check_package_file(text, module_name); });
}

TEST(TocFile, ListsThePackageOfTheSourceFolder) {
    std::vector<std::string> packages;
    const problems found = check_toc_file(source("stata.toc"), packages);
    EXPECT_TRUE(found.empty()) << joined(found);
    // An empty list would make the loop after it pass without looking at a single package.
    EXPECT_FALSE(packages.empty());
    for (const std::string &name : packages) EXPECT_TRUE(fs::exists(sources / (name + ".pkg"))) << name;

    // The same vector is handed to the broken texts, so the loop over the real file's packages has
    // to come before these calls.
    EXPECT_TRUE(mentions(check_toc_file("v 3\nd x\n", packages), "no package listed"));
    EXPECT_TRUE(mentions(check_toc_file("v 3\nq kelvane\n", packages), "not a table-of-contents directive"));
}

// ---- The distributed folder

namespace {

// A copy of the sources with builds of the right kinds, as package.sh makes it.
void make_dist(const fs::path &dist) {
    // Only the regular files of the folder itself are copied, so the test subfolder is left out.
    // copy_file without options throws when the target exists, so `dist` must be a fresh, existing
    // folder.
    for (const auto &entry : fs::directory_iterator(sources))
        if (entry.is_regular_file()) fs::copy_file(entry.path(), dist / entry.path().filename());
    write(dist / "kelvane-linux64.plugin", elf_header(62));
    write(dist / "kelvane-win64.plugin", pe_header(0x8664));
    write(dist / "kelvane-macos.plugin", fat_header({x86_64, arm64}));
    // Files the package names that are not plain text get just enough bytes to be recognised: a
    // dataset header that states release 118, the format of Stata 14, and the eight bytes of the
    // PNG signature. They are written after the copy, so they also replace a real dataset or
    // picture that came with it.
    for (const std::string &file : files_named(read_text(sources / "kelvane.pkg")))
        if (fs::path(file).extension() == ".dta")
            write(dist / file, "<stata_dta><header><release>118</release><byteorder>LSF</byteorder>");
        else if (fs::path(file).extension() == ".png")
            write(dist / file, std::string("\x89PNG\r\n\x1a\n", 8));
}

} // namespace

TEST(DistFolder, IsCompleteWhenKelvaneDistIsSet) {
    const char *dist = std::getenv("KELVANE_DIST");
    // An unset variable and an empty one are treated alike. The skip returns from the test, so
    // `dist` is not null when it is used below, and a run without an assembled folder is shown as
    // skipped and not as passed.
    if (dist == nullptr || *dist == '\0')
        GTEST_SKIP() << "KELVANE_DIST is not set; set it to the folder scripts/package.sh assembled to check it";
    const problems found = check_dist_folder(dist, sources);
    EXPECT_TRUE(found.empty()) << dist << ":\n" << joined(found);
}

// First an unspoiled folder must pass, then each case spoils one thing in a new folder. The first
// part has its own braces so that its folder is removed before the cases begin, and it asserts,
// because with a folder that already fails the cases would show nothing.
TEST(DistFolder, TheCheckFindsWhatIsMissingOrWrong) {
    {
        scratch_folder dist;
        make_dist(dist.path());
        const problems found = check_dist_folder(dist.path(), sources);
        ASSERT_TRUE(found.empty()) << joined(found);
    }
    struct fixture {
        // `what` names the case in a failure message, `spoil` changes the finished folder whose
        // path it gets, and `expected` is a part of the problem this must draw. std::function lets
        // lambdas of different types stand in one table.
        const char *what;
        std::function<void(const fs::path &)> spoil;
        std::string expected;
    };
    const std::vector<fixture> cases{
        {"no help file", [](const fs::path &d) { fs::remove(d / "kelvane.sthlp"); }, "kelvane.sthlp (named in"},
        {"no Windows build", [](const fs::path &d) { fs::remove(d / "kelvane-win64.plugin"); },
         "kelvane-win64.plugin (named in"},
        {"no package file", [](const fs::path &d) { fs::remove(d / "kelvane.pkg"); }, "kelvane.pkg is missing"},
        {"no table of contents", [](const fs::path &d) { fs::remove(d / "stata.toc"); }, "stata.toc is missing"},
        {"a stale command", [](const fs::path &d) { write(d / "kelvane.ado", "program kelvane\nend\n"); },
         "kelvane.ado differs"},
        {"a Mac build for one architecture",
         [](const fs::path &d) { write(d / "kelvane-macos.plugin", fat_header({arm64})); },
         "is macho-universal-arm64, not macho-universal-x86-64+arm64"},
        {"the Linux build in the Windows slot",
         [](const fs::path &d) { write(d / "kelvane-win64.plugin", elf_header(62)); }, "is elf-x86-64, not pe-x86-64"},
        {"a Linux build for another machine",
         [](const fs::path &d) { write(d / "kelvane-linux64.plugin", elf_header(183)); }, "elf-other-machine"},
        {"a 32-bit Windows build",
         [](const fs::path &d) { write(d / "kelvane-win64.plugin", pe_header(0x014C)); }, "pe-other-machine"},
        {"a dataset too new for Stata 14",
         [](const fs::path &d) {
             // The names of the datasets come from the package file in the folder, not from a list
             // here, so the case follows the package when its datasets change. Release 119 is one
             // above the 118 that make_dist writes and is too new for Stata 14.
             for (const std::string &file : files_named(read_text(d / "kelvane.pkg")))
                 if (fs::path(file).extension() == ".dta") write(d / file, "<stata_dta><header><release>119</release>");
         },
         "newer than Stata 14 reads"},
        {"no report picture", [](const fs::path &d) { fs::remove(d / "kelvane_report.png"); },
         "kelvane_report.png (named in"},
        {"a report picture that is not one", [](const fs::path &d) { write(d / "kelvane_report.png", "<html>"); },
         "kelvane_report.png is not a PNG picture"},
    };
    for (const fixture &test : cases) {
        // Each case gets its own folder, since a deleted or replaced file would otherwise carry
        // over to the next one and could draw the expected message there.
        scratch_folder dist;
        make_dist(dist.path());
        test.spoil(dist.path());
        const problems found = check_dist_folder(dist.path(), sources);
        EXPECT_TRUE(mentions(found, test.expected)) << test.what << ":\n" << joined(found);
    }
    // A folder that does not exist must be reported as a problem, not pass as a folder with
    // nothing wrong in it and not end in an exception.
    EXPECT_FALSE(check_dist_folder(sources / "no-such-folder", sources).empty());
}

#ifdef KELVANE_PLUGIN_PATH
// The expected kind is that of LINUX64, so the build may define KELVANE_PLUGIN_PATH only where the
// module it makes is an x86-64 Linux one. This ties build_kind to a real module, where the other
// tests use made-up headers.
TEST(DistFolder, TheBuiltModuleIsRecognisedAsTheLinuxBuild) {
    EXPECT_EQ(build_kind(KELVANE_PLUGIN_PATH), platform_build_kind("LINUX64"));
}
#endif

// ---- SMCL

TEST(HelpMarkup, BracesBalanceAndEveryDirectiveIsSmcl) {
    const problems found = check_smcl(source("kelvane.sthlp"));
    EXPECT_TRUE(found.empty()) << joined(found);
}

TEST(HelpMarkup, BrokenFixturesAreCaught) {
    struct fixture {
        std::string text, expected;
    };
    const std::vector<fixture> cases{
        {"{smcl}\n{title:Syntax\n", "line 2: { is never closed"},
        {"{smcl}\n{cmd:x}}\n", "line 2: } closes nothing"},
        {"{smcl}\n{synopt:{opt a}}{p_ned}\n", "unknown directive {p_ned"},
        {"{title:x}\n", "does not begin with {smcl}"},
    };
    for (const fixture &test : cases)
        EXPECT_TRUE(mentions(check_smcl(test.text), test.expected)) << test.text << joined(check_smcl(test.text));
    // Markup that a careless check would refuse: {c -(} and {c )-} are how SMCL prints literal
    // braces, sav:ing marks an abbreviation with a colon, {* note} is a comment, and {...} joins a
    // line to the next.
    EXPECT_TRUE(check_smcl("{smcl}\n{c -(}{c )-} {opt sav:ing(p)}{p_end}\n{* note}{...}\n").empty());
}

// ---- The command's options against its help

TEST(HelpOptions, TheHelpDocumentsEveryOptionOfTheSyntaxStatementAndNoOther) {
    const std::string ado = source("kelvane.ado"), help = source("kelvane.sthlp");
    const std::vector<option_spec> options = ado_options(ado);
    // A floor under the number of options found, so that a parser that stops early in the syntax
    // statement fails here, even if the help's readers came up equally short.
    EXPECT_GE(options.size(), 6u);
    const problems synopsis = compare_options(options, help_synopsis_options(help), "synopsis");
    EXPECT_TRUE(synopsis.empty()) << joined(synopsis);
    const problems section = compare_options(options, help_options_section(help), "Options section");
    EXPECT_TRUE(section.empty()) << joined(section);
    EXPECT_TRUE(ado_allows_if_in(ado));
    EXPECT_TRUE(help_synopsis_has_ifin(help));
}

TEST(HelpOptions, BrokenFixturesAreCaught) {
    // The three options show the three ways of writing one. Stata takes the capitals as the
    // shortest form: SAVing may be cut to sav, FULL must be written out, and id without capitals
    // has no shorter form. The statement runs over continued lines, so the options are found only
    // if these are joined first.
    const std::string ado = "program x\n\tsyntax varlist [if] [in] [, ///\n"
                            "\t\tSAVing(string) FULL ///\n\t\tid(varname)]\nend\n";
    const std::vector<option_spec> options = ado_options(ado);
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0].abbreviation, "sav");
    EXPECT_EQ(options[2].abbreviation, "id");

    // Puts the rows into a Syntax section and adds a Description section with an option named
    // stray. If rows outside the Syntax section were read, stray would turn up as an undocumented
    // extra and the good synopsis below would fail.
    auto synopsis = [](const std::string &rows) {
        return help_synopsis_options("{smcl}\n{title:Syntax}\n{synoptset 20}{...}\n" + rows +
                                     "{title:Description}\n{synopt:{opt stray}}x{p_end}\n");
    };
    EXPECT_TRUE(compare_options(options,
                                synopsis("{synopt:{opt sav:ing(prefix)}}x{p_end}\n{synopt:{opt full}}x{p_end}\n"
                                         "{synopt:{opth id(varname)}}x{p_end}\n"),
                                "synopsis")
                    .empty());
    struct fixture {
        std::string rows, expected;
    };
    // Each set of rows differs from the good synopsis in one respect: id left out, an abbreviation
    // shorter than the command's, an argument left out, and an option the command does not have.
    // The last shows that the comparison goes both ways.
    const std::vector<fixture> cases{
        {"{synopt:{opt sav:ing(prefix)}}x{p_end}\n{synopt:{opt full}}x{p_end}\n", "id is not in the synopsis"},
        {"{synopt:{opt sa:ving(prefix)}}x{p_end}\n{synopt:{opt full}}x{p_end}\n{synopt:{opth id(varname)}}x{p_end}\n",
         "abbreviates it to sa, the command to sav"},
        {"{synopt:{opt sav:ing}}x{p_end}\n{synopt:{opt full}}x{p_end}\n{synopt:{opth id(varname)}}x{p_end}\n",
         "saving takes argument"},
        {"{synopt:{opt sav:ing(p)}}x{p_end}\n{synopt:{opt full}}x{p_end}\n{synopt:{opth id(varname)}}x{p_end}\n"
         "{synopt:{opt fast}}x{p_end}\n",
         "fast is in the synopsis but not in the syntax statement"},
    };
    for (const fixture &test : cases) {
        const problems found = compare_options(options, synopsis(test.rows), "synopsis");
        EXPECT_TRUE(mentions(found, test.expected)) << test.rows << joined(found);
    }

    // Two options here must not count as entries: id follows {pstd} and not {phang}, and x is a
    // proper entry but in the Remarks section. That is why id is then expected to be reported as
    // left out of the Options section.
    const std::vector<option_spec> section =
        help_options_section("{title:Options}\n{phang}\n{opt sav:ing(prefix)} writes\n{phang}\n{opt full} makes\n"
                             "{pstd}\n{opt id(varname)} is not an entry\n{title:Remarks}\n{phang}\n{opt x}\n");
    EXPECT_TRUE(mentions(compare_options(options, section, "Options section"), "id is not in the Options section"));
    // Two empty lists agree with each other, yet must be a problem: this is what compare_options
    // gets when neither file could be parsed.
    EXPECT_TRUE(mentions(compare_options({}, {}, "synopsis"), "has no options"));
    EXPECT_FALSE(ado_allows_if_in("program x\nsyntax varlist [in] [, A]\nend\n"));
}

TEST(HelpReturnCodes, EveryCodeTheCommandGivesIsInTheHelp) {
    const problems found = check_return_codes(source("kelvane.ado"), source("kelvane.sthlp"));
    EXPECT_TRUE(found.empty()) << joined(found);

    // Only 2000 and 416 are codes to document. `rc' passes on another command's code and has no
    // number to look up, and exit 999 stands in a comment line; the help text of the next line,
    // which names neither, must therefore pass.
    const std::string ado = "program x\n  if `n' == 0 error 2000\n  exit 416\n  exit `rc'\n  * exit 999\nend\n";
    EXPECT_TRUE(check_return_codes(ado, "r(2000) and r(416)").empty());
    EXPECT_TRUE(mentions(check_return_codes(ado, "r(2000) only"), "r(416) is not in the help"));
    // A command in which no code is found is itself reported, since a reader that misses the exit
    // lines would otherwise let everything pass.
    EXPECT_TRUE(mentions(check_return_codes("program x\nend\n", ""), "no return code of its own"));
}

// ---- The plugin call

TEST(StoredResults, EveryReturnedResultIsInTheHelp) {
    const problems found = check_stored_results(source("kelvane.ado"), source("kelvane.sthlp"));
    EXPECT_TRUE(found.empty()) << joined(found);
    // r(limit) comes from a helper program and is left out of the help on purpose: only what
    // program kelvane returns has to be described. The matrix is returned behind an if on the same
    // line, so the check must find return inside a line and not just at its start.
    const std::string ado = "program kelvane, rclass\n  return scalar N = 1\n  if 1 return matrix quality = q\nend\n"
                            "program kelvane_limit, rclass\n  return local limit 1\nend\n";
    const std::string help = "{title:Stored results}\n{synopt:{cmd:r(N)}}n{p_end}\n{synopt:{cmd:r(quality)}}q{p_end}\n";
    EXPECT_TRUE(check_stored_results(ado, help).empty()) << joined(check_stored_results(ado, help));
    EXPECT_TRUE(mentions(check_stored_results(ado, "{title:Stored results}\n{cmd:r(N)}\n"),
                         "r(quality) is not in the help's Stored results"));
    // The names must stand in the Stored results section; the same names under Examples do not
    // document them.
    EXPECT_TRUE(mentions(check_stored_results(ado, "{title:Examples}\n{cmd:r(N)} {cmd:r(quality)}\n"),
                         "r(N) is not in the help's Stored results"));
    EXPECT_TRUE(mentions(check_stored_results("program kelvane, rclass\nend\n", help), "returns nothing"));
}

TEST(StoredResults, TheGroupsMatricesReadThePluginsScalars) {
    const std::string ado = source("kelvane.ado");
    const problems found = check_group_results(ado);
    EXPECT_TRUE(found.empty()) << joined(found);
    // These edits are made to the real command, so their `from` texts are exact pieces of
    // kelvane.ado, tabs included, and have to be changed with it. The scalar is called pseudo_bf
    // while its row is called pseudo_fbf; the second and third edits each put one name in the
    // other's place.
    const std::vector<broken_edit> cases{
        {"an index missing from the names", "r2sq pbc hg", "r2sq hg", "does not set indices"},
        {"pseudo-Fbf by its row's name", "c_local statistics pseudo_f pseudo_bf", "c_local statistics pseudo_f pseudo_fbf",
         "does not set statistics"},
        {"the rows by the scalars' names", "rownames `discrepancy' = pseudo_f pseudo_fbf",
         "rownames `discrepancy' = pseudo_f pseudo_bf", "rows are not the statistics' names"},
        {"the p-values not read", "matrix `discrepancy'[`r', 2] = scalar(`stub'_`name'_p)",
         "matrix `discrepancy'[`r', 2] = .", "p-values are not read"},
        {"the groups' columns renamed", "colnames `groups' = group n W s2", "colnames `groups' = value n W s2",
         "r(groups)'s columns"},
        {"the p-values left behind", "\t\tcapture scalar drop `stub'_`name'_p\n", "", "lacks: capture scalar drop `stub'_`name'_p"},
        {"r(groups) not returned", "return matrix groups", "return matrix gtable", "does not return r(groups)"},
    };
    expect_each_edit_caught(ado, cases, check_group_results);
}

TEST(AdoPluginCall, PassesStatesWeightIdentifierAndTheTwoTextArguments) {
    const problems found = check_plugin_call(source("kelvane.ado"), module_name);
    EXPECT_TRUE(found.empty()) << joined(found);
}

TEST(AdoPluginCall, BrokenFixturesAreCaught) {
    // The line starting with * is a call in the wrong order that has to be ignored as a comment.
    // The macros w and i are set from weight() and id() under other names, so the check must
    // follow the assignments to tell which variable is passed where, and the call itself goes on
    // over ///.
    const std::string good = "program x\n"
                             "  syntax varlist [if] [in] [, id(varname) weight(varname)]\n"
                             "  marksample touse\n"
                             "  local w `weight'\n"
                             "  local i `id'\n"
                             "  local prefix \"no\"\n"
                             "  local matrix \"nodhamdist\"\n"
                             "  capture program p, plugin using(\"kelvane.plugin\")\n"
                             "  * plugin call p `i' `w' `varlist' if `touse', \"a\" \"b\"\n"
                             "  plugin call p `varlist' `w' `i' ///\n"
                             "     if `touse' in 1/5, \"`prefix'\" \"`matrix'\"\n"
                             "end\n";
    // Several `from` texts include the /// or the in 1/5 that only the real call has, so the edit
    // does not land in the commented call above it. Swapping the two variables leaves their number
    // right, so only the origin of each macro can give the error away.
    const std::vector<broken_edit> cases{
        {"weight and identifier swapped", "`w' `i' ///", "`i' `w' ///", "second is `i'"},
        {"states last", "`varlist' `w' `i' ///", "`w' `i' `varlist' ///", "the states are not first"},
        {"no identifier", "`varlist' `w' `i' ///", "`varlist' `w' ///", "passes 2 variable lists"},
        {"no selection", "if `touse' in 1/5", "in 1/5", "does not select with if `touse'"},
        {"arguments swapped", "\"`prefix'\" \"`matrix'\"", "\"`matrix'\" \"`prefix'\"",
         "is not the prefix macro"},
        {"the prefix in compound quotes", "\"`prefix'\" \"`matrix'\"", "`\"`prefix'\"' \"`matrix'\"",
         "text argument 1 is in compound quotes"},
        {"the selection from a marker never made", "  marksample touse\n", "", "does not select with if `"},
        {"one argument", " \"`matrix'\"", "", "1 text arguments, not 2"},
        {"an unquoted argument", "\"`matrix'\"", "`matrix'", "text argument 2 is not quoted"},
        {"another module", "using(\"kelvane.plugin\")", "using(\"other.plugin\")", "loaded from other.plugin"},
        {"another handle", "plugin call p `varlist'", "plugin call q `varlist'", "the call names q"},
        {"no default \"no\"", "local prefix \"no\"", "local prefix \"none\"", "defaults to \"no\""},
        {"a fourth variable that is not centre()'s", "`varlist' `w' `i' ///", "`varlist' `w' `i' `x' ///",
         "fourth is `x', not always a temporary variable"},
        {"a quoted third argument", " \"`matrix'\"", " \"`matrix'\" \"ref\"", "3 text arguments, not 2"},
    };
    expect_each_edit_caught(good, cases, [](const std::string &text) { return check_plugin_call(text, module_name); });

    // A fourth variable set from centre() and a macro of option words after the two arguments are allowed.
    std::string with_options = good;
    // Changes the first occurrence in `with_options` itself, so unlike in the table above the
    // edits add up: each call builds on the text the previous ones left.
    auto edit = [&](const std::string &from, const std::string &to) {
        with_options.replace(with_options.find(from), from.size(), to);
    };
    edit("`varlist' `w' `i' ///", "`varlist' `w' `i' `extra' ///");
    edit("\"`matrix'\"\n", "\"`matrix'\" `options'\n");
    edit("  local prefix", "  tempvar filled\n  local extra `filled'\n  local prefix");
    EXPECT_TRUE(check_plugin_call(with_options, module_name).empty()) << joined(check_plugin_call(with_options, module_name));
    // The user's centre() variable itself, filled in place, is not a temporary one.
    edit("  local extra `filled'", "  local extra `filled'\n  if 1 local extra `centre'");
    // A single conditional assignment from centre() is enough to be reported, although `extra' is
    // also set from a tempvar: on one path the plugin would write straight into the user's
    // variable.
    EXPECT_TRUE(mentions(check_plugin_call(with_options, module_name), "fourth is `extra', not always a temporary"));
    // The touse of mark is found as well as that of marksample.
    std::string marked = good;
    // 19 is the length of the marksample line with its two leading blanks and its line end; it has
    // to change with that line in the good text.
    marked.replace(marked.find("  marksample touse\n"), 19, "  tempvar touse\n  mark `touse' `if' `in'\n");
    EXPECT_TRUE(check_plugin_call(marked, module_name).empty()) << joined(check_plugin_call(marked, module_name));
}

TEST(AdoPluginCall, PassesTheOptionWordsThePluginKnows) {
    const problems found = check_plugin_options(source("kelvane.ado"));
    EXPECT_TRUE(found.empty()) << joined(found);
}

TEST(AdoPluginCall, BrokenOptionWordsAreCaught) {
    // The good text has to pass each option word the plugin knows, since a word that is not passed
    // anywhere is a problem. A word added to the plugin's table therefore needs a line here too.
    // The compound quotes are what lets a macro hold words that are quoted themselves.
    const std::string good = "program x\n"
                             "  local normalize = lower(\"`normalize'\")\n"
                             "  tempname stub costwork\n"
                             "  local options `\"\"scalars=`stub'\"\"'\n"
                             "  if `k' > 0 local options `\"`options' \"ref\"\"'\n"
                             "  if \"`normalize'\" != \"\" local options `\"`options' \"norm=`normalize'\"\"'\n"
                             "  local options `\"`options' \"centre\"\"'\n"
                             "  local options `\"`options' \"costs=`costwork'\"\"'\n"
                             "  local options `\"`options' \"clara=`clara'\" \"samples=`samples'\"\"'\n"
                             "  if \"`samplesize'\" != \"\" local options `\"`options' \"samplesize=`samplesize'\"\"'\n"
                             "  local options `\"`options' \"seed=`seed'\"\"'\n"
                             "  local options `\"`options' \"report=`report'\"\"'\n"
                             "  local options `\"`options' \"labels=kelvane_state_labels\"\"'\n"
                             "  local options `\"`options' \"context=kelvane_report_context\"\"'\n"
                             "  local options `\"`options' \"window=`window'\"\"'\n"
                             "  local options `\"`options' \"double\"\"'\n"
                             "  local options `\"`options' \"groups\" \"permutations=`permutations'\"\"'\n"
                             "  local options `\"`options' \"channels=`channels'\" \"cweights=`commas'\" \"link=`link'\"\"'\n"
                             "  local options `\"`options' \"threads=`threads'\"\"'\n"
                             "  plugin call p `varlist' `w' `i' if `touse', \"`prefix'\" \"`matrix'\" `options'\n"
                             "end\n";
    // The edits separate three kinds of error: a word the plugin does not know, such as center for
    // centre; a word used wrongly, that is twice or with a value where none belongs; and a name or
    // method not prepared before the call, such as a stub that is no tempname.
    const std::vector<broken_edit> edits{
        {"the American spelling", "\"centre\"", "\"center\"", "the plugin knows no option word center"},
        {"the command's option name", "\"norm=", "\"normalize=", "knows no option word normalize"},
        {"a word never passed", "  local options `\"`options' \"costs=`costwork'\"\"'\n", "",
         "the option word costs is never passed"},
        {"a word twice", "\"ref\"", "\"centre\"", "centre is passed twice"},
        {"a value where none is taken", "\"ref\"", "\"ref=`marker'\"", "ref takes no value"},
        {"no value where one is needed", "\"norm=`normalize'\"", "\"norm\"", "norm needs a value"},
        {"the stub is no tempname", "tempname stub costwork", "tempname costwork", "scalars=`stub' is not a tempname"},
        {"the costs matrix made after the call", "tempname stub costwork", "tempname stub",
         "costs=`costwork' is not a tempname"},
        {"the method as typed", "= lower(\"`normalize'\")", "= \"`normalize'\"", "not put in lower case"},
        {"no macro after the two arguments", " `options'\n", "\n", "passes no macro of option words"},
        {"the command's spelling of the sample size", "\"samplesize=", "\"sample_size=",
         "the option word samplesize is never passed"},
        {"a seed with no value", "\"seed=`seed'\"", "\"seed\"", "seed needs a value"},
        {"the clusters under the command's other name", "\"clara=", "\"clusters=",
         "the plugin knows no option word clusters"},
    };
    expect_each_edit_caught(good, edits, check_plugin_options);
}

// ---- Loading the plugin and the command's own faults

TEST(AdoLoad, TheFileLoadsThePluginAtItsOwnLevelAfterDroppingTheHandle) {
    const problems found = check_file_scope_load(source("kelvane.ado"), module_name);
    EXPECT_TRUE(found.empty()) << joined(found);
}

TEST(AdoLoad, BrokenFixturesAreCaught) {
    // The program loads the plugin inside itself as well, which must not count as loading at the
    // file's own level. The load line is also part of this text, only indented.
    const std::string command = "program kelvane\n"
                                "  capture program kelvane_plugin, plugin using(\"kelvane.plugin\")\n"
                                "  plugin call kelvane_plugin `varlist', \"a\" \"b\"\n"
                                "end\n";
    const std::string load = "capture program kelvane_plugin, plugin using(\"kelvane.plugin\")\n";
    const std::string good = command + "mata:\nvoid f()\n{\n}\nend\ncapture program drop kelvane_plugin\n" + load;
    // As the load line already occurs inside the program, the edits that move or remove it begin
    // further up, at the drop line, the end before it or the mata block; searching for the load
    // line alone would change the one in the program. The second case moves the end below the
    // load, which puts the load into the mata block.
    const std::vector<broken_edit> cases{
        {"loaded only inside the program", "end\ncapture program drop kelvane_plugin\n" + load,
         "end\ncapture program drop kelvane_plugin\n", "does not load kelvane.plugin at its own level"},
        {"loaded only inside the mata block", "void f()\n{\n}\nend\ncapture program drop kelvane_plugin\n" + load,
         "capture program drop kelvane_plugin\n" + load + "end\n", "does not load kelvane.plugin at its own level"},
        {"no drop first", "capture program drop kelvane_plugin\n", "", "without dropping"},
        {"dropped after the load", "capture program drop kelvane_plugin\n" + load,
         load + "capture program drop kelvane_plugin\n", "without dropping"},
        {"the call under another handle", "plugin call kelvane_plugin", "plugin call kelvane_raw",
         "the plugin call names kelvane_raw"},
    };
    expect_each_edit_caught(good, cases, [](const std::string &text) { return check_file_scope_load(text, module_name); });
}

TEST(AdoSaving, BackslashesBecomeSlashesBeforeTheChecks) {
    EXPECT_TRUE(check_saving_slashes(source("kelvane.ado")).empty()) << joined(check_saving_slashes(source("kelvane.ado")));
    // After C++ unescaping, the macro line replaces "\" by "/" in saving. The order is what
    // counts: the confirm line expands `saving', and a backslash left just before a macro quote
    // would keep Stata from expanding what follows.
    const std::string good = "program x\n  syntax [, SAVing(string)]\n"
                             "  local saving : subinstr local saving \"\\\" \"/\", all\n"
                             "  capture confirm file `\"`saving'a.dat\"'\nend\n";
    // The second edit keeps both lines and swaps them, and the third keeps the order but swaps the
    // two characters. So neither the presence of a subinstr line nor its place is enough without
    // the right direction.
    const std::vector<broken_edit> cases{
        {"never turned", "  local saving : subinstr local saving \"\\\" \"/\", all\n", "", "`saving' is expanded before"},
        {"turned after the check", "  local saving : subinstr local saving \"\\\" \"/\", all\n  capture confirm file `\"`saving'a.dat\"'\n",
         "  capture confirm file `\"`saving'a.dat\"'\n  local saving : subinstr local saving \"\\\" \"/\", all\n",
         "`saving' is expanded before"},
        {"turned into backslashes", "\"\\\" \"/\"", "\"/\" \"\\\"", "`saving' is expanded before"},
    };
    expect_each_edit_caught(good, cases, check_saving_slashes);
    EXPECT_TRUE(mentions(check_saving_slashes("program x\nend\n"), "never become slashes"));
}

TEST(AdoMatrix, TheUsersMatrixIsNeverDropped) {
    // The Mata functions the command calls are those of kelvane_mata.ado.
    const std::string both = source("kelvane.ado") + "\n" + source("kelvane_mata.ado");
    EXPECT_TRUE(check_keeps_user_matrix(both).empty()) << joined(check_keeps_user_matrix(both));
    // The user's matrix is the second argument of the call and so arrives as the parameter
    // `result`; arguments must be matched to parameters by position. Dropping `work`, the first
    // one, is allowed. The nested if block stands before the place where the first edit adds a
    // drop, so a reader that ended the function at the first closing brace would miss it.
    const std::string good = "program x\n"
                             "  mata: collect(\"`work'\", \"`pwdist'\", 1)\n"
                             "end\n"
                             "mata:\n"
                             "void collect(string scalar work, string scalar result,\n\treal scalar full)\n"
                             "{\n\tstata(\"matrix drop \" + work)\n\tif (full) {\n\t\tfull = 1\n\t}\n"
                             "\tst_matrix(result, J(1, 1, 0))\n}\n"
                             "end\n";
    const std::vector<broken_edit> cases{
        {"dropped in Mata before it is made", "\tst_matrix(result", "\tstata(\"capture matrix drop \" + result)\n\tst_matrix(result",
         "collect drops the user's matrix (its result)"},
        {"dropped in the ado", "  mata: collect", "  capture matrix drop `pwdist'\n  mata: collect", "the ado drops the user's matrix"},
        {"a call no function answers", "mata: collect(", "mata: gather(", "no Mata function gather"},
    };
    expect_each_edit_caught(good, cases, check_keeps_user_matrix);
}

TEST(AdoNewVariables, TheVariablesOfCentreAndGenerateAreDroppedWhenTheCallFails) {
    EXPECT_TRUE(check_new_variables_dropped(source("kelvane.ado")).empty())
        << joined(check_new_variables_dropped(source("kelvane.ado")));
    // The tempvar `wvar' is generated too but needs no drop, as Stata removes temporary variables
    // when the program ends. `generate' is made inside an if block and still has to be dropped
    // when the call fails.
    const std::string good = "program x\n"
                             "  syntax varlist [, centre(name) GENerate(name)]\n"
                             "  tempvar wvar\n"
                             "  quietly generate byte `wvar' = 1\n"
                             "  quietly generate double `centre' = .\n"
                             "  if \"`clara'\" != \"\" {\n"
                             "    quietly generate double `generate' = .\n"
                             "  }\n"
                             "  capture noisily plugin call p `varlist', \"no\" \"nodhamdist\"\n"
                             "  local rc = _rc\n"
                             "  if `rc' & \"`centre'`generate'\" != \"\" drop `centre' `generate'\n"
                             "  if `rc' exit `rc'\n"
                             "end\n";
    // The second edit keeps the drop with both names but turns its condition round, so it would
    // run after a success and leave the variables after a failure.
    const std::vector<broken_edit> cases{
        {"the clusters left behind", "drop `centre' `generate'", "drop `centre'",
         "the variable of generate() is left behind"},
        {"dropped only on success", "if `rc' & \"`centre'`generate'\" != \"\" drop", "if !`rc' drop",
         "the variable of centre() is left behind"},
    };
    expect_each_edit_caught(good, cases, check_new_variables_dropped);
}

TEST(AdoBreak, EveryCapturedMataOrPluginCallPassesBreakOn) {
    EXPECT_TRUE(check_break_passed_on(source("kelvane.ado")).empty()) << joined(check_break_passed_on(source("kelvane.ado")));
    // Shows the two accepted ways of passing Break on: a test for code 1 alone, and saving _rc and
    // leaving on whatever code is not zero. capture hides the Break key from the program, leaving
    // 1 in _rc, so without such a test the command would run on.
    const std::string good = "program x\n"
                             "  capture mata: f(\"a\", ///\n     \"b\")\n"
                             "  if _rc == 1 exit 1\n"
                             "  capture noisily plugin call p `varlist', \"a\" \"b\"\n"
                             "  local rc = _rc\n"
                             "  if `rc' exit `rc'\n"
                             "end\n";
    const std::vector<broken_edit> cases{
        {"a captured Mata call", "  if _rc == 1 exit 1\n", "", "Break is swallowed after: capture mata: f("},
        {"a captured plugin call", "  if `rc' exit `rc'\n", "  display `rc'\n", "Break is swallowed after: capture noisily plugin call"},
        {"the wrong code passed on", "_rc == 1 exit 1", "_rc == 2 exit 2", "Break is swallowed"},
    };
    expect_each_edit_caught(good, cases, check_break_passed_on);
}

// ---- Help, certification script and README

TEST(Examples, TheHelpAndTheCertificationScriptSetMatsizeAndMakeFoldersTwice) {
    const std::vector<std::string> help = help_example_commands(source("kelvane.sthlp"));
    // An empty list of examples would pass the check below, so a minimum number shows that the
    // section was found and read.
    EXPECT_GE(help.size(), 5u);
    EXPECT_TRUE(check_example_commands(help, "help").empty()) << joined(check_example_commands(help, "help"));
    const std::vector<std::string> cert = logical_lines(source("test/kelvane_cert.do"));
    EXPECT_TRUE(check_example_commands(cert, "kelvane_cert.do").empty())
        << joined(check_example_commands(cert, "kelvane_cert.do"));

    const std::vector<std::string> good{"use x", "if c(stata_version) < 16 set matsize 800", "capture mkdir out",
                                        "kelvane s1-s3, pwdist(D)"};
    ASSERT_TRUE(check_example_commands(good, "x").empty());
    EXPECT_TRUE(mentions(check_example_commands({"use x", "mkdir out"}, "x"), "fails when the folder exists"));
    // Both commands are present but in the wrong order, so the check has to compare positions and
    // not just look for a set matsize.
    EXPECT_TRUE(mentions(check_example_commands({"kelvane s1, pwdist(D)", "set matsize 800"}, "x"),
                         "comes before any set matsize"));
    // The prompt ". " is taken off the command, and a {cmd:. ...} in a later section is not taken
    // for an example.
    EXPECT_EQ(help_example_commands("{smcl}\n{title:Examples}\n{phang2}{cmd:. use x, clear}{p_end}\n{title:Stored results}\n"
                                    "{phang2}{cmd:. not an example}{p_end}\n"),
              std::vector<std::string>{"use x, clear"});
}

TEST(HelpPlatforms, TheHelpNamesTheMinimumsAndThoseOfThePackageFile) {
    const problems found = check_platform_minimums(source("kelvane.sthlp"), source("kelvane.pkg"));
    EXPECT_TRUE(found.empty()) << joined(found);
    const std::string help = "Linux x86-64 with glibc 2.17 or later; macOS 10.13 or later on Intel, 11 or later on "
                             "Apple Silicon";
    ASSERT_TRUE(check_platform_minimums(help, "v 3\nd Requires: glibc 2.17, macOS 10.13\n").empty());
    EXPECT_TRUE(mentions(check_platform_minimums(help, "v 3\nd Requires: glibc 2.28\n"), "names glibc 2.28"));
    // 10.1 is the beginning of 10.13, so a plain text search would find it in the help. The
    // version must be compared as a whole to notice that the help does not name it.
    EXPECT_TRUE(mentions(check_platform_minimums(help, "v 3\nd macOS 10.1\n"), "names macOS 10.1"));
    EXPECT_TRUE(mentions(check_platform_minimums("Linux x86-64", "v 3\n"), "no glibc minimum"));
}

TEST(Readme, LeadsWithThePackageAndNeverNamesTheRawHandleKelvane) {
    const std::string readme = read_text(KELVANE_README);
    ASSERT_FALSE(readme.empty());
    EXPECT_TRUE(check_readme_stata(readme).empty()) << joined(check_readme_stata(readme));

    // The package's steps stand in the required order, followed by the raw plugin call and
    // kelvane-run. The raw handle is kelvane_raw, because a program named kelvane would take the
    // name of the command itself.
    const std::string good = "# K\n\n    net install kelvane, from(x)\n    net get kelvane, from(x)\n"
                             "    use kelvane_careers, clear\n    kelvane s1-s72, pwdist(D) full\n"
                             "    clustermat wardslinkage D, add\n\n## Raw\n\n"
                             "    program kelvane_raw, plugin using(\"kelvane.plugin\")\n"
                             "    plugin call kelvane_raw s1 w id, \"no\" \"D\"\n    build/kelvane-run x.dta\n";
    // A step that is left out is reported as the raw call coming before it, which is why the edits
    // that delete clustermat and net get expect "comes before" and not a message of their own.
    const std::vector<broken_edit> cases{
        {"the raw handle kelvane", "program kelvane_raw,", "program kelvane,", "loads the plugin under kelvane"},
        {"called as kelvane", "plugin call kelvane_raw", "plugin call kelvane", "under the handle kelvane"},
        {"the raw call first", "# K\n\n", "# K\n\n    plugin call kelvane_raw s1 w id, \"no\" \"D\"\n",
         "comes before the package's net install"},
        {"kelvane-run first", "# K\n\n", "# K\n\n    build/kelvane-run x.dta\n", "comes before the package's net install"},
        {"no clustermat", "    clustermat wardslinkage D, add\n", "", "comes before the package's clustermat"},
        {"no net get", "    net get kelvane, from(x)\n", "", "comes before the package's net get"},
    };
    expect_each_edit_caught(good, cases, check_readme_stata);
}

// ---- Parsing as Stata users type it, and the order of the run

namespace {

// The command's program as the checks below see it, small enough to spoil one piece at a time.
const std::string good_command =
    "program kelvane, rclass\n"
    "  syntax varlist [if] [in] [fweight aweight pweight iweight] [, *]\n"
    "  local bracketed `\"`exp'\"'\n"
    "  local 0 `\"`varlist' `if' `in' `options'\"'\n"
    "  syntax varlist [if] [in] [, Weight(varname) SAVing(string) REPORT(string) centre(name) REPLACE]\n"
    "  if `\"`bracketed'\"' != \"\" & \"`weight'\" != \"\" {\n"
    "    display as error \"not both\"\n"
    "    exit 198\n"
    "  }\n"
    "  kelvane_load_plugin\n"
    "  kelvane_load_mata\n"
    "  tempvar touse\n"
    "  mark `touse' `if' `in'\n"
    "  local saving : subinstr local saving \"\\\" \"/\", all\n"
    "  kelvane_file_option saving `\"`saving'\"'\n"
    "  local saving `\"`r(name)'\"'\n"
    "  local report : subinstr local report \"\\\" \"/\", all\n"
    "  kelvane_file_option report `\"`report'\"'\n"
    "  local report `\"`r(name)'\"'\n"
    "  capture confirm file `\"`saving'a.dat\"'\n"
    "  kelvane_check_size 1 2 3\n"
    "  if \"`centre'\" != \"\" {\n"
    "    tempvar filled\n"
    "    quietly generate double `filled' = .\n"
    "  }\n"
    "  mata: st_global(\"kelvane_state_labels\", kelvane_label_text(\"x\"))\n"
    "  mata: st_global(\"kelvane_report_context\", kelvane_context_text(\"x\"))\n"
    "  capture noisily {\n"
    "    plugin call kelvane_plugin `varlist', \"`saving'\" \"x\"\n"
    "    kelvane_put_variable `filled' `centre'\n"
    "  }\n"
    "  local rc = _rc\n"
    "  if `rc' kelvane_drop_scalars `stub'\n"
    "  if `rc' exit `rc'\n"
    "end\n"
    "program kelvane_drop_scalars\n"
    "  macro drop kelvane_state_labels\n"
    "  macro drop kelvane_report_context\n"
    "end\n"
    "program kelvane_file_option, rclass\n"
    "  args option text\n"
    "  _parse comma name suboptions : text\n"
    "  if strpos(`\"`name'\"', char(34)) {\n"
    "    display as error \"no quote\"\n"
    "    exit 198\n"
    "  }\n"
    "  local 0 `\"`suboptions'\"'\n"
    "  capture syntax [, REPLACE]\n"
    "  if _rc {\n"
    "    display as error \"only replace\"\n"
    "    exit 198\n"
    "  }\n"
    "end\n"
    "program kelvane_load_mata\n"
    "  capture mata: kelvane_mata_ready()\n"
    "  if _rc == 1 error 1\n"
    "  if _rc == 0 exit\n"
    "  capture program drop kelvane_mata\n"
    "  capture noisily kelvane_mata\n"
    "end\n";

// Matches what good_command calls: the function its loader probes and the two text functions.
// Program kelvane_mata does nothing; running it when it is undefined makes Stata load the file of
// that name, and so define the functions. After clear mata the program would still be there, so
// the loader has to drop it first to have the file read again.
const std::string good_mata = "program kelvane_mata\nend\nmata:\nvoid kelvane_mata_ready()\n{\n}\n"
                              "string scalar kelvane_label_text(string scalar lblname)\n{\n\treturn(\"\")\n}\n"
                              "string scalar kelvane_context_text(string rowvector keys)\n{\n\treturn(\"\")\n}\nend\n";

// {weight} stands in the Syntax section and the four types are named in the Remarks, so each can
// be removed on its own in the test below.
const std::string good_help = "{smcl}\n{title:Syntax}\n{cmd:kelvane} {varlist} {ifin} {weight}\n{title:Remarks}\n"
                              "fweights, aweights, pweights and iweights are the case weights.\n";

} // namespace

TEST(AdoWeights, BracketedWeightsAreTakenAndRefusedBesideWeight) {
    const problems found = check_bracketed_weights(source("kelvane.ado"), source("kelvane.sthlp"));
    EXPECT_TRUE(found.empty()) << joined(found);
    ASSERT_TRUE(check_bracketed_weights(good_command, good_help).empty())
        << joined(check_bracketed_weights(good_command, good_help));
    // The last edit takes out exit 198 but leaves the error message in place: showing a message
    // does not stop a Stata program, so both kinds of weights would be accepted.
    const std::vector<broken_edit> cases{
        {"no weights in the first pass", "[fweight aweight pweight iweight] [, *]", "[, *]",
         "no first syntax pass takes [fweight aweight pweight iweight]"},
        {"pweights left out", "[fweight aweight pweight iweight]", "[fweight aweight iweight]",
         "no first syntax pass takes"},
        {"the expression not kept", "  local bracketed `\"`exp'\"'\n", "", "expression is not kept"},
        {"both at once taken", "    exit 198\n  }\n  kelvane_load_plugin", "  }\n  kelvane_load_plugin",
         "are not refused with r(198)"},
    };
    expect_each_edit_caught(good_command, cases,
                            [](const std::string &text) { return check_bracketed_weights(text, good_help); });
    std::string help = good_help;
    // The help is spoiled by hand because the driver varies the command's text alone. 9 and 13 are
    // the lengths of the pieces removed and must change with them.
    help.replace(help.find(" {weight}"), 9, "");
    EXPECT_TRUE(mentions(check_bracketed_weights(good_command, help), "does not show {weight}"));
    help = good_help;
    help.replace(help.find("pweights and "), 13, "");
    EXPECT_TRUE(mentions(check_bracketed_weights(good_command, help), "does not name pweights"));
}

TEST(AdoFileOptions, SavingAndReportTakeFilenameCommaReplace) {
    const problems found = check_file_options(source("kelvane.ado"));
    EXPECT_TRUE(found.empty()) << joined(found);
    // The third edit adds a confirm that expands `saving' before kelvane_file_option has split it;
    // the name would still contain ", replace". In the fourth, the * in a syntax statement accepts
    // whatever other options are typed, so a misspelt suboption would be let through.
    const std::vector<broken_edit> cases{
        {"saving() taken whole as the prefix", "  kelvane_file_option saving `\"`saving'\"'\n  local saving `\"`r(name)'\"'\n",
         "", "saving() does not pass through kelvane_file_option"},
        {"report() taken whole", "  kelvane_file_option report `\"`report'\"'\n", "",
         "report() does not pass through kelvane_file_option"},
        {"the file checked before the parse", "  local saving : subinstr local saving \"\\\" \"/\", all\n",
         "  local saving : subinstr local saving \"\\\" \"/\", all\n  capture confirm file `\"`saving'\"'\n",
         "saving() is used before its suboption is parsed"},
        {"any suboption allowed", "capture syntax [, REPLACE]", "capture syntax [, REPLACE *]",
         "takes other suboptions than replace"},
        {"no comma split", "  _parse comma name suboptions : text\n", "  local name `\"`text'\"'\n",
         "does not split at the comma"},
        {"a quote let through", "  if strpos(`\"`name'\"', char(34)) {\n    display as error \"no quote\"\n    exit 198\n  }\n",
         "", "does not refuse a quote"},
        {"another suboption only warned of", "    display as error \"only replace\"\n    exit 198\n",
         "    display as error \"only replace\"\n", "does not refuse another suboption"},
    };
    expect_each_edit_caught(good_command, cases, check_file_options);
}

TEST(AdoOrder, ThePluginLoadsFirstAndTheVariablesAndGlobalComeLast) {
    const problems found = check_creation_order(source("kelvane.ado"));
    EXPECT_TRUE(found.empty()) << joined(found);
    // These edits move lines as well as remove them, since the order is what is tested. The good
    // program makes the temporary variable and the two globals just before the plugin call and
    // after the last check, so that a refusal on the way leaves nothing behind to clean up.
    const std::vector<broken_edit> cases{
        {"the selection marked before the plugin is loaded", "  kelvane_load_plugin\n  kelvane_load_mata\n  tempvar touse\n  mark `touse' `if' `in'\n",
         "  tempvar touse\n  mark `touse' `if' `in'\n  kelvane_load_plugin\n  kelvane_load_mata\n",
         "made before the plugin and the Mata functions are loaded: mark"},
        {"a check after the variable is made", "  mata: st_global(", "  confirm new variable `centre'\n  mata: st_global(",
         "a check after the variable or the labels global is made: confirm"},
        {"the labels global before the checks", "  capture confirm file `\"`saving'a.dat\"'\n",
         "  mata: st_global(\"kelvane_state_labels\", \"\")\n  capture confirm file `\"`saving'a.dat\"'\n",
         "a check after the variable or the labels global is made"},
        {"the global kept on failure", "  if `rc' kelvane_drop_scalars `stub'\n", "", "does not drop the labels global"},
        {"never dropped there", "  macro drop kelvane_state_labels\n", "",
         "kelvane_drop_scalars does not drop the global kelvane_state_labels"},
        {"the context global before the checks", "  capture confirm file `\"`saving'a.dat\"'\n",
         "  mata: st_global(\"kelvane_report_context\", \"\")\n  capture confirm file `\"`saving'a.dat\"'\n",
         "a check after the variable or the labels global is made"},
        {"the context global never dropped", "  macro drop kelvane_report_context\n", "",
         "kelvane_drop_scalars does not drop the global kelvane_report_context"},
        {"no plugin loaded", "  kelvane_load_plugin\n", "", "never calls kelvane_load_plugin"},
    };
    expect_each_edit_caught(good_command, cases, check_creation_order);
    // A size check moved after the variable is made, just before the call.
    std::string moved = good_command;
    // A move takes two replacements, which the driver cannot make, so it is done by hand; 27 and
    // 20 are the lengths of the two lines with their line ends. kelvane_check_size is neither
    // exit, error nor confirm, so it has to be recognised as a program that can refuse.
    moved.replace(moved.find("  kelvane_check_size 1 2 3\n"), 27, "");
    moved.replace(moved.find("  capture noisily {\n"), 20, "  kelvane_check_size 1 2 3\n  capture noisily {\n");
    EXPECT_TRUE(mentions(check_creation_order(moved), "a check after the variable or the labels global is made: kelvane_check_size"))
        << joined(check_creation_order(moved));
}

TEST(AdoMata, TheFunctionsAreDefinedAgainAfterClearMata) {
    const problems found = check_mata_reload(source("kelvane.ado"), source("kelvane_mata.ado"));
    EXPECT_TRUE(found.empty()) << joined(found);
    ASSERT_TRUE(check_mata_reload(good_command, good_mata).empty()) << joined(check_mata_reload(good_command, good_mata));
    // The edit of the probe includes the start of the line after it so that it is made in the
    // loader. The last edit puts a function back into the command's file: the functions have to
    // live in the Mata file, which can be loaded again on its own.
    const std::vector<broken_edit> in_command{
        {"never loaded", "  kelvane_load_mata\n", "", "does not call kelvane_load_mata before its first Mata line"},
        {"loaded after the first Mata line", "  kelvane_load_mata\n  tempvar touse\n", "  tempvar touse\n",
         "does not call kelvane_load_mata"},
        {"not dropped before the run", "  capture program drop kelvane_mata\n", "", "does not drop the program kelvane_mata"},
        {"a probe of a function that is nowhere", "kelvane_mata_ready()\n  if", "kelvane_ready()\n  if",
         "does not probe a function of the Mata file"},
        {"a call of a function the file lacks", "kelvane_label_text(\"x\")", "kelvane_labels(\"x\")",
         "defines no kelvane_labels()"},
        {"the functions back in the command's file", "program kelvane_load_mata\n",
         "mata:\nvoid f()\n{\n}\nend\nprogram kelvane_load_mata\n", "still holds a mata block"},
    };
    expect_each_edit_caught(good_command, in_command,
                            [](const std::string &text) { return check_mata_reload(text, good_mata); });
    std::string no_program = good_mata;
    // Removes the two program lines at the start and keeps the functions. Without a program of
    // that name the loader has nothing to run after its drop, though the functions it wants are in
    // the file.
    no_program.replace(0, std::string("program kelvane_mata\nend\n").size(), "");
    EXPECT_TRUE(mentions(check_mata_reload(good_command, no_program), "defines no program kelvane_mata"));
}

TEST(AdoSizes, Code908OnlyWhereSetMatsizeHelps) {
    const problems found = check_matrix_size_codes(source("kelvane.ado"));
    EXPECT_TRUE(found.empty()) << joined(found);
    // The first test compares with a limit that no setting can raise and gives 915; the second
    // compares with c(matsize), the current setting, and gives 908. The two edits swap one code
    // each, which shows that the condition around the exit decides which code is right.
    const std::string good = "program x\n"
                             "  if `N' > `limit' {\n    display as error \"too large\"\n    exit 915\n  }\n"
                             "  if c(stata_version) < 16 {\n    if `last' > c(matsize) {\n"
                             "      display as error \"matsize\"\n      exit 908\n    }\n  }\n"
                             "end\n";
    const std::vector<broken_edit> cases{
        {"908 beyond c(max_matdim)", "exit 915", "exit 908", "r(908) where set matsize does not help"},
        {"915 below matsize", "exit 908", "exit 915", "r(915) where set matsize would help"},
    };
    expect_each_edit_caught(good, cases, check_matrix_size_codes);
}

TEST(InstallOrder, DiscardComesBeforeNetInstallReplaceEverywhere) {
    // Each text comes with its name, so a problem tells which of the three files it is in. The
    // README lies outside the source folder and is read by its own path, so it gets the check for
    // an empty text here.
    for (const auto &[where, text] : std::vector<std::pair<std::string, std::string>>{
             {"kelvane.ado", source("kelvane.ado")},
             {"kelvane.sthlp", source("kelvane.sthlp")},
             {"README.md", read_text(KELVANE_README)}}) {
        EXPECT_FALSE(text.empty()) << where;
        const problems found = check_install_order(text, where);
        EXPECT_TRUE(found.empty()) << joined(found);
    }
    // The second paragraph has an install without a discard and must pass: the order matters only
    // where a paragraph names both. In the broken text below, a single line end does not start a
    // new paragraph, so the discard on the next line is found to come too late.
    EXPECT_TRUE(check_install_order("type discard, then net install kelvane, replace\n\nnet install kelvane, replace\n", "x")
                    .empty());
    EXPECT_TRUE(mentions(check_install_order("after net install kelvane, replace, type\ndiscard\n", "x"),
                         "discard comes after net install kelvane, replace"));
}

TEST(CostsNames, TheCareersStatesGetValidNames) {
    // The careers' states in the plugin's order (first appearance), named by their
    // value labels as ustrtoname() makes them, and the unlabelled . as _miss.
    const std::vector<std::pair<std::string, std::string>> careers{
        {"5", "unemployed"},    {"1", "education"}, {"2", "full_time"},
        {"4", "self_employed"}, {".", "_miss"},     {"3", "part_time"},
        {"6", "out_of_the_labour_force"}};
    const std::string cert = source("test/kelvane_cert.do");
    std::string listed;
    for (const auto &[code, name] : careers) {
        EXPECT_TRUE(is_stripe_name(name)) << code << " " << name;
        listed += (listed.empty() ? "" : " ") + name;
    }
    // The certification script asserts the 49 columns a:b of exactly these names, in that order.
    const std::vector<std::string> lines = logical_lines(cert);
    // The words of each line are joined again with single blanks before the comparison, so
    // indentation, tabs and the joins of continued lines make no difference. The whole line must
    // be equal, so a name too many fails as well as a name too few; seven names give the 7 * 7 =
    // 49 columns.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string &line) {
        std::istringstream words(line);
        std::string word, normalised;
        while (words >> word) normalised += (normalised.empty() ? "" : " ") + word;
        return normalised == "local states " + listed;
    })) << "the certification script does not list the careers' names in the report's order: " << listed;
    EXPECT_NE(cert.find("assert \"`: colfullnames Cc'\" == \"`names'\""), std::string::npos);
    // The labels the names come from are the careers' own.
    const std::string generator = read_text(fs::path(KELVANE_STATA_DIR) / ".." / "examples" / "generate_examples.cpp");
    // The labels are searched for with their quotes, as the generator's source writes them.
    // "full-time" and "out of the labour force" contain characters a name cannot have, which
    // become underscores in the list above.
    for (const char *label : {"\"education\"", "\"full-time\"", "\"part-time\"", "\"self-employed\"", "\"unemployed\"",
                              "\"out of the labour force\""})
        EXPECT_NE(generator.find(label), std::string::npos) << label;
    // The command names labels with ustrtoname(), never the byte-based strtoname(), and the help says
    // which names the missing codes get.
    const std::string mata = source("kelvane_mata.ado");
    EXPECT_NE(mata.find("ustrtoname(label)"), std::string::npos);
    // ustrtoname( contains strtoname(, so a plain search would find the wanted function too. The
    // pattern asks for the start of the text or a character other than u in front.
    EXPECT_FALSE(std::regex_search(mata, std::regex(R"((^|[^u])strtoname\()")));
    const std::string help = source("kelvane.sthlp");
    for (const char *name : {"{cmd:_miss}", "{cmd:_miss_a}", "{cmd:_m3}", "{cmd:1} for 1", "ustrtoname()"})
        EXPECT_NE(help.find(name), std::string::npos) << name;
    for (const char *piece : {"return(\"_miss\")", "return(\"_miss_\" +", "return(\"_m\" +", "return(strofreal(code,"})
        EXPECT_NE(mata.find(piece), std::string::npos) << piece;
    // The names made for codes without a label, with the extremes of a 32-bit integer among them:
    // "_m2147483648" has 12 characters, well below the limit of 32. A name of digits alone is
    // accepted too.
    for (const char *name : {"_miss", "_miss_a", "_miss_z", "_m3", "_m2147483648", "1", "2147483647"})
        EXPECT_TRUE(is_stripe_name(name)) << name;
    // What the names above avoid: dots, a minus sign, blanks, the colon that separates equation
    // and name in a stripe, and an empty text.
    for (const char *invalid : {".", ".a", "-3", "1:2", "full-time", "out of the labour force", ""})
        EXPECT_FALSE(is_stripe_name(invalid)) << invalid;
}

TEST(CertScript, ExcludesMissingAndRunsTwice) {
    const problems found = check_cert_script(source("test/kelvane_cert.do"));
    EXPECT_TRUE(found.empty()) << joined(found);
    // Stata treats missing values as larger than any number, so s1 > 100 alone would select them
    // too. The comparison with c(stata_version) uses < and is no concern here. Mata refuses to
    // define a function that exists already, so a second run in the same session needs the drop in
    // front.
    const std::string good = "* It has not been run in Stata.\ncscript x\n"
                             "rcof \"kelvane s1-s3 if s1 > 100 & !missing(s1)\" == 2000\n"
                             "if c(stata_version) < 16 set matsize 800\n"
                             "capture mata: mata drop cert_f()\nmata:\nreal scalar cert_f(real scalar x)\n{\n"
                             "\treturn(x)\n}\nend\n";
    // The third edit keeps the drop but moves it after the definition: the first run would work
    // and the order would still be wrong, so the check has to compare positions.
    const std::vector<broken_edit> cases{
        {"missing selected", " & !missing(s1)", "", "selects missing values of s1"},
        {"defined twice", "capture mata: mata drop cert_f()\n", "", "cert_f() is not dropped before it is defined"},
        {"dropped after", "capture mata: mata drop cert_f()\nmata:\nreal scalar cert_f(real scalar x)\n{\n\treturn(x)\n}\nend\n",
         "mata:\nreal scalar cert_f(real scalar x)\n{\n\treturn(x)\n}\nend\ncapture mata: mata drop cert_f()\n",
         "cert_f() is not dropped before it is defined"},
        {"claims to have run", "It has not been run in Stata.", "It passes in Stata.", "has not been run in Stata"},
    };
    expect_each_edit_caught(good, cases, check_cert_script);
}

TEST(HelpExamples, EveryExampleIsAStataLinkAndTheReferencesCiteTheMeasure) {
    const problems found = check_help_references_and_links(source("kelvane.sthlp"));
    EXPECT_TRUE(found.empty()) << joined(found);
    // In {stata "command":text} the quoted part is what a click runs and the rest is what the
    // reader sees. The second edit changes the quoted part alone, so the link would show one
    // command and run another; the two must agree once the prompt ". " is left aside.
    const std::string good = "{smcl}\n{title:Examples}\n{phang2}{stata \"use x, clear\":. use x, clear}{p_end}\n"
                             "{title:References}\n{phang}Lesnard, L. 2010.\n{phang}Studer, M., and G. Ritschard. 2016.\n";
    const std::vector<broken_edit> cases{
        {"a plain example", "{stata \"use x, clear\":. use x, clear}", "{cmd:. use x, clear}",
         "an example without a {stata} link"},
        {"a link to another command", "{stata \"use x, clear\"", "{stata \"use y, clear\"", "runs another command"},
        {"no measure's introduction", "{phang}Lesnard, L. 2010.\n", "", "do not cite Lesnard"},
        {"no review", "Studer, M., and G. Ritschard", "A review", "do not cite Studer"},
    };
    expect_each_edit_caught(good, cases, check_help_references_and_links);
}
