/*
 * Works out the dissimilarities of a sequence to those before it, by one of two routes settled at
 * construction. Where more than half the sequences are distinct, the kernel writes each row
 * directly. Otherwise it compares with the distinct sequences alone, and row_into spreads those
 * values over the row by each sequence's distinct number. An empty representative_ marks the
 * direct route, an empty distinct_table_ that rows still need the kernel. Rows only read the
 * members, so they can be computed in any order once construction is done.
 */
#include "sequence/dissimilarity.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace kelvane {

namespace {

struct distinct_sequences {
    std::vector<std::uint32_t> representative; // numbered in order of first appearance
    std::vector<std::size_t> first_occurrences;
};

distinct_sequences find_distinct(const sequence_data &data) {
    distinct_sequences found;
    const std::size_t count = data.observations.size();
    std::unordered_map<std::string_view, std::uint32_t> numbers;
    numbers.reserve(count);
    found.representative.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::string_view states(reinterpret_cast<const char *>(data.sequence(k)),
                                      static_cast<std::size_t>(data.length));
        // A new sequence takes the count so far as its number, a repeat keeps the one it finds: A
        // B A gives representative 0 1 0 and first_occurrences 0 1.
        auto [slot, added] = numbers.try_emplace(states, static_cast<std::uint32_t>(found.first_occurrences.size()));
        if (added) found.first_occurrences.push_back(k);
        found.representative.push_back(slot->second);
    }
    return found;
}

} // namespace

template <typename Value>
dissimilarity_rows_of<Value>::dissimilarity_rows_of(const sequence_data &data, const cost_matrices_of<Value> &costs,
                                                    const row_kernel_entry_of<Value> &kernel, work_meter &meter)
    : data_(data), costs_(kernel.rows_for(costs)), kernel_(kernel.function) {
    const std::size_t count = data.observations.size();
    distinct_sequences distinct = find_distinct(data);
    distinct_count_ = distinct.first_occurrences.size();
    // 4 distinct among 9 pay (8 <= 9), 5 do not (10 > 9).
    const bool repeats_pay = 2 * distinct_count_ <= count;
    if (!repeats_pay) {
        others_ = kernel.groups_for(data.length, count);
        for (std::size_t k = 0; k < count; ++k) others_.append(data.sequence(k));
        row_space_ = sequence_groups::groups_for(count) * sequence_groups::group_width;
        return;
    }
    representative_ = std::move(distinct.representative);
    distinct_before_.resize(count);
    // Numbers rise by first appearance, so the highest so far plus one counts the distinct ones: A
    // B A C, numbered 0 1 0 2, gives 1 1 2 2.
    std::uint32_t seen = 1;
    for (std::size_t k = 0; k < count; ++k) {
        distinct_before_[k] = seen;
        seen = std::max(seen, representative_[k] + 1);
    }
    others_ = kernel.groups_for(data.length, distinct_count_);
    for (std::size_t k : distinct.first_occurrences) others_.append(data.sequence(k));
    scratch_space_ = sequence_groups::groups_for(distinct_count_) * sequence_groups::group_width;
    row_space_ = count;
    // beyond the budget, rows go against the distinct sequences instead
    if (distinct_table_bytes<Value>(distinct_count_) <= distinct_table_budget)
        fill_distinct_table(distinct.first_occurrences, meter);
}

template <typename Value>
void dissimilarity_rows_of<Value>::fill_distinct_table(const std::vector<std::size_t> &first_occurrences,
                                                       work_meter &meter) {
    const std::size_t size = distinct_count_;
    // The loop below never writes the diagonal; its zeros are what repeats of one sequence read.
    distinct_table_.assign(size * size, Value{0});
    std::vector<Value> scratch(scratch_space_);
    for (std::size_t u = 1; u < size; ++u) {
        meter.spent(row_work(u, data_.length));
        kernel_(costs_, data_.sequence(first_occurrences[u]), others_, sequence_groups::groups_for(u), scratch.data());
        // Both halves are needed, as a later sequence can have the lower number: in A B A, row 2
        // reads entry (0, 1).
        for (std::size_t v = 0; v < u; ++v) distinct_table_[u * size + v] = distinct_table_[v * size + u] = scratch[v];
    }
}

// Sequence k against the distinct sequences that occur before it.
template <typename Value>
const Value *dissimilarity_rows_of<Value>::row_to_distinct(std::size_t k, Value *scratch) const {
    if (!distinct_table_.empty()) return distinct_table_.data() + representative_[k] * distinct_count_;
    // Enough for row k: every sequence before it has a number below distinct_before_[k].
    kernel_(costs_, data_.sequence(k), others_, sequence_groups::groups_for(distinct_before_[k]), scratch);
    return scratch;
}

template <typename Value>
void dissimilarity_rows_of<Value>::row_into(std::size_t i, Value *out, Value *scratch) const {
    if (representative_.empty()) {
        kernel_(costs_, data_.sequence(i), others_, sequence_groups::groups_for(i), out);
        return;
    }
    const Value *to_distinct = row_to_distinct(i, scratch);
    for (std::size_t j = 0; j < i; ++j) out[j] = to_distinct[representative_[j]];
}

// The member definitions are visible only here, so another value type needs its own line to link.
template class dissimilarity_rows_of<float>;
template class dissimilarity_rows_of<double>;

std::vector<row_block> row_blocks(std::size_t sequences) {
    std::vector<row_block> blocks;
    for (std::size_t first = 1; first < sequences;) {
        std::size_t end = first + 1;
        // Row i adds i pairs: the first block takes rows 1 to 361 (65,341 pairs), since row 362
        // would pass 65,536.
        for (std::uint64_t pairs = first; end < sequences && pairs + end <= pairs_per_block; ++end) pairs += end;
        blocks.push_back({first, end});
        first = end;
    }
    return blocks;
}

} // namespace kelvane
