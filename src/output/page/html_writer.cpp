#include "output/page/html_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace kelvane::html {

namespace {

// A UTF-8 character by its lead byte: how many bytes it takes (0: none starts with this byte) and the
// range of its second byte (which rules out overlong forms, surrogates and values beyond U+10FFFF).
struct utf8_lead {
    std::size_t length;
    unsigned char low, high;
};

utf8_lead lead_of(unsigned char lead) {
    if (lead < 0x80) return {1, 0, 0};
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    return {0, 0, 0};
}

struct utf8_piece {
    std::size_t length;
    bool well_formed;
};

// The character that starts at `at`, or the ill-formed piece there that one U+FFFD replaces: the
// longest start of a character (at least one byte).
utf8_piece piece_at(const std::string &text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const utf8_lead lead = lead_of(byte(at));
    if (lead.length == 0) return {1, false};
    for (std::size_t k = 1; k < lead.length; ++k) {
        const unsigned char low = k == 1 ? lead.low : 0x80, high = k == 1 ? lead.high : 0xBF;
        if (at + k >= text.size() || byte(at + k) < low || byte(at + k) > high) return {k, false};
    }
    return {lead.length, true};
}

// The text with each ill-formed UTF-8 piece replaced by U+FFFD: the page is declared UTF-8, and
// labels, file names and the like may hold any bytes.
std::string well_formed_utf8(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const utf8_piece piece = piece_at(text, at);
        if (piece.well_formed) out.append(text, at, piece.length);
        else out += "\uFFFD";
        at += piece.length;
    }
    return out;
}

} // namespace

std::string escaped(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (char c : well_formed_utf8(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

namespace {

using page::shown_cluster;
using page::shown_sequence;
using page::state_costs;
using page::state_counts;
using page::histogram;
using page::summary_numbers;
using page::text_part;

// HTML as it grows, a piece at a time.
class text_builder {
public:
    text_builder &operator<<(const std::string &text) {
        text_ += text;
        return *this;
    }
    text_builder &operator<<(const char *text) {
        text_ += text;
        return *this;
    }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// An SVG coordinate.
std::string at(double value) { return fixed(value, 1); }

std::string shortest(double value) {
    if (!std::isfinite(value)) return fixed(value, 0);
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Ten significant digits: a sum of weights without the last bits' noise.
std::string significant(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::string percent(double share) { return fixed(100 * share, 1) + " %"; }

// A step for about `target` ticks or fewer over `span`: 1, 2 or 5 times a power of ten.
double tick_step(double span, int target) {
    if (!(span > 0)) return 1;
    const double raw = span / target;
    const double power = std::pow(10, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= raw) return factor * power;
    return 10 * power;
}

// The ticks from `first` by `step` up to `last`: a bounded count whatever the values,
// none where they are not finite, and no more once the step is lost in their magnitude.
std::vector<double> ticks_up_to(double first, double last, double step) {
    constexpr std::size_t most = 64;
    std::vector<double> ticks;
    if (!std::isfinite(first) || !std::isfinite(last) || !std::isfinite(step) || !(step > 0)) return ticks;
    for (double tick = first; tick <= last + 1e-9 && ticks.size() < most; tick += step) {
        ticks.push_back(tick);
        if (tick + step == tick) break;
    }
    return ticks;
}

// Time-point ticks: whole steps that fit about twelve labels (6, 12, 24 for months).
int time_step(int length) {
    for (int step : {1, 2, 3, 6, 12, 24, 60, 120, 240, 600, 1200})
        if (length / step <= 12) return step;
    return std::max(1, length / 12);
}

const char *const palette[] = {"#4e79a7", "#f28e2b", "#59a14f", "#e15759", "#76b7b2", "#edc948",
                               "#b07aa1", "#ff9da7", "#9c755f", "#499894", "#d37295", "#a0cbe8"};
const char *const missing_palette[] = {"#bab0ac", "#8c8c8c", "#d9d9d9", "#6f6f6f"};

std::vector<std::string> state_colours(const std::vector<std::string> &codes) {
    std::vector<std::string> colours;
    int plain = 0, missing = 0;
    for (const std::string &code : codes) {
        if (!code.empty() && code[0] == '.') {
            colours.push_back(missing_palette[missing++ % std::size(missing_palette)]);
        } else if (plain < static_cast<int>(std::size(palette))) {
            colours.push_back(palette[plain++]);
        } else {
            char text[32];
            std::snprintf(text, sizeof text, "hsl(%d,55%%,55%%)", (plain++ * 137) % 360);
            colours.push_back(text);
        }
    }
    return colours;
}

const char *const style = R"(
body{font:15px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;color:#222;margin:0;background:#fafafa}
main{max-width:1060px;margin:0 auto;padding:16px 24px 48px;background:#fff}
h1{font-size:24px;margin:8px 0 4px}h2{font-size:19px;margin:28px 0 6px;border-bottom:1px solid #ddd;padding-bottom:3px}
.note{color:#555;font-size:13.5px;margin:4px 0 10px}
table.run{border-collapse:collapse}table.run th{text-align:left;padding:2px 14px 2px 0;vertical-align:top;color:#444;font-weight:600}
table.run td{padding:2px 0}code,pre{font:13px/1.4 ui-monospace,Menlo,Consolas,monospace}
pre.plugin-report{background:#f4f4f4;border:1px solid #e2e2e2;padding:8px 12px;overflow-x:auto}
pre .error{color:#c00}
.legend{display:flex;flex-wrap:wrap;gap:4px 16px;margin:6px 0;font-size:13.5px}
.legend span.swatch{display:inline-block;width:12px;height:12px;margin-right:5px;vertical-align:-1px;border:1px solid #0002}
svg{display:block}svg text{font:11px system-ui,sans-serif;fill:#444}svg .axis{stroke:#999;stroke-width:1}
svg .grid{stroke:#e6e6e6;stroke-width:1}
.chrono-hover,.cost-hover{fill:transparent}.chrono-hover:hover{fill:#0000000d}.cost-hover:hover{fill:#0000001a}
.panels{display:grid;grid-template-columns:repeat(auto-fill,minmax(245px,1fr));gap:6px 8px}
.panel{border:1px solid #eee}.cost-series{fill:none;stroke:#3b6ea8;stroke-width:1.6}
.range-panel{border:1px solid #eee}.range-series{fill:none;stroke:#3b6ea8;stroke-width:1.6}
.range-series[data-index="jc08"]{stroke:#b5562f;stroke-dasharray:4 3}
.hist-bar{fill:#4e79a7}.hist-bar:hover{fill:#2d5784}.hist-mean{stroke:#e15759;stroke-width:1.5;stroke-dasharray:5 3}
table.numbers{border-collapse:collapse;margin:6px 0}table.numbers td,table.numbers th{border:1px solid #ddd;padding:3px 9px;text-align:right}
table.numbers th:first-child{text-align:left}
)";

// Checks the marks against the counts the page states; a mismatch is a console error.
const char *const check_script = R"(
(function () {
  var body = document.body, problems = [];
  function count(selector) { return document.querySelectorAll(selector).length; }
  var states = Number(body.dataset.states), pairs = Number(body.dataset.pairs);
  if (count('.chrono-layer') !== states) problems.push(count('.chrono-layer') + ' chronogram layers for ' + states + ' states');
  var statePairs = states * (states - 1) / 2;
  if (count('.cost-series') !== statePairs) problems.push(count('.cost-series') + ' cost series for ' + statePairs + ' pairs of states');
  var inBars = 0;
  document.querySelectorAll('.hist-bar').forEach(function (bar) { inBars += Number(bar.dataset.count); });
  if (inBars !== pairs) problems.push(inBars + ' dissimilarities in the histogram for ' + pairs + ' pairs');
  body.dataset.marks = problems.length ? 'wrong' : 'ok';
  if (problems.length) console.error('kelvane report: ' + problems.join('; '));
})();
)";


std::string state_name(const std::vector<std::string> &states, int k) {
    return "State No. " + std::to_string(k + 1) + ": " + states[static_cast<std::size_t>(k)];
}

// A label cut to fit a small panel's heading; the code before it stays whole.
std::string short_state_text(const std::string &code, const std::string &text) {
    constexpr std::size_t shown = 12;
    if (text.size() <= code.size() + 1 + shown) return text;
    std::size_t cut = code.size() + 1 + shown;
    while (cut > code.size() + 1 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "\u2026";
}


void write_parts(text_builder &page, const std::vector<text_part> &parts) {
    for (const text_part &part : parts) {
        switch (part.shown) {
        case text_part::kind::plain: page << escaped(part.text); break;
        case text_part::kind::code: page << "<code>" << escaped(part.text) << "</code>"; break;
        case text_part::kind::line_end: page << "<br>"; break;
        }
    }
}

// The run's table, then the Results window's text of it.
void write_run_table(text_builder &page, const page::model &run) {
    page << "<h2>The run</h2>\n<table class=\"run\">\n";
    for (const page::run_row &row : run.run_rows) {
        page << "<tr><th>" << escaped(row.label) << "</th><td>";
        write_parts(page, row.parts);
        page << "</td></tr>\n";
    }
    page << "</table>\n<p class=\"note\">The plugin's report, as the Results window shows it:</p>\n"
            "<pre class=\"plugin-report\">"
         << escaped(run.shown_text) << "</pre>\n";
}

void write_legend(text_builder &page, const std::vector<std::string> &states, const std::vector<std::string> &colours) {
    page << "<div class=\"legend\">";
    for (int k = 0; k < static_cast<int>(states.size()); ++k)
        page << "<span><span class=\"swatch\" style=\"background:" << colours[static_cast<std::size_t>(k)] << "\"></span>"
             << escaped(state_name(states, k)) << "</span>";
    page << "</div>\n";
}

// Where a chronogram goes and how its layers are marked: the run's, or a cluster's.
struct chronogram_frame {
    const char *id;
    const char *layer_class;
    double height;
    bool marks_states = false; // the chart says its number of states (a channel's, on a page of channels)
};

void write_state_shares(text_builder &page, const std::vector<std::string> &codes,
                        const std::vector<std::string> &states, const state_counts &chrono,
                        const std::vector<std::string> &colours, std::size_t sequences, const chronogram_frame &frame) {
    const double width = 1000, height = frame.height, left = 48, right = 12, top = 10, bottom = 40;
    const double plot_w = width - left - right, plot_h = height - top - bottom;
    const int length = chrono.length;
    const double column = plot_w / length;
    page << "<svg class=\"chart\" id=\"" << frame.id << "\"";
    if (frame.marks_states) page << " data-states=\"" << std::to_string(chrono.states) << "\"";
    page << " viewBox=\"0 0 " << at(width) << " " << at(height) << "\" width=\"100%\" role=\"img\" aria-label=\"chronogram\">\n";
    for (int tick = 0; tick <= 100; tick += 25) {
        const double y = top + plot_h * (1 - tick / 100.0);
        page << "<line class=\"grid\" x1=\"" << at(left) << "\" x2=\"" << at(width - right) << "\" y1=\"" << at(y)
             << "\" y2=\"" << at(y) << "\"/><text x=\"" << at(left - 6) << "\" y=\"" << at(y + 4)
             << "\" text-anchor=\"end\">" << std::to_string(tick) << " %</text>\n";
    }
    std::vector<double> below(static_cast<std::size_t>(length), 0);
    for (int k = 0; k < chrono.states; ++k) {
        std::string path, counts;
        long total = 0;
        for (int t = 0; t < length; ++t) {
            const long n = chrono.count(t, k);
            if (t > 0) counts += ' ';
            counts += std::to_string(n);
            total += n;
            if (n == 0 || sequences == 0) continue;
            const double share = static_cast<double>(n) / static_cast<double>(sequences);
            const double y0 = top + plot_h * (1 - below[static_cast<std::size_t>(t)] - share);
            path += 'M';
            path += at(left + t * column) + " " + at(y0) + "h" + at(column) + "v" + at(plot_h * share) + "h" +
                    at(-column) + "z";
            below[static_cast<std::size_t>(t)] += share;
        }
        const double mean_share =
            sequences ? static_cast<double>(total) / static_cast<double>(sequences) / length : 0;
        page << "<path class=\"" << frame.layer_class << "\" data-code=\"" << escaped(codes[static_cast<std::size_t>(k)])
             << "\" data-counts=\"" << counts << "\" fill=\"" << colours[static_cast<std::size_t>(k)] << "\" d=\""
             << (path.empty() ? "M0 0" : path) << "\"><title>" << escaped(state_name(states, k)) << ": "
             << percent(mean_share) << " of the sequence-time points</title></path>\n";
    }
    for (int t = 0; t < length; ++t) {
        std::string title = "time " + std::to_string(t + 1) + ":";
        for (int k = chrono.states - 1; k >= 0; --k) {
            const long n = chrono.count(t, k);
            if (n == 0) continue;
            const double total = chrono.totals[static_cast<std::size_t>(t)];
            title += '\n';
            title += state_name(states, k) + ": " + std::to_string(n) + " (" +
                     percent(static_cast<double>(n) / static_cast<double>(sequences)) + "; weighted " +
                     percent(total > 0 ? chrono.weight(t, k) / total : 0) + ")";
        }
        page << "<rect class=\"chrono-hover\" x=\"" << at(left + t * column) << "\" y=\"" << at(top) << "\" width=\""
             << at(column) << "\" height=\"" << at(plot_h) << "\"><title>" << escaped(title) << "</title></rect>\n";
    }
    const int step = time_step(length);
    for (int t = step == 1 ? 1 : step; t <= length; t += step)
        page << "<text x=\"" << at(left + (t - 0.5) * column) << "\" y=\"" << at(top + plot_h + 16)
             << "\" text-anchor=\"middle\">" << std::to_string(t) << "</text>\n";
    page << "<text x=\"" << at(left + plot_w / 2) << "\" y=\"" << at(height - 4)
         << "\" text-anchor=\"middle\">time point</text>\n";
    page << "<line class=\"axis\" x1=\"" << at(left) << "\" x2=\"" << at(width - right) << "\" y1=\"" << at(top + plot_h)
         << "\" y2=\"" << at(top + plot_h) << "\"/>\n</svg>\n";
}

void write_chronogram(text_builder &page, const state_costs &file, const std::vector<std::string> &states,
                      const state_counts &chrono, const std::vector<std::string> &colours, std::size_t sequences,
                      const std::string &channel = {}, const char *id = "chronogram-chart") {
    page << "<h2>Chronogram" << escaped(channel.empty() ? "" : ": " + channel) << "</h2>\n<p class=\"note\">The share of each state at each time point, stacked: "
            "<b>unweighted</b>, each of the "
         << std::to_string(sequences)
         << " selected sequences counts once (hover over a time point for the counts and the weighted shares, "
            "with the weights the plugin uses for its costs). States in the plugin's order, State No. 1 at the "
            "bottom; missing codes in grey.</p>\n";
    write_legend(page, states, colours);
    write_state_shares(page, file.codes, states, chrono, colours, sequences, {id, "chrono-layer", 380});
}

std::string rate_text(const state_costs &file, const std::vector<std::string> &states, int step, int from,
                      int to) {
    const double rate = file.rate(step, from, to);
    if (std::isnan(rate))
        return "nan (no one in " + states[static_cast<std::size_t>(from)] + " at " + std::to_string(step) + ")";
    return fixed(rate, 6);
}

// Hover titles on every point stop where they would make the page heavy.
constexpr std::size_t hover_point_limit = 60000;

void write_costs(text_builder &page, const state_costs &file, const std::vector<std::string> &names,
                 const std::string &channel = {}) {
    const int states = file.states(), length = file.length;
    const std::size_t pairs = static_cast<std::size_t>(states) * static_cast<std::size_t>(std::max(states - 1, 0)) / 2;
    page << "<h2>Substitution costs over time" << escaped(channel.empty() ? "" : ": " + channel)
         << "</h2>\n<p class=\"note\">One panel per pair of distinct states: the "
            "cost of substituting one by the other at each time point, the run's own, to the six decimals of "
            "<code>substitution.dat</code>. A cost is 4 minus the transition rates "
            "between the two states around that time point (0 to 4); low means the sample often moves between "
            "them then. Each panel has its own cost scale, from its lowest cost to 4. ";
    const bool hover = pairs * static_cast<std::size_t>(length) <= hover_point_limit;
    if (hover)
        page << "Hover over a time point for the cost and the rates behind it.";
    else
        page << "With " << std::to_string(pairs) << " pairs and " << std::to_string(length)
             << " time points the panels carry no per-point hover; the rates are in <code>substitution.dat</code>.";
    page << "</p>\n";
    if (pairs == 0) {
        page << "<p>Fewer than two states: no pair to show.</p>\n";
        return;
    }
    const double width = 250, height = 150, left = 30, right = 6, top = 20, bottom = 20;
    const double plot_w = width - left - right, plot_h = height - top - bottom;
    auto x = [&](int t) { return left + (length > 1 ? (t - 1) * plot_w / (length - 1) : plot_w / 2); };
    double low = 0, high = 4, cost_step = 1;
    auto y = [&](double cost) { return top + plot_h * (high - cost) / (high - low); };
    const int step = time_step(length) * (length > 36 ? 2 : 1);
    page << "<div class=\"panels\">\n";
    for (int i = 0; i < states; ++i)
        for (int j = i + 1; j < states; ++j) {
            const std::string &code_a = file.codes[static_cast<std::size_t>(i)], &code_b = file.codes[static_cast<std::size_t>(j)];
            const std::string &a = names[static_cast<std::size_t>(i)], &b = names[static_cast<std::size_t>(j)];
            const bool labelled = a != code_a || b != code_b;
            double lowest = 4;
            high = 4;
            for (int t = 1; t <= length; ++t)
                if (const double cost = file.cost(t, i, j); std::isfinite(cost))
                    lowest = std::min(lowest, cost), high = std::max(high, cost);
            cost_step = tick_step(std::max(high - lowest, 0.4), 4);
            low = std::floor(lowest / cost_step) * cost_step;
            if (low == lowest && low > 0 && high - low < 0.4) low -= cost_step;
            page << "<svg class=\"panel\" viewBox=\"0 0 " << at(width) << " " << at(height) << "\" role=\"img\">\n";
            const std::string numbers = "State No. " + std::to_string(i + 1) + " / " + std::to_string(j + 1);
            // Labels take the heading's whole width; the state numbers move to the series' title.
            if (labelled)
                page << "<text x=\"" << at(right) << "\" y=\"13\" style=\"font-weight:600\">"
                     << escaped(short_state_text(code_a, a) + " vs " + short_state_text(code_b, b)) << "</text>\n";
            else
                page << "<text x=\"" << at(left) << "\" y=\"13\" style=\"font-weight:600\">" << escaped(a)
                     << " vs " << escaped(b) << "</text><text x=\"" << at(width - right)
                     << "\" y=\"13\" text-anchor=\"end\">" << numbers << "</text>\n";
            for (double tick : ticks_up_to(std::ceil(low / cost_step) * cost_step, high, cost_step))
                page << "<line class=\"grid\" x1=\"" << at(left) << "\" x2=\"" << at(width - right) << "\" y1=\""
                     << at(y(tick)) << "\" y2=\"" << at(y(tick)) << "\"/><text x=\"" << at(left - 4) << "\" y=\""
                     << at(y(tick) + 4) << "\" text-anchor=\"end\">" << fixed(tick, cost_step < 1 ? 1 : 0) << "</text>\n";
            for (int t = step == 1 ? 1 : step; t <= length; t += step)
                page << "<text x=\"" << at(x(t)) << "\" y=\"" << at(height - 5) << "\" text-anchor=\"middle\">"
                     << std::to_string(t) << "</text>\n";
            std::string points, values;
            for (int t = 1; t <= length; ++t) {
                const double cost = file.cost(t, i, j);
                if (t > 1) values += ' ';
                values += fixed(cost, 6);
                if (!std::isfinite(cost)) continue;
                if (!points.empty()) points += ' ';
                points += at(x(t)) + "," + fixed(y(cost), 2);
            }
            page << "<polyline class=\"cost-series\" data-pair=\"" << escaped(code_a + " " + code_b)
                 << "\" data-costs=\"" << values << "\" points=\"" << points << "\"><title>"
                 << escaped(a + " vs " + b + (labelled ? " (" + numbers + ")" : "")) << "</title></polyline>\n";
            if (hover) {
                const double column = length > 1 ? plot_w / (length - 1) : plot_w;
                for (int t = 1; t <= length; ++t) {
                    std::string title = "time " + std::to_string(t) + ", " + a + " vs " + b + ": cost " +
                                        fixed(file.cost(t, i, j), 6);
                    for (int s : {t - 1, t}) {
                        if (s < 1 || s >= length) continue;
                        title += "\nfrom time " + std::to_string(s) + " to " + std::to_string(s + 1) + ": P(" + a +
                                 " \u2192 " + b + ") = " + rate_text(file, names, s, i, j) + ", P(" + b + " \u2192 " + a +
                                 ") = " + rate_text(file, names, s, j, i);
                    }
                    page << "<rect class=\"cost-hover\" x=\"" << at(x(t) - column / 2) << "\" y=\"" << at(top)
                         << "\" width=\"" << at(column) << "\" height=\"" << at(plot_h) << "\"><title>"
                         << escaped(title) << "</title></rect>\n";
                }
            }
            page << "</svg>\n";
        }
    page << "</div>\n";
}

void write_histogram(text_builder &page, const histogram &h, const summary_numbers &summary, int length,
                     std::uint64_t expected_pairs, bool distances, const std::string &heading) {
    page << "<h2>" << escaped(heading) << "</h2>\n";
    page << "<p class=\"note\">From " << escaped(h.source) << "; " << std::to_string(h.bins.size())
         << " bins between " << escaped(h.range_from.empty() ? "-" : h.range_from) << ".</p>\n";
    page << "<table class=\"numbers\"><tr><th></th><th>" << (distances ? "distances" : "pairs") << "</th><th>min</th><th>max</th><th>mean</th>"
            "<th>mean per time point</th></tr>\n";
    page << "<tr><th>the plugin's summary line</th><td>" << std::to_string(expected_pairs) << "</td><td>"
             << escaped(summary.min) << "</td><td>" << escaped(summary.max) << "</td><td>"
             << escaped(summary.mean) << "</td><td>" << escaped(summary.mean_per_time_point) << "</td></tr>\n";
    if (h.pairs > 0) {
        const double mean = h.sum / static_cast<double>(h.pairs);
        page << "<tr><th>counted here</th><td>" << std::to_string(h.pairs) << "</td><td>" << fixed(h.min, 4)
             << "</td><td>" << fixed(h.max, 4) << "</td><td>" << fixed(mean, 4) << "</td><td>"
             << fixed(mean / length, 4) << "</td></tr>\n";
    }
    page << "</table>\n";
    if (h.pairs == 0) {
        page << "<p>Fewer than two sequences: no pair.</p>\n";
        return;
    }
    const double width = 1000, height = 300, left = 60, right = 12, top = 10, bottom = 40;
    const double plot_w = width - left - right, plot_h = height - top - bottom;
    const std::uint64_t tallest = *std::max_element(h.bins.begin(), h.bins.end());
    const double count_step = std::max(1.0, tick_step(static_cast<double>(tallest), 5));
    const double y_top = std::max(count_step, std::ceil(static_cast<double>(tallest) / count_step) * count_step);
    const bool spread = h.high > h.low;
    const double x_low = spread ? h.low : h.low - 0.5, x_high = spread ? h.high : h.low + 0.5;
    auto x = [&](double d) { return left + plot_w * (d - x_low) / (x_high - x_low); };
    page << "<svg class=\"chart\" id=\"histogram-chart\" viewBox=\"0 0 " << at(width) << " " << at(height)
         << "\" width=\"100%\" role=\"img\" aria-label=\"histogram of the dissimilarities\">\n";
    for (double tick : ticks_up_to(0, y_top, count_step)) {
        const double y = top + plot_h * (1 - tick / y_top);
        page << "<line class=\"grid\" x1=\"" << at(left) << "\" x2=\"" << at(width - right) << "\" y1=\"" << at(y)
             << "\" y2=\"" << at(y) << "\"/><text x=\"" << at(left - 6) << "\" y=\"" << at(y + 4)
             << "\" text-anchor=\"end\">" << shortest(tick) << "</text>\n";
    }
    for (std::size_t k = 0; k < h.bins.size(); ++k) {
        if (h.bins[k] == 0) continue;
        const double from = spread ? h.bin_from(k) : x_low, to = spread ? h.bin_from(k + 1) : x_high;
        const double bar_h = plot_h * static_cast<double>(h.bins[k]) / y_top;
        const std::string last = k + 1 == h.bins.size() ? "]" : ")";
        page << "<rect class=\"hist-bar\" data-count=\"" << std::to_string(h.bins[k]) << "\" data-from=\"" << shortest(from)
             << "\" data-to=\"" << shortest(to) << "\" x=\"" << at(x(from) + 0.5) << "\" y=\"" << at(top + plot_h - bar_h)
             << "\" width=\"" << at(std::max(1.0, x(to) - x(from) - 1)) << "\" height=\"" << at(bar_h) << "\"><title>["
             << fixed(from, 2) << ", " << fixed(to, 2) << last << ": " << std::to_string(h.bins[k]) << (distances ? " distances (" : " pairs (")
             << percent(static_cast<double>(h.bins[k]) / static_cast<double>(h.pairs)) << ")</title></rect>\n";
    }
    const double mean = h.sum / static_cast<double>(h.pairs);
    if (std::isfinite(mean))
        page << "<line class=\"hist-mean\" x1=\"" << at(x(mean)) << "\" x2=\"" << at(x(mean)) << "\" y1=\"" << at(top)
             << "\" y2=\"" << at(top + plot_h) << "\"><title>mean " << fixed(mean, 4) << "</title></line><text x=\""
             << at(x(mean) + 4) << "\" y=\"" << at(top + 12) << "\" style=\"fill:#c03b3e\">mean " << fixed(mean, 2)
             << "</text>\n";
    const double d_step = tick_step(x_high - x_low, 8);
    for (double tick : ticks_up_to(std::ceil(x_low / d_step) * d_step, x_high, d_step))
        page << "<text x=\"" << at(x(tick)) << "\" y=\"" << at(top + plot_h + 16) << "\" text-anchor=\"middle\">"
             << shortest(std::round(tick / d_step) * d_step) << "</text>\n";
    page << "<text x=\"" << at(left + plot_w / 2) << "\" y=\"" << at(height - 4)
         << "\" text-anchor=\"middle\">dissimilarity</text><line class=\"axis\" x1=\"" << at(left) << "\" x2=\""
         << at(width - right) << "\" y1=\"" << at(top + plot_h) << "\" y2=\"" << at(top + plot_h) << "\"/>\n</svg>\n";
}


// A sequence as a strip of state cells, one run of a state to a rectangle.
void write_sequence_strip(text_builder &page, const shown_sequence &sequence, const std::vector<std::string> &states,
                          const std::vector<std::string> &colours) {
    const double width = 1000, height = 34, left = 48, right = 12, top = 4, cell_h = 18;
    const int length = static_cast<int>(sequence.states.size());
    if (length == 0) return;
    const double column = (width - left - right) / length;
    page << "<p class=\"note\">" << escaped(sequence.title) << "</p>\n<svg class=\"sequence\" viewBox=\"0 0 "
         << at(width) << " " << at(height) << "\" width=\"100%\" role=\"img\" aria-label=\"" << escaped(sequence.title)
         << "\">\n";
    for (int from = 0; from < length;) {
        const int state = sequence.states[static_cast<std::size_t>(from)];
        int to = from + 1;
        while (to < length && sequence.states[static_cast<std::size_t>(to)] == state) ++to;
        page << "<rect class=\"sequence-cell\" x=\"" << at(left + from * column) << "\" y=\"" << at(top)
             << "\" width=\"" << at((to - from) * column) << "\" height=\"" << at(cell_h) << "\" fill=\""
             << colours[static_cast<std::size_t>(state)] << "\"><title>"
             << escaped(state_name(states, state) + ", time " + std::to_string(from + 1) +
                        (to - from > 1 ? " to " + std::to_string(to) : ""))
             << "</title></rect>\n";
        from = to;
    }
    const int step = time_step(length);
    for (int t = step == 1 ? 1 : step; t <= length; t += step)
        page << "<text x=\"" << at(left + (t - 0.5) * column) << "\" y=\"" << at(height - 2)
             << "\" text-anchor=\"middle\">" << std::to_string(t) << "</text>\n";
    page << "</svg>\n";
}

// The states' names and colours of each channel: the run's own for a run of one.
struct channel_states {
    std::vector<std::vector<std::string>> names, colours;
};

channel_states states_of(const page::model &run, const std::vector<std::string> &colours) {
    if (run.channels.empty()) return {{run.state_names}, {colours}};
    channel_states states;
    for (const page::channel_part &part : run.channels) {
        states.names.push_back(part.state_names);
        states.colours.push_back(state_colours(part.costs.codes));
    }
    return states;
}

// The legend, or with channels each channel's under its heading.
void write_legends(text_builder &page, const page::model &run, const channel_states &states) {
    for (std::size_t c = 0; c < states.names.size(); ++c) {
        if (!run.channels.empty()) page << "<p class=\"note\">" << escaped(run.channels[c].heading) << "</p>\n";
        write_legend(page, states.names[c], states.colours[c]);
    }
}

void write_shown_sequences(text_builder &page, const page::model &run, const channel_states &states) {
    if (run.shown.empty()) return;
    page << "<h2>" << escaped(run.sequences_heading) << "</h2>\n";
    if (!run.sequences_note.empty()) page << "<p class=\"note\">" << escaped(run.sequences_note) << "</p>\n";
    write_legends(page, run, states);
    for (const shown_sequence &sequence : run.shown)
        write_sequence_strip(page, sequence, states.names[sequence.channel], states.colours[sequence.channel]);
}

// One panel: a series or two of values against k, on a scale from the lowest to the highest.
struct range_series {
    const char *name;
    std::vector<double> values;
};

void write_range_panel(text_builder &page, const char *title, const std::vector<std::size_t> &ks,
                       const std::vector<range_series> &series, double low, double high) {
    const double width = 250, height = 150, left = 36, right = 8, top = 20, bottom = 20;
    const double plot_w = width - left - right, plot_h = height - top - bottom;
    const std::size_t count = ks.size();
    auto x = [&](std::size_t e) { return left + (count > 1 ? e * plot_w / (count - 1) : plot_w / 2); };
    if (!(high > low)) high = low + 1;
    const double step = tick_step(high - low, 4);
    low = std::floor(low / step) * step, high = std::ceil(high / step) * step;
    auto y = [&](double value) { return top + plot_h * (high - value) / (high - low); };
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step))));
    page << "<svg class=\"range-panel\" viewBox=\"0 0 " << at(width) << " "
         << at(height) << "\" role=\"img\">\n<text x=\"" << at(left) << "\" y=\"13\" style=\"font-weight:600\">"
         << title << "</text>\n";
    for (double tick : ticks_up_to(low, high, step))
        page << "<line class=\"grid\" x1=\"" << at(left) << "\" x2=\"" << at(width - right) << "\" y1=\""
             << at(y(tick)) << "\" y2=\"" << at(y(tick)) << "\"/><text x=\"" << at(left - 4) << "\" y=\""
             << at(y(tick) + 4) << "\" text-anchor=\"end\">" << fixed(tick, decimals) << "</text>\n";
    for (std::size_t e = 0; e < count; ++e)
        page << "<text x=\"" << at(x(e)) << "\" y=\"" << at(height - 5) << "\" text-anchor=\"middle\">"
             << std::to_string(ks[e]) << "</text>\n";
    for (const range_series &line : series) {
        std::string points, values;
        for (std::size_t e = 0; e < count; ++e) {
            if (e > 0) values += ' ';
            values += shortest(line.values[e]);
            if (!std::isfinite(line.values[e])) continue;
            if (!points.empty()) points += ' ';
            points += at(x(e)) + "," + fixed(y(line.values[e]), 2);
        }
        page << "<polyline class=\"range-series\" data-index=\"" << line.name << "\" data-values=\"" << values << "\" points=\"" << points
             << "\"><title>" << line.name << " by k: " << values << "</title></polyline>\n";
    }
    page << "</svg>\n";
}

// clara=A-B: each index drawn against k, the stability counts out of R, and the table of them.
void write_cluster_range(text_builder &page, const page::model &run) {
    if (run.range.empty()) return;
    const std::size_t samples = run.range_samples;
    page << "<h2>Quality over k</h2>\n<p class=\"note\">For each k of the range, the winner of the "
         << std::to_string(samples)
         << " samples over the whole selection: avgdist, the weighted mean distance to the own medoid (lower is "
            "tighter); ams, the weighted mean medoid silhouette (higher is better separated); pbm (higher is "
            "better), db and xb (lower are better) from the distances among the medoids; ari08 and jc08, how many "
            "of the "
         << std::to_string(samples)
         << " samples' clusterings for that k agree with the winner's at an adjusted Rand index (resp. Jaccard "
            "coefficient) of 0.8 or more: near "
         << std::to_string(samples) << ", the clusters hardly depend on the sample.</p>\n<div class=\"panels\">\n";
    std::vector<std::size_t> ks;
    for (const page::range_quality &row : run.range) ks.push_back(row.k);
    const auto column = [&](double page::range_quality::*index) {
        std::vector<double> values;
        for (const page::range_quality &row : run.range) values.push_back(row.*index);
        return values;
    };
    const auto drawn = [&](const char *name, double page::range_quality::*index) {
        const std::vector<double> values = column(index);
        double low = std::numeric_limits<double>::infinity(), high = -low;
        for (double value : values)
            if (std::isfinite(value)) low = std::min(low, value), high = std::max(high, value);
        if (!std::isfinite(low)) low = 0, high = 1;
        write_range_panel(page, name, ks, {{name, values}}, low, high);
    };
    drawn("avgdist", &page::range_quality::avgdist);
    drawn("ams", &page::range_quality::ams);
    drawn("pbm", &page::range_quality::pbm);
    drawn("db", &page::range_quality::db);
    drawn("xb", &page::range_quality::xb);
    std::vector<double> ari, jc;
    for (const page::range_quality &row : run.range)
        ari.push_back(static_cast<double>(row.ari08)), jc.push_back(static_cast<double>(row.jc08));
    write_range_panel(page, "ari08 and jc08 (dashed)", ks, {{"ari08", ari}, {"jc08", jc}}, 0, static_cast<double>(samples));
    page << "</div>\n<table class=\"numbers range-table\">\n<tr><th>k</th><th>avgdist</th><th>ams</th><th>pbm</th><th>db</th>"
            "<th>xb</th><th>ari08</th><th>jc08</th></tr>\n";
    // an index without a finite value (medoids at distance 0, a cost of 0) as the Results window shows it
    const auto cell = [](double value) { return std::isfinite(value) ? fixed(value, 4) : std::string("."); };
    for (const page::range_quality &row : run.range)
        page << "<tr><td>" << std::to_string(row.k) << "</td><td>" << cell(row.avgdist) << "</td><td>" << cell(row.ams)
             << "</td><td>" << cell(row.pbm) << "</td><td>" << cell(row.db) << "</td><td>" << cell(row.xb)
             << "</td><td>" << std::to_string(row.ari08) << "</td><td>" << std::to_string(row.jc08) << "</td></tr>\n";
    page << "</table>\n";
}

void write_clusters(text_builder &page, const page::model &run, const channel_states &states) {
    if (run.clusters.empty()) return;
    page << "<h2>" << escaped(run.clusters_heading) << "</h2>\n<p class=\"note\">" << escaped(run.clusters_note)
         << " Each cluster's chronogram (unweighted shares, as above) and its medoid"
         << (run.channels.empty() ? "" : ", channel by channel") << ".</p>\n";
    write_legends(page, run, states);
    for (std::size_t k = 0; k < run.clusters.size(); ++k) {
        const shown_cluster &cluster = run.clusters[k];
        const double share = run.sequences > 0 ? static_cast<double>(cluster.size) / static_cast<double>(run.sequences) : 0;
        page << "<h3 class=\"cluster\" data-size=\"" << std::to_string(cluster.size) << "\">Cluster "
             << std::to_string(k + 1) << ": " << std::to_string(cluster.size) << " sequences (" << percent(share)
             << ")</h3>\n";
        for (std::size_t c = 0; c < cluster.medoid.size(); ++c) {
            const std::vector<std::string> &codes = run.channels.empty() ? run.costs.codes : run.channels[c].costs.codes;
            write_sequence_strip(page, cluster.medoid[c], states.names[c], states.colours[c]);
            const std::string id = "cluster-" + std::to_string(k + 1) +
                                   (run.channels.empty() ? "" : "-channel-" + std::to_string(c + 1)) + "-chart";
            write_state_shares(page, codes, states.names[c], cluster.counts[c], states.colours[c], cluster.size,
                               {id.c_str(), "cluster-layer", 220, !run.channels.empty()});
        }
    }
}

// Each cluster's chronogram has a layer per state, and the sizes add up to the sequences.
const char *const cluster_check_script = R"(
(function () {
  var body = document.body, problems = [], states = Number(body.dataset.states), total = 0;
  document.querySelectorAll('h3.cluster').forEach(function (h) { total += Number(h.dataset.size); });
  if (total !== Number(body.dataset.sequences)) problems.push(total + ' sequences in the clusters for ' + body.dataset.sequences);
  document.querySelectorAll('svg[id^="cluster-"]').forEach(function (chart) {
    var layers = chart.querySelectorAll('.cluster-layer').length;
    if (layers !== states) problems.push(chart.id + ': ' + layers + ' layers for ' + states + ' states');
  });
  if (problems.length) { body.dataset.marks = 'wrong'; console.error('kelvane report: ' + problems.join('; ')); }
})();
)";

std::string optional_text(const std::optional<double> &value) {
    return value && std::isfinite(*value) ? fixed(*value, 4) : ".";
}

std::string optional_shortest(const std::optional<double> &value) { return value ? shortest(*value) : "."; }

// The grouping's table of indices and tests, then each group with its chronogram.
void write_grouping(text_builder &page, const page::model &run, const channel_states &states) {
    if (run.grouping_statistics.empty()) return;
    page << "<h2>The grouping</h2>\n<p class=\"note\">" << escaped(run.grouping_note) << "</p>\n";
    page << "<table class=\"numbers\"><tr><th>statistic</th><th>value</th><th>p-value</th><th style=\"text-align:left\">what it says</th></tr>\n";
    for (const page::grouping_statistic &statistic : run.grouping_statistics)
        page << "<tr class=\"grouping-statistic\" data-name=\"" << escaped(statistic.name) << "\" data-value=\""
             << optional_shortest(statistic.value) << "\" data-p=\"" << optional_shortest(statistic.p_value)
             << "\"><th>" << escaped(statistic.name) << "</th><td>" << optional_text(statistic.value) << "</td><td>"
             << (statistic.p_value ? optional_text(statistic.p_value) : "") << "</td><td style=\"text-align:left\">"
             << escaped(statistic.meaning) << "</td></tr>\n";
    page << "</table>\n<p class=\"note\">Each group's size, weight W and discrepancy s\u00b2 (its pairs' weighted "
            "mean dissimilarity, halved), and its chronogram (unweighted shares, as above)"
         << (run.groups.size() < run.group_count
                 ? "; the first " + std::to_string(run.groups.size()) + " of the " + std::to_string(run.group_count) +
                       " groups shown"
                 : std::string())
         << (run.channels.empty() ? "" : ", channel by channel") << ".</p>\n";
    write_legends(page, run, states);
    for (std::size_t k = 0; k < run.groups.size(); ++k) {
        const page::shown_group &group = run.groups[k];
        const double share = run.sequences > 0 ? static_cast<double>(group.size) / static_cast<double>(run.sequences) : 0;
        page << "<h3 class=\"group\" data-value=\"" << shortest(group.value) << "\" data-size=\""
             << std::to_string(group.size) << "\" data-weight=\"" << shortest(group.weight) << "\" data-s2=\""
             << shortest(group.discrepancy) << "\">Group " << shortest(group.value) << ": "
             << std::to_string(group.size) << " sequences (" << percent(share) << "), W = " << significant(group.weight)
             << ", s\u00b2 = " << fixed(group.discrepancy, 4) << "</h3>\n";
        for (std::size_t c = 0; c < group.counts.size(); ++c) {
            const std::vector<std::string> &codes = run.channels.empty() ? run.costs.codes : run.channels[c].costs.codes;
            const std::string id = "group-" + std::to_string(k + 1) +
                                   (run.channels.empty() ? "" : "-channel-" + std::to_string(c + 1)) + "-chart";
            write_state_shares(page, codes, states.names[c], group.counts[c], states.colours[c], group.size,
                               {id.c_str(), "group-layer", 220, !run.channels.empty()});
        }
    }
}

// Each group's chronogram has a layer per state whose counts at each time point add up to the group's size.
const char *const group_check_script = R"(
(function () {
  var body = document.body, problems = [], states = Number(body.dataset.states);
  document.querySelectorAll('h3.group').forEach(function (h, k) {
    var chart = document.getElementById('group-' + (k + 1) + '-chart'), sums = [];
    var layers = chart ? chart.querySelectorAll('.group-layer') : [];
    if (layers.length !== states) problems.push('group ' + h.dataset.value + ': ' + layers.length + ' layers for ' + states + ' states');
    layers.forEach(function (layer) {
      layer.dataset.counts.split(' ').forEach(function (n, t) { sums[t] = (sums[t] || 0) + Number(n); });
    });
    sums.forEach(function (n, t) {
      if (n !== Number(h.dataset.size)) problems.push('group ' + h.dataset.value + ' at time ' + (t + 1) + ': ' + n + ' sequences for ' + h.dataset.size);
    });
  });
  if (problems.length) { body.dataset.marks = 'wrong'; console.error('kelvane report: ' + problems.join('; ')); }
})();
)";

// With channels: each channel's chronogram and cost panels, and each cluster chart, hold as
// many layers and series as that channel has states and pairs of states; every pair is in a bar.
const char *const channels_check_script = R"(
(function () {
  var body = document.body, problems = [];
  function within(part, selector) { return part.querySelectorAll(selector).length; }
  document.querySelectorAll('section.channel-chronogram').forEach(function (part) {
    var states = Number(part.dataset.states), layers = within(part, '.chrono-layer');
    if (layers !== states) problems.push(part.id + ': ' + layers + ' chronogram layers for ' + states + ' states');
  });
  document.querySelectorAll('section.channel-costs').forEach(function (part) {
    var states = Number(part.dataset.states), series = within(part, '.cost-series');
    if (series !== states * (states - 1) / 2) problems.push(part.id + ': ' + series + ' cost series for ' + states + ' states');
  });
  document.querySelectorAll('svg[id^="cluster-"], svg[id^="group-"]').forEach(function (chart) {
    var layers = within(chart, '.cluster-layer, .group-layer'), states = Number(chart.dataset.states);
    if (layers !== states) problems.push(chart.id + ': ' + layers + ' layers for ' + states + ' states');
  });
  var inBars = 0, pairs = Number(body.dataset.pairs), total = 0;
  document.querySelectorAll('.hist-bar').forEach(function (bar) { inBars += Number(bar.dataset.count); });
  if (inBars !== pairs) problems.push(inBars + ' dissimilarities in the histogram for ' + pairs + ' pairs');
  if (body.dataset.sequences !== undefined) {
    document.querySelectorAll('h3.cluster').forEach(function (h) { total += Number(h.dataset.size); });
    if (total !== Number(body.dataset.sequences)) problems.push(total + ' sequences in the clusters for ' + body.dataset.sequences);
  }
  body.dataset.marks = problems.length ? 'wrong' : 'ok';
  if (problems.length) console.error('kelvane report: ' + problems.join('; '));
})();
)";

// The states the page's note counts: "5", or with channels "5 + 2".
std::string states_counted(const page::model &run) {
    if (run.channels.empty()) return std::to_string(run.costs.states());
    std::string text;
    for (const page::channel_part &part : run.channels)
        text += (text.empty() ? "" : " + ") + std::to_string(part.costs.states());
    return text;
}

// Each channel's section of the page, marked with its number of states for the check.
template <typename Write>
void write_channel_sections(text_builder &page, const page::model &run, const char *kind, Write write) {
    for (std::size_t c = 0; c < run.channels.size(); ++c) {
        page << "<section class=\"channel-" << kind << "\" id=\"channel-" << std::to_string(c + 1) << "-" << kind
             << "\" data-states=\"" << std::to_string(run.channels[c].costs.states()) << "\">\n";
        write(c, run.channels[c]);
        page << "</section>\n";
    }
}

} // namespace

std::string page_text(const page::model &run) {
    const state_costs &file = run.costs;
    const int length = file.length;
    const std::vector<std::string> colours = state_colours(file.codes);
    text_builder page;
    page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
            "script-src 'unsafe-inline'\">\n<title>"
         << escaped(run.title) << "</title>\n<style>" << style << "</style>\n</head>\n<body data-states=\""
         << std::to_string(file.states()) << "\" data-pairs=\"" << std::to_string(run.expected_pairs)
         << "\" data-length=\"" << std::to_string(length) << "\"";
    if (!run.clusters.empty()) page << " data-sequences=\"" << std::to_string(run.sequences) << "\"";
    page << ">\n<main>\n";
    page << "<h1>Dynamic Hamming dissimilarities: " << escaped(run.subject) << "</h1>\n<p class=\"note\">Written by "
         << escaped(run.written_by) << " on " << escaped(run.written_on) << ". " << std::to_string(run.sequences)
         << " sequences, " << std::to_string(length) << " time points, " << states_counted(run)
         << " states.</p>\n";
    write_run_table(page, run);
    const channel_states states = states_of(run, colours);
    if (run.channels.empty()) {
        write_chronogram(page, file, run.state_names, run.counts, colours, run.sequences);
    } else {
        write_channel_sections(page, run, "chronogram", [&](std::size_t c, const page::channel_part &part) {
            const std::string id = "chronogram-chart-" + std::to_string(c + 1);
            write_chronogram(page, part.costs, part.state_names, part.counts, states.colours[c], run.sequences,
                             part.heading, id.c_str());
        });
    }
    write_shown_sequences(page, run, states);
    write_cluster_range(page, run);
    write_clusters(page, run, states);
    write_grouping(page, run, states);
    if (run.channels.empty())
        write_costs(page, file, run.state_names);
    else
        write_channel_sections(page, run, "costs", [&](std::size_t, const page::channel_part &part) {
            write_costs(page, part.costs, part.state_names, part.heading);
        });
    write_histogram(page, run.distribution, run.summary, length, run.expected_pairs, run.distances,
                    run.distribution_heading);
    page << "</main>\n<script>" << (run.channels.empty() ? check_script : channels_check_script) << "</script>\n";
    if (!run.clusters.empty() && run.channels.empty()) page << "<script>" << cluster_check_script << "</script>\n";
    if (!run.groups.empty() && run.channels.empty()) page << "<script>" << group_check_script << "</script>\n";
    page << "</body>\n</html>\n";
    return page.take();
}

} // namespace kelvane::html
