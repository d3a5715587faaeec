#include "sequence/dissimilarity.h"

#include "host/host_services.h"
#include "host/text.h"

namespace kelvane {

void run_summary::add(float d) {
    total += d;
    if (pairs == 0 || d > max_d) max_d = d;
    if (pairs == 0 || d < min_d) min_d = d;
    ++pairs;
}

void print_summary(const run_summary &summary, int length) {
    // 0/0 without pairs (and x/0 with T = 0): printed as the platform prints it
    const double mean = summary.total / static_cast<double>(summary.pairs);
    const double mean_per_episode = mean / length;
    SF_display(format_capped(150, "Basic statistics: min = %.2f max = %.2f mean = %.2f mean per episode = %.2f",
                             summary.min_d, summary.max_d, mean, mean_per_episode)
                   .c_str());
    SF_display("\n");
}

} // namespace kelvane
