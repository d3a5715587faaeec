// Writes a CSV file of generated sequences with gaps, for the checks that run
// kelvane-run on one (scripts/test-browser.sh): sequences that stay in a state
// for a while, each observed for half its length or more (`.` after its end),
// with `.a`, `.b` and `.z` among the states; weights from 0.5 to 2,
// identifiers from 1001. One seed, so one file.
//   kelvane-generate-sequences FILE [SEQUENCES LENGTH STATES]   (default 300 24 4)
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <vector>

#include "dataset_rows.h"
#include "host/missing_value.h"
#include "persistent_sequences.h"

namespace {

using kelvane::missing_code;
using kelvane::test::draws;

std::vector<std::vector<double>> gapped_rows(int count, int length, int states) {
    draws draw(7);
    const kelvane::test::persistent_chain chain = kelvane::test::even_chain(states, 0.15);
    const double gaps[] = {missing_code(1), missing_code(2), missing_code(26)};
    std::vector<std::vector<double>> rows;
    for (int k = 0; k < count; ++k) {
        const int observed = draw.between((length + 1) / 2, length);
        const std::vector<int> sequence = kelvane::test::persistent_sequence(draw, chain, observed);
        std::vector<double> row;
        for (int state : sequence) row.push_back(draw.uniform() < 0.03 ? gaps[draw.between(0, 2)] : state);
        row.resize(static_cast<std::size_t>(length), missing_code(0));
        row.push_back((50 + draw.between(0, 150)) / 100.0);
        row.push_back(1001 + k);
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2 && argc != 5) {
        std::cerr << "usage: kelvane-generate-sequences FILE [SEQUENCES LENGTH STATES]\n";
        return 2;
    }
    const int count = argc == 5 ? std::atoi(argv[2]) : 300;
    const int length = argc == 5 ? std::atoi(argv[3]) : 24;
    const int states = argc == 5 ? std::atoi(argv[4]) : 4;
    if (count < 1 || length < 1 || states < 1) {
        std::cerr << "kelvane-generate-sequences: give positive numbers\n";
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << kelvane::test::csv_text(gapped_rows(count, length, states));
    if (!out.flush()) {
        std::cerr << "kelvane-generate-sequences: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
