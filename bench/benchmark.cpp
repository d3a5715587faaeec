// Times kelvane.plugin end to end through the substitute host, beside the
// straightforward baseline module and the cost of only writing the bytes.
// Every configuration runs in a forked child so that its peak resident memory
// is its own.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataset_rows.h"
#include "output/files/result_file_names.h"
#include "persistent_sequences.h"
#include "substitute/substitute_host.h"

namespace {

using namespace kelvane::substitute;
using kelvane::distance_list_name;
namespace fs = std::filesystem;

// The pair modes, and the two that need no N x N matrix: each sequence against a
// few references (an N x k matrix), and the centre (one value per sequence).
enum class mode { matrix, files, both, reference, centre };
const char *mode_name(mode m) {
    switch (m) {
    case mode::matrix: return "matrix";
    case mode::files: return "files";
    case mode::both: return "both";
    case mode::reference: return "reference";
    case mode::centre: return "centre";
    }
    return "?";
}
bool is_pair_mode(mode m) { return m == mode::matrix || m == mode::files || m == mode::both; }

struct shape {
    int sequences;
    int length;
    int states;
    int distinct; // 0: every sequence drawn on its own
};

struct configuration {
    shape data;
    mode run_mode;
    bool baseline;
    bool in_double = false; // the plugin with `double`
};

// The module a row measures: the baseline, or the plugin in its precision.
const char *module_name(const configuration &config) {
    return config.baseline ? "baseline" : config.in_double ? "kelvane double" : "kelvane";
}

struct measurement {
    configuration config;
    double seconds = 0;       // median of the runs
    double floor_seconds = 0; // median time to write the distance list's bytes, files modes only
    double peak_mib = 0;
    double dissimilarities = 0; // pairs, or sequences times references
};

struct options {
    std::vector<int> sizes{1000, 2000, 5000, 10000};
    std::vector<int> lengths{36, 144};
    std::vector<int> states{6, 20};
    std::vector<mode> modes{mode::matrix, mode::files, mode::both, mode::reference, mode::centre};
    int references = 10;            // k, in the reference mode
    fs::path csv;                   // --csv: write the dataset of the first size, length and states, and stop
    std::vector<int> distinct{500}; // the repeat-heavy rows, at the largest size and 6 states
    std::vector<bool> precisions{false}; // --precisions single,double: the plugin's rows without and with `double`
    int baseline_size = 2000;       // 0: no baseline
    int repeats = 3;
    std::string plugin = KELVANE_PLUGIN_PATH;
    std::string baseline = KELVANE_BASELINE_PATH;
    fs::path folder = fs::temp_directory_path();
};

// Sequences that stay in a state for a while, as life courses do; a seed of its own per shape.
dataset generate(const shape &s) {
    return kelvane::test::sequences(kelvane::test::benchmark_rows(s.sequences, s.length, s.states, s.distinct));
}

// k references spread evenly over the observations, as a marker variable after the identifier.
void add_reference_marker(dataset &data, int references) {
    const int n = data.observations();
    std::vector<double> marker(static_cast<std::size_t>(n), 0);
    for (int r = 0; r < references && r < n; ++r) marker[static_cast<std::size_t>(std::int64_t(r) * n / references)] = 1;
    data.variables.push_back({"r", std::move(marker), false});
}

// The dataset of the mode: with the marker or the variable the centre goes into.
dataset generate_for(const configuration &config, int references) {
    dataset data = generate(config.data);
    if (config.run_mode == mode::reference) add_reference_marker(data, references);
    if (config.run_mode == mode::centre)
        data.variables.push_back({"c", std::vector<double>(static_cast<std::size_t>(data.observations()), 0), false});
    return data;
}

std::vector<std::string> arguments(mode m, const fs::path &folder) {
    switch (m) {
    case mode::reference: return {"no", "D", "ref"};
    case mode::centre: return {"no", "nodhamdist", "centre"};
    default: return {m == mode::matrix ? "no" : folder.string() + "/", m == mode::files ? "nodhamdist" : "D"};
    }
}

void clear_folder(const fs::path &folder) {
    for (const auto &entry : fs::directory_iterator(folder)) fs::remove(entry.path());
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The floor for the distance list: the same number of bytes, one write() per MiB.
double time_plain_write(const fs::path &path, std::uintmax_t bytes) {
    static const std::vector<char> chunk(1 << 20, '7');
    const auto start = std::chrono::steady_clock::now();
    int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0) throw std::runtime_error("cannot create " + path.string());
    for (std::uintmax_t left = bytes; left > 0;) {
        std::size_t size = std::min<std::uintmax_t>(left, chunk.size());
        if (::write(file, chunk.data(), size) != static_cast<ssize_t>(size)) throw std::runtime_error("write failed");
        left -= size;
    }
    ::close(file);
    const double seconds = seconds_since(start);
    fs::remove(path);
    return seconds;
}

// Runs in the child: the runs, then the write floor; returns "seconds floor".
std::string run_configuration(const options &opts, const configuration &config, const fs::path &folder) {
    substitute_host host(generate_for(config, opts.references));
    host.set_display_sink([](const display_piece &) {});
    if (config.run_mode == mode::reference) host.define_matrix("D", config.data.sequences, opts.references);
    else if (config.run_mode == mode::matrix || config.run_mode == mode::both)
        host.define_matrix("D", config.data.sequences, config.data.sequences);
    plugin_module module(config.baseline ? opts.baseline : opts.plugin);
    std::vector<double> times, floors;
    std::uintmax_t list_bytes = 0;
    for (int k = 0; k < opts.repeats; ++k) {
        clear_folder(folder);
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::string> words = arguments(config.run_mode, folder);
        if (config.in_double) words.emplace_back("double");
        if (int code = host.call(module, words); code != 0)
            throw std::runtime_error("the run returned " + std::to_string(code));
        times.push_back(seconds_since(start));
        if (config.run_mode == mode::files || config.run_mode == mode::both)
            list_bytes = fs::file_size(folder / distance_list_name);
    }
    clear_folder(folder);
    if (list_bytes > 0)
        for (int k = 0; k < opts.repeats; ++k) floors.push_back(time_plain_write(folder / "floor.dat", list_bytes));
    std::ostringstream out;
    out << median(times) << ' ' << (floors.empty() ? 0.0 : median(floors));
    return out.str();
}

double pairs_of(const shape &s) { return double(s.sequences) * (s.sequences - 1) / 2; }
// What a run computes: every pair, or each sequence against each reference.
double dissimilarities_of(const configuration &config, int references) {
    return config.run_mode == mode::reference ? double(config.data.sequences) * references : pairs_of(config.data);
}

measurement measure(const options &opts, const configuration &config) {
    const fs::path folder = opts.folder / ("kelvane-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    int channel[2];
    if (::pipe(channel) != 0) throw std::runtime_error("pipe failed");
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string result;
        try {
            result = run_configuration(opts, config, folder);
        } catch (const std::exception &error) {
            result = std::string("error ") + error.what();
        }
        (void)!::write(channel[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    char buffer[256];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) result.append(buffer, got);
    ::close(channel[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    fs::remove_all(folder);
    if (result.rfind("error", 0) == 0 || result.empty()) throw std::runtime_error("child: " + result);
    measurement m{config};
    m.dissimilarities = dissimilarities_of(config, opts.references);
    std::istringstream(result) >> m.seconds >> m.floor_seconds;
    m.peak_mib = usage.ru_maxrss / 1024.0;
    return m;
}

// The baseline and the plugin must give the same files and the same matrix.
void check_agreement(const options &opts, const shape &s) {
    const fs::path root = opts.folder / ("kelvane-bench-check-" + std::to_string(::getpid()));
    plugin_module plugin(opts.plugin), baseline(opts.baseline);
    std::vector<std::string> contents[2];
    std::vector<double> elements[2];
    int index = 0;
    for (const plugin_module *module : {&plugin, &baseline}) {
        const fs::path folder = root / std::to_string(index);
        fs::create_directories(folder);
        substitute_host host(generate(s));
        host.set_display_sink([](const display_piece &) {});
        const host_matrix &matrix = host.define_matrix("D", s.sequences, s.sequences);
        if (host.call(*module, arguments(mode::both, folder)) != 0) throw std::runtime_error("agreement run failed");
        for (const char *name : {"substitution.dat", "distancelist.dat", "idmapping.dat"}) {
            std::ifstream in(folder / name, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            contents[index].push_back(text.str());
        }
        for (int m = 1; m <= s.sequences; ++m)
            for (int n = 1; n < m; ++n) elements[index].push_back(matrix.at(m, n));
        ++index;
    }
    fs::remove_all(root);
    if (contents[0] != contents[1] || elements[0] != elements[1])
        throw std::runtime_error("the baseline and the plugin disagree on N = " + std::to_string(s.sequences));
}

std::vector<configuration> plan(const options &opts) {
    std::vector<configuration> plan;
    auto add = [&](shape s, bool baseline) {
        for (mode m : opts.modes) {
            if (baseline && is_pair_mode(m)) plan.push_back({s, m, true});
            if (!baseline)
                for (bool in_double : opts.precisions) plan.push_back({s, m, false, in_double});
        }
    };
    if (opts.baseline_size > 0)
        for (int length : opts.lengths)
            for (int states : opts.states) add({opts.baseline_size, length, states, 0}, true);
    for (int size : opts.sizes)
        for (int length : opts.lengths)
            for (int states : opts.states) add({size, length, states, 0}, false);
    const int largest = opts.sizes.empty() ? 0 : *std::max_element(opts.sizes.begin(), opts.sizes.end());
    for (int distinct : opts.distinct)
        if (distinct > 0 && largest > 0)
            for (int length : opts.lengths) add({largest, length, 6, distinct}, false);
    return plan;
}

double ns_per_pair(const measurement &m) { return m.seconds * 1e9 / m.dissimilarities; }

const measurement *baseline_for(const std::vector<measurement> &all, const configuration &config) {
    for (const measurement &m : all)
        if (m.config.baseline && m.config.data.length == config.data.length &&
            m.config.data.states == config.data.states && m.config.run_mode == config.run_mode)
            return &m;
    return nullptr;
}

void print_table(const std::vector<measurement> &all) {
    std::printf("| module | N | T | states | distinct | mode | s | pairs/s | ns/pair | ns/pair-t | peak MiB "
                "| x baseline | write floor s | x floor |\n");
    std::printf("| --- | ---: | ---: | ---: | ---: | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n");
    for (const measurement &m : all) {
        const shape &s = m.config.data;
        const double per_pair = ns_per_pair(m);
        std::string versus = "";
        if (const measurement *base = baseline_for(all, m.config); base && !m.config.baseline) {
            char text[32];
            std::snprintf(text, sizeof text, "%.1f", ns_per_pair(*base) / per_pair);
            versus = text;
        }
        std::string floor = "", over_floor = "";
        if (m.floor_seconds > 0) {
            char text[32];
            std::snprintf(text, sizeof text, "%.3f", m.floor_seconds);
            floor = text;
            std::snprintf(text, sizeof text, "%.2f", m.seconds / m.floor_seconds);
            over_floor = text;
        }
        std::printf("| %s | %d | %d | %d | %s | %s | %.3f | %.3g | %.1f | %.3f | %.0f | %s | %s | %s |\n",
                    module_name(m.config), s.sequences, s.length, s.states,
                    s.distinct > 0 ? std::to_string(s.distinct).c_str() : "all", mode_name(m.config.run_mode),
                    m.seconds, m.dissimilarities / m.seconds, per_pair, per_pair / s.length, m.peak_mib, versus.c_str(),
                    floor.c_str(), over_floor.c_str());
    }
}

// The generated dataset with its reference marker, as kelvane-run reads it.
void write_csv(const fs::path &path, const configuration &config, int references) {
    const dataset data = generate_for(config, references);
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot create " + path.string());
    for (std::size_t v = 0; v < data.variables.size(); ++v)
        std::fprintf(file, "%s%s", v ? "," : "", data.variables[v].name.c_str());
    std::fputc('\n', file);
    for (int m = 0; m < data.observations(); ++m) {
        for (std::size_t v = 0; v < data.variables.size(); ++v)
            std::fprintf(file, "%s%.17g", v ? "," : "", data.variables[v].values[static_cast<std::size_t>(m)]);
        std::fputc('\n', file);
    }
    if (std::fclose(file) != 0) throw std::runtime_error("cannot write " + path.string());
}

std::vector<int> number_list(const std::string &text) {
    std::vector<int> numbers;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) numbers.push_back(std::stoi(item));
    return numbers;
}

std::vector<bool> precision_list(const std::string &text) {
    std::vector<bool> in_double;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        if (item != "single" && item != "double") throw std::runtime_error("unknown precision " + item);
        in_double.push_back(item == "double");
    }
    return in_double;
}

std::vector<mode> mode_list(const std::string &text) {
    std::vector<mode> modes;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        if (item == "matrix") modes.push_back(mode::matrix);
        else if (item == "files") modes.push_back(mode::files);
        else if (item == "both") modes.push_back(mode::both);
        else if (item == "reference") modes.push_back(mode::reference);
        else if (item == "centre") modes.push_back(mode::centre);
        else throw std::runtime_error("unknown mode " + item);
    }
    return modes;
}

const char *usage_text =
    "usage: kelvane-bench [--sizes 1000,2000,5000,10000] [--lengths 36,144] [--states 6,20]\n"
    "                     [--modes matrix,files,both,reference,centre] [--references 10]\n"
    "                     [--distinct 500] [--baseline-size 2000] [--precisions single,double]\n"
    "                     [--repeats 3] [--plugin PATH] [--baseline PATH] [--folder DIR]\n"
    "       kelvane-bench --csv FILE [--sizes N] [--lengths T] [--states S] [--references 10]\n"
    "  reference: each sequence against --references of them (an N x k matrix); centre: the\n"
    "    distances to the centre, no matrix, no file; per pair counts per dissimilarity there\n"
    "  --csv: writes the dataset of the first size, length and states, with the reference\n"
    "    marker r, as CSV (for kelvane-run), and stops\n"
    "  --distinct: rows with that many distinct sequences, at the largest size and 6 states (0: none)\n"
    "  --baseline-size 0: no baseline rows\n"
    "  --precisions: the plugin's rows in single precision (the default), with `double`, or both\n";

options parse(int argc, char **argv) {
    options opts;
    for (int k = 1; k < argc; ++k) {
        const std::string flag = argv[k];
        if (flag == "--help") {
            std::fputs(usage_text, stdout);
            std::exit(0);
        }
        if (k + 1 >= argc) throw std::runtime_error("missing value after " + flag);
        const std::string value = argv[++k];
        if (flag == "--sizes") opts.sizes = number_list(value);
        else if (flag == "--lengths") opts.lengths = number_list(value);
        else if (flag == "--states") opts.states = number_list(value);
        else if (flag == "--modes") opts.modes = mode_list(value);
        else if (flag == "--distinct") opts.distinct = number_list(value);
        else if (flag == "--precisions") opts.precisions = precision_list(value);
        else if (flag == "--baseline-size") opts.baseline_size = std::stoi(value);
        else if (flag == "--repeats") opts.repeats = std::max(1, std::stoi(value));
        else if (flag == "--references") opts.references = std::max(1, std::stoi(value));
        else if (flag == "--csv") opts.csv = value;
        else if (flag == "--plugin") opts.plugin = value;
        else if (flag == "--baseline") opts.baseline = value;
        else if (flag == "--folder") opts.folder = value;
        else throw std::runtime_error("unknown option " + flag + "\n" + usage_text);
    }
    return opts;
}

} // namespace

int main(int argc, char **argv) {
    try {
        const options opts = parse(argc, argv);
        if (!opts.csv.empty()) {
            write_csv(opts.csv, {{opts.sizes.front(), opts.lengths.front(), opts.states.front(), 0}, mode::reference, false},
                      opts.references);
            return 0;
        }
        check_agreement(opts, {300, 36, 6, 0});
        check_agreement(opts, {300, 36, 20, 25});
        std::fprintf(stderr, "baseline and plugin agree on files and matrix\n");
        std::vector<measurement> all;
        for (const configuration &config : plan(opts)) {
            all.push_back(measure(opts, config));
            const measurement &m = all.back();
            std::fprintf(stderr, "%s N=%d T=%d states=%d distinct=%d %s: %.3f s, %.0f MiB\n",
                         module_name(config), config.data.sequences, config.data.length,
                         config.data.states, config.data.distinct, mode_name(config.run_mode), m.seconds, m.peak_mib);
        }
        print_table(all);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "kelvane-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
