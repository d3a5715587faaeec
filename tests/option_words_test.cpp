// The table of the option words (plugin/option_words.h) holds together: what a row
// leaves out would make the plugin refuse every value, or the tool drop one.
#include <gtest/gtest.h>

#include <set>

#include "plugin/option_words.h"
#include "sequence/normalisation.h"

namespace kelvane {
namespace {

TEST(OptionWords, EachRowHasWhatItsKindNeeds) {
    std::set<std::string_view> names;
    for (const option_rule &rule : option_rules) {
        SCOPED_TRACE(std::string(rule.name));
        EXPECT_TRUE(names.insert(rule.name).second) << "a name twice";
        EXPECT_FALSE(rule.description.empty());
        EXPECT_EQ(rule.value == word_value::none, rule.value_name.empty());
        // A name of at most 0 characters would refuse every value.
        EXPECT_EQ(rule.value == word_value::name, rule.longest > 0);
        EXPECT_EQ(rule.value == word_value::name || rule.value == word_value::choice, !rule.value_called.empty());
        // The tool passes a flag's own value on as the word's, so only a word that takes none has one.
        EXPECT_TRUE(rule.tool_value.empty() || rule.value == word_value::none);
        EXPECT_TRUE(rule.tool_flag.empty() || rule.tool_flag.starts_with("--"));
        // The clustering's and the grouping's numbers go with their mode's word, and ask for no mode of their own.
        EXPECT_TRUE((!rule.needs_clara && !rule.needs_groups) || rule.mode == run_mode::every_pair);
    }
}

TEST(OptionWords, EachModeIsAskedForByOneWord) {
    for (const run_mode mode : {run_mode::to_references, run_mode::with_centre, run_mode::clusters, run_mode::groups}) {
        int rows = 0;
        for (const option_rule &rule : option_rules) rows += rule.mode == mode;
        EXPECT_EQ(rows, 1) << mode_word(mode);
        EXPECT_EQ(rule_named(mode_word(mode))->mode, mode);
    }
    EXPECT_STREQ(mode_word(run_mode::every_pair), "");
}

// The plugin checks norm= against the row's choices, then takes the normalisation the word names.
TEST(OptionWords, TheNormalisationsChoicesAreTheNormalisations) {
    const std::vector<std::string_view> choices = value_choices(*rule_named("norm"));
    std::set<normalisation> named;
    for (std::string_view choice : choices) {
        const std::optional<normalisation> kind = normalisation_named(choice);
        ASSERT_TRUE(kind) << choice;
        EXPECT_EQ(normalisation_word(*kind), choice);
        named.insert(*kind);
    }
    EXPECT_EQ(named, (std::set<normalisation>{normalisation::maxdist, normalisation::yujianbo, normalisation::length}));
}

} // namespace
} // namespace kelvane
