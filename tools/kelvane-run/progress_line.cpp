#include "tools/kelvane-run/progress_line.h"

#include <string>

namespace kelvane::run_tool {

namespace {

constexpr auto quiet_period = std::chrono::seconds(1);
constexpr auto redraw_period = std::chrono::milliseconds(200);

std::string duration_text(double seconds) {
    const auto whole = static_cast<long long>(seconds + 0.5);
    if (whole < 60) return std::to_string(whole) + " s";
    if (whole < 3600) return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
    return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}

std::string rate_text(double per_second) {
    char text[32];
    if (per_second >= 1e6)
        std::snprintf(text, sizeof text, "%.1fM ", per_second / 1e6);
    else if (per_second >= 1e3)
        std::snprintf(text, sizeof text, "%.1fk ", per_second / 1e3);
    else
        std::snprintf(text, sizeof text, "%.0f ", per_second);
    return text;
}

} // namespace

progress_line::progress_line(std::uint64_t expected_pairs, bool enabled)
    : expected_(expected_pairs), enabled_(enabled && expected_pairs > 0), start_(clock::now()) {}

void progress_line::update(std::uint64_t pairs_done) {
    if (!enabled_) return;
    const clock::time_point now = clock::now();
    if (!updated_) {
        // The rate counts from the first report: the stores start after the costs are built.
        updated_ = true;
        first_update_ = now;
        pairs_at_first_update_ = pairs_done;
        return;
    }
    if (now - start_ < quiet_period || (shown_ && now - last_drawn_ < redraw_period)) return;
    if (pairs_done >= expected_) return clear();
    const double seconds = std::chrono::duration<double>(now - first_update_).count();
    const double rate = seconds > 0 ? static_cast<double>(pairs_done - pairs_at_first_update_) / seconds : 0;
    const std::string left =
        rate > 0 ? duration_text(static_cast<double>(expected_ - pairs_done) / rate) + " left" : "";
    std::fflush(stdout);
    std::fprintf(stderr, "\r\033[K%llu of %llu pairs (%.0f%%), %spairs/s, %s",
                 static_cast<unsigned long long>(pairs_done), static_cast<unsigned long long>(expected_),
                 100.0 * static_cast<double>(pairs_done) / static_cast<double>(expected_), rate_text(rate).c_str(),
                 left.c_str());
    std::fflush(stderr);
    shown_ = true;
    last_drawn_ = now;
}

void progress_line::clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

} // namespace kelvane::run_tool
