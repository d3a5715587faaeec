// Readers of the Stata package's own files (the command, its help, the package
// and table-of-contents files) and the consistency checks between them. Every
// check returns the problems it finds, one text each; none means it passed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kelvane::package {

using problems = std::vector<std::string>;

std::string read_text(const std::filesystem::path &path);

// ---- .pkg and .toc files

struct package_line {
    int number;                      // 1-based line number in the file
    char directive;                  // v, d, f, g, h, ...
    std::vector<std::string> fields; // the words after the directive
};

// The lines of a .pkg or .toc file, comments and blank lines left out.
std::vector<package_line> read_package_lines(const std::string &text);

// The platform names a g line may use, one build for each family.
const std::vector<std::string> &known_platforms();

// Directives, the g lines (known platform, each once, every one present,
// installed as the module name) and the closing h line.
problems check_package_file(const std::string &text, const std::string &module_name);
// Directives of a .toc file, and the packages its p lines list.
problems check_toc_file(const std::string &text, std::vector<std::string> &packages);

// Every file the package copies from its folder: f lines and the builds of g lines.
std::vector<std::string> files_named(const std::string &pkg_text);

// The distributed folder: every file the package names is there, the g builds
// are for their platforms, and the package's own files are those of the sources.
problems check_dist_folder(const std::filesystem::path &dist, const std::filesystem::path &sources);

// What a build file is, from its first bytes: "elf-x86-64", "pe-x86-64",
// "macho-universal-x86-64+arm64", or a description of what it is instead.
std::string build_kind(const std::filesystem::path &file);
// The kind a platform's build must be.
std::string platform_build_kind(const std::string &platform);

// ---- SMCL

// Braces balance, and every directive is one SMCL has.
problems check_smcl(const std::string &text);

// ---- The command's options against its help

struct option_spec {
    std::string name;         // lower case, in full
    std::string abbreviation; // the shortest form accepted
    bool takes_argument;
};

// Joins continued lines (///) and drops comment lines of a do or ado file.
std::vector<std::string> logical_lines(const std::string &ado_text);

// The options of the first syntax statement, and whether it allows if and in.
std::vector<option_spec> ado_options(const std::string &ado_text);
bool ado_allows_if_in(const std::string &ado_text);

// The options of the help's synopsis table ({synopt:{opt ...}} in the Syntax
// section) and of its Options section ({phang} followed by {opt ...}).
std::vector<option_spec> help_synopsis_options(const std::string &help_text);
std::vector<option_spec> help_options_section(const std::string &help_text);
bool help_synopsis_has_ifin(const std::string &help_text);

// Names missing on either side, and abbreviations or arguments that differ.
problems compare_options(const std::vector<option_spec> &ado, const std::vector<option_spec> &help,
                         const std::string &where);

// Every return code the command gives itself (exit # and error #) is
// documented in the help as r(#).
problems check_return_codes(const std::string &ado_text, const std::string &help_text);

// ---- What the command stores

// Every r() the command's own program returns (return scalar, local or matrix) is named as
// {cmd:r(name)} in the help's Stored results.
problems check_stored_results(const std::string &ado_text, const std::string &help_text);

// groups(): kelvane_group_names lists the scalars the plugin leaves (the
// indices, the test's statistics, each group's columns, plugin/modes/group_scalars.h),
// kelvane_group_matrices reads them by those names into r(quality), whose
// columns are the indices, r(discrepancy), whose rows are the statistics'
// names and columns statistic and p_value, and r(groups), whose columns are
// the groups' (group n W s2); kelvane_drop_scalars drops each of them and
// its p-value; the command returns the three matrices.
problems check_group_results(const std::string &ado_text);

// ---- The plugin call

// The plugin is loaded from the module name; the call passes the states
// (the syntax varlist), then the variable set from weight(), then the one set
// from id(), and perhaps one more (a marker, or the variable of centre()),
// selects with the marksample variable, and gives two text arguments: the
// prefix macro (default "no") and the matrix macro (default "nodhamdist"),
// and perhaps a macro of option words.
problems check_plugin_call(const std::string &ado_text, const std::string &module_name);

// The words the plugin takes after its two arguments (name or name=value): the
// names of its table, plugin/option_words.h.
const std::vector<std::string> &plugin_option_words();

// The macro the call passes after its two text arguments is built of those
// words only, each at most once, every one of them somewhere, with a value
// exactly where the word takes one; scalars= and costs= name tempnames made
// before the call; normalize()'s method is put in lower case before it is
// passed (the plugin refuses a method it does not know).
problems check_plugin_options(const std::string &ado_text);

// ---- Loading the plugin and the command's own faults

// At the file's own level (outside every program ... end and mata ... end),
// a handle of the module is dropped and the module loaded under it, and the
// plugin call uses that handle: so that loading the file again (after discard)
// loads the module afresh.
problems check_file_scope_load(const std::string &ado_text, const std::string &module_name);

// saving()'s backslashes become slashes before the macro is first expanded: a
// backslash before a macro quote stops the expansion that follows it.
problems check_saving_slashes(const std::string &ado_text);

// No matrix drop names the user's pwdist() matrix, neither in the ado code nor
// in a Mata function that is given its name.
problems check_keeps_user_matrix(const std::string &ado_text);

// Every variable the command makes under an option's name (centre(), generate())
// before the plugin call is dropped after it when the call fails.
problems check_new_variables_dropped(const std::string &ado_text);

// Every captured Mata call or plugin call is followed, within four lines and
// before the next capture, by a check that ends the command on Break (r(1))
// or on every failure.
problems check_break_passed_on(const std::string &ado_text);

// Commands of an example (the help's Examples or a do-file): folders are made
// with capture mkdir, so that a second run works; a pwdist() comes after a
// set matsize, which Stata 14 and 15 need for more than 400 rows.
problems check_example_commands(const std::vector<std::string> &commands, const std::string &where);
// The commands of the help's Examples section ({cmd:. ...}).
std::vector<std::string> help_example_commands(const std::string &help_text);

// The help names the platform minimums, and every version the package file's
// description names is in the help too.
problems check_platform_minimums(const std::string &help_text, const std::string &pkg_text);

// The README leads with the package (net install, net get, use, kelvane with
// pwdist(), clustermat, in that order) before any plugin call or kelvane-run
// command, and never loads the plugin under the command's own name.
problems check_readme_stata(const std::string &readme_text);

} // namespace kelvane::package

namespace kelvane::package {

// ---- Parsing as Stata users type it, and the order of the run

// The command takes [fweight aweight pweight iweight] in a first syntax pass
// that keeps their expression apart before a second pass parses the options
// (weight() fills the same local), refuses both kinds at once with r(198),
// and the help's synopsis shows {weight} and names the four types.
problems check_bracketed_weights(const std::string &ado_text, const std::string &help_text);

// saving() and report() pass through kelvane_file_option before anything uses
// them, and that parser splits at the comma with _parse, takes the suboption
// replace only, and refuses a quote in the name, each with r(198).
problems check_file_options(const std::string &ado_text);

// In the command's own program: the plugin and the Mata functions are loaded
// before any variable, matrix or global is made; the variable the plugin
// fills for centre() or generate() and the labels global are made after the
// last check that can refuse (no exit, error or confirm and no checking
// program between them and the plugin call); a failed call drops the global
// (kelvane_drop_scalars) before the command ends.
problems check_creation_order(const std::string &ado_text);

// The Mata functions live in the Mata file: the command calls
// kelvane_load_mata before its first Mata line; the loader probes a function
// of that file, and drops the file's program before running it, so that the
// file loads again after clear mata; every Mata function the command calls
// is defined there.
problems check_mata_reload(const std::string &ado_text, const std::string &mata_text);

// r(908) only beside a c(matsize) condition (set matsize helps there); the
// limits of c(max_matdim) and c(max_matsize) give r(915).
problems check_matrix_size_codes(const std::string &ado_text);

// In every paragraph (text between blank lines) that names both, discard
// comes before net install kelvane, replace: on Windows a loaded plugin
// cannot be overwritten.
problems check_install_order(const std::string &text, const std::string &where);

// Whether a text is a name a matrix stripe takes as it is: 1 to 32 letters,
// digits or underscores (ASCII only here).
bool is_stripe_name(const std::string &text);

// The certification script: its header says it has not been run in Stata;
// every if condition comparing a variable with > excludes missing values;
// every Mata function it defines is dropped first (capture mata: mata drop),
// so that the script runs twice in one session.
problems check_cert_script(const std::string &cert_text);

// The help's References name the measure's publications, and every example
// command is a {stata} link that runs it.
problems check_help_references_and_links(const std::string &help_text);

} // namespace kelvane::package
