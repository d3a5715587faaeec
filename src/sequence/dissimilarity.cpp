#include "sequence/dissimilarity.h"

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
    const bool repeats_pay = 2 * distinct_count_ <= count;
    if (!repeats_pay) {
        others_ = kernel.groups_for(data.length, count);
        for (std::size_t k = 0; k < count; ++k) others_.append(data.sequence(k));
        row_.resize(sequence_groups::groups_for(count) * sequence_groups::group_width);
        return;
    }
    representative_ = std::move(distinct.representative);
    others_ = kernel.groups_for(data.length, distinct_count_);
    for (std::size_t k : distinct.first_occurrences) others_.append(data.sequence(k));
    scratch_.resize(sequence_groups::groups_for(distinct_count_) * sequence_groups::group_width);
    row_.resize(count);
    // beyond the budget, rows go against the distinct sequences instead
    if (distinct_table_bytes<Value>(distinct_count_) <= distinct_table_budget)
        fill_distinct_table(distinct.first_occurrences, meter);
}

template <typename Value>
void dissimilarity_rows_of<Value>::fill_distinct_table(const std::vector<std::size_t> &first_occurrences,
                                                       work_meter &meter) {
    const std::size_t size = distinct_count_;
    distinct_table_.assign(size * size, Value{0});
    for (std::size_t u = 1; u < size; ++u) {
        meter.spent(row_work(u, data_.length));
        kernel_(costs_, data_.sequence(first_occurrences[u]), others_, sequence_groups::groups_for(u), scratch_.data());
        for (std::size_t v = 0; v < u; ++v) distinct_table_[u * size + v] = distinct_table_[v * size + u] = scratch_[v];
    }
}

// Sequence k against the distinct sequences that occur before it.
template <typename Value>
const Value *dissimilarity_rows_of<Value>::row_to_distinct(std::size_t k) {
    if (!distinct_table_.empty()) return distinct_table_.data() + representative_[k] * distinct_count_;
    kernel_(costs_, data_.sequence(k), others_, sequence_groups::groups_for(distinct_seen_), scratch_.data());
    if (representative_[k] + std::size_t{1} > distinct_seen_) distinct_seen_ = representative_[k] + std::size_t{1};
    return scratch_.data();
}

template <typename Value>
const Value *dissimilarity_rows_of<Value>::next_row() {
    const std::size_t i = next_++;
    if (representative_.empty()) {
        kernel_(costs_, data_.sequence(i), others_, sequence_groups::groups_for(i), row_.data());
        return row_.data();
    }
    const Value *to_distinct = row_to_distinct(i);
    for (std::size_t j = 0; j < i; ++j) row_[j] = to_distinct[representative_[j]];
    return row_.data();
}

template class dissimilarity_rows_of<float>;
template class dissimilarity_rows_of<double>;

} // namespace kelvane
