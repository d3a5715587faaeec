// The worked example end to end: three sequences of length 3 over two states.
#include <gtest/gtest.h>

#include "fixture.h"
#include "worked_example.h"

namespace kelvane::test {
namespace {

TEST(WorkedExample, ReportsStoresAndWritesExactly) {
    scratch_folder folder;
    substitute_host host(sequences(worked_rows()));
    host.define_matrix("D", 3, 3);
    host.record_stores(true);
    const std::string prefix = folder.prefix();

    ASSERT_EQ(host.call(plugin(), {prefix, "D"}), 0);

    const std::vector<std::string> expected = {
        "Orvinta v1.0\n", "Output file path: ", prefix, "\n",
        "Number of sequences: 3", "\n", "Length of sequences: 3", "\n", "Number of states: 2 \n",
        "State No. 1: 1", "\n", "State No. 2: 2", "\n",
        "\n", "Substitution costs wrote in ", prefix + "substitution.dat", "\n",
        "Dissimilarity matrix wrote in ", prefix + "distancelist.dat", "\n",
        "Basic statistics: min = 2.00 max = 6.00 mean = 4.00 mean per episode = 1.33", "\n"};
    EXPECT_EQ(piece_texts(host), expected);
    for (const auto &piece : host.pieces()) EXPECT_FALSE(piece.is_error);

    ASSERT_EQ(host.stores().size(), 3u);
    const int expected_stores[3][3] = {{2, 1, 2}, {3, 1, 6}, {3, 2, 4}};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(host.stores()[k].matrix, "D");
        EXPECT_EQ(host.stores()[k].row, expected_stores[k][0]);
        EXPECT_EQ(host.stores()[k].column, expected_stores[k][1]);
        EXPECT_EQ(host.stores()[k].value, expected_stores[k][2]);
    }

    for (const char *name : {"substitution.dat", "distancelist.dat", "idmapping.dat"})
        EXPECT_EQ(read_file(folder.path() / name), read_bytes(worked_result_file(name))) << name;
}

} // namespace
} // namespace kelvane::test
