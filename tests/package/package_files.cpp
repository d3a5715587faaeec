#include "package_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "plugin/modes/group_scalars.h"
#include "plugin/option_words.h"

namespace kelvane::package {

namespace fs = std::filesystem;

namespace {

std::string trim(const std::string &text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> words(const std::string &text) {
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool starts_with(const std::string &text, const std::string &head) { return text.rfind(head, 0) == 0; }

std::string at_line(int number) { return "line " + std::to_string(number) + ": "; }

} // namespace

std::string read_text(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- .pkg and .toc files

std::vector<package_line> read_package_lines(const std::string &text) {
    std::vector<package_line> lines;
    int number = 0;
    for (const std::string &raw : split_lines(text)) {
        ++number;
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '*') continue;
        package_line parsed{number, line[0], {}};
        // The directive is a single character followed by a blank or the line end.
        if (line.size() > 1 && line[1] != ' ' && line[1] != '\t') parsed.directive = '?';
        parsed.fields = words(line.substr(1));
        lines.push_back(parsed);
    }
    return lines;
}

const std::vector<std::string> &known_platforms() {
    static const std::vector<std::string> names{"LINUX64",   "WIN64A",   "WIN64",    "MACINTEL64",
                                                "OSX.X8664", "MACARM64", "OSX.ARM64"};
    return names;
}

problems check_package_file(const std::string &text, const std::string &module_name) {
    problems found;
    const std::vector<package_line> lines = read_package_lines(text);
    if (lines.empty() || lines.front().directive != 'v' || lines.front().fields != std::vector<std::string>{"3"})
        found.push_back("the first line is not \"v 3\"");
    std::map<std::string, int> platforms;
    int last_g = 0, last_h = 0;
    for (const package_line &line : lines) {
        switch (line.directive) {
        case 'v':
        case 'd':
            break;
        case 'f':
        case 'F':
            if (line.fields.size() != 1) found.push_back(at_line(line.number) + "an f line names one file");
            break;
        case 'g':
        case 'G': {
            last_g = line.number;
            if (line.fields.size() != 3) {
                found.push_back(at_line(line.number) + "a g line is: platform, build file, installed name");
                break;
            }
            const std::string &platform = line.fields[0];
            const auto &known = known_platforms();
            if (std::find(known.begin(), known.end(), platform) == known.end())
                found.push_back(at_line(line.number) + "unknown platform " + platform);
            if (++platforms[platform] == 2) found.push_back(at_line(line.number) + platform + " a second time");
            if (line.fields[2] != module_name)
                found.push_back(at_line(line.number) + "installs " + line.fields[2] + ", not " + module_name);
            break;
        }
        case 'h':
            if (line.fields != std::vector<std::string>{module_name})
                found.push_back(at_line(line.number) + "the h line must name " + module_name);
            else
                last_h = line.number;
            break;
        default:
            found.push_back(at_line(line.number) + "not a package directive");
        }
    }
    for (const std::string &platform : known_platforms())
        if (platforms.count(platform) == 0) found.push_back("no build for " + platform);
    // h closes the g lines: a platform none of them names gets no module and is refused.
    if (last_h <= last_g) found.push_back("no \"h " + module_name + "\" line after the g lines");
    return found;
}

problems check_toc_file(const std::string &text, std::vector<std::string> &packages) {
    problems found;
    packages.clear();
    const std::vector<package_line> lines = read_package_lines(text);
    if (lines.empty() || lines.front().directive != 'v' || lines.front().fields != std::vector<std::string>{"3"})
        found.push_back("the first line is not \"v 3\"");
    for (const package_line &line : lines) {
        switch (line.directive) {
        case 'v':
        case 'd':
        case 'l':
        case 't':
            break;
        case 'p':
            if (line.fields.empty())
                found.push_back(at_line(line.number) + "a p line names a package");
            else
                packages.push_back(line.fields[0]);
            break;
        default:
            found.push_back(at_line(line.number) + "not a table-of-contents directive");
        }
    }
    if (packages.empty()) found.push_back("no package listed");
    return found;
}

std::vector<std::string> files_named(const std::string &pkg_text) {
    std::vector<std::string> files;
    for (const package_line &line : read_package_lines(pkg_text)) {
        std::string file;
        if ((line.directive == 'f' || line.directive == 'F') && !line.fields.empty()) file = line.fields[0];
        if ((line.directive == 'g' || line.directive == 'G') && line.fields.size() >= 2) file = line.fields[1];
        if (!file.empty() && std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
    }
    return files;
}

namespace {

std::uint32_t big_endian32(const std::string &bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint32_t little_endian(const std::string &bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

constexpr std::uint32_t macho_x86_64 = 0x01000007;
constexpr std::uint32_t macho_arm64 = 0x0100000C;

std::string macho_architectures(const std::string &bytes) {
    const std::uint32_t magic = big_endian32(bytes, 0);
    const std::size_t entry = magic == 0xCAFEBABFu ? 32 : 20; // 64-bit fat headers have wider entries
    const std::uint32_t count = big_endian32(bytes, 4);
    if (count == 0 || count > 16 || bytes.size() < 8 + count * entry) return "a damaged universal file";
    std::set<std::uint32_t> types;
    for (std::uint32_t i = 0; i < count; ++i) types.insert(big_endian32(bytes, 8 + i * entry));
    std::string kind = "macho-universal-";
    if (types.count(macho_x86_64)) kind += "x86-64";
    if (types.count(macho_x86_64) && types.count(macho_arm64)) kind += "+";
    if (types.count(macho_arm64)) kind += "arm64";
    return kind;
}

} // namespace

std::string build_kind(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return "missing";
    std::string bytes(4096, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() < 64) return "too short to be a module";
    if (bytes.compare(0, 4, "\x7f" "ELF") == 0) {
        if (bytes[4] != 2) return "elf-32-bit";
        return little_endian(bytes, 18, 2) == 62 ? "elf-x86-64" : "elf-other-machine";
    }
    if (bytes.compare(0, 2, "MZ") == 0) {
        const std::uint32_t header = little_endian(bytes, 0x3C, 4);
        if (header + 6 > bytes.size() || bytes.compare(header, 4, std::string("PE\0\0", 4)) != 0)
            return "pe-damaged";
        return little_endian(bytes, header + 4, 2) == 0x8664 ? "pe-x86-64" : "pe-other-machine";
    }
    const std::uint32_t magic = big_endian32(bytes, 0);
    if (magic == 0xCAFEBABEu || magic == 0xCAFEBABFu) return macho_architectures(bytes);
    if (magic == 0xCFFAEDFEu) return "macho-thin";
    return "not a module";
}

std::string platform_build_kind(const std::string &platform) {
    if (platform == "LINUX64") return "elf-x86-64";
    if (platform == "WIN64A" || platform == "WIN64") return "pe-x86-64";
    if (starts_with(platform, "MAC") || starts_with(platform, "OSX.")) return "macho-universal-x86-64+arm64";
    return "unknown platform";
}

problems check_dist_folder(const fs::path &dist, const fs::path &sources) {
    problems found;
    if (!fs::is_directory(dist)) return {dist.string() + " is not a folder"};
    std::vector<std::string> own{"stata.toc"};
    if (!fs::exists(dist / "stata.toc")) found.push_back("stata.toc is missing");
    std::vector<std::string> toc_packages;
    check_toc_file(read_text(sources / "stata.toc"), toc_packages);
    for (const std::string &name : toc_packages) own.push_back(name + ".pkg");
    for (const std::string &name : toc_packages) {
        const fs::path pkg = dist / (name + ".pkg");
        if (!fs::exists(pkg)) {
            found.push_back(name + ".pkg is missing");
            continue;
        }
        const std::string text = read_text(pkg);
        for (const std::string &file : files_named(text)) {
            if (!fs::exists(dist / file)) found.push_back(file + " (named in " + name + ".pkg) is missing");
            if (fs::exists(sources / file)) own.push_back(file);
        }
        for (const package_line &line : read_package_lines(text)) {
            if ((line.directive != 'g' && line.directive != 'G') || line.fields.size() < 2) continue;
            const fs::path build = dist / line.fields[1];
            if (!fs::exists(build)) continue;
            const std::string kind = build_kind(build), wanted = platform_build_kind(line.fields[0]);
            if (kind != wanted)
                found.push_back(line.fields[1] + " for " + line.fields[0] + " is " + kind + ", not " + wanted);
        }
        for (const std::string &file : files_named(text)) {
            // The report's picture, as the help's link opens it.
            if (fs::path(file).extension() == ".png" && fs::exists(dist / file) &&
                read_text(dist / file).substr(0, 8) != "\x89PNG\r\n\x1a\n")
                found.push_back(file + " is not a PNG picture");
            if (fs::path(file).extension() != ".dta" || !fs::exists(dist / file)) continue;
            // Release 118 is the newest format that Stata 14 opens.
            static const std::regex release(R"(^<stata_dta><header><release>(\d+)</release>)");
            std::smatch match;
            const std::string head = read_text(dist / file).substr(0, 64);
            if (!std::regex_search(head, match, release))
                found.push_back(file + " is not a .dta file of Stata 13 or later");
            else if (std::stoi(match[1]) > 118)
                found.push_back(file + " is .dta release " + match[1].str() + ", newer than Stata 14 reads");
        }
    }
    for (const std::string &file : own)
        if (fs::exists(dist / file) && read_text(dist / file) != read_text(sources / file))
            found.push_back(file + " differs from " + (sources / file).string());
    return found;
}

// ---- SMCL

namespace {

const std::set<std::string> &smcl_directives() {
    static const std::set<std::string> names{
        "smcl", "*", "...", ".-", "c", "char", "hline", "dup", "reset", "txt", "text", "res", "result", "err",
        "error", "inp", "input", "com", "command", "sf", "it", "bf", "ul", "cmd", "cmdab", "opt", "opth", "hi",
        "help", "helpb", "manhelp", "manhelpi", "manlink", "manlinki", "mansection", "browse", "view", "net",
        "netfrom", "ado", "update", "search", "dialog", "stata", "matacmd", "back", "clearmore", "newvar", "var",
        "varname", "vars", "varlist", "depvar", "depvars", "depvarlist", "indepvars", "ifin", "weight", "dtype",
        "marker", "p", "p_end", "pstd", "psee", "phang", "phang2", "phang3", "pmore", "pmore2", "pmore3", "pin",
        "pin2", "pin3", "p2colset", "p2col", "p2colreset", "p2line", "p2coldent", "synoptset", "synopthdr",
        "synoptline", "syntab", "synopt", "col", "space", "tab", "center", "centre", "right", "lalign", "ralign",
        "dlgtab", "break", "asis", "title", "vieweralsosee", "viewerdialog", "viewerjumpto", "bind", "s6hlp",
        "rcenter", "rcentre", "findalias", "sub", "sup", "ccl", "hilite"};
    return names;
}

} // namespace

problems check_smcl(const std::string &text) {
    problems found;
    std::vector<int> open_lines;
    int line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') ++line;
        if (c == '{') {
            open_lines.push_back(line);
            const std::size_t end = text.find_first_of(" :}\n", i + 1);
            const std::string name = text.substr(i + 1, (end == std::string::npos ? text.size() : end) - i - 1);
            if (smcl_directives().count(name) == 0)
                found.push_back(at_line(line) + "unknown directive {" + name);
        } else if (c == '}') {
            if (open_lines.empty())
                found.push_back(at_line(line) + "} closes nothing");
            else
                open_lines.pop_back();
        }
    }
    for (int opened : open_lines) found.push_back(at_line(opened) + "{ is never closed");
    if (!starts_with(text, "{smcl}")) found.push_back("the file does not begin with {smcl}");
    return found;
}

// ---- The command's options against its help

std::vector<std::string> logical_lines(const std::string &ado_text) {
    std::vector<std::string> lines;
    std::string pending;
    bool continuing = false;
    for (const std::string &raw : split_lines(ado_text)) {
        const std::string stripped = trim(raw);
        if (!continuing && (starts_with(stripped, "*") || starts_with(stripped, "//"))) continue;
        const std::size_t join = raw.find("///");
        if (join != std::string::npos) {
            pending += raw.substr(0, join) + " ";
            continuing = true;
            continue;
        }
        lines.push_back(trim(pending + raw));
        pending.clear();
        continuing = false;
    }
    if (!pending.empty()) lines.push_back(trim(pending));
    return lines;
}

namespace {

// The first syntax statement that names its options: a first pass that only
// takes the bracketed weights and passes every option on ([, *]) is skipped.
std::string syntax_statement(const std::string &ado_text) {
    for (const std::string &line : logical_lines(ado_text))
        if (starts_with(line, "syntax ") && line.find("[, *]") == std::string::npos) return line;
    return "";
}

// Words at parenthesis depth 0, so that ID(varname numeric) stays one word.
std::vector<std::string> option_words(const std::string &text) {
    std::vector<std::string> result;
    std::string current;
    int depth = 0;
    for (char c : text) {
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (depth == 0 && (c == ' ' || c == '\t')) {
            if (!current.empty()) result.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) result.push_back(current);
    return result;
}

// One option as SMCL writes it: sav:ing(prefix), full.
option_spec help_option(const std::string &text) {
    const std::size_t paren = text.find('(');
    const std::string head = text.substr(0, paren);
    const std::size_t colon = head.find(':');
    option_spec option;
    option.takes_argument = paren != std::string::npos;
    if (colon == std::string::npos) {
        option.name = option.abbreviation = lower(head);
    } else {
        option.abbreviation = lower(head.substr(0, colon));
        option.name = option.abbreviation + lower(head.substr(colon + 1));
    }
    return option;
}

// The text of a {opt ...} or {opth ...} directive that begins at position at.
bool opt_directive(const std::string &text, std::size_t at, std::string &inside) {
    for (const char *head : {"{opt ", "{opth "}) {
        if (text.compare(at, std::char_traits<char>::length(head), head) != 0) continue;
        const std::size_t start = at + std::char_traits<char>::length(head);
        int depth = 1;
        for (std::size_t i = start; i < text.size(); ++i) {
            if (text[i] == '{') ++depth;
            if (text[i] == '}' && --depth == 0) {
                inside = trim(text.substr(start, i - start));
                return true;
            }
        }
    }
    return false;
}

// The lines of the help section that begins with {title:name}.
std::vector<std::string> help_section(const std::string &help_text, const std::string &name) {
    std::vector<std::string> section;
    bool inside = false;
    for (const std::string &line : split_lines(help_text)) {
        if (starts_with(line, "{title:")) inside = starts_with(line, "{title:" + name + "}");
        else if (inside) section.push_back(line);
    }
    return section;
}

} // namespace

std::vector<option_spec> ado_options(const std::string &ado_text) {
    const std::string statement = syntax_statement(ado_text);
    const std::size_t start = statement.find("[,");
    const std::size_t end = statement.rfind(']');
    if (start == std::string::npos || end == std::string::npos || end < start) return {};
    std::vector<option_spec> options;
    for (const std::string &word : option_words(statement.substr(start + 2, end - start - 2))) {
        const std::size_t paren = word.find('(');
        const std::string name = word.substr(0, paren);
        std::size_t capitals = 0;
        while (capitals < name.size() && std::isupper(static_cast<unsigned char>(name[capitals]))) ++capitals;
        // No capitals: the option must be typed in full.
        const std::string full = lower(name);
        options.push_back({full, capitals == 0 ? full : full.substr(0, capitals), paren != std::string::npos});
    }
    return options;
}

bool ado_allows_if_in(const std::string &ado_text) {
    const std::string statement = syntax_statement(ado_text);
    return statement.find("[if]") != std::string::npos && statement.find("[in]") != std::string::npos;
}

std::vector<option_spec> help_synopsis_options(const std::string &help_text) {
    std::vector<option_spec> options;
    for (const std::string &line : help_section(help_text, "Syntax")) {
        std::string inside;
        if (starts_with(line, "{synopt:") && opt_directive(line, 8, inside)) options.push_back(help_option(inside));
    }
    return options;
}

std::vector<option_spec> help_options_section(const std::string &help_text) {
    std::vector<option_spec> options;
    const std::vector<std::string> section = help_section(help_text, "Options");
    for (std::size_t i = 0; i + 1 < section.size(); ++i) {
        std::string inside;
        if (trim(section[i]) == "{phang}" && opt_directive(section[i + 1], 0, inside))
            options.push_back(help_option(inside));
    }
    return options;
}

bool help_synopsis_has_ifin(const std::string &help_text) {
    for (const std::string &line : help_section(help_text, "Syntax"))
        if (line.find("{ifin}") != std::string::npos) return true;
    return false;
}

problems compare_options(const std::vector<option_spec> &ado, const std::vector<option_spec> &help,
                         const std::string &where) {
    problems found;
    if (ado.empty()) found.push_back("the syntax statement has no options");
    for (const option_spec &option : ado) {
        const auto match = std::find_if(help.begin(), help.end(),
                                        [&](const option_spec &other) { return other.name == option.name; });
        if (match == help.end()) {
            found.push_back(option.name + " is not in the " + where);
            continue;
        }
        if (match->abbreviation != option.abbreviation)
            found.push_back(option.name + ": the " + where + " abbreviates it to " + match->abbreviation +
                            ", the command to " + option.abbreviation);
        if (match->takes_argument != option.takes_argument)
            found.push_back(option.name + (option.takes_argument ? " takes" : " takes no") + " argument, unlike in the " +
                            where);
    }
    for (const option_spec &option : help)
        if (std::none_of(ado.begin(), ado.end(), [&](const option_spec &other) { return other.name == option.name; }))
            found.push_back(option.name + " is in the " + where + " but not in the syntax statement");
    return found;
}

problems check_return_codes(const std::string &ado_text, const std::string &help_text) {
    problems found;
    static const std::regex code(R"((?:^|\s)(?:exit|error)\s+(\d+)\s*$)");
    std::set<std::string> codes;
    for (const std::string &line : logical_lines(ado_text)) {
        std::smatch match;
        if (std::regex_search(line, match, code)) codes.insert(match[1]);
    }
    if (codes.empty()) found.push_back("the command gives no return code of its own");
    for (const std::string &number : codes)
        if (help_text.find("r(" + number + ")") == std::string::npos)
            found.push_back("r(" + number + ") is not in the help");
    return found;
}

// ---- What the command stores

namespace {

// The logical lines of program `name`, from its program line to its end.
std::vector<std::string> program_lines(const std::vector<std::string> &lines, const std::string &name) {
    const std::regex head("^(?:capture\\s+)?program\\s+(?:define\\s+)?" + name + "\\b.*$");
    std::vector<std::string> body;
    bool inside = false;
    for (const std::string &line : lines) {
        if (!inside) inside = std::regex_match(line, head) && line.find("plugin") == std::string::npos;
        else if (line == "end") break;
        else body.push_back(line);
    }
    return body;
}

template <typename Names, typename Take>
std::string joined_names(const Names &names, Take take) {
    std::string text;
    for (const auto &name : names) text += (text.empty() ? "" : " ") + std::string(take(name));
    return text;
}

bool has_line(const std::vector<std::string> &lines, const std::string &wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

} // namespace

problems check_stored_results(const std::string &ado_text, const std::string &help_text) {
    std::string stored;
    for (const std::string &line : help_section(help_text, "Stored results")) stored += line + "\n";
    static const std::regex returned(R"(^(?:if\s+.*\s+)?return\s+(?:scalar|local|matrix)\s+(\w+)\b)");
    problems found;
    std::set<std::string> named;
    for (const std::string &line : program_lines(logical_lines(ado_text), "kelvane")) {
        std::smatch match;
        if (!std::regex_search(line, match, returned) || !named.insert(match[1]).second) continue;
        if (stored.find("{cmd:r(" + match[1].str() + ")}") == std::string::npos)
            found.push_back("r(" + match[1].str() + ") is not in the help's Stored results");
    }
    if (named.empty()) found.push_back("the command returns nothing");
    return found;
}

problems check_group_results(const std::string &ado_text) {
    const std::vector<std::string> lines = logical_lines(ado_text);
    const auto plain = [](std::string_view name) { return name; };
    const auto name_of = [](const named_scalar &n) { return n.name; };
    const auto scalar_of = [](const named_scalar &n) { return n.scalar; };
    const std::string indices = joined_names(quality_index_names, plain);
    problems found;
    const std::vector<std::string> names = program_lines(lines, "kelvane_group_names");
    const std::pair<std::string, std::string> listed[] = {
        {"indices", indices},
        {"statistics", joined_names(discrepancy_statistic_scalars, scalar_of)},
        {"columns", joined_names(group_column_scalars, scalar_of)}};
    for (const auto &[local, list] : listed)
        if (!has_line(names, "c_local " + local + " " + list))
            found.push_back("kelvane_group_names does not set " + local + " to the plugin's scalars: " + list);

    const std::vector<std::string> matrices = program_lines(lines, "kelvane_group_matrices");
    const std::pair<std::string, std::string> wanted[] = {
        {"kelvane_group_names", "the scalars' names are not those of kelvane_group_names"},
        {"matrix `quality'[1, `c'] = scalar(`stub'_`name')", "r(quality) is not read from the indices' scalars"},
        {"matrix `discrepancy'[`r', 2] = scalar(`stub'_`name'" + std::string(p_value_suffix) + ")",
         "r(discrepancy)'s p-values are not read from the statistics' scalars"},
        {"matrix `groups'[`g', `c'] = scalar(`stub'_`column'`g')", "r(groups) is not read from each group's scalars"},
        {"matrix colnames `quality' = `indices'", "r(quality)'s columns are not the indices"},
        {"matrix rownames `discrepancy' = " + joined_names(discrepancy_statistic_scalars, name_of),
         "r(discrepancy)'s rows are not the statistics' names"},
        {"matrix colnames `discrepancy' = statistic p_value", "r(discrepancy)'s columns are not statistic p_value"},
        {"matrix colnames `groups' = " + joined_names(group_column_scalars, name_of),
         "r(groups)'s columns are not the groups' names"}};
    for (const auto &[line, problem] : wanted)
        if (!has_line(matrices, line)) found.push_back(problem);

    const std::vector<std::string> drops = program_lines(lines, "kelvane_drop_scalars");
    for (const char *line : {"kelvane_group_names", "capture scalar drop `stub'_`name'",
                             "capture scalar drop `stub'_`name'_p", "capture scalar drop `stub'_`column'`g'"})
        if (!has_line(drops, line)) found.push_back("kelvane_drop_scalars lacks: " + std::string(line));
    for (const char *matrix : {"quality", "discrepancy", "groups"}) {
        const std::regex returned("^(?:if\\s+.*\\s+)?return\\s+matrix\\s+" + std::string(matrix) + "\\s*=");
        if (std::none_of(lines.begin(), lines.end(), [&](const std::string &l) { return std::regex_search(l, returned); }))
            found.push_back("the command does not return r(" + std::string(matrix) + ")");
    }
    return found;
}


// ---- The plugin call

namespace {

// The macro named in `name', or "" when the word is not one macro.
std::string macro_in(const std::string &word) {
    static const std::regex macro(R"(`(\w+)')");
    std::smatch match;
    return std::regex_search(word, match, macro) ? match[1].str() : "";
}

// Whether every assignment local macro `x' names a temporary variable, and there is one.
bool assigned_only_tempvars(const std::vector<std::string> &lines, const std::string &macro) {
    static const std::regex tempvar(R"(^tempvar\s+(.*)$)");
    const std::regex assignment("^(?:if\\s+.*\\s+)?local\\s+" + macro + "\\s+`(\\w+)'\\s*$");
    std::set<std::string> temporary;
    for (const std::string &line : lines) {
        std::smatch match;
        if (std::regex_match(line, match, tempvar))
            for (const std::string &name : words(match[1])) temporary.insert(name);
    }
    bool any = false;
    for (const std::string &line : lines) {
        std::smatch match;
        if (!std::regex_match(line, match, assignment)) continue;
        any = true;
        if (temporary.count(match[1]) == 0) return false;
    }
    return any;
}

bool assigns(const std::vector<std::string> &lines, const std::string &macro, const std::string &value) {
    const std::regex assignment("^local\\s+" + macro + "\\s+\"?" + value + "\"?\\s*$");
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string &line) { return std::regex_match(line, assignment); });
}

// The text arguments after the comma: "..." or `"..."' each.
std::vector<std::string> text_arguments(const std::string &text) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
        } else if (text.compare(i, 2, "`\"") == 0) {
            const std::size_t end = text.find("\"'", i + 2);
            if (end == std::string::npos) return {"unterminated compound quote"};
            arguments.push_back("compound " + text.substr(i + 2, end - i - 2));
            i = end + 2;
        } else if (text[i] == '"') {
            const std::size_t end = text.find('"', i + 1);
            if (end == std::string::npos) return {"unterminated quote"};
            arguments.push_back(text.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            const std::size_t end = text.find_first_of(" \t", i);
            arguments.push_back("unquoted " + text.substr(i, end - i));
            i = end == std::string::npos ? text.size() : end;
        }
    }
    return arguments;
}

} // namespace

problems check_plugin_call(const std::string &ado_text, const std::string &module_name) {
    problems found;
    const std::vector<std::string> lines = logical_lines(ado_text);

    static const std::regex load(R"re(program\s+(\w+)\s*,\s*plugin\s+using\(\s*"([^"]*)"\s*\))re");
    static const std::regex call(R"(plugin\s+call\s+(\w+)\s+(.*)$)");
    static const std::regex mark(R"(^(?:marksample\s+(\w+)|mark\s+`(\w+)'))");
    std::string handle, touse, call_line;
    std::smatch match;
    int calls = 0;
    for (const std::string &line : lines) {
        if (std::regex_search(line, match, load)) {
            handle = match[1];
            if (match[2] != module_name) found.push_back("the plugin is loaded from " + match[2].str());
        }
        if (std::regex_search(line, match, mark)) touse = match[1].matched ? match[1] : match[2];
        if (std::regex_search(line, match, call)) {
            ++calls;
            call_line = line;
        }
    }
    if (handle.empty()) found.push_back("no program ..., plugin using(\"" + module_name + "\")");
    if (calls != 1) {
        found.push_back(std::to_string(calls) + " plugin calls, not 1");
        return found;
    }
    std::regex_search(call_line, match, call);
    if (match[1] != handle) found.push_back("the call names " + match[1].str() + ", the loaded plugin is " + handle);

    const std::string rest = match[2];
    const std::size_t comma = rest.find(',');
    if (comma == std::string::npos) {
        found.push_back("the call has no text arguments");
        return found;
    }
    std::vector<std::string> variables;
    bool selects = false;
    const std::vector<std::string> before = words(rest.substr(0, comma));
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == "if") {
            selects = i + 1 < before.size() && !touse.empty() && macro_in(before[i + 1]) == touse;
            break;
        }
        if (before[i] == "in") break;
        variables.push_back(before[i]);
    }
    if (!selects) found.push_back("the call does not select with if `" + touse + "' (the marksample variable)");
    if (variables.size() != 3 && variables.size() != 4) {
        found.push_back("the call passes " + std::to_string(variables.size()) +
                        " variable lists, not states, weight and identifier (and the marker, centre or cluster "
                        "variable)");
    } else {
        if (macro_in(variables[0]) != "varlist") found.push_back("the states are not first: " + variables[0]);
        if (!assigns(lines, macro_in(variables[1]), "`weight'"))
            found.push_back("second is " + variables[1] + ", not the variable of weight()");
        if (!assigns(lines, macro_in(variables[2]), "`id'"))
            found.push_back("third is " + variables[2] + ", not the variable of id()");
        if (variables.size() == 4 && !assigned_only_tempvars(lines, macro_in(variables[3])))
            found.push_back("fourth is " + variables[3] +
                            ", not always a temporary variable (the marker, or the one centre() or generate() is "
                            "filled in)");
    }

    const std::vector<std::string> arguments = text_arguments(rest.substr(comma + 1));
    const bool options = arguments.size() == 3 && starts_with(arguments[2], "unquoted `") &&
                         macro_in(arguments[2]) == arguments[2].substr(10, arguments[2].size() - 11);
    if (arguments.size() != 2 && !options) {
        found.push_back("the call passes " + std::to_string(arguments.size()) +
                        " text arguments, not 2 (and a macro of option words)");
        return found;
    }
    for (std::size_t k = 0; k < 2; ++k) {
        if (starts_with(arguments[k], "unquoted ") || starts_with(arguments[k], "unterminated "))
            found.push_back("text argument " + std::to_string(k + 1) + " is not quoted: " + arguments[k]);
        if (starts_with(arguments[k], "compound "))
            found.push_back("text argument " + std::to_string(k + 1) +
                            " is in compound quotes, which plugin call is not documented to strip");
    }
    if (!assigns(lines, macro_in(arguments[0]), "no"))
        found.push_back("the first argument " + arguments[0] + " is not the prefix macro that defaults to \"no\"");
    if (!assigns(lines, macro_in(arguments[1]), "nodhamdist"))
        found.push_back("the second argument " + arguments[1] +
                        " is not the matrix macro that defaults to \"nodhamdist\"");
    return found;
}

namespace {

// The macro of option words after the plugin call's two text arguments.
std::string options_macro(const std::vector<std::string> &lines) {
    static const std::regex call(R"(plugin\s+call\s+\w+\s+.*,\s*"`\w+'"\s+"`\w+'"\s+`(\w+)'\s*$)");
    for (const std::string &line : lines) {
        std::smatch match;
        if (std::regex_search(line, match, call)) return match[1];
    }
    return "";
}

// Whether `macro' is assigned a tempname before the plugin call.
bool tempname_before_call(const std::vector<std::string> &lines, const std::string &macro) {
    static const std::regex tempname(R"(^tempname\s+(.*)$)");
    for (const std::string &line : lines) {
        if (line.find("plugin call") != std::string::npos) return false;
        std::smatch match;
        if (std::regex_match(line, match, tempname)) {
            const std::vector<std::string> names = words(match[1]);
            if (std::find(names.begin(), names.end(), macro) != names.end()) return true;
        }
    }
    return false;
}

} // namespace

const std::vector<std::string> &plugin_option_words() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> words;
        for (const option_rule &rule : option_rules) words.emplace_back(rule.name);
        return words;
    }();
    return names;
}

problems check_plugin_options(const std::string &ado_text) {
    problems found;
    const std::vector<std::string> lines = logical_lines(ado_text);
    const std::string macro = options_macro(lines);
    if (macro.empty()) return {"the plugin call passes no macro of option words after its two arguments"};
    // Each assignment adds quoted words: local options `"`options' "norm=`normalize'""'.
    const std::regex assignment("^(?:if\\s+.*\\s+)?local\\s+" + macro + "\\s+(.*)$");
    static const std::regex word(R"re("([a-z]+)(?:=([^"]*))?")re");
    std::set<std::string> passed;
    for (const std::string &line : lines) {
        std::smatch match;
        if (!std::regex_match(line, match, assignment)) continue;
        const std::string value = match[1];
        for (auto it = std::sregex_iterator(value.begin(), value.end(), word); it != std::sregex_iterator(); ++it) {
            const std::string name = (*it)[1], argument = (*it)[2];
            const auto &known = plugin_option_words();
            if (std::find(known.begin(), known.end(), name) == known.end()) {
                found.push_back("the plugin knows no option word " + name);
                continue;
            }
            if (!passed.insert(name).second) found.push_back(name + " is passed twice");
            const bool takes_value = rule_named(name)->value != word_value::none;
            if (takes_value != (*it)[2].matched)
                found.push_back(name + (takes_value ? " needs a value" : " takes no value"));
            const std::string holder = macro_in(argument);
            if ((name == "scalars" || name == "costs") && !tempname_before_call(lines, holder))
                found.push_back(name + "=" + argument + " is not a tempname made before the call");
        }
    }
    for (const std::string &name : plugin_option_words())
        if (passed.count(name) == 0) found.push_back("the option word " + name + " is never passed");
    // The plugin takes the methods in lower case only, and refuses any other itself.
    if (passed.count("norm") && !std::regex_search(ado_text, std::regex(R"(\blower\()")))
        found.push_back("normalize()'s method is not put in lower case before it is passed");
    return found;
}


// ---- Loading the plugin and the command's own faults

namespace {

// Where a logical line stands: at the file's own level, or inside a program or mata block.
std::vector<bool> at_file_scope(const std::vector<std::string> &lines) {
    static const std::regex program_block(R"(^(?:capture\s+)?program\s+(?:define\s+)?(\w+)\s*(,.*)?$)");
    static const std::regex mata_block(R"(^mata\s*:?\s*$)");
    std::vector<bool> outside;
    bool inside = false;
    for (const std::string &line : lines) {
        outside.push_back(!inside);
        std::smatch match;
        if (inside) {
            if (line == "end") inside = false;
        } else if (std::regex_match(line, match, program_block)) {
            const std::string name = match[1];
            const bool one_line = match[2].str().find("plugin") != std::string::npos;
            inside = !one_line && name != "drop" && name != "dir" && name != "list";
        } else if (std::regex_match(line, mata_block)) {
            inside = true;
        }
    }
    return outside;
}

std::string regex_escaped(const std::string &text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

} // namespace

problems check_file_scope_load(const std::string &ado_text, const std::string &module_name) {
    problems found;
    const std::vector<std::string> lines = logical_lines(ado_text);
    const std::vector<bool> outside = at_file_scope(lines);
    const std::regex load("^(?:capture\\s+)?program\\s+(\\w+)\\s*,\\s*plugin\\s+using\\(\\s*\"" +
                          regex_escaped(module_name) + "\"\\s*\\)$");
    static const std::regex drop(R"(^capture\s+program\s+drop\s+(\w+)$)");
    static const std::regex call(R"(plugin\s+call\s+(\w+))");
    std::set<std::string> dropped;
    std::string handle;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch match;
        if (!outside[i]) continue;
        if (std::regex_match(lines[i], match, drop)) dropped.insert(match[1]);
        if (std::regex_match(lines[i], match, load)) {
            handle = match[1];
            if (dropped.count(handle) == 0)
                found.push_back("the file loads " + handle + " without dropping an earlier handle of that name first");
        }
    }
    if (handle.empty()) {
        found.push_back("the file does not load " + module_name + " at its own level, outside its programs");
        return found;
    }
    for (const std::string &line : lines) {
        std::smatch match;
        if (std::regex_search(line, match, call) && match[1] != handle)
            found.push_back("the plugin call names " + match[1].str() + ", the file loads " + handle);
    }
    return found;
}

problems check_saving_slashes(const std::string &ado_text) {
    const std::vector<std::string> lines = logical_lines(ado_text);
    static const std::regex slashes(R"re(^local\s+saving\s*:\s*subinstr\s+local\s+saving\s+"\\"\s+"/"\s*,\s*all$)re");
    for (const std::string &line : lines) {
        if (std::regex_match(line, slashes)) return {};
        if (line.find("`saving'") != std::string::npos)
            return {"`saving' is expanded before its backslashes become slashes: " + line};
    }
    return {"saving()'s backslashes never become slashes"};
}

namespace {

// The parameter names of the Mata function `name`, and its body, from the raw text.
bool mata_function(const std::string &text, const std::string &name, std::vector<std::string> &parameters,
                   std::string &body) {
    const std::regex head("(?:^|\\n)[ \\t]*\\w+(?:[ \\t]+\\w+)*[ \\t]+" + name + "\\(([^)]*)\\)\\s*\\{");
    std::smatch match;
    if (!std::regex_search(text, match, head)) return false;
    parameters.clear();
    std::istringstream list(match[1].str());
    for (std::string parameter; std::getline(list, parameter, ',');) {
        const std::vector<std::string> parts = words(parameter);
        if (!parts.empty()) parameters.push_back(parts.back());
    }
    const std::size_t open = static_cast<std::size_t>(match.position(0) + match.length(0)) - 1;
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '{') ++depth;
        if (text[i] == '}' && --depth == 0) {
            body = text.substr(open, i - open + 1);
            return true;
        }
    }
    return false;
}

// The arguments of a call written name(a, b, ...), split at the top-level commas.
std::vector<std::string> call_arguments(const std::string &line, const std::string &name) {
    const std::size_t start = line.find(name + "(");
    if (start == std::string::npos) return {};
    std::vector<std::string> arguments;
    std::string current;
    int depth = 0;
    for (std::size_t i = start + name.size(); i < line.size(); ++i) {
        const char c = line[i];
        if (c == '(' && depth++ == 0) continue;
        if (c == ')' && --depth == 0) break;
        if (c == ',' && depth == 1) {
            arguments.push_back(trim(current));
            current.clear();
        } else {
            current += c;
        }
    }
    arguments.push_back(trim(current));
    return arguments;
}

} // namespace

problems check_keeps_user_matrix(const std::string &ado_text) {
    problems found;
    static const std::regex drops_pwdist(R"(matrix\s+drop\s+.*`pwdist')");
    static const std::regex mata_call(R"(mata\s*:\s*(\w+)\()");
    for (const std::string &line : logical_lines(ado_text)) {
        if (std::regex_search(line, drops_pwdist)) found.push_back("the ado drops the user's matrix: " + line);
        std::smatch match;
        if (!std::regex_search(line, match, mata_call)) continue;
        const std::string function = match[1];
        const std::vector<std::string> arguments = call_arguments(line, function);
        for (std::size_t k = 0; k < arguments.size(); ++k) {
            if (arguments[k] != "\"`pwdist'\"") continue;
            std::vector<std::string> parameters;
            std::string body;
            if (!mata_function(ado_text, function, parameters, body) || k >= parameters.size()) {
                found.push_back("no Mata function " + function + " takes the matrix name as argument " +
                                std::to_string(k + 1));
                continue;
            }
            const std::regex drops("matrix\\s+drop[^\\n]*\\b" + parameters[k] + "\\b");
            if (std::regex_search(body, drops))
                found.push_back(function + " drops the user's matrix (its " + parameters[k] + ")");
        }
    }
    return found;
}

problems check_new_variables_dropped(const std::string &ado_text) {
    const std::vector<std::string> lines = logical_lines(ado_text);
    std::set<std::string> options;
    for (const option_spec &option : ado_options(ado_text)) options.insert(option.name);
    static const std::regex made(R"(^(?:quietly\s+)?generate\s+(?:\w+\s+)?`(\w+)'\s*=)");
    static const std::regex call(R"(plugin\s+call\b)");
    static const std::regex dropped_on_failure(R"(^if\s+`rc'.*\bdrop\b(.*)$)");
    static const std::regex macro(R"(`(\w+)')");
    std::vector<std::string> made_before;
    std::set<std::string> dropped;
    bool after_call = false;
    for (const std::string &line : lines) {
        std::smatch match;
        if (std::regex_search(line, call)) after_call = true;
        else if (!after_call && std::regex_search(line, match, made) && options.count(match[1]))
            made_before.push_back(match[1]);
        else if (after_call && std::regex_match(line, match, dropped_on_failure)) {
            const std::string names = match[1];
            for (auto it = std::sregex_iterator(names.begin(), names.end(), macro); it != std::sregex_iterator(); ++it)
                dropped.insert((*it)[1]);
        }
    }
    problems found;
    for (const std::string &name : made_before)
        if (dropped.count(name) == 0) found.push_back("the variable of " + name + "() is left behind when the call fails");
    return found;
}

problems check_break_passed_on(const std::string &ado_text) {
    problems found;
    const std::vector<std::string> lines = logical_lines(ado_text);
    static const std::regex captured(R"(^capture\s+(?:noisily\s+)?(?:mata\b|plugin\s+call\b))");
    static const std::regex passes_on(
        R"(^if\s+(?:_rc\s*==\s*1\s+(?:exit|error)\s+1|_rc\s+(?:exit|error)\s+_rc|`(\w+)'\s+(?:exit|error)\s+`\1')$)");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!std::regex_search(lines[i], captured)) continue;
        bool passed = false;
        for (std::size_t j = i + 1; j < lines.size() && j <= i + 4 && !passed; ++j) {
            if (starts_with(lines[j], "capture")) break;
            passed = std::regex_match(lines[j], passes_on);
        }
        if (!passed) found.push_back("Break is swallowed after: " + lines[i]);
    }
    return found;
}

std::vector<std::string> help_example_commands(const std::string &help_text) {
    std::vector<std::string> commands;
    static const std::regex command(R"(\{cmd:\.\s+(.*)\}\{p_end\})");
    static const std::regex link(R"re(\{stata\s+"([^"]*)":\.\s)re");
    for (const std::string &line : help_section(help_text, "Examples")) {
        std::smatch match;
        if (std::regex_search(line, match, link) || std::regex_search(line, match, command))
            commands.push_back(match[1]);
    }
    return commands;
}

problems check_example_commands(const std::vector<std::string> &commands, const std::string &where) {
    problems found;
    static const std::regex bare_mkdir(R"(^(?:quietly\s+)?mkdir\b)");
    static const std::regex matsize(R"(\bset\s+matsize\s+\d+)");
    bool matsize_set = false, matrix_reported = false;
    for (const std::string &command : commands) {
        if (std::regex_search(command, bare_mkdir))
            found.push_back(where + ": " + command + " fails when the folder exists (capture mkdir)");
        if (std::regex_search(command, matsize)) matsize_set = true;
        if (command.find("pwdist(") != std::string::npos && !matsize_set && !matrix_reported) {
            found.push_back(where + ": " + command + " comes before any set matsize (Stata 14 and 15)");
            matrix_reported = true;
        }
    }
    return found;
}

problems check_platform_minimums(const std::string &help_source, const std::string &pkg_text) {
    problems found;
    std::string help_text;
    for (const std::string &word : words(help_source)) help_text += word + " ";
    static const std::regex glibc(R"(glibc \d+\.\d+ or later)");
    static const std::regex intel(R"(macOS \d+(?:\.\d+)? or later on Intel)");
    static const std::regex silicon(R"(\d+(?:\.\d+)? or later on Apple Silicon)");
    if (!std::regex_search(help_text, glibc)) found.push_back("the help names no glibc minimum");
    if (!std::regex_search(help_text, intel)) found.push_back("the help names no macOS minimum for Intel");
    if (!std::regex_search(help_text, silicon)) found.push_back("the help names no minimum for Apple Silicon");
    std::string description;
    for (const package_line &line : read_package_lines(pkg_text))
        if (line.directive == 'd')
            for (const std::string &word : line.fields) description += word + " ";
    static const std::regex version(R"((glibc|macOS)\s+(\d+(?:\.\d+)?))");
    for (auto it = std::sregex_iterator(description.begin(), description.end(), version);
         it != std::sregex_iterator(); ++it) {
        const std::regex in_help((*it)[1].str() + "\\s+" + regex_escaped((*it)[2].str()) + "(?![\\d.])");
        if (!std::regex_search(help_text, in_help))
            found.push_back("the package names " + it->str() + ", the help does not");
    }
    return found;
}

problems check_readme_stata(const std::string &readme_text) {
    problems found;
    static const std::regex own_name(R"(program\s+(?:define\s+)?kelvane\s*,\s*plugin)");
    static const std::regex call(R"(plugin\s+call\s+(\w+))");
    const std::vector<std::pair<std::string, std::regex>> lead{
        {"net install kelvane", std::regex(R"(^\s+net\s+install\s+kelvane\b)")},
        {"net get kelvane", std::regex(R"(^\s+net\s+get\s+kelvane\b)")},
        {"use kelvane_careers", std::regex(R"(^\s+use\s+kelvane_careers\b)")},
        {"kelvane ..., pwdist()", std::regex(R"(^\s+kelvane\s+.*pwdist\()")},
        {"clustermat", std::regex(R"(^\s+clustermat\b)")},
    };
    std::size_t next = 0;
    int number = 0;
    bool reported = false;
    for (const std::string &line : split_lines(readme_text)) {
        ++number;
        std::smatch match;
        if (std::regex_search(line, own_name))
            found.push_back(at_line(number) + "loads the plugin under kelvane, which hides the package's command");
        if (std::regex_search(line, match, call) && match[1] == "kelvane")
            found.push_back(at_line(number) + "calls the plugin under the handle kelvane");
        if (next < lead.size() && std::regex_search(line, lead[next].second)) ++next;
        const bool raw = std::regex_search(line, call) || std::regex_search(line, std::regex(R"(^\s+build/kelvane-run\b)"));
        if (raw && next < lead.size() && !reported) {
            found.push_back(at_line(number) + "comes before the package's " + lead[next].first);
            reported = true;
        }
    }
    if (next < lead.size() && !reported) found.push_back("the README never shows " + lead[next].first);
    return found;
}

} // namespace kelvane::package

namespace kelvane::package {

namespace {

// The logical lines of the program `name`, from its program line to its end.
std::vector<std::string> program_lines(const std::string &ado_text, const std::string &name) {
    const std::regex head("^program\\s+(?:define\\s+)?" + name + "\\s*(,.*)?$");
    std::vector<std::string> lines;
    bool inside = false;
    for (const std::string &line : logical_lines(ado_text)) {
        if (!inside && std::regex_match(line, head)) inside = true;
        if (!inside) continue;
        lines.push_back(line);
        if (line == "end") break;
    }
    return lines;
}

std::size_t first_line_matching(const std::vector<std::string> &lines, const std::regex &pattern,
                                std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i)
        if (std::regex_search(lines[i], pattern)) return i;
    return lines.size();
}

std::vector<std::string> paragraphs(const std::string &text) {
    std::vector<std::string> found{""};
    for (const std::string &line : split_lines(text)) {
        if (trim(line).empty()) {
            if (!found.back().empty()) found.push_back("");
        } else {
            found.back() += trim(line) + " ";
        }
    }
    return found;
}

} // namespace

problems check_bracketed_weights(const std::string &ado_text, const std::string &help_text) {
    problems found;
    const std::vector<std::string> lines = program_lines(ado_text, "kelvane");
    static const std::regex first_pass(R"(^syntax\s.*\[fweight aweight pweight iweight\]\s*\[, \*\]$)");
    static const std::regex kept(R"(^local\s+(\w+)\s+`"`exp'"'$)");
    const std::size_t pass = first_line_matching(lines, first_pass);
    if (pass == lines.size()) {
        found.push_back("no first syntax pass takes [fweight aweight pweight iweight] and passes the options on");
        return found;
    }
    static const std::regex any_syntax(R"(^syntax\s)");
    const std::size_t second = first_line_matching(lines, any_syntax, pass + 1);
    std::string holder;
    for (std::size_t i = pass + 1; i < second && i < lines.size(); ++i) {
        std::smatch match;
        if (std::regex_match(lines[i], match, kept)) holder = match[1];
    }
    if (holder.empty()) found.push_back("the weights' expression is not kept before the options are parsed");
    if (second == lines.size() || lines[second].find("Weight(") == std::string::npos)
        found.push_back("no second syntax pass parses the options, weight() among them");
    else if (!holder.empty()) {
        const std::regex both("^if\\s.*`" + holder + "'.*`weight'.*\\{$|^if\\s.*`weight'.*`" + holder + "'.*\\{$");
        const std::size_t check = first_line_matching(lines, both, second);
        if (check == lines.size() || check + 3 >= lines.size() ||
            std::none_of(lines.begin() + static_cast<long>(check), lines.begin() + static_cast<long>(check) + 4,
                         [](const std::string &line) { return line == "exit 198"; }))
            found.push_back("weights in brackets and in weight() at once are not refused with r(198)");
    }
    const std::vector<std::string> syntax = help_section(help_text, "Syntax");
    if (std::none_of(syntax.begin(), syntax.end(),
                     [](const std::string &line) { return line.find("{weight}") != std::string::npos; }))
        found.push_back("the help's synopsis does not show {weight}");
    for (const char *type : {"fweight", "aweight", "pweight", "iweight"})
        if (help_text.find(type) == std::string::npos)
            found.push_back(std::string("the help does not name ") + type + "s");
    return found;
}

problems check_file_options(const std::string &ado_text) {
    problems found;
    const std::vector<std::string> lines = program_lines(ado_text, "kelvane");
    for (const std::string option : {"saving", "report"}) {
        const std::regex parsed("^kelvane_file_option\\s+" + option + "\\s+`\"`" + option + "'\"'$");
        const std::regex slashes("^local\\s+" + option + "\\s*:\\s*subinstr\\s+local\\s+" + option + "\\b");
        const std::regex named("^local\\s+" + option + "\\s+`\"`r\\(name\\)'\"'$");
        const std::size_t at = first_line_matching(lines, parsed);
        if (at == lines.size() || at + 1 >= lines.size() || !std::regex_match(lines[at + 1], named)) {
            found.push_back(option + "() does not pass through kelvane_file_option, its name taken from r(name)");
            continue;
        }
        const std::string use = "`" + option + "'";
        for (std::size_t i = 0; i < at; ++i)
            if (lines[i].find(use) != std::string::npos && !std::regex_search(lines[i], slashes))
                found.push_back(option + "() is used before its suboption is parsed: " + lines[i]);
    }
    const std::vector<std::string> parser = program_lines(ado_text, "kelvane_file_option");
    auto has = [&](const std::regex &pattern) { return first_line_matching(parser, pattern) < parser.size(); };
    if (parser.empty()) {
        found.push_back("no program kelvane_file_option");
        return found;
    }
    if (!has(std::regex(R"(^_parse\s+comma\s+\w+\s+\w+\s*:\s*\w+$)")))
        found.push_back("kelvane_file_option does not split at the comma with _parse comma");
    static const std::regex suboptions(R"(^(?:capture\s+)?syntax\s+\[,\s*(.*)\]$)");
    const std::size_t syntax = first_line_matching(parser, suboptions);
    std::smatch match;
    if (syntax == parser.size() || !std::regex_match(parser[syntax], match, suboptions) || match[1] != "REPLACE")
        found.push_back("kelvane_file_option takes other suboptions than replace (or none at all)");
    const std::size_t quote = first_line_matching(parser, std::regex(R"(^if\s+strpos\(.*char\(34\)\)\s*\{$)"));
    if (quote == parser.size() ||
        first_line_matching(parser, std::regex("^exit 198$"), quote) > quote + 3)
        found.push_back("kelvane_file_option does not refuse a quote in the name with r(198)");
    if (syntax < parser.size() && first_line_matching(parser, std::regex("^exit 198$"), syntax) > syntax + 4)
        found.push_back("kelvane_file_option does not refuse another suboption with r(198)");
    return found;
}

problems check_creation_order(const std::string &ado_text) {
    problems found;
    const std::vector<std::string> lines = program_lines(ado_text, "kelvane");
    static const std::regex load(R"(^kelvane_load_plugin$)");
    static const std::regex load_mata(R"(^kelvane_load_mata$)");
    static const std::regex makes(
        R"(^(?:quietly\s+)?(?:generate|mark|marksample|matrix|global|replace)\b|st_global\()");
    static const std::regex call(R"(\bplugin\s+call\b)");
    static const std::regex filled(R"(^tempvar\s+(\w+)$)");
    // The globals the plugin reads by name: the labels and the report's context.
    static const std::regex labels(R"re(st_global\(\s*"kelvane_(?:state_labels|report_context)")re");
    static const std::regex refuses(R"(\b(?:exit|error|confirm)\b|^kelvane_(?:check|refuse|mark|file)_\w+)");
    const std::size_t loaded = std::min(first_line_matching(lines, load), first_line_matching(lines, load_mata));
    const std::size_t called = first_line_matching(lines, call);
    if (first_line_matching(lines, load) == lines.size()) found.push_back("the command never calls kelvane_load_plugin");
    if (called == lines.size()) {
        found.push_back("the command has no plugin call");
        return found;
    }
    for (std::size_t i = 0; i < loaded && i < lines.size(); ++i)
        if (std::regex_search(lines[i], makes))
            found.push_back("made before the plugin and the Mata functions are loaded: " + lines[i]);
    // The variable the plugin fills: the tempvar that the fourth variable list names and centre() takes.
    std::size_t first_made = lines.size();
    for (std::size_t i = 0; i < called; ++i) {
        std::smatch match;
        const bool is_labels = std::regex_search(lines[i], labels);
        bool is_filled = false;
        if (std::regex_match(lines[i], match, filled)) {
            const std::string name = match[1];
            is_filled = std::any_of(lines.begin() + static_cast<long>(i), lines.begin() + static_cast<long>(called),
                                    [&](const std::string &line) {
                                        return line.find("generate double `" + name + "' = .") != std::string::npos;
                                    }) &&
                        std::any_of(lines.begin(), lines.end(), [&](const std::string &line) {
                            return line.find("kelvane_put_variable `" + name + "'") != std::string::npos;
                        });
        }
        if ((is_labels || is_filled) && first_made == lines.size()) first_made = i;
    }
    if (first_made == lines.size()) {
        found.push_back("no variable for centre() or generate() and no labels global is made before the call");
        return found;
    }
    for (std::size_t i = first_made; i < called; ++i)
        if (std::regex_search(lines[i], refuses))
            found.push_back("a check after the variable or the labels global is made: " + lines[i]);
    static const std::regex cleanup(R"(^if\s+`rc'\s+kelvane_drop_scalars\b)");
    if (first_line_matching(lines, cleanup, called) == lines.size())
        found.push_back("a failed call does not drop the labels global (kelvane_drop_scalars)");
    const std::vector<std::string> dropper = program_lines(ado_text, "kelvane_drop_scalars");
    for (const char *global : {"kelvane_state_labels", "kelvane_report_context"})
        if (first_line_matching(dropper, std::regex(std::string(R"(^macro\s+drop\s+)") + global + "$")) ==
            dropper.size())
            found.push_back(std::string("kelvane_drop_scalars does not drop the global ") + global);
    return found;
}

problems check_mata_reload(const std::string &ado_text, const std::string &mata_text) {
    problems found;
    const std::vector<std::string> lines = program_lines(ado_text, "kelvane");
    static const std::regex any_mata(R"(\bmata\s*:)");
    const std::size_t first_mata = first_line_matching(lines, any_mata);
    const std::size_t loader_call = first_line_matching(lines, std::regex(R"(^kelvane_load_mata$)"));
    if (loader_call == lines.size() || loader_call > first_mata)
        found.push_back("the command does not call kelvane_load_mata before its first Mata line");
    const std::vector<std::string> loader = program_lines(ado_text, "kelvane_load_mata");
    static const std::regex probe(R"(^capture\s+mata\s*:\s*(\w+)\(\)$)");
    std::smatch match;
    const std::size_t probed = first_line_matching(loader, probe);
    std::vector<std::string> parameters;
    std::string body;
    if (probed == loader.size() || !std::regex_match(loader[probed], match, probe) ||
        !mata_function(mata_text, match[1], parameters, body))
        found.push_back("kelvane_load_mata does not probe a function of the Mata file");
    const std::size_t dropped = first_line_matching(loader, std::regex(R"(^capture\s+program\s+drop\s+kelvane_mata$)"));
    const std::size_t run = first_line_matching(loader, std::regex(R"(^(?:capture\s+noisily\s+)?kelvane_mata$)"));
    if (dropped >= run || run == loader.size())
        found.push_back("kelvane_load_mata does not drop the program kelvane_mata before running it again");
    if (program_lines(mata_text, "kelvane_mata").empty()) found.push_back("the Mata file defines no program kelvane_mata");
    static const std::regex called(R"(\b(kelvane_\w+)\()");
    for (const std::string &line : logical_lines(ado_text)) {
        if (!std::regex_search(line, any_mata)) continue;
        for (auto it = std::sregex_iterator(line.begin(), line.end(), called); it != std::sregex_iterator(); ++it)
            if (!mata_function(mata_text, (*it)[1], parameters, body))
                found.push_back("the Mata file defines no " + (*it)[1].str() + "()");
    }
    if (std::regex_search(ado_text, std::regex(R"((?:^|\n)\s*mata\s*:?\s*\n)")))
        found.push_back("kelvane.ado still holds a mata block, which clear mata would leave undefined");
    return found;
}

problems check_matrix_size_codes(const std::string &ado_text) {
    problems found;
    const std::vector<std::string> lines = logical_lines(ado_text);
    bool limit_refused = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != "exit 908" && lines[i] != "exit 915") continue;
        // The condition of the block the exit ends: the nearest line above that opens one.
        std::size_t opener = i;
        while (opener > 0 && !(starts_with(lines[opener - 1], "if ") && lines[opener - 1].back() == '{')) --opener;
        const std::string condition = opener > 0 ? lines[opener - 1] : "";
        const bool matsize = condition.find("c(matsize)") != std::string::npos;
        if (lines[i] == "exit 908" && !matsize)
            found.push_back("r(908) where set matsize does not help: " + condition);
        if (lines[i] == "exit 915") {
            if (matsize) found.push_back("r(915) where set matsize would help: " + condition);
            if (condition.find("`limit'") != std::string::npos) limit_refused = true;
        }
    }
    if (!limit_refused) found.push_back("no r(915) for a matrix beyond c(max_matdim)");
    return found;
}

problems check_install_order(const std::string &text, const std::string &where) {
    problems found;
    static const std::regex install(R"(net install kelvane, replace)");
    static const std::regex discard(R"(\bdiscard\b)");
    for (const std::string &paragraph : paragraphs(text)) {
        std::smatch at_install, at_discard;
        if (!std::regex_search(paragraph, at_install, install) || !std::regex_search(paragraph, at_discard, discard))
            continue;
        if (at_discard.position(0) > at_install.position(0))
            found.push_back(where + ": discard comes after net install kelvane, replace in: " +
                            paragraph.substr(0, 160));
    }
    return found;
}

// A name in a matrix stripe, where "a simple name ... can include digits"; kept to
// letters, digits and underscores, so that no operator, colon or space is read into it.
bool is_stripe_name(const std::string &text) {
    static const std::regex name(R"(^[A-Za-z0-9_]{1,32}$)");
    return std::regex_match(text, name);
}

problems check_cert_script(const std::string &cert_text) {
    problems found;
    const std::string head = cert_text.substr(0, cert_text.find("cscript"));
    if (head.find("has not been run in Stata") == std::string::npos)
        found.push_back("the header does not say that the script has not been run in Stata");
    static const std::regex greater(R"(\bif\s+(\w+)\s*>\s*[\w.]+)");
    for (const std::string &line : logical_lines(cert_text)) {
        for (auto it = std::sregex_iterator(line.begin(), line.end(), greater); it != std::sregex_iterator(); ++it) {
            const std::string variable = (*it)[1];
            if (variable == "c" || line.find("!missing(" + variable + ")") != std::string::npos) continue;
            found.push_back("selects missing values of " + variable + " too (missing is larger than any number): " +
                            line);
        }
    }
    static const std::regex defined(R"((?:^|\n)[ \t]*(?:real|string|void|transmorphic)\b[^\n(]*\s(\w+)\()");
    for (auto it = std::sregex_iterator(cert_text.begin(), cert_text.end(), defined); it != std::sregex_iterator();
         ++it) {
        const std::string function = (*it)[1];
        const std::string drop = "capture mata: mata drop " + function + "()";
        const std::size_t at = cert_text.find(drop);
        if (at == std::string::npos || at > static_cast<std::size_t>(it->position(0)))
            found.push_back("the Mata function " + function + "() is not dropped before it is defined");
    }
    return found;
}

problems check_help_references_and_links(const std::string &help_text) {
    problems found;
    std::string references;
    for (const std::string &line : help_section(help_text, "References")) references += line + " ";
    for (const char *work : {"Lesnard", "Studer", "Ritschard"})
        if (references.find(work) == std::string::npos)
            found.push_back(std::string("the References do not cite ") + work);
    static const std::regex plain(R"(\{cmd:\.\s)");
    static const std::regex link(R"re(\{stata\s+"([^"]*)":\.\s+(.*)\}\{p_end\})re");
    for (const std::string &line : help_section(help_text, "Examples")) {
        if (std::regex_search(line, plain)) found.push_back("an example without a {stata} link: " + line);
        std::smatch match;
        if (std::regex_search(line, match, link) && match[1] != match[2])
            found.push_back("a {stata} link runs another command than it shows: " + line);
    }
    return found;
}

} // namespace kelvane::package
