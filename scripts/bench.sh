#!/usr/bin/env bash
# Builds in Release and runs the benchmark; arguments go to it (--help lists them).
#   bash scripts/bench.sh --scale [FOLDER]: instead, kelvane-run on generated CSV files
#   (T = 144, 6 states) under /usr/bin/time: 10 references among N sequences with
#   --matrix-out, and the centre with --no-matrix, at several N; the files go to
#   FOLDER (default: a temporary folder, removed at the end; about 90 MB at most).
#   bash scripts/bench.sh --clara [FOLDER]: instead, kelvane-run --clara on generated CSV
#   files (T = 144, 6 states) on one core: N = 500,000 with k = 10 and R = 100, then N, k
#   and R each varied alone; then CLARA's cost against a full PAM on the shipped datasets
#   (kelvane-clara-vs-pam, k = 4 and 6). About 160 MB of files at most, some minutes.
#   bash scripts/bench.sh --groups [FOLDER]: instead, kelvane-run --groups on generated CSV
#   files (T = 144, 6 states, 5 groups by observation number) on one core: the ten indices
#   and the test at N = 50,000, 25,000 and 12,500, then 1,000 permutations at N = 5,000,
#   and 500 permutations and N = 2,500 for how they grow. About 30 MB of files, some minutes.
#   bash scripts/bench.sh --clara-range [FOLDER]: instead, kelvane-run --clara 2-10 (R = 100)
#   on generated CSV files (T = 144, 6 states) on one core: N = 200,000, then N = 50,000 and
#   100,000 for the growth, then the range's ends varied alone at N = 50,000. About 60 MB of
#   files at most, a few minutes.
#   bash scripts/bench.sh --channels [FOLDER]: instead, kelvane-run --no-matrix on one core over
#   C = 1, 2, 3 channels of T = 144 (6 states each) at N = 5,000 and 20,000, beside a run of one
#   channel over the same C x 144 variables, each the fastest of 3.
#   bash scripts/bench.sh --threads [FOLDER]: instead, kelvane-run on generated CSV files
#   (T = 144, 6 states) on 1, 2, 4, ... threads up to the processors at hand, each case's
#   seconds and the plugin's call's (--timing), each with its speed-up over one thread: the
#   centre at N = 100,000, 1,000 permutations at
#   N = 5,000, CLARA at N = 500,000 with k = 10 and over k = 2..10 at N = 200,000, the files alone at N = 10,000 (beside a plain
#   copy of the same bytes) and the matrix through the substitute host's stores at N = 5,000;
#   then, to read them against, the speed-ups of two loops in registers on as many threads.
#   About 1.5 GB of files at most, some minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kelvane_install_missing
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
case "${1:-}" in
--scale | --clara | --groups | --clara-range | --channels | --threads) ;;
*)
    cmake --build build-bench -j "$kelvane_jobs" --target kelvane_plugin kelvane-bench
    exec build-bench/bench/kelvane-bench "$@"
    ;;
esac

kelvane_install time
cmake --build build-bench -j "$kelvane_jobs" --target kelvane_plugin kelvane-bench kelvane-run kelvane-clara-vs-pam \
    kelvane-thread-ceiling
mode="$1"
folder="${2:-}"
if [ -z "$folder" ]; then
    folder="$(mktemp -d)"
    trap 'rm -rf "$folder"' EXIT
fi
mkdir -p "$folder"
bench=build-bench/bench/kelvane-bench
tool=build-bench/kelvane-run

# One row: what runs, N, wall seconds, peak resident MiB.
measure() {
    local what="$1" n="$2"
    shift 2
    /usr/bin/time -f "%e %M" -o "$folder/time" "$tool" "$@" >"$folder/report" 2>"$folder/stderr" ||
        { cat "$folder/report" "$folder/stderr"; exit 1; }
    read -r seconds kib <"$folder/time"
    printf "| %s | %d | %s | %d |\n" "$what" "$n" "$seconds" "$((kib / 1024))"
}

# One core, as the figures are given for.
one_core=()
command -v taskset >/dev/null && one_core=(taskset -c 0)

# One row of the CLARA table: N, k, R, wall seconds, peak resident MiB, the report's cost; a
# fourth argument is the sample size.
measure_clara() {
    local n="$1" k="$2" r="$3" size=()
    [ -n "${4:-}" ] && size=(--sample-size "$4")
    "${one_core[@]}" /usr/bin/time -f "%e %M" -o "$folder/time" "$tool" "$folder/data.csv" s1-s144 w id \
        --clara "$k" --samples "$r" "${size[@]}" --clusters "$folder/clusters.csv" --no-matrix \
        >"$folder/report" 2>"$folder/stderr" ||
        { cat "$folder/report" "$folder/stderr"; exit 1; }
    read -r seconds kib <"$folder/time"
    local cost
    cost="$(sed -n 's/^CLARA: .* cost = \([0-9.]*\) .*/\1/p' "$folder/report")"
    printf "| %d | %d | %d | %s | %d | %s |\n" "$n" "$k" "$r" "$seconds" "$((kib / 1024))" "$cost"
}

# One row of the grouping table: N, R (0: no permutations), wall seconds, peak resident MiB, and
# the quality file's asw, hg and pseudo-F with its p-value.
measure_groups() {
    local n="$1" r="$2"
    "${one_core[@]}" /usr/bin/time -f "%e %M" -o "$folder/time" "$tool" "$folder/grouped.csv" s1-s144 w id \
        --groups g --quality "$folder/quality.csv" --permutations "$r" --no-matrix \
        >"$folder/report" 2>"$folder/stderr" ||
        { cat "$folder/report" "$folder/stderr"; exit 1; }
    read -r seconds kib <"$folder/time"
    local asw hg f
    asw="$(sed -n 's/^asw,\([^,]*\),.*/\1/p' "$folder/quality.csv")"
    hg="$(sed -n 's/^hg,\([^,]*\),.*/\1/p' "$folder/quality.csv")"
    f="$(sed -n 's/^pseudo_f,\([^,]*\),\(.*\)/\1 (p \2)/p' "$folder/quality.csv")"
    printf "| %d | %d | %s | %d | %s | %s | %s |\n" "$n" "$r" "$seconds" "$((kib / 1024))" "$asw" "${hg:-missing}" "$f"
}

# The benchmark's dataset of N sequences with a group column g: the observation number mod 5.
grouped_data() {
    "$bench" --csv "$folder/data.csv" --sizes "$1" --lengths 144 --states 6 --references 10 >/dev/null
    awk 'NR == 1 { print $0 ",g"; next } { print $0 "," (NR % 5) }' "$folder/data.csv" >"$folder/grouped.csv"
}

# One row of the threads table: the case, then for each thread count the run's seconds and the
# plugin's call's (kelvane-run --timing: the CSV read before it and the tool's files written after
# it run on one thread), each the best of three runs, with its speed-up over one thread; the
# case's arguments follow the name. A shared or virtual machine's speed varies from run to run.
measure_threads() {
    local what="$1" one="" one_call="" row
    shift
    row="| $what |"
    for threads in "${thread_counts[@]}"; do
        local seconds="" call=""
        for _ in 1 2 3; do
            /usr/bin/time -f "%e" -o "$folder/time" "$tool" "$@" --threads "$threads" --timing \
                >"$folder/report" 2>"$folder/stderr" || { cat "$folder/report" "$folder/stderr"; exit 1; }
            local this_run this_call
            this_run="$(cat "$folder/time")"
            this_call="$(sed -n "s/^kelvane-run: the plugin's call took \([0-9.e+-]*\) s$/\1/p" "$folder/stderr")"
            seconds="$(awk -v a="${seconds:-$this_run}" -v b="$this_run" 'BEGIN { print (b < a ? b : a) }')"
            call="$(awk -v a="${call:-$this_call}" -v b="$this_call" 'BEGIN { print (b < a ? b : a) }')"
        done
        [ -z "$one" ] && one="$seconds" && one_call="$call"
        row="$row $(awk -v a="$one" -v b="$seconds" -v c="$one_call" -v d="$call" \
            'BEGIN { printf "%.2f s (%.2f×), call %.2f s (%.2f×)", b, a / b, d, c / d }') |"
    done
    echo "$row"
}

if [ "$mode" = "--threads" ]; then
    processors="$(nproc)"
    thread_counts=(1)
    for ((t = 2; t < processors; t *= 2)); do thread_counts+=("$t"); done
    [ "$processors" -gt 1 ] && thread_counts+=("$processors")
    header="| case |"
    rule="| --- |"
    for threads in "${thread_counts[@]}"; do
        header="$header $threads |"
        rule="$rule ---: |"
    done
    echo "$header"
    echo "$rule"
    data="$folder/data.csv"
    "$bench" --csv "$data" --sizes 100000 --lengths 144 --states 6 --references 10 >/dev/null
    measure_threads "centre, N = 100,000" "$data" s1-s144 w id --centre "$folder/centre.csv" --no-matrix
    "$bench" --csv "$data" --sizes 500000 --lengths 144 --states 6 --references 10 >/dev/null
    measure_threads "CLARA, N = 500,000, k = 10" "$data" s1-s144 w id --clara 10 --samples 100 \
        --clusters "$folder/clusters.csv" --no-matrix
    "$bench" --csv "$data" --sizes 200000 --lengths 144 --states 6 --references 10 >/dev/null
    measure_threads "CLARA over k = 2..10, N = 200,000" "$data" s1-s144 w id --clara 2-10 --samples 100 \
        --clusters "$folder/clusters.csv" --quality "$folder/quality.csv" --no-matrix
    grouped_data 5000
    measure_threads "1,000 permutations, N = 5,000" "$folder/grouped.csv" s1-s144 w id --groups g \
        --quality "$folder/quality.csv" --permutations 1000 --no-matrix
    # grouped_data left the same 5,000 sequences in data.csv
    measure_threads "matrix through the host's stores, N = 5,000" "$folder/data.csv" s1-s144 w id
    "$bench" --csv "$data" --sizes 10000 --lengths 144 --states 6 --references 10 >/dev/null
    measure_threads "files alone, N = 10,000" "$data" s1-s144 w id --prefix "$folder/" --no-matrix
    /usr/bin/time -f "%e" -o "$folder/time" dd if="$folder/distancelist.dat" of="$folder/copy.dat" bs=4M 2>/dev/null
    echo
    echo "A plain copy of the distance list ($(du -m "$folder/distancelist.dat" | cut -f1) MB, from the page cache): $(cat "$folder/time") s"
    # the most any work can gain here: threads that share nothing, each a loop in registers
    full="| a loop in registers that fills a core's arithmetic (this machine's most) |"
    waiting="| a loop in registers that waits on its own results |"
    while read -r _ full_seconds full_speedup waiting_seconds waiting_speedup; do
        full="$full $full_seconds s (${full_speedup}×) |"
        waiting="$waiting $waiting_seconds s (${waiting_speedup}×) |"
    done < <(build-bench/bench/kelvane-thread-ceiling "${thread_counts[@]}")
    echo
    echo "$full"
    echo "$waiting"
    exit 0
fi

if [ "$mode" = "--groups" ]; then
    echo "| N | R | s | peak MiB | asw | hg | pseudo-F |"
    echo "| ---: | ---: | ---: | ---: | ---: | ---: | ---: |"
    for n in 50000 25000 12500; do
        grouped_data "$n"
        measure_groups "$n" 0
    done
    grouped_data 5000
    measure_groups 5000 1000
    measure_groups 5000 500
    grouped_data 2500
    measure_groups 2500 1000
    exit 0
fi

# One row of the range's table: N, the range, R, wall seconds, peak resident MiB.
measure_clara_range() {
    local n="$1" range="$2" r="$3"
    "${one_core[@]}" /usr/bin/time -f "%e %M" -o "$folder/time" "$tool" "$folder/data.csv" s1-s144 w id \
        --clara "$range" --samples "$r" --clusters "$folder/clusters.csv" --quality "$folder/quality.csv" \
        --no-matrix >"$folder/report" 2>"$folder/stderr" ||
        { cat "$folder/report" "$folder/stderr"; exit 1; }
    read -r seconds kib <"$folder/time"
    printf "| %d | %s | %d | %s | %d |\n" "$n" "$range" "$r" "$seconds" "$((kib / 1024))"
}

if [ "$mode" = "--clara-range" ]; then
    echo "| N | k | R | s | peak MiB |"
    echo "| ---: | ---: | ---: | ---: | ---: |"
    for n in 200000 50000 100000; do
        "$bench" --csv "$folder/data.csv" --sizes "$n" --lengths 144 --states 6 --references 10 >/dev/null
        measure_clara_range "$n" 2-10 100
        if [ "$n" -eq 50000 ]; then
            for range in 2-5 2-20 10-10; do measure_clara_range "$n" "$range" 100; done
        fi
    done
    exit 0
fi

if [ "$mode" = "--clara" ]; then
    echo "| N | k | R | s | peak MiB | cost |"
    echo "| ---: | ---: | ---: | ---: | ---: | ---: |"
    for n in 500000 62500 125000 250000; do
        "$bench" --csv "$folder/data.csv" --sizes "$n" --lengths 144 --states 6 --references 10 >/dev/null
        measure_clara "$n" 10 100
        if [ "$n" -eq 500000 ]; then
            for k in 5 20 40; do measure_clara "$n" "$k" 100; done
            for r in 25 50 200; do measure_clara "$n" 10 "$r"; done
            # The floor: reading the CSV, the plugin's counts, writing the clusters file.
            measure_clara "$n" 2 1 2
        fi
    done
    compare=build-bench/bench/kelvane-clara-vs-pam
    "$bench" --csv "$folder/data.csv" --sizes 5000 --lengths 144 --states 6 --references 10 >/dev/null
    echo
    "${one_core[@]}" "$compare" "$folder/data.csv" s1-s144 w id --k 4,6,10
    rm -f "$folder"/*.csv
    for file in /work/shared/data/*.csv examples/careers.csv tests/data/mvad/mvad.csv; do
        [ -f "$file" ] || continue
        echo
        # shellcheck disable=SC2046
        "${one_core[@]}" "$compare" "$file" $(head -1 "$file" | tr ',' '\n' | grep -E '^s[0-9]+$') w id --k 4,6
    done
    exit 0
fi

# The fastest of three runs: what runs, N, wall seconds, peak resident MiB.
fastest_of_three() {
    local what="$1" n="$2" best="" best_kib=0
    shift 2
    for _ in 1 2 3; do
        "${one_core[@]}" /usr/bin/time -f "%e %M" -o "$folder/time" "$tool" "$@" >"$folder/report" 2>"$folder/stderr" ||
            { cat "$folder/report" "$folder/stderr"; exit 1; }
        read -r seconds kib <"$folder/time"
        if [ -z "$best" ] || awk "BEGIN { exit !($seconds < $best) }"; then best="$seconds" best_kib="$kib"; fi
    done
    printf "| %s | %d | %s | %d |\n" "$what" "$n" "$best" "$((best_kib / 1024))"
}

if [ "$mode" = "--channels" ]; then
    echo "| kelvane-run --no-matrix | N | s | peak MiB |"
    echo "| --- | ---: | ---: | ---: |"
    for n in 5000 20000; do
        # one chain over 3 x 144 time points: channel c is time points (c - 1) 144 + 1 to c 144
        "$bench" --csv "$folder/data.csv" --sizes "$n" --lengths 432 --states 6 --references 1 >/dev/null
        fastest_of_three "C = 1" "$n" "$folder/data.csv" s1-s144 w id --no-matrix
        fastest_of_three "C = 2" "$n" "$folder/data.csv" s1-s288 w id --no-matrix --channels 2
        fastest_of_three "C = 3" "$n" "$folder/data.csv" s1-s432 w id --no-matrix --channels 3
        fastest_of_three "C = 3, link=mean, norm=maxdist" "$n" "$folder/data.csv" s1-s432 w id --no-matrix \
            --channels 3 --cweights 2,1,1 --link mean --norm maxdist
        fastest_of_three "one channel of 288" "$n" "$folder/data.csv" s1-s288 w id --no-matrix
        fastest_of_three "one channel of 432" "$n" "$folder/data.csv" s1-s432 w id --no-matrix
        rm -f "$folder"/*.csv
    done
    exit 0
fi

echo "| kelvane-run | N | s | peak MiB |"
echo "| --- | ---: | ---: | ---: |"
for n in 25000 50000 100000 200000; do
    "$bench" --csv "$folder/data.csv" --sizes "$n" --lengths 144 --states 6 --references 10
    measure "10 references, --matrix-out" "$n" "$folder/data.csv" s1-s144 w id --ref r --matrix-out "$folder/R.csv"
    if [ "$n" -le 100000 ]; then
        measure "centre, --no-matrix" "$n" "$folder/data.csv" s1-s144 w id --centre "$folder/centre.csv" --no-matrix
    fi
    rm -f "$folder"/*.csv
done
