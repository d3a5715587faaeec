// CLARA against a full PAM on the same data: the plugin gives the N x N matrix
// (a plain run) and CLARA's cost (clara= with scalars=), the core's PAM
// (BUILD and SWAP) runs on the whole matrix. Prints a Markdown row per k.
//   kelvane-clara-vs-pam DATASET VARIABLE... --k 4,6 [--samples R] [--sample-size N] [--seed S]
//                        [--first N] [--check]
// --check (tiny data): exit 1 unless CLARA on the whole data as one sample costs what the
// full PAM costs, and neither CLARA nor PAM costs less than the best medoids by exhaustive
// search. (CLARA may cost less than the full PAM: SWAP can stop at a local optimum.)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/missing_value.h"
#include "sequence/pam.h"
#include "substitute/substitute_host.h"
#include "tools/kelvane-run/dataset_file.h"
#include "tools/kelvane-run/selection.h"

namespace {

using namespace kelvane;
using namespace kelvane::substitute;
using clock_type = std::chrono::steady_clock;

struct arguments {
    std::string dataset;
    std::vector<std::string> variables;
    std::vector<std::size_t> clusters;
    std::string samples = "100", seed = "1", sample_size;
    int first = 0; // 0: every observation
    bool check = false;
};

arguments parse(int argc, char **argv) {
    arguments parsed;
    if (argc < 2) throw std::runtime_error("usage: kelvane-clara-vs-pam DATASET VARIABLE... --k 4,6 [--samples R] "
                                           "[--seed S] [--first N] [--check]");
    parsed.dataset = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(word + " needs a value");
            return argv[++i];
        };
        if (word == "--k") {
            std::istringstream list(value());
            for (std::string k; std::getline(list, k, ',');) parsed.clusters.push_back(std::stoul(k));
        } else if (word == "--samples") parsed.samples = value();
        else if (word == "--seed") parsed.seed = value();
        else if (word == "--sample-size") parsed.sample_size = value();
        else if (word == "--first") parsed.first = std::stoi(value());
        else if (word == "--check") parsed.check = true;
        else parsed.variables.push_back(word);
    }
    if (parsed.clusters.empty()) throw std::runtime_error("--k: give the numbers of clusters, e.g. --k 4,6");
    return parsed;
}

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

struct prepared {
    dataset data;
    std::vector<int> variables; // states, weight, identifier
    int observations = 0;
};

substitute_host host_for(const prepared &input, bool with_cluster_variable) {
    dataset data = input.data;
    std::vector<int> variables = input.variables;
    if (with_cluster_variable) {
        data.variables.push_back({"_cluster", std::vector<double>(data.variables.front().values.size(), missing_code(0))});
        variables.push_back(static_cast<int>(data.variables.size()) - 1);
    }
    substitute_host host(std::move(data));
    host.use_variables(variables);
    host.set_in_range(1, input.observations);
    return host;
}

int checked_call(substitute_host &host, const plugin_module &module, const std::vector<std::string> &words) {
    const int code = host.call(module, words);
    if (code != 0) throw std::runtime_error("the plugin gave r(" + std::to_string(code) + "):\n" + host.displayed_text());
    return code;
}

// The plugin's N x N matrix as floats, both triangles.
std::vector<float> full_matrix(const prepared &input, const plugin_module &module) {
    substitute_host host = host_for(input, false);
    const int n = input.observations;
    host.define_matrix("D", n, n);
    checked_call(host, module, {"no", "D"});
    const host_matrix &matrix = *host.find_matrix("D");
    std::vector<float> d(static_cast<std::size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j)
            d[static_cast<std::size_t>(i) * n + j] = d[static_cast<std::size_t>(j) * n + i] =
                static_cast<float>(matrix.at(i + 1, j + 1));
    return d;
}

double clara_cost(const prepared &input, const plugin_module &module, std::vector<std::string> words) {
    substitute_host host = host_for(input, true);
    words.insert(words.begin(), {"no", "nodhamdist"});
    words.push_back("scalars=bench");
    checked_call(host, module, words);
    return host.scalars().at("bench_cost");
}

// The lowest weighted mean distance to the nearest of k medoids over every set of k.
double exhaustive_cost(const std::vector<float> &d, const std::vector<double> &weights, std::size_t k,
                       double total_weight) {
    const std::size_t n = weights.size();
    std::vector<std::size_t> set(k);
    for (std::size_t c = 0; c < k; ++c) set[c] = c;
    double best = INFINITY;
    while (true) {
        double cost = 0;
        for (std::size_t i = 0; i < n; ++i) {
            float nearest = INFINITY;
            for (std::size_t m : set) nearest = std::min(nearest, d[i * n + m]);
            cost += weights[i] * nearest;
        }
        best = std::min(best, cost);
        std::size_t c = k; // the next set in lexicographic order
        while (c > 0 && set[c - 1] == n - k + c - 1) --c;
        if (c == 0) return best / total_weight;
        ++set[c - 1];
        for (std::size_t later = c; later < k; ++later) set[later] = set[later - 1] + 1;
    }
}

} // namespace

int main(int argc, char **argv) {
    try {
        const arguments args = parse(argc, argv);
        run_tool::loaded_dataset loaded = run_tool::read_dataset(args.dataset);
        prepared input;
        input.variables = run_tool::resolve_variable_list(loaded.data, args.variables);
        input.data = std::move(loaded.data);
        input.observations = args.first > 0 ? std::min(args.first, input.data.observations()) : input.data.observations();
        const plugin_module module(KELVANE_PLUGIN_PATH);
        const std::vector<double> &all_weights =
            input.data.variables[static_cast<std::size_t>(input.variables[input.variables.size() - 2])].values;
        const std::vector<double> weights(all_weights.begin(), all_weights.begin() + input.observations);
        double total_weight = 0;
        for (double w : weights) total_weight += w;

        auto start = clock_type::now();
        const std::vector<float> d = full_matrix(input, module);
        const double matrix_seconds = seconds_since(start);
        const std::size_t states = input.variables.size() - 2;
        std::printf("%s: N = %d, T = %zu; the N x N matrix in %.3f s\n\n", args.dataset.c_str(), input.observations,
                    states, matrix_seconds);
        std::printf("| k | full PAM cost | full PAM s | CLARA cost (R = %s) | CLARA s | CLARA / PAM |\n", args.samples.c_str());
        std::printf("| ---: | ---: | ---: | ---: | ---: | ---: |\n");
        bool sound = true;
        kelvane::unmetered_work unmetered;
        for (std::size_t k : args.clusters) {
            start = clock_type::now();
            const double pam = partition_around_medoids(d, weights, k, unmetered).cost / total_weight;
            const double pam_seconds = seconds_since(start);
            start = clock_type::now();
            const std::string clusters = "clara=" + std::to_string(k);
            std::vector<std::string> words = {clusters, "samples=" + args.samples, "seed=" + args.seed};
            if (!args.sample_size.empty()) words.push_back("samplesize=" + args.sample_size);
            const double clara = clara_cost(input, module, words);
            const double clara_seconds = seconds_since(start);
            std::printf("| %zu | %.4f | %.3f | %.4f | %.3f | %.5f |\n", k, pam, pam_seconds, clara, clara_seconds,
                        clara / pam);
            if (!args.check) continue;
            const double whole = clara_cost(
                input, module, {clusters, "samples=1", "samplesize=" + std::to_string(input.observations)});
            const double best = exhaustive_cost(d, weights, k, total_weight);
            const double tolerance = 1e-12 * pam;
            std::printf("|   | exhaustive: %.4f | | whole data as the sample: %.4f | | |\n", best, whole);
            if (std::fabs(whole - pam) > tolerance || clara < best - tolerance || pam < best - tolerance) {
                std::printf("k = %zu: CLARA %.9g, on the whole data %.9g, full PAM %.9g, exhaustive %.9g\n", k, clara,
                            whole, pam, best);
                sound = false;
            }
        }
        return sound ? 0 : 1;
    } catch (const std::exception &error) {
        std::cerr << "kelvane-clara-vs-pam: " << error.what() << "\n";
        return 2;
    }
}
