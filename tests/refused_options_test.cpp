// Further arguments the run cannot use, and what ref, centre, clara= and costs= need
// of the host: a message in red, the return code, and nothing read, stored,
// saved or written before it.
#include <gtest/gtest.h>

#include <functional>

#include "fixture.h"
#include "host/missing_value.h"
#include "host/run_error.h"

namespace kelvane::test {
namespace {

// Runs the plugin against a substitute host with arguments or data it has to refuse, and checks
// that the refusal leaves no trace. Small builder functions make a host from a few hand-written
// rows, two tables pair a faulty call with fragments of its message, and each test loops over its
// cases with a new host and a new scratch folder. One table holds words that are wrong in
// themselves, the other words that are well formed but do not fit the host's variables, matrices
// or values. A last test lets the host refuse a store during the run. The constant is a missing
// value: in the trailing variable it neither marks a reference nor forms a group.
constexpr double dot = missing_code(0);

// Three sequences of length 3 with a marker (or centre) variable after the identifier.
std::vector<std::vector<double>> rows_with(const std::vector<double> &trailing) {
    // Each row is three states, the weight 1 and an identifier. Positions matter throughout: the
    // code indexes variables from 0 while messages count from 1, so the weight is index 3 and
    // "variable 4", and the value appended next is index 5 and "variable 6".
    std::vector<std::vector<double>> rows = {{1, 2, 1, 1, 11}, {2, 2, 1, 1, 12}, {1, 1, 2, 1, 13}};
    // The index into trailing is not checked, so callers must pass at least three values, one per
    // row.
    for (std::size_t k = 0; k < rows.size(); ++k) rows[k].push_back(trailing[k]);
    return rows;
}

substitute_host host_with(const std::vector<double> &trailing) {
    // The second argument names the sixth variable, the one that ref, centre, clara= and groups
    // work on.
    return substitute_host(sequences(rows_with(trailing), "x"));
}
// The same three sequences with nothing after the identifier.
substitute_host plain_host() {
    // The zeros only satisfy rows_with, which needs three values; without_trailing takes that
    // column off again, so the host has five variables.
    return substitute_host(sequences(without_trailing(rows_with({0, 0, 0}))));
}

// One faulty list of words and what its message must say. There is no return code here because the
// test expects the same one for the whole table.
struct refused_words {
    std::vector<std::string> words; // after "@" and "D"
    // Fragments that must all occur in the error text; their order and the text between them are
    // not checked.
    std::vector<std::string> message_parts;
};

// Every case gets data that would fail differently if they were read, so the expected code also
// proves that the words were judged first.
TEST(RefusedOptions, MalformedWordsStopTheRunBeforeTheDataAreRead) {
    // Several cases sit just beyond a limit. 18446744073709551616 is 2^64, one more than 64 bits
    // hold. A scalars= name of 21 characters exceeds the 20 allowed. Even 20 characters are too
    // many for clara=2-100, since "_k100_avgdist" adds 13 and 33 is above the host's 32. For a
    // range the sample size is held against the last k, so clara=2-5 refuses samplesize=4. Words
    // that depend on another, such as samplesize=0 before clara=2, are also given in reverse
    // order, because the order must not matter.
    const std::vector<refused_words> cases = {
        {{"bogus"}, {"unknown option \"bogus\""}},
        {{"REF"}, {"unknown option \"REF\""}},
        {{""}, {"unknown option \"\""}},
        {{"=ref"}, {"unknown option \"=ref\""}},
        {{"normalize=length"}, {"unknown option"}},
        {{"ref=1"}, {"option ref takes no value", "\"ref=1\""}},
        {{"centre="}, {"option centre takes no value"}},
        {{"double=1"}, {"option double takes no value", "\"double=1\""}},
        {{"double", "norm=length", "double"}, {"option double given twice"}},
        {{"norm"}, {"option norm needs a value"}},
        {{"norm="}, {"option norm needs a value"}},
        {{"norm=MaxDist"}, {"norm=MaxDist:", "maxdist, yujianbo or length"}},
        {{"norm=max"}, {"norm=max:"}},
        {{"norm=length "}, {"norm=length :"}},
        {{"scalars"}, {"option scalars needs a value"}},
        {{"scalars=1abc"}, {"scalars=1abc:", "at most 20 characters"}},
        {{"scalars=a-b"}, {"scalars=a-b:"}},
        {{"scalars=" + std::string(21, 'a')}, {"scalars=aaaaaaaaaaaaaaaaaaaaa:"}},
        {{"scalars=r\xc3\xa9s"}, {"scalars="}},
        {{"costs="}, {"option costs needs a value"}},
        {{"costs"}, {"option costs needs a value"}},
        {{"ref", "ref"}, {"option ref given twice"}},
        {{"norm=length", "norm=maxdist"}, {"option norm given twice"}},
        {{"scalars=a", "ref", "scalars=a"}, {"option scalars given twice"}},
        {{"ref", "centre"}, {"ref and centre cannot be combined"}},
        {{"centre", "norm=length", "ref"}, {"ref and centre cannot be combined"}},
        {{"ref", "bogus"}, {"unknown option \"bogus\""}},
        {{"clara"}, {"option clara needs a value"}},
        {{"clara="}, {"option clara needs a value"}},
        {{"clara=two"}, {"clara=two:", "whole number"}},
        {{"clara=-2"}, {"clara=-2:"}},
        {{"clara=+2"}, {"clara=+2:"}},
        {{"clara=2.0"}, {"clara=2.0:"}},
        {{"clara= 2"}, {"clara= 2:"}},
        {{"clara=1"}, {"clara=1: at least 2 clusters"}},
        {{"clara=0"}, {"clara=0: at least 2 clusters"}},
        {{"clara=2", "samples=0"}, {"samples=0: at least 1 sample"}},
        {{"clara=3", "samplesize=2"}, {"samplesize=2: a sample holds at least the 3 medoids"}},
        {{"samplesize=0", "clara=2"}, {"samplesize=0:"}},
        {{"clara=2", "seed=18446744073709551616"}, {"seed=18446744073709551616:", "below 2^64"}},
        {{"clara=2", "seed=-1"}, {"seed=-1:"}},
        {{"clara=2", "samples=1e3"}, {"samples=1e3:"}},
        {{"samples=5"}, {"option samples= needs clara="}},
        {{"seed=1", "norm=length"}, {"option seed= needs clara="}},
        {{"samplesize=10", "ref"}, {"option samplesize= needs clara="}},
        {{"clara=2", "ref"}, {"options ref and clara cannot be combined"}},
        {{"centre", "clara=2"}, {"options centre and clara cannot be combined"}},
        {{"clara=2", "clara=3"}, {"option clara given twice"}},
        {{"clara=2", "seed=1", "seed=1"}, {"option seed given twice"}},
        {{"clara=2", "cluster"}, {"unknown option \"cluster\""}},
        {{"clara=2-"}, {"clara=2-:", "a range of two, A-B"}},
        {{"clara=-4"}, {"clara=-4:", "a range of two, A-B"}},
        {{"clara=2-x"}, {"clara=2-x:"}},
        {{"clara=2--4"}, {"clara=2--4:"}},
        {{"clara=2-3-4"}, {"clara=2-3-4:"}},
        {{"clara=2-18446744073709551616"}, {"clara=2-18446744073709551616:", "below 2^64"}},
        {{"clara=1-3"}, {"clara=1-3: at least 2 clusters"}},
        {{"clara=4-3"}, {"clara=4-3: the range's first number of clusters is above its last"}},
        {{"clara=2-5", "samplesize=4"}, {"samplesize=4: a sample holds at least the 5 medoids"}},
        {{"clara=2-100", "scalars=" + std::string(20, 's')}, {"scalars=: the scalar " + std::string(20, 's') +
                                                              "_k100_avgdist would be longer than the host's 32"}},
        {{"window"}, {"option window needs a value"}},
        {{"window="}, {"option window needs a value"}},
        {{"window=-1"}, {"window=-1:", "whole number"}},
        {{"window=x"}, {"window=x:", "whole number"}},
        {{"window=1.5"}, {"window=1.5:"}},
        {{"window=18446744073709551616"}, {"window=18446744073709551616:", "below 2^64"}},
        {{"window=1", "window=1"}, {"option window given twice"}},
        {{"window=0", "norm=length", "window=2"}, {"option window given twice"}},
        {{"groups=g"}, {"option groups takes no value"}},
        {{"groups", "ref"}, {"options ref and groups cannot be combined"}},
        {{"centre", "groups"}, {"options centre and groups cannot be combined"}},
        {{"groups", "clara=2"}, {"options clara and groups cannot be combined"}},
        {{"permutations=10"}, {"option permutations= needs groups"}},
        {{"clara=2", "permutations=10"}, {"option permutations= needs groups"}},
        {{"groups", "samples=5"}, {"option samples= needs clara="}},
        {{"seed=1"}, {"option seed= needs clara=K or groups"}},
        {{"groups", "permutations"}, {"option permutations needs a value"}},
        {{"groups", "permutations=-1"}, {"permutations=-1:", "whole number"}},
        {{"groups", "permutations=1", "permutations=2"}, {"option permutations given twice"}},
        {{"channels"}, {"option channels needs a value"}},
        {{"channels=0"}, {"channels=0: at least 1 channel"}},
        {{"channels=two"}, {"channels=two:", "whole number"}},
        {{"channels=-1"}, {"channels=-1:"}},
        {{"cweights=1"}, {"option cweights= needs channels=C"}},
        {{"link=mean"}, {"option link= needs channels=C"}},
        {{"norm=length", "cweights=1,2", "link=sum"}, {"option cweights= needs channels=C"}},
        {{"channels=1", "link=median"}, {"link=median:", "the link is sum or mean"}},
        {{"channels=1", "link=Mean"}, {"link=Mean:"}},
        {{"channels=2", "cweights=1"}, {"cweights= gives 1 weight for 2 channels"}},
        {{"channels=1", "cweights=1,2"}, {"cweights= gives 2 weights for 1 channel:"}},
        {{"channels=2", "cweights=1,0"}, {"cweights=1,0: \"0\" is not a positive number"}},
        {{"channels=2", "cweights=1,-2"}, {"cweights=1,-2: \"-2\""}},
        {{"channels=2", "cweights=1,,2"}, {"cweights=1,,2: \"\" is not a positive number"}},
        {{"channels=2", "cweights=1,2,"}, {"cweights=1,2,: \"\""}},
        {{"channels=2", "cweights=1 2"}, {"cweights=1 2: \"1 2\""}},
        {{"channels=2", "cweights=1,two"}, {"\"two\" is not a positive number"}},
        {{"channels=2", "cweights=1,nan"}, {"\"nan\" is not a positive number"}},
        {{"channels=2", "cweights=1,inf"}, {"\"inf\" is not a positive number"}},
        {{"channels=2", "cweights=1,1e999"}, {"\"1e999\" is not a positive number"}},
        {{"channels=2", "cweights=1,0x10"}, {"\"0x10\" is not a positive number"}},
        {{"channels=2", "cweights"}, {"option cweights needs a value"}},
        {{"channels=2", "channels=2"}, {"option channels given twice"}},
    };
    // A failed EXPECT does not leave the loop, so one run of the test reports every case that goes
    // wrong.
    for (const refused_words &c : cases) {
        std::string trace;
        // The brackets show what would otherwise be invisible in a failure report: an empty word
        // appears as "[]" and a trailing blank as "[norm=length ]".
        for (const std::string &word : c.words) trace += "[" + word + "] ";
        SCOPED_TRACE(trace);
        scratch_folder folder;
        // A string state variable: a run that read the data would stop with r(109) instead.
        dataset data = sequences(rows_with({1, 0, 0}), "x");
        // Index 1 is the second of the three state variables.
        data.variables[1].is_string = true;
        substitute_host host(data);
        // Three sequences need a 3 x 3 matrix, so neither a missing D nor one that is too small
        // can be the cause of the refusal.
        host.define_matrix("D", 3, 3);
        host.define_matrix("C", 3, 4);
        // Must come before the call, because the check on stores() below looks at what was
        // recorded during it.
        host.record_stores(true);
        // The prefix points into the scratch folder, so a result file written by mistake would
        // show up in the folder.empty() check.
        std::vector<std::string> arguments = {folder.prefix(), "D"};
        arguments.insert(arguments.end(), c.words.begin(), c.words.end());

        // EXPECT rather than ASSERT, so that the message and the side effects are still checked
        // when the code is wrong.
        EXPECT_EQ(host.call(plugin(), arguments), return_code::invalid_syntax);

        const std::string error = error_text(host);
        // The whole error text is printed on a mismatch, which shows what the plugin said instead
        // of the missing fragment.
        for (const std::string &part : c.message_parts) EXPECT_NE(error.find(part), std::string::npos) << error;
        // The banner is shown before the words are judged, so even a refused run displays it
        // first.
        EXPECT_EQ(host.pieces().front().text, "Orvinta v1.0\n");
        // The error must be the last thing displayed: no ordinary output may follow a refusal.
        EXPECT_TRUE(host.pieces().back().is_error);
        // refused before the argument lines
        EXPECT_EQ(host.displayed_text().find("Output file path"), std::string::npos);
        // D is large enough to be written to, so an empty list means the run held back and not
        // that it had nowhere to store.
        EXPECT_TRUE(host.stores().empty());
        EXPECT_TRUE(host.scalars().empty());
        EXPECT_TRUE(folder.empty());
    }
}

// One call whose words are well formed but do not fit the host. Unlike refused_words it carries
// its own host and its own code, since the reasons for refusal differ.
struct refused_run {
    // Shown by SCOPED_TRACE, so it has to tell the cases apart in a failure report.
    const char *name;
    // A function and not a finished host: each case is built when its turn comes, and the one with
    // 23171 rows does not exist while the others run.
    std::function<substitute_host()> make_host;
    std::vector<std::string> arguments; // "@" is the scratch folder as prefix, and in "report=@..."
    // The exact return code expected from the call, as a number or as one of the return_code
    // constants.
    int code;
    std::vector<std::string> message_parts;
};

// Takes the host by value and hands it back, so a case can build its host and define its matrices
// in one expression. Each tuple is name, rows, columns.
substitute_host with_matrices(substitute_host host, std::vector<std::tuple<const char *, int, int>> matrices) {
    for (const auto &[name, rows, columns] : matrices) host.define_matrix(name, rows, columns);
    return host;
}

// The three sequences with the weights given.
substitute_host weighted(std::vector<double> weights) {
    // A copy of the dataset is changed and a new host made from it; the trailing zeros are there
    // for clara=2 to have its variable.
    dataset data = host_with({0, 0, 0}).data();
    // Index 3 is the weight, the "variable 4" of the messages. The vector replaces the whole
    // column, so it needs one value per sequence.
    data.variables[3].values = std::move(weights);
    return substitute_host(data);
}

// Passes only the given variables to the plugin, by 1-based position. {4, 5} leaves a list of two,
// too short for an option that needs a variable after the identifier, while {1, 2, 3, 4, 5, 6} is
// the full list.
substitute_host with_variables(std::vector<int> positions) {
    substitute_host host = host_with({1, 0, 0});
    host.use_variables(std::move(positions));
    return host;
}

// Weights 3 and -2: every cost 0 or below, so M = 0, and d = -2 at time 2.
std::vector<std::vector<double>> nothing_to_divide_by() { return {{1, 2, 3, 1}, {1, 1, -2, 2}}; }
// M = 2 and d(3, 2) = -2: M + d = 0.
std::vector<std::vector<double>> cancelling_ratio() {
    // Observations 2 (2 1 1) and 3 (2 1 2) differ at time 3 alone, so their dissimilarity is that
    // single cost, -2. Observation 5 repeats the states of observation 2 and so is equally far
    // from 3, but the message is expected to name the pair 3 and 2. With observation 2 as the
    // reference the same pair is named as 2 and 3.
    return {{1, 1, 2, 1, 1}, {2, 1, 1, 0, 2}, {2, 1, 2, 2, 3}, {1, 1, 1, -2, 4}, {2, 1, 1, 0, 5}};
}

// The rows with a trailing variable marking the given (1-based) observation.
dataset marking(std::vector<std::vector<double>> rows, std::size_t observation) {
    // k counts from 0 and observation from 1, hence k + 1. marking(rows, 2) gives the second row a
    // 1 and the others 0; an observation of 0 matches no row, which gives centre a variable with
    // nothing marked.
    for (std::size_t k = 0; k < rows.size(); ++k) rows[k].push_back(k + 1 == observation ? 1 : 0);
    return sequences(rows, "x");
}

// The table is built once, on the first call, and returned by reference; the hosts in it are not
// built until make_host is called.
const std::vector<refused_run> &refused_runs() {
    // The codes follow the kind of misfit: 111 for a matrix that does not exist, 503 for one too
    // small, 102 for too few variables, 198 for channels that do not divide the states, and 459
    // for values or counts the run cannot use. Required sizes can be worked out: two references
    // among three sequences need 3 x 2, two states need 2 * 2 = 4 cost columns per time point, and
    // clara=2-3000000000 needs 3000000000 - 2 + 1 = 2999999999 variables. cweights=1,1e38 is
    // itself within single precision; only its product with the costs is not.
    static const std::vector<refused_run> runs = {
        {"no marked observation", [] { return host_with({0, dot, 0}); }, {"@", "nodhamdist", "ref"}, 459,
         {"no reference among the selected observations", "variable 6"}},
        {"the only reference not selected",
         [] {
             substitute_host host = host_with({0, 1, 0});
             // The mark is on observation 2, which this selection leaves out, so references must
             // be counted among the selected observations only.
             host.set_if({true, false, true});
             return host;
         },
         {"@", "nodhamdist", "ref"}, 459, {"no reference"}},
        {"reference matrix missing", [] { return host_with({1, 0, 1}); }, {"@", "R", "ref"}, 111,
         {"matrix R not found"}},
        {"reference matrix with a column fewer than the references",
         [] { return with_matrices(host_with({1, 0, 1}), {{"R", 3, 1}}); }, {"@", "R", "ref"}, 503,
         {"matrix R is 3 x 1", "2 references", "at least 3 x 2"}},
        {"reference matrix with too few rows", [] { return with_matrices(host_with({1, 0, 1}), {{"R", 2, 2}}); },
         {"@", "R", "ref"}, 503, {"matrix R is 2 x 2", "at least 3 x 2"}},
        {"costs matrix missing", plain_host, {"@", "nodhamdist", "costs=C"}, 111,
         {"matrix C not found"}},
        {"costs matrix with too few rows", [] { return with_matrices(plain_host(), {{"C", 2, 4}}); },
         {"@", "nodhamdist", "costs=C"}, 503, {"matrix C is 2 x 4", "3 time points and 2 states", "at least 3 x 4"}},
        {"costs matrix with too few columns", [] { return with_matrices(plain_host(), {{"C", 3, 3}}); },
         {"@", "nodhamdist", "costs=C"}, 503, {"matrix C is 3 x 3", "at least 3 x 4"}},
        {"ref with two variables", [] { return with_variables({4, 5}); }, {"@", "nodhamdist", "ref"}, 102,
         {"option ref needs a variable after the identifier"}},
        {"ref with one variable", [] { return with_variables({5}); }, {"@", "nodhamdist", "ref"}, 102,
         {"option ref"}},
        {"centre with two variables", [] { return with_variables({4, 5}); }, {"@", "nodhamdist", "centre"}, 102,
         {"option centre needs a variable after the identifier"}},
        {"ref with a marker that is text",
         [] {
             dataset data = host_with({1, 0, 0}).data();
             // Index 5 is the marker itself. The states stay numeric, so the type mismatch can
             // only come from reading variable 6.
             data.variables[5].is_string = true;
             return substitute_host(data);
         },
         {"@", "nodhamdist", "ref"}, return_code::type_mismatch, {"variable 6", "observation 1"}},
        {"more clusters than sequences", [] { return host_with({0, 0, 0}); }, {"@", "nodhamdist", "clara=4"}, 459,
         {"clara=4: more clusters than the 3 selected sequences"}},
        {"more clusters than selected sequences",
         [] {
             substitute_host host = host_with({0, 0, 0});
             // Two of the three sequences remain. clara=3 would fit the dataset but not the
             // selection, and the message has to give the selected count, 2.
             host.set_if({true, false, true});
             return host;
         },
         {"@", "nodhamdist", "clara=3"}, 459, {"more clusters than the 2 selected sequences"}},
        {"a sample larger than the selection", [] { return host_with({0, 0, 0}); },
         {"@", "nodhamdist", "clara=2", "samplesize=4"}, 459, {"samplesize=4: larger than the 3 selected sequences"}},
        {"a negative weight", [] { return weighted({1, -0.5, 1}); }, {"@", "nodhamdist", "clara=2"}, 459,
         {"weight of observation 2 (variable 4) is negative"}},
        {"every weight 0", [] { return weighted({0, 0, 0}); }, {"@", "nodhamdist", "clara=2"}, 459,
         {"every selected weight is 0"}},
        {"medoid matrix missing", [] { return host_with({0, 0, 0}); }, {"@", "R", "clara=2"}, 111,
         {"matrix R not found"}},
        {"medoid matrix with a column fewer than the clusters",
         [] { return with_matrices(host_with({0, 0, 0}), {{"R", 3, 1}}); }, {"@", "R", "clara=2"}, 503,
         {"matrix R is 3 x 1", "2 clusters", "at least 3 x 2"}},
        {"medoid matrix with too few rows", [] { return with_matrices(host_with({0, 0, 0}), {{"R", 2, 2}}); },
         {"@", "R", "clara=2"}, 503, {"matrix R is 2 x 2", "at least 3 x 2"}},
        {"clara with two variables", [] { return with_variables({4, 5}); }, {"@", "nodhamdist", "clara=2"}, 102,
         {"option clara needs a variable after the identifier"}},
        {"a range of k with a variable fewer than its k", [] { return host_with({0, 0, 0}); },
         {"@", "nodhamdist", "clara=2-4"}, 102, {"option clara=2-4 needs 3 variables after the identifier, one per k"}},
        {"a range of more k than any dataset's variables", [] { return host_with({0, 0, 0}); },
         {"@", "nodhamdist", "clara=2-3000000000"}, 102,
         {"option clara=2-3000000000 needs 2999999999 variables after the identifier"}},
        {"a range beyond the sequences", [] { return host_with({0, 0, 0}); }, {"@", "nodhamdist", "clara=4-4"}, 459,
         {"clara=4-4: more clusters than the 3 selected sequences"}},
        {"a range's quality matrix missing", [] { return host_with({0, 0, 0}); }, {"@", "R", "clara=2-2"}, 111,
         {"matrix R not found"}},
        {"a range's quality matrix a column short",
         [] { return with_matrices(host_with({0, 0, 0}), {{"R", 1, 7}}); }, {"@", "R", "clara=2-2"}, 503,
         {"matrix R is 1 x 7", "at least 1 x 8 (a row per k)"}},
        {"a group that is no whole number", [] { return host_with({1, 2, 2.5}); }, {"@", "nodhamdist", "groups"}, 459,
         {"group of observation 3 (variable 6) is 2.5, not a whole number"}},
        {"one group", [] { return host_with({4, 4, 4}); }, {"@", "nodhamdist", "groups"}, 459,
         {"fall in 1 group;", "at least 2"}},
        {"one group once the missing are left out", [] { return host_with({4, dot, 4}); },
         {"@", "nodhamdist", "groups"}, 459, {"fall in 1 group;"}},
        {"every group missing", [] { return host_with({dot, dot, dot}); }, {"@", "nodhamdist", "groups"}, 459,
         {"fall in 0 groups;"}},
        {"a negative weight with groups",
         [] {
             dataset data = host_with({1, 2, 1}).data();
             // The groups 1, 2, 1 are valid, which leaves the -0.5 of observation 2 as the only
             // fault.
             data.variables[3].values = {1, -0.5, 1};
             return substitute_host(data);
         },
         {"@", "nodhamdist", "groups"}, 459, {"weight of observation 2 (variable 4) is negative"}},
        {"permutations beyond the pairs memory holds",
         [] {
             std::vector<std::vector<double>> rows;
             // Two time points, weight 1, identifier k and the groups 0, 1 and 2, so only the
             // number of sequences is at fault. It is one above the 23170 the message allows:
             // 23171 * 23170 / 2 = 268,436,035 pairs against 268,412,865.
             for (int k = 0; k < 23171; ++k) rows.push_back({1.0 + k % 2, 1, 1, 1.0 * k, 1.0 * (k % 3)});
             return substitute_host(sequences(rows, "x"));
         },
         {"@", "nodhamdist", "groups", "permutations=10"}, 459,
         {"the 23171 selected sequences do not fit in memory", "at most 23170 sequences"}},
        {"groups with two variables", [] { return with_variables({4, 5}); }, {"@", "nodhamdist", "groups"}, 102,
         {"option groups needs a variable after the identifier"}},
        // channels=C over the three state variables: blocks of equal length, two time points or more
        {"channels that do not divide the state variables", [] { return plain_host(); },
         {"@", "nodhamdist", "channels=2"}, 198, {"channels=2: the 3 state variables are not 2 blocks"}},
        {"channels of one time point each", [] { return plain_host(); }, {"@", "nodhamdist", "channels=3"}, 198,
         {"channels=3: the 3 state variables are not 3 blocks", "at least 2 time points"}},
        {"more channels than state variables", [] { return plain_host(); },
         {"@", "nodhamdist", "channels=18446744073709551615"}, 198, {"the 3 state variables are not"}},
        {"channels of four time points with a trailing variable's layout",
         [] { return with_variables({1, 2, 3, 4, 5, 6}); }, {"@", "nodhamdist", "centre", "channels=2"}, 198,
         {"channels=2: the 3 state variables"}},
        {"costs matrix narrower than the channels' columns",
         [] {
             // two channels of 2 time points: states {1, 2} and {1, 2}, so 4 + 4 columns
             return with_matrices(substitute_host(sequences({{1, 2, 1, 1, 1, 11}, {2, 2, 2, 1, 1, 12}})),
                                  {{"C", 2, 7}});
         },
         {"@", "nodhamdist", "channels=2", "costs=C"}, 503,
         {"matrix C is 2 x 7", "2 time points and 2 + 2 states (channel by channel) need at least 2 x 8"}},
        {"a weight that takes the combined costs beyond single precision",
         [] { return with_matrices(substitute_host(sequences({{1, 2, 1, 1, 1, 11}, {2, 2, 2, 1, 1, 12}})), {{"D", 2, 2}}); },
         {"@", "D", "channels=2", "cweights=1,1e38"}, 459,
         {"the combined costs of channel 2 at time point 1", "too large in magnitude"}},
        // norm= on scales that give some dissimilarity no finite value: refused before anything is stored
        {"norm=maxdist with M = 0",
         [] { return with_matrices(substitute_host(sequences(nothing_to_divide_by())), {{"D", 2, 2}, {"C", 2, 4}}); },
         {"@", "D", "norm=maxdist", "costs=C"}, 459, {"norm=maxdist: ", "(M) is 0", "not finite"}},
        {"norm=maxdist with M = 0 and a page", [] { return substitute_host(sequences(nothing_to_divide_by())); },
         {"@", "nodhamdist", "norm=maxdist", "report=@page.html"}, 459, {"norm=maxdist: ", "(M) is 0"}},
        {"norm=maxdist with M = 0 to a reference",
         [] { return with_matrices(substitute_host(marking(nothing_to_divide_by(), 2)), {{"R", 2, 1}}); },
         {"@", "R", "ref", "norm=maxdist"}, 459, {"norm=maxdist: ", "(M) is 0"}},
        {"norm=yujianbo with M + d = 0", [] { return substitute_host(sequences(cancelling_ratio())); },
         {"@", "nodhamdist", "norm=yujianbo", "report=@page.html"}, 459,
         {"norm=yujianbo: the dissimilarity -2 between observations 3 and 2 has no finite value", "M = 2"}},
        {"norm=yujianbo with M + d = 0 and the centre", [] { return substitute_host(marking(cancelling_ratio(), 0)); },
         {"@", "nodhamdist", "centre", "norm=yujianbo"}, 459, {"norm=yujianbo: the dissimilarity -2"}},
        {"norm=yujianbo with M + d = 0 to a reference",
         [] { return with_matrices(substitute_host(marking(cancelling_ratio(), 2)), {{"R", 5, 1}}); },
         {"@", "R", "ref", "norm=yujianbo"}, 459,
         {"norm=yujianbo: the dissimilarity -2 between observations 2 and 3 has no finite value"}},
    };
    return runs;
}

// Goes through the table with one body: prepare the arguments, call, then compare code, message
// and side effects. The host is made afresh for each case, so nothing recorded in one can reach
// the next.
TEST(RefusedOptions, WhatTheWordsNeedOfTheHost) {
    for (const refused_run &run : refused_runs()) {
        SCOPED_TRACE(run.name);
        scratch_folder folder;
        substitute_host host = run.make_host();
        host.record_stores(true);
        // A copy, because the table is shared and constant while the placeholders depend on this
        // case's folder.
        std::vector<std::string> arguments = run.arguments;
        // The first argument is the "@" placeholder in every case and is replaced whole.
        arguments.front() = folder.prefix();
        // "report=@" is 8 characters long, so substr(8) keeps the file name: "report=@page.html"
        // becomes "report=", the prefix and "page.html". The page would then land in the scratch
        // folder too, where the last check would find it.
        for (std::string &argument : arguments)
            if (argument.starts_with("report=@")) argument = "report=" + folder.prefix() + argument.substr(8);
        // Asks for scalars in every case; without a name to save them under, the check that none
        // were saved would prove nothing.
        arguments.push_back("scalars=s");

        // The value is compared exactly, so a case refused for another reason than the intended
        // one is noticed when its code differs.
        EXPECT_EQ(host.call(plugin(), arguments), run.code);

        const std::string error = error_text(host);
        for (const std::string &part : run.message_parts) EXPECT_NE(error.find(part), std::string::npos) << error;
        EXPECT_TRUE(host.pieces().back().is_error);
        // These checks hold for faults found late as well, such as a dissimilarity with no finite
        // value under norm=, which depends on computed costs.
        EXPECT_TRUE(host.stores().empty());
        EXPECT_TRUE(host.scalars().empty());
        // Covers the result files and, in the cases with report=, the page.
        EXPECT_TRUE(folder.empty());
    }
}

// Here the arguments and data are fine and the failure comes from the host while results are being
// handed over, so this run gets further than those above.
TEST(RefusedOptions, TrailingVariableThatRefusesItsValues) {
    // Both modes write their result into the variable after the identifier, centre for the medoid
    // and clara=2 for the clusters.
    for (const char *mode : {"centre", "clara=2"}) {
        SCOPED_TRACE(mode);
        scratch_folder folder;
        substitute_host host = host_with({-1, -1, -1});
        // Set before the call. The number is arbitrary and unlike the codes the other cases
        // expect, so finding it again shows that the host's own code was passed on.
        host.refuse_value_stores(4321);
        // ASSERT leaves the whole test, so a wrong code in the first mode means the second is not
        // tried.
        ASSERT_EQ(host.call(plugin(), {folder.prefix(), "nodhamdist", mode, "scalars=s"}), 4321);
        // The host refuses from the first store on, so the message names observation 1; variable 6
        // follows three states, the weight and the identifier. The host's code must appear in the
        // text as well as in the return value.
        EXPECT_NE(error_text(host).find("variable 6 of the variable list refused observation 1 (host return code 4321)"),
                  std::string::npos)
            << error_text(host);
        // scalars=s was given, so an empty list shows that scalars are saved only after the
        // trailing variable has been stored. Moving that step earlier would leave scalars behind
        // from a failed run.
        EXPECT_TRUE(host.scalars().empty());
        EXPECT_TRUE(folder.empty()) << "no result file is put in place";
    }
}

} // namespace
} // namespace kelvane::test
