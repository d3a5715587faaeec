// --ref, --norm and --centre: the files against the definitions worked by hand
// on the worked example, and against a plain run's pair distances on generated data.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <sstream>

#include "page_marks.h"
#include "tool.h"

namespace kelvane::test {
namespace {

using sequence = std::vector<int>;

// Between two sequences of the worked example's length, from its costs.
double worked_distance(const sequence &a, const sequence &b) {
    // Adds the cost of each time at which the states differ: 0 for equal sequences, and the sum of
    // the costs, 6, when they differ throughout. The second sequence must be at least as long as
    // the first.
    double d = 0;
    for (std::size_t t = 0; t < a.size(); ++t)
        if (a[t] != b[t]) d += worked_costs[t];
    return d;
}

// One line of the CSV. Weight, identifier and marker are kept as text so that values such as "0",
// "." or "-1" reach the file exactly as typed.
struct row {
    sequence states;
    std::string weight, identifier, marker;
};

// The worked example with a marker per observation.
std::vector<row> worked_marked(const std::vector<std::string> &markers) {
    // Each row has weight 1. A list with too few markers makes at() throw, and surplus markers are
    // ignored. The identifiers are cast to int because to_string would write a double as
    // 11.000000.
    std::vector<row> rows;
    for (std::size_t k = 0; k < worked_sequences.size(); ++k)
        rows.push_back({sequence(worked_sequences[k].begin(), worked_sequences[k].end()), "1",
                        std::to_string(int(worked_identifiers[k])), markers.at(k)});
    return rows;
}

// The same with one more row after them.
std::vector<row> worked_marked(const std::vector<std::string> &markers, const row &more) {
    // The added row brings its own weight, identifier and marker, and it comes last, so the
    // observation numbers of the first three stay the same.
    std::vector<row> rows = worked_marked(markers);
    rows.push_back(more);
    return rows;
}

// Writes exactly three states per row, so each row must have at least three. The marker r is the
// last column, which lets a test include or leave out this variable by its list.
std::string csv_of(const std::vector<row> &rows) {
    std::string text = "s1,s2,s3,w,id,r\n";
    for (const row &r : rows)
        text += std::to_string(r.states[0]) + "," + std::to_string(r.states[1]) + "," + std::to_string(r.states[2]) +
                "," + r.weight + "," + r.identifier + "," + r.marker + "\n";
    return text;
}

// The shortest text that reads back as the same float. to_chars writes no closing zero, so the
// string is built from the start and end pointers.
std::string float_text(float value) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// The reference matrix file the definitions give: a row per observation, a column per reference.
std::string reference_file(const std::vector<row> &rows) {
    // Only the text "0" means no reference here, so a caller with "." or other markers must reduce
    // them to "0" and "1" first. Markers 0, 1, 1 on the worked example give the header id,12,13
    // and the first row 11,2,6.
    std::string text = "id";
    for (const row &r : rows)
        if (r.marker != "0") text += "," + r.identifier;
    text += "\n";
    for (const row &m : rows) {
        text += m.identifier;
        // The sum is made in double and then narrowed, because the matrix file shows floats in
        // their shortest text.
        for (const row &r : rows)
            if (r.marker != "0") text += "," + float_text(static_cast<float>(worked_distance(m.states, r.states)));
        text += "\n";
    }
    return text;
}

// A closing line end adds no empty line, so the size of the result is the number of lines.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// An empty cell at the very end is lost: "11,0,," gives three cells, not four. Callers that use
// positions near the end therefore need lines without blanks there, such as those of a --full
// matrix.
std::vector<std::string> cells_of(const std::string &line) {
    std::vector<std::string> cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
    return cells;
}

// What a run left, with the files already read as text. A file that was not written shows as
// "(none)".
struct run_files {
    tool_result result;
    std::string matrix, centre, distance_list;
};

// Runs the tool on the CSV with --prefix, and --matrix-out and --centre when asked
// for; "@" in an argument stands for the run's folder.
run_files run_on(const std::string &csv, std::vector<std::string> extra) {
    // The folder object ends with this call, so the files are read into strings before returning
    // and no path is handed back.
    scratch_folder folder;
    write_text(folder.path() / "data.csv", csv);
    std::vector<std::string> arguments = {(folder.path() / "data.csv").string(), "--prefix", folder.prefix()};
    // Only the first "@" of a word is replaced, which is enough because each word holds one path
    // at most.
    for (std::string &word : extra) {
        if (const std::size_t at = word.find('@'); at != std::string::npos) word.replace(at, 1, folder.path().string());
        arguments.push_back(word);
    }
    // The tool runs here, inside the initialiser. The files can only be read after this line.
    run_files files{run_tool(arguments), "", "", ""};
    // A file that is absent gives "(none)" instead of an attempt to read it, so a later comparison
    // fails and shows what happened.
    auto text_of = [&](const char *name) {
        return std::filesystem::exists(folder.path() / name) ? read_file(folder.path() / name) : std::string("(none)");
    };
    files.matrix = text_of("D.csv");
    files.centre = text_of("centre.csv");
    files.distance_list = text_of("distancelist.dat");
    return files;
}

// Names the states, weight and identifier of csv_of and so leaves the marker r out.
const std::vector<std::string> worked_list = {"s1-s3", "w", "id"};

// The variable list has to stand right after the dataset file and before the options, so it goes
// in front of the words.
std::vector<std::string> with_list(std::vector<std::string> words) {
    words.insert(words.begin(), worked_list.begin(), worked_list.end());
    return words;
}

// The worked example with markers: every observation against the marked ones; a
// marker is a reference when neither 0 nor missing. The fourth row, weight 0, is an
// ideal type that leaves the costs as they were.
TEST(References, MatrixFileHasARowPerObservationAndAColumnPerReference) {
    // The marker -1 counts as a reference like 1 does. In the third case only the added row is
    // one: its states 2, 1, 1 are 4, 6, 2 and 0 away from the four rows.
    const std::vector<std::vector<row>> cases = {worked_marked({"0", "1", "1"}), worked_marked({"-1", "0", "0"}),
                                                 worked_marked({"0", "0", "0"}, {{2, 1, 1}, "0", "90", "1"}),
                                                 worked_marked({"1", "1", "1"})};
    for (const auto &rows : cases) {
        std::vector<row> shown = rows;
        // Brings the markers to the form reference_file expects: "0" and "." become "0", anything
        // else, such as "-1", becomes "1".
        for (row &r : shown) r.marker = r.marker == "0" || r.marker == "." ? "0" : "1";
        const std::string name = csv_of(rows);
        // Naming the matrix must make no difference to the file, so both runs are held against the
        // same text.
        for (const auto &matrix : std::vector<std::vector<std::string>>{{}, {"--matrix", "R"}}) {
            std::vector<std::string> extra = with_list({"--ref", "r", "--matrix-out", "@/D.csv"});
            extra.insert(extra.end(), matrix.begin(), matrix.end());
            const run_files files = run_on(csv_of(rows), extra);
            ASSERT_EQ(files.result.status, 0) << name << files.result.out << files.result.err;
            EXPECT_EQ(files.result.err, "") << name;
            EXPECT_EQ(files.matrix, reference_file(shown)) << name;
        }
    }
}

// One line per observation and reference, the reference's observation number second;
// the marker stays out of a default variable list.
TEST(References, DistanceListAndDefaultVariableList) {
    // Neither 0 nor "." makes a reference, so observation 3 is the only one.
    const std::vector<row> rows = worked_marked({"0", ".", "2"});
    std::string expected;
    // Gives the lines for 1 3, 2 3 and 3 3 with distances 6, 4 and 0. The reference's distance to
    // itself is listed too, hence min = 0.00 and the mean 10 / 3 = 3.33 below.
    for (std::size_t m = 0; m < rows.size(); ++m)
        expected += std::to_string(m + 1) + " 3 " + printed("%f", worked_distance(rows[m].states, rows[2].states)) + " \n";
    // Once with the list written out and once without. In the second run, the length of 3 shows
    // that r was not taken for another state.
    for (const auto &list : std::vector<std::vector<std::string>>{worked_list, {}}) {
        std::vector<std::string> extra = list;
        for (const char *word : {"--ref", "r", "--no-matrix"}) extra.emplace_back(word);
        const run_files files = run_on(csv_of(rows), extra);
        ASSERT_EQ(files.result.status, 0) << files.result.err;
        EXPECT_NE(files.result.out.find("Length of sequences: 3\n"), std::string::npos) << files.result.out;
        EXPECT_EQ(files.distance_list, expected);
        EXPECT_NE(files.result.out.find("min = 0.00 max = 6.00 mean = 3.33"), std::string::npos) << files.result.out;
    }
}

// M = 3 + 2 + 1, the largest cost at each time summed; the pairs' d are 2, 6 and 4.
TEST(Normalisation, EveryNameOnTheWorkedExample) {
    // Floats, like the distances in the matrix file. Working in double and rounding at the end
    // could give another last digit.
    const float most = 6, length = 3;
    // The formula is a plain function pointer, which a lambda without captures converts to.
    struct norm_case {
        std::string name;
        float (*normalised)(float d, float most, float length);
    };
    // For d = 2 the three give 2 / 6 = 0.33, 4 / 8 = 0.5 and 2 / 3 = 0.67. For d = 6 they give 1,
    // 12 / 12 = 1 and 2.
    const std::vector<norm_case> cases = {
        {"maxdist", [](float d, float m, float) { return d / m; }},
        {"yujianbo", [](float d, float m, float) { return 2 * d / (m + d); }},
        {"length", [](float d, float, float t) { return d / t; }}};
    for (const norm_case &c : cases) {
        // With --full the matrix can be checked on both sides of the diagonal in one text.
        const run_files files =
            run_on(worked_example_csv, {"--norm", c.name, "--matrix-out", "@/D.csv", "--full"});
        ASSERT_EQ(files.result.status, 0) << c.name << files.result.out << files.result.err;
        auto text = [&](float d) { return d == 0 ? std::string("0") : float_text(c.normalised(d, most, length)); };
        EXPECT_EQ(files.matrix, "id,11,12,13\n11,0," + text(2) + "," + text(6) + "\n12," + text(2) + ",0," + text(4) +
                                    "\n13," + text(6) + "," + text(4) + ",0\n")
            << c.name;
        // The list has each pair once, the later observation first: 2 1, 3 1, 3 2. Its values are
        // normalised as well.
        EXPECT_EQ(files.distance_list, "2 1 " + printed("%f", c.normalised(2, most, length)) + " \n3 1 " +
                                           printed("%f", c.normalised(6, most, length)) + " \n3 2 " +
                                           printed("%f", c.normalised(4, most, length)) + " \n")
            << c.name;
        // Each of the formulas grows with d, so the smallest distance 2 still gives the minimum
        // and the largest 6 the maximum.
        const std::string summary = "min = " + printed("%.2f", c.normalised(2, most, length)) + " max = " +
                                    printed("%.2f", c.normalised(6, most, length));
        EXPECT_NE(files.result.out.find(summary), std::string::npos) << c.name << files.result.out;
    }
}

// The centre from its definition, in plain sums over the pair distances.
struct centre_expected {
    std::vector<double> distance; // dc_i
    std::size_t medoid;           // 0-based
    // Half the weighted mean distance over all ordered pairs, written s² in the worked case below.
    double discrepancy;
};

// Needs the full square matrix, since it sums over whole rows, and weights whose total is not 0,
// because it divides by that total and by its square.
centre_expected centre_of(const std::vector<std::vector<double>> &d, const std::vector<double> &w) {
    const std::size_t n = w.size();
    double total = 0;
    for (double x : w) total += x;
    std::vector<double> sums(n, 0);
    // The weighted sum of each row. With the distances 2, 6, 4 and weights of 1 these are 2 + 6 =
    // 8, 2 + 4 = 6 and 6 + 4 = 10.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) sums[i] += w[j] * d[i][j];
    double discrepancy = 0;
    for (std::size_t i = 0; i < n; ++i) discrepancy += w[i] * sums[i];
    // Each pair has been counted in both directions, hence the 2. In the worked example this is 24
    // / (2 * 3 * 3) = 1.33.
    discrepancy /= 2 * total * total;
    centre_expected expected{{}, 0, discrepancy};
    for (std::size_t i = 0; i < n; ++i) {
        expected.distance.push_back(sums[i] / total - discrepancy);
        // The strict comparison keeps the first of several equal sums. A row of weight 0 can be
        // the medoid too, since its own weight plays no part in its sum.
        if (sums[i] < sums[expected.medoid]) expected.medoid = i;
    }
    return expected;
}

// The centre file: its header, the identifiers in order, each value the shortest
// text of a double within rounding of the expected one.
void expect_centre_file(const std::string &file, const std::vector<std::string> &identifiers,
                        const std::vector<double> &expected, const std::string &name) {
    // ASSERT leaves only this function, not the test that called it, so the caller goes on with
    // its own checks after a failure here.
    const std::vector<std::string> lines = lines_of(file);
    // Fatal because the loop reads lines[k + 1] for each identifier.
    ASSERT_EQ(lines.size(), identifiers.size() + 1) << name << file;
    EXPECT_EQ(lines[0], "id,centre") << name;
    for (std::size_t k = 0; k < identifiers.size(); ++k) {
        const std::vector<std::string> cells = cells_of(lines[k + 1]);
        ASSERT_EQ(cells.size(), 2u) << name << lines[k + 1];
        EXPECT_EQ(cells[0], identifiers[k]) << name;
        const double value = std::stod(cells[1]);
        // The tolerance is relative for values above 1 and a fixed 1e-12 below, as a value near 0
        // would otherwise leave almost no room for rounding.
        EXPECT_NEAR(value, expected[k], 1e-12 * std::max(1.0, std::abs(expected[k]))) << name << " row " << k + 1;
        // Writes the parsed value again and compares the text, so a cell with spare digits such as
        // 1.50 fails even though its value is right.
        char shortest[32];
        EXPECT_EQ(cells[1], std::string(shortest, std::to_chars(shortest, shortest + 32, value).ptr)) << name;
    }
}

// W = 3; S = 8, 6, 10; s² = 24 / 18; dc = S / 3 - s² = 4/3, 2/3, 2; the medoid is
// observation 2. The matrix and the plugin's files stay as in a plain run.
TEST(Centre, WorkedExampleByHand) {
    // A run without --centre, to show that asking for the centre leaves the distance list as it
    // is.
    const run_files plain = run_on(worked_example_csv, {"--matrix-out", "@/D.csv"});
    const run_files files = run_on(worked_example_csv, {"--centre", "@/centre.csv", "--matrix-out", "@/D.csv"});
    ASSERT_EQ(files.result.status, 0) << files.result.out << files.result.err;
    expect_centre_file(files.centre, {"11", "12", "13"}, {4.0 / 3, 2.0 / 3, 2}, "worked");
    // The report gives the medoid as an observation number counted from 1, and the discrepancy 4/3
    // to two decimals.
    EXPECT_NE(files.result.out.find("\nCentre: medoid = 2 discrepancy = 1.33\n"), std::string::npos) << files.result.out;
    EXPECT_EQ(files.matrix, worked_example_lower);
    EXPECT_EQ(files.distance_list, plain.distance_list);
}

// A generated sample with uneven weights (zeros among them): the centre and the
// medoid from the pair distances of the same run, over each selection.
TEST(Centre, GeneratedSampleAgainstItsPairDistances) {
    // A fixed seed with plain remainders: the standard fixes the numbers this engine gives, but
    // not those of its distributions, which may differ between libraries.
    std::mt19937 random(14);
    std::string csv = "s1,s2,s3,s4,s5,s6,w,id,keep\n";
    constexpr int count = 40;
    for (int i = 0; i < count; ++i) {
        // Six states from 1 to 3 for each row.
        for (int t = 0; t < 6; ++t) csv += std::to_string(1 + random() % 3) + ",";
        const int weight = static_cast<int>(random() % 5);
        // The draws 0 to 3 become the weights 0.5, 1.5, 2.5 and 3.5, and 4 becomes 0. The
        // identifier is 100 plus the 0-based row, by which the loop below finds the row again.
        csv += (weight == 4 ? std::string("0") : std::to_string(weight) + ".5") + "," + std::to_string(100 + i) + "," +
               std::to_string(random() % 3) + "\n";
    }
    // All rows, a range and a condition. In Stata's ranges -3 is the third from last, so of the 40
    // observations 5/-3 keeps 5 to 38.
    const std::vector<std::vector<std::string>> selections = {{}, {"--in", "5/-3"}, {"--if", "keep"}};
    for (const auto &selection : selections) {
        const std::string name = ::testing::PrintToString(selection);
        // --full is needed because centre_of sums whole rows and cells_of would drop a blank at
        // the end of a line.
        std::vector<std::string> extra = {"s1-s6", "w", "id", "--centre", "@/centre.csv", "--matrix-out", "@/D.csv", "--full"};
        extra.insert(extra.end(), selection.begin(), selection.end());
        const run_files files = run_on(csv, extra);
        ASSERT_EQ(files.result.status, 0) << name << files.result.out << files.result.err;
        const std::vector<std::string> matrix = lines_of(files.matrix);
        std::vector<std::string> identifiers = cells_of(matrix[0]);
        // Takes away the corner cell "id", so that the identifiers line up with the rows of d and
        // w.
        identifiers.erase(identifiers.begin());
        std::vector<std::vector<double>> d;
        std::vector<double> w;
        for (std::size_t k = 1; k < matrix.size(); ++k) {
            const std::vector<std::string> cells = cells_of(matrix[k]);
            d.emplace_back();
            for (std::size_t c = 1; c < cells.size(); ++c) d.back().push_back(std::stof(cells[c]));
            const int identifier = std::stoi(cells[0]);
            w.push_back(std::stod(cells_of(lines_of(csv)[static_cast<std::size_t>(identifier - 100 + 1)])[6]));
        }
        // Makes sure that the selection left a sample worth testing.
        ASSERT_GT(identifiers.size(), 10u) << name;
        const centre_expected expected = centre_of(d, w);
        expect_centre_file(files.centre, identifiers, expected.distance, name);
        std::size_t medoid_observation = 0;
        // Turns the position within the selection into the observation number of the whole
        // dataset. In the range from 5, position 0 has identifier 104 and so is observation 5.
        for (std::size_t k = 0; k < count; ++k)
            if (std::to_string(100 + k) == identifiers[expected.medoid]) medoid_observation = k + 1;
        EXPECT_NE(files.result.out.find("Centre: medoid = " + std::to_string(medoid_observation) +
                                        " discrepancy = " + printed("%.2f", expected.discrepancy) + "\n"),
                  std::string::npos)
            << name << files.result.out;
    }
}

// Reference distances equal the plain run's pair distances on the same selection.
TEST(References, GeneratedSampleAgainstThePairDistances) {
    std::mt19937 random(41);
    std::string csv = "s1,s2,s3,s4,s5,w,id,r,keep\n";
    for (int i = 0; i < 30; ++i) {
        // Five states from 1 to 4. Together with w, id, r and keep they make nine cells, so the
        // marker is cell 7.
        for (int t = 0; t < 5; ++t) csv += std::to_string(1 + random() % 4) + ",";
        csv += std::to_string(1 + random() % 3) + "," + std::to_string(500 + i) + "," +
               (random() % 4 == 0 ? "1" : "0") + "," + std::to_string(random() % 2) + "\n";
    }
    for (const auto &selection : std::vector<std::vector<std::string>>{{}, {"--in", "3/27"}, {"--if", "keep"}}) {
        const std::string name = ::testing::PrintToString(selection);
        std::vector<std::string> list = {"s1-s5", "w", "id", "--matrix-out", "@/D.csv"};
        list.insert(list.end(), selection.begin(), selection.end());
        // Both runs share variables, selection and matrix file name. They differ in --full against
        // --ref alone.
        std::vector<std::string> plain_words = list, reference_words = list;
        // A reference can be any column, and the plain triangle would leave the cells above its
        // diagonal blank.
        plain_words.emplace_back("--full");
        reference_words.insert(reference_words.end(), {"--ref", "r"});
        const std::vector<std::string> plain = lines_of(run_on(csv, plain_words).matrix);
        const run_files references = run_on(csv, reference_words);
        ASSERT_EQ(references.result.status, 0) << name << references.result.out << references.result.err;
        const std::vector<std::string> header = cells_of(plain[0]);
        std::vector<std::size_t> marked; // columns of the plain matrix that are references
        std::string expected = "id";
        for (std::size_t k = 1; k < plain.size(); ++k)
            if (cells_of(lines_of(csv)[static_cast<std::size_t>(std::stoi(header[k]) - 500 + 1)])[7] == "1") {
                marked.push_back(k);
                expected += "," + header[k];
            }
        // With fewer than two references the order of the columns would go untested.
        ASSERT_GE(marked.size(), 2u) << name;
        expected += "\n";
        for (std::size_t k = 1; k < plain.size(); ++k) {
            const std::vector<std::string> cells = cells_of(plain[k]);
            expected += cells[0];
            // The cells are copied as text, never parsed, so the reference run must agree with the
            // pair run to the last digit.
            for (std::size_t column : marked) expected += "," + cells[column];
            expected += "\n";
        }
        EXPECT_EQ(references.matrix, expected) << name;
    }
}

// The report of each mode, the plugin's page: with the centre (and its medoid) or a
// normalisation (named) the pairs as in a plain run; with references each
// observation against each (2 of them here), with or without the matrix.
TEST(FurtherOptions, ReportOfEachMode) {
    // Observations 2 and 3 are marked. The runs without --ref use the same file, where r is simply
    // a column outside the variable list.
    const std::string marked = csv_of(worked_marked({"0", "1", "1"}));
    const std::vector<std::vector<std::string>> ways = {{"--centre", "@/centre.csv"},
                                                        {"--centre", "@/centre.csv", "--no-matrix"},
                                                        {"--norm", "maxdist"},
                                                        {"--norm", "yujianbo", "--no-matrix"},
                                                        {"--ref", "r"},
                                                        {"--ref", "r", "--no-matrix"}};
    for (const auto &way : ways) {
        std::vector<std::string> extra = {"--report", "@/report.html"};
        extra.insert(extra.end(), way.begin(), way.end());
        // A folder for each way, so that a report or centre file from an earlier one cannot
        // satisfy the checks.
        scratch_folder folder;
        write_text(folder.path() / "data.csv", marked);
        std::vector<std::string> arguments = {(folder.path() / "data.csv").string(), "s1-s3", "w", "id"};
        for (std::string word : extra) {
            if (const std::size_t at = word.find('@'); at != std::string::npos) word.replace(at, 1, folder.path().string());
            arguments.push_back(word);
        }
        const std::string name = ::testing::PrintToString(way);
        const tool_result result = run_tool(arguments);
        ASSERT_EQ(result.status, 0) << name << result.out << result.err;
        const std::string html = read_file(folder.path() / "report.html");
        const auto bars = page_marks(html, "hist-bar");
        const bool references = way[0] == "--ref";
        // Three observations against two references give 3 * 2 = 6 distances, 2, 0, 4 and 6, 4, 0,
        // with each reference's own 0 included. The other ways count the 3 pairs once.
        EXPECT_EQ(sum_of(bars, "data-count"), references ? 6u : 3u) << name;
        EXPECT_EQ(bars.size(), references ? 3u : 2u) << name;
        EXPECT_NE(html.find(references ? "data-pairs=\"6\"" : "data-pairs=\"3\""), std::string::npos) << name;
        // Comparing "found" with the expected flag checks both sides: the heading must be there
        // with --ref and must be absent without it.
        EXPECT_EQ(html.find("Distribution of the distances to the 2 references") != std::string::npos, references)
            << name;
        if (references) {
            // References are numbered in the order of the dataset, while the observation keeps its
            // own number, so reference 1 is observation 2.
            EXPECT_NE(html.find("Reference 1: observation 2 (identifier 12)"), std::string::npos) << name;
            EXPECT_NE(html.find("Reference 2: observation 3 (identifier 13)"), std::string::npos) << name;
        }
        const bool centre = way[0] == "--centre";
        EXPECT_EQ(html.find("Centre: medoid = 2") != std::string::npos, centre) << name;
        EXPECT_EQ(html.find("The medoid: observation 2 (identifier 12)") != std::string::npos, centre) << name;
        // The scale named in the distribution's heading, as on the Stata page.
        const bool normalised = way[0] == "--norm";
        // Without --norm the text sought ends after the colon, so a heading with any scale at all
        // would be found and fail the check.
        EXPECT_EQ(html.find("Distribution of dissimilarities, normalised: " + (normalised ? way[1] : "")) !=
                      std::string::npos,
                  normalised)
            << name;
        EXPECT_EQ(std::filesystem::exists(folder.path() / "centre.csv"), centre) << name;
    }
}

// Weights summing to 0 leave no centre: the plugin leaves the values missing, the file shows them so.
TEST(Centre, NoWeightNoCentre) {
    std::vector<std::vector<double>> weightless = worked_rows();
    // The weight is the last value but one in each row, before the identifier.
    for (auto &r : weightless) r[r.size() - 2] = 0;
    const run_files files = run_on(csv_text(weightless), {"--centre", "@/centre.csv"});
    ASSERT_EQ(files.result.status, 0) << files.result.out << files.result.err;
    // The run still succeeds, and each observation keeps its line, with "." in place of a value.
    EXPECT_EQ(files.centre, "id,centre\n11,.\n12,.\n13,.\n");
}

// The plugin ran, the centre file could not be written: exit status 3.
TEST(Centre, UnwritableFileHasTheToolFileStatus) {
    // On Linux this device can be opened, but each write to it fails as on a full disk, so the
    // failure comes at writing and not at the checks before the run.
    const run_files files = run_on(worked_example_csv, {"--centre", "/dev/full"});
    EXPECT_EQ(files.result.status, 3) << files.result.err;
    EXPECT_NE(files.result.err.find("cannot write /dev/full"), std::string::npos) << files.result.err;
    // The centre had been computed and reported by then: only the file is lost, which is why the
    // status differs from a refusal's 2.
    EXPECT_NE(files.result.out.find("Centre: medoid = 2"), std::string::npos) << files.result.out;
}

// Refused before the plugin runs (exit status 2), or by the plugin with nothing written.
TEST(FurtherOptions, Refusals) {
    // Only observation 2 is marked here, so the case with --in 3/3 selects no reference at all.
    const std::string marked = csv_of(worked_marked({"0", "1", "0"}));
    // Has no reference anywhere, because 0 and "." both count as unmarked.
    const std::string unmarked = csv_of(worked_marked({"0", ".", "0"}));
    // Letters as markers make r a text column, which --ref cannot use.
    const std::string text_marker = csv_of(worked_marked({"a", "b", "c"}));
    struct refusal {
        std::string csv;
        std::vector<std::string> extra;
        int status;
        std::string message;
    };
    // Status 2 is the tool's own refusal. The other cases reach the plugin, and their status is
    // its code modulo 256: 459 gives 203, and 198 stays as it is.
    const std::vector<refusal> refusals = {
        {marked, {"--ref", "r", "--centre", "@/centre.csv"}, 2, "--ref excludes --centre"},
        {marked, {"--ref", "r", "--full", "--matrix-out", "@/D.csv"}, 2, "--full excludes --ref"},
        {marked, {"--ref", "x"}, 2, "--ref x: variable not found"},
        {text_marker, {"--ref", "r"}, 2, "of --ref"},
        {marked, {"--ref", "r", "--in", "3/3", "--matrix-out", "@/D.csv"}, 459 % 256, "r(459);"},
        {unmarked, {"--ref", "r", "--matrix-out", "@/D.csv"}, 459 % 256, "r(459);"},
        {marked, {"--norm", "max", "--matrix-out", "@/D.csv"}, 198, "r(198);"},
        {marked, {"--norm", "", "--centre", "@/centre.csv"}, 198, "r(198);"},
        {marked, {"--centre", "@/data.csv"}, 2, "is the dataset file"},
        {marked, {"--centre", "@/D.csv", "--matrix-out", "@/D.csv"}, 2, "is also the --matrix-out file"},
        {marked, {"--centre", "@/distancelist.dat"}, 2, "is the plugin's result file"},
        {marked, {"--centre", "@/none/centre.csv"}, 2, "cannot write in"},
        {marked, {"--report", "@/data.csv"}, 2, "is the dataset file"},
        {marked, {"--centre", "@/R.html", "--plugin-report", "@/R.html"}, 2, "is also the --centre file"},
        {marked, {"--plugin-report", "@/D.csv", "--matrix-out", "@/D.csv"}, 2, "is also the --matrix-out file"},
        {marked, {"--plugin-report", "@/idmapping.dat"}, 2, "is the plugin's result file"},
        {marked, {"--plugin-report", "@/none/page.html"}, 2, "page.html: cannot write in"},
    };
    for (const refusal &r : refusals) {
        const std::string name = ::testing::PrintToString(r.extra);
        scratch_folder folder;
        write_text(folder.path() / "data.csv", r.csv);
        // The prefix points into the folder of the dataset, so result files of the plugin would be
        // counted by the check at the end.
        std::vector<std::string> arguments = {(folder.path() / "data.csv").string(), "s1-s3", "w", "id", "--prefix",
                                              folder.prefix()};
        for (std::string word : r.extra) {
            if (const std::size_t at = word.find('@'); at != std::string::npos) word.replace(at, 1, folder.path().string());
            arguments.push_back(word);
        }
        const tool_result result = run_tool(arguments);
        EXPECT_EQ(result.status, r.status) << name << result.out << result.err;
        // The two streams are searched together, because the tool's refusals come on standard
        // error and the plugin's r(...) line on standard output.
        EXPECT_NE((result.out + result.err).find(r.message), std::string::npos) << name << result.out << result.err;
        // The dataset must be the only entry left: the default-made iterator is the end of the
        // listing, so the distance counts the files.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << name;
    }
}

} // namespace
} // namespace kelvane::test

namespace kelvane::test {
namespace {

// --channels, --cweights, --link: the plugin's words from the tool's flags, on the two channels worked by hand
// in tests/channels_test.cpp (d1 = 2, 6, 4 and d2 = 2.5, 5.5, 3 for the pairs BA, CA, CB).
TEST(Channels, TwoChannelsThroughTheTool) {
    scratch_folder folder;
    // The first channel has the states of the worked example, the second its own states 5 and 6
    // for the same three observations.
    write_text(folder.path() / "data.csv", "s1,s2,s3,f1,f2,f3,w,id\n1,1,2,5,5,6,1,11\n1,2,2,5,6,6,1,12\n"
                                           "2,2,1,6,6,6,1,13\n");
    const std::string matrix = (folder.path() / "D.csv").string();
    // The two ranges stand one after the other, and --channels 2 splits the six variables into
    // s1-s3 and f1-f3. The weights 2,1 go to the channels in that order.
    const tool_result result = run_tool({(folder.path() / "data.csv").string(), "s1-s3", "f1-f3", "w", "id",
                                         "--channels", "2", "--cweights", "2,1", "--link", "sum", "--matrix-out", matrix});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Channels: 2, link = sum, weights = 2 1\n"), std::string::npos) << result.out;
    // Each cell is 2 * d1 + 1 * d2: 2 * 2 + 2.5 = 6.5, 2 * 6 + 5.5 = 17.5 and 2 * 4 + 3 = 11.
    EXPECT_EQ(read_file(matrix), "id,11,12,13\n11,0,,\n12,6.5,0,\n13,17.5,11,0\n");

    // Six variables cannot be split into four equal blocks. The plugin finds this, not the tool,
    // so the status is 198 and the message is on standard output.
    const tool_result refused = run_tool({(folder.path() / "data.csv").string(), "s1-s3", "f1-f3", "w", "id",
                                          "--channels", "4"});
    EXPECT_EQ(refused.status, 198) << refused.out << refused.err;
    EXPECT_NE(refused.out.find("channels=4: the 6 state variables are not 4 blocks"), std::string::npos) << refused.out;
}

} // namespace
} // namespace kelvane::test
