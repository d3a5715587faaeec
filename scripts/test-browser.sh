#!/usr/bin/env bash
# Loads the HTML reports in headless Chromium: kelvane-run's --report pages (the
# plugin's, told the dataset and the variables) of the careers example, in pairs,
# in clusters, over a range of k and by groups (the page checks each group's chronogram itself), and of a
# generated dataset with missing codes; the plugin's
# report= pages, written through the substitute host by the dump driver (mvad with
# value labels, a centre, references); and the Windows module's pages, those
# scripts/test-windows.sh dumped into the folder KELVANE_WINDOWS_PAGES names (the
# test command's windows stage; skipped when it is not set). Fails on any
# console message, on a page whose own check of its marks fails, or when the
# marks counted in the rendered DOM (by kelvane-page-marks, the tests' reader of
# them) differ from the run's states and pairs. A
# damaged copy of a report must be caught too, so that the checks are known to bite.
#   bash scripts/test-browser.sh [FOLDER]                     # the checks, the pages in FOLDER (default build-browser/)
#   bash scripts/test-browser.sh --screenshot FILE [FOLDER]   # and a screenshot of the careers report
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
screenshot=""
[ "${1:-}" = "--screenshot" ] && screenshot="${2:?--screenshot needs a file}" && shift 2
work="$(realpath -m "${1:-build-browser}")"

command -v chromium >/dev/null || kelvane_install chromium
kelvane_main_programs
rm -rf "$work" && mkdir -p "$work"
chromium_flags=(--headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update
                --disable-sync --hide-scrollbars)
[ "$(id -u)" -eq 0 ] && chromium_flags+=(--no-sandbox)

# Renders the page; its DOM goes to $1.dom and the console lines to $1.console.
render() {
    local page=$1 profile
    profile=$(mktemp -d -p "$work")
    timeout 120 chromium "${chromium_flags[@]}" --user-data-dir="$profile" --enable-logging=stderr --v=0 \
        --virtual-time-budget=5000 --dump-dom "file://$page" >"$page.dom" 2>"$page.log"
    grep -F 'CONSOLE' "$page.log" >"$page.console" || true
}

count() { "$KELVANE_PAGE_MARKS" "$1" "$2"; }
bar_total() { "$KELVANE_PAGE_MARKS" "$1" hist-bar data-count; }

failures=0
fail() { echo "FAIL $1: $2"; failures=$((failures + 1)); }

# Checks a report against the states and pairs (dissimilarities) of its run.
check_page() {
    local page=$1 states=$2 pairs=$3
    render "$page"
    local dom="$page.dom" name
    name=$(basename "$page")
    [ -s "$dom" ] || { fail "$name" "Chromium rendered nothing"; cat "$page.log"; return; }
    [ ! -s "$page.console" ] || fail "$name" "console: $(cat "$page.console")"
    grep -q 'data-marks="ok"' "$dom" || fail "$name" "the page's own check of its marks did not pass"
    local layers series bars total
    layers=$(count "$dom" chrono-layer)
    series=$(count "$dom" cost-series)
    bars=$(count "$dom" hist-bar)
    total=$(bar_total "$dom")
    [ "$layers" -eq "$states" ] || fail "$name" "$layers chronogram layers for $states states"
    [ "$series" -eq $((states * (states - 1) / 2)) ] || fail "$name" "$series cost series for $states states"
    [ "$bars" -gt 0 ] && [ "$total" -eq "$pairs" ] || fail "$name" "$bars histogram bars holding $total of $pairs values"
    ! grep -Eq '(src|href)="|url\(' "$page" || fail "$name" "the page refers to something outside itself"
    echo "$name: $states states, $layers chronogram layers, $series cost series, $bars bars holding $total values"
}

# Checks kelvane-run's report of a run whose standard output is in $2: every pair,
# or with $3 = clusters each sequence's distance to its medoid.
check_report() {
    local page=$1 output=$2 states sequences
    states=$(sed -n 's/^Number of states: \([0-9]*\).*/\1/p' "$output")
    sequences=$(sed -n 's/^Number of sequences: \([0-9]*\)$/\1/p' "$output")
    if [ "${3:-}" = clusters ]; then
        check_page "$page" "$states" "$sequences"
    else
        check_page "$page" "$states" $((sequences * (sequences - 1) / 2))
    fi
    grep -q 'states <code>s1</code> to' "$page" || fail "$(basename "$page")" "the page does not name the variables"
}

# Checks a plugin's page from the dump driver, whose .report beside it holds the shown text.
check_dumped_page() {
    local page=$1 pairs=$2 shown="${1%.html}.report" states
    states=$(sed -n 's/^shown: Number of states: \([0-9]*\).*/\1/p' "$shown")
    check_page "$page" "$states" "$pairs"
}

# Every report= page the dump driver writes, with its dissimilarities: mvad's
# 712 sequences in pairs, 300 in pairs, 300 against 14 references, mvad's 712
# against their medoids (the page checks each cluster's chronogram itself).
check_dumped_pages() {
    local folder=$1 where=$2
    if [ ! -d "$folder" ]; then
        fail "$where" "no pages in $folder"; return
    fi
    for page_pairs in mvad_page:253116 generated_centre_page:44850 generated_ref_page:4200 mvad_clara_page:712; do
        if [ -f "$folder/${page_pairs%%:*}.html" ]; then
            cp "$folder/${page_pairs%%:*}.html" "$work/$where-${page_pairs%%:*}.html"
            cp "$folder/${page_pairs%%:*}.report" "$work/$where-${page_pairs%%:*}.report"
            check_dumped_page "$work/$where-${page_pairs%%:*}.html" "${page_pairs##*:}"
        else
            fail "$where" "no ${page_pairs%%:*}.html in $folder"
        fi
    done
}

# 300 sequences of 24 time points over the states 1-4, with `.`, `.a`, `.b` and `.z` among them.
"$KELVANE_GENERATE_SEQUENCES" "$work/gaps.csv"

"$KELVANE_RUN" examples/careers.dta s1-s72 w id --report "$work/careers.html" >"$work/careers.out"
"$KELVANE_RUN" examples/careers.dta s1-s72 w id --clara 3 --clusters "$work/clusters.csv" \
    --report "$work/careers_clara.html" >"$work/careers_clara.out"
"$KELVANE_RUN" examples/careers.dta s1-s72 w id --groups female --quality "$work/quality.csv" --permutations 99 \
    --no-matrix --report "$work/careers_groups.html" >"$work/careers_groups.out"
"$KELVANE_RUN" examples/careers.dta s1-s72 w id --clara 2-4 --clusters "$work/clusters_range.csv" \
    --quality "$work/quality_range.csv" --report "$work/careers_range.html" >"$work/careers_range.out"
"$KELVANE_RUN" "$work/gaps.csv" --no-matrix --report "$work/gaps.html" >"$work/gaps.out"
grep -q '(including missing states)' "$work/gaps.out" || fail gaps "the generated dataset holds no missing code"
check_report "$work/careers.html" "$work/careers.out"
check_report "$work/careers_clara.html" "$work/careers_clara.out" clusters
check_report "$work/careers_groups.html" "$work/careers_groups.out"
check_report "$work/careers_range.html" "$work/careers_range.out" clusters
# the range's page: five indices and the two stability counts drawn against k
[ "$(count "$work/careers_range.html.dom" range-series)" -eq 7 ] ||
    fail careers_range.html "$(count "$work/careers_range.html.dom" range-series) series of indices for 7"
check_report "$work/gaps.html" "$work/gaps.out"

# The plugin's own pages: through the substitute host here, and the Windows module's under Wine.
"$KELVANE_RUN_DUMP" "$KELVANE_NATIVE_PLUGIN" "$work/dump" tests/data/mvad/mvad.csv >/dev/null
grep -q 'employment' "$work/dump/mvad_page.html" || fail mvad_page "the macro's labels are not on the page"
check_dumped_pages "$work/dump" plugin
if [ -n "${KELVANE_WINDOWS_PAGES:-}" ]; then
    check_dumped_pages "$KELVANE_WINDOWS_PAGES" windows
else
    echo "windows: KELVANE_WINDOWS_PAGES is not set, skipped"
fi

# A damaged page (its name in $work) must fail check_report against the run's output; the failures
# it causes are not the suite's.
expect_caught() {
    local page="$1" output="$2" what="$3" before=$failures
    check_report "$work/$page" "$work/$output" >/dev/null
    if [ "$failures" -gt "$before" ]; then
        failures=$before
        echo "$page: caught"
    else
        fail "$page" "$what passed"
    fi
}

# A copy with one cost series taken out must fail the same checks.
sed '0,/<polyline class="cost-series"/s//<polyline class="cut"/' "$work/careers.html" >"$work/damaged.html"
expect_caught damaged.html careers.out "a report missing a cost series"

# A grouping's page whose first group lost a sequence at the first time point must fail its own check.
sed -E '0,/class="group-layer" data-code="[^"]*" data-counts="[1-9]/s//&0/' "$work/careers_groups.html" \
    >"$work/damaged_groups.html"
expect_caught damaged_groups.html careers_groups.out "a grouping's page with a chronogram that miscounts its group"

# The report of scripts/example.sh's run, as the README shows it.
if [ -n "$screenshot" ]; then
    mkdir -p out
    "$KELVANE_RUN" examples/careers.dta s1-s72 w id --prefix out/ --matrix-out out/dissimilarities.csv \
        --report out/report.html >/dev/null
    profile=$(mktemp -d -p "$work")
    timeout 120 chromium "${chromium_flags[@]}" --user-data-dir="$profile" --window-size=1100,2900 \
        --screenshot="$screenshot" "file://$PWD/out/report.html" 2>/dev/null
    echo "screenshot: $screenshot"
fi

[ "$failures" -eq 0 ] && echo "browser checks passed" || { echo "$failures browser checks failed"; exit 1; }
