{smcl}
{* *! version 1.2.0  24dec2026}{...}
{vieweralsosee "[MV] clustermat" "help clustermat"}{...}
{vieweralsosee "[P] plugin" "help plugin"}{...}
{viewerjumpto "Syntax" "kelvane##syntax"}{...}
{viewerjumpto "Description" "kelvane##description"}{...}
{viewerjumpto "Options" "kelvane##options"}{...}
{viewerjumpto "Remarks" "kelvane##remarks"}{...}
{viewerjumpto "Examples" "kelvane##examples"}{...}
{viewerjumpto "Stored results" "kelvane##results"}{...}
{viewerjumpto "References" "kelvane##references"}{...}
{title:Title}

{phang}
{bf:kelvane} {hline 2} Dynamic Hamming dissimilarities between categorical
sequences


{marker syntax}{...}
{title:Syntax}

{p 8 16 2}
{cmd:kelvane} {varlist} {ifin} {weight} [{cmd:,} {it:options}]

{pstd}
{it:varlist} holds the state variables in time order: the first variable is
the state at time 1, the last the state at time {it:T}. At least two are
required.

{pstd}
{cmd:fweight}s, {cmd:aweight}s, {cmd:pweight}s and {cmd:iweight}s are
allowed; see {help weight}. All four mean the same: the weight of each
sequence in the transition rates from which the costs are derived, as
{opt weight()} gives it. Give the weights in brackets or in {opt weight()},
not both (r(198)).

{synoptset 22 tabbed}{...}
{synopthdr}
{synoptline}
{syntab:Main}
{synopt:{opth id(varname)}}identifier of each sequence; default is the
observation number{p_end}
{synopt:{opth w:eight(varname)}}weight of each sequence; default is 1{p_end}

{syntab:Results}
{synopt:{opt pw:dist(name)}}leave the dissimilarities in matrix {it:name}{p_end}
{synopt:{opt full}}with {opt pwdist()}, make the matrix symmetric{p_end}
{synopt:{opt sav:ing(prefix[, replace])}}write the three result files with
names that begin with {it:prefix}{p_end}
{synopt:{opt replace}}overwrite existing files of {opt saving()} and
{opt report()}, and replace the variable of {opt centre()} or
{opt generate()}{p_end}
{synopt:{opt report(filename[, replace])}}write an HTML page of the run:
chronogram, costs over time, distribution of the dissimilarities{p_end}

{syntab:Beyond the N x N matrix}
{synopt:{opt ref(varname|#)}}dissimilarities to reference sequences only:
those marked by {it:varname}, or the first {it:#} selected{p_end}
{synopt:{opt norm:alize(method)}}normalise the dissimilarities:
{cmd:maxdist}, {cmd:yujianbo} or {cmd:length}{p_end}
{synopt:{opt centre(newvar)}}each sequence's distance to the centre of the
selection; the medoid and the discrepancy in {cmd:r()}{p_end}
{synopt:{opt center(newvar)}}synonym for {opt centre()}{p_end}
{synopt:{opt cost:s(name)}}leave the substitution costs in matrix {it:name},
a row per time point{p_end}
{synopt:{opt window(#)}}smooth the transition rates over {it:#} time points
on either side before the costs are made from them; default 0, none{p_end}
{synopt:{opt double}}rates, costs and dissimilarities in double precision;
the pairs take up to about twice as long{p_end}
{synopt:{opt chan:nels(#)}}the state variables are {it:#} channels (domains),
each with its own states and costs, combined at each time point{p_end}
{synopt:{opt cw:eights(numlist)}}with {opt channels()}: each channel's weight
in the combined costs; default 1 each{p_end}
{synopt:{opt link(sum|mean)}}with {opt channels()}: the combined cost is the
weighted sum of the channels' costs, or that sum divided by the weights' sum;
default {cmd:sum}{p_end}
{synopt:{opt thr:eads(#)}}work on {it:#} threads; default: the processors
Stata's process may use{p_end}
{synopt:{opt group:s(varname)}}the quality of the grouping in {it:varname}
(whole numbers) and the discrepancy test, shown after the summary and
stored in {cmd:r(quality)}, {cmd:r(discrepancy)} and {cmd:r(groups)}{p_end}
{synopt:{opt perm:utations(#)}}with {opt groups()}: the test's p-values from
{it:#} permutations; default 0, none{p_end}

{syntab:Clusters at any N}
{synopt:{opt clara(#)}}{it:#} clusters by k-medoids on samples (CLARA); needs
{opt generate()}{p_end}
{synopt:{opt clara(a/b)}}every number of clusters from {it:a} to {it:b} on the
same samples, each with its quality and stability in {cmd:r(quality)}{p_end}
{synopt:{opt gen:erate(newvar)}}with {opt clara()}, the new variable of the
cluster numbers; with {opt clara(a/b)}, the stub of {it:newvar}{it:a} to
{it:newvar}{it:b}{p_end}
{synopt:{opt samples(#)}}with {opt clara()}, the number of samples; default
100{p_end}
{synopt:{opt samplesize(#)}}with {opt clara()}, each sample's size; default
40 + 2{it:#}{p_end}
{synopt:{opt seed(#)}}with {opt clara()}, the seed of the samples' draws;
with {opt groups()}, of the permutations; default 1{p_end}
{synoptline}
{p2colreset}{...}


{marker description}{...}
{title:Description}

{pstd}
{cmd:kelvane} computes the dynamic Hamming dissimilarity between every pair of
sequences in the data. Each selected observation holds one sequence: its
states at times 1 to {it:T} in the variables of {it:varlist}. The cost of
substituting one state for another is not fixed; it is derived from the data,
separately for every time point, from how often the sample moves between the
two states around that time point. The dissimilarity of two sequences is the
sum of these costs over the time points at which they are in different
states.

{pstd}
The command prints a report (the number of sequences, their length, the
states found, and the smallest, largest and mean dissimilarity), and leaves
the dissimilarities in a matrix ({opt pwdist()}), in text files
({opt saving()}), or both. The matrix made with {opt pwdist()} and {opt full}
is what {helpb clustermat} needs for hierarchical cluster analysis.

{pstd}
The computation is done by a compiled plugin, {cmd:kelvane.plugin}, which
{cmd:net install} puts beside {cmd:kelvane.ado} and {cmd:kelvane_mata.ado} (the command's Mata
functions, defined again when {cmd:clear mata} has removed them). The plugin
is loaded when Stata loads {cmd:kelvane.ado}. To update the package, type
{cmd:discard} (or restart Stata) first and then
{cmd:net install kelvane, replace}: on Windows a loaded plugin cannot be
overwritten, and after {cmd:discard} the next {cmd:kelvane} loads the new
files. Stata looks
for the plugin along the ado-path, where the working directory comes before
the folder {cmd:net install} uses: a {cmd:kelvane.plugin} left in the working
directory is loaded instead of the installed one ({cmd:findfile kelvane.plugin}
shows which one Stata finds).

{pstd}
The plugin runs on Linux x86-64 with glibc 2.17 or later; on macOS 10.13 or
later on Intel, 11 or later on Apple Silicon; and on Windows x86-64.


{marker options}{...}
{title:Options}

{dlgtab:Main}

{phang}
{opth id(varname)} names a numeric variable that identifies the sequences. It
is written to the identifier file and, when every value is a whole number from
0 to 10^15, used as the row and column names of the {opt pwdist()} matrix. The
default is the observation number. Missing values are not allowed among the
selected observations. A string identifier is refused (r(109)); number it
first, for example with {cmd:egen long idn = group(id)}, and give
{cmd:id(idn)}.

{phang}
{opth w:eight(varname)} names a numeric variable holding the weight of each
sequence, for example a survey weight. A sequence with weight 2 counts as two
sequences in the transition rates from which the costs are derived. The
default is 1 for every sequence. Missing values are not allowed among the
selected observations (r(416)); a weight of 0 is allowed. The weights may be
given in brackets instead, as {cmd:[pw=w]} or any of the four kinds (see
{help kelvane##syntax:Syntax}), with the same rules: a missing weight is
refused, not left out.

{dlgtab:Results}

{phang}
{opt pw:dist(name)} leaves the dissimilarities in the Stata matrix {it:name},
replacing any matrix of that name. The matrix has one row and one column for
each selected observation, in the order of the data. Without {opt full}, the
dissimilarities are below the diagonal and the elements on and above it are
0. Without {opt pwdist()}, no matrix is made.

{phang}
{opt full} makes the {opt pwdist()} matrix symmetric by copying the elements
below the diagonal to the elements above it. {helpb clustermat} requires
this. {opt full} is refused with {opt ref()} and {opt clara()} (r(198)),
whose matrices have a column per reference or medoid; otherwise it has no
effect without {opt pwdist()}.

{phang}
{opt sav:ing(prefix[, replace])} writes the result files {it:prefix}{cmd:substitution.dat},
{it:prefix}{cmd:distancelist.dat} and {it:prefix}{cmd:idmapping.dat}. The
prefix is used exactly as given, with nothing added between it and the file
name: {cmd:saving(results/)} writes into the existing folder {cmd:results},
{cmd:saving(run1_)} writes {cmd:run1_substitution.dat} and so on in the
current folder. On Windows, backslashes are turned into forward slashes,
which Windows accepts as well: {cmd:saving(C:\res\)} writes into
{cmd:C:/res/}, and {cmd:r(saving)} holds the prefix with forward slashes. A
prefix with spaces needs quotes: {cmd:saving("my results/")}. The suboption
{cmd:replace}, as in {cmd:saving(results/, replace)}, overwrites existing
files, as the option {opt replace} does; any other suboption, or a quote
within the prefix, is refused (r(198)) before anything is written. Without
{opt saving()}, no file is written.

{phang}
{opt replace} allows {opt saving()} and {opt report()} to overwrite existing
files, and replaces an existing variable of the name given to {opt centre()}
or {opt generate()}, once the run has succeeded. Without it (or the
suboption {cmd:replace} of {opt saving()} or {opt report()} for their
files), {cmd:kelvane} refuses to run, with r(602), when any of the three
result files or the report exists, and with r(110) when that variable
exists.

{phang}
{opt report(filename[, replace])} writes, once the run has succeeded, a self-contained
HTML page (open it in any web browser; it loads nothing from elsewhere) that
shows what the dissimilarities are made of: the chronogram (the share of each
state at each time point), the substitution cost of every pair of states over
time, and the distribution of the dissimilarities with the report's summary
line. With {opt centre()} the page also draws the medoid's sequence, with
{opt ref()} the reference sequences, and with {opt normalize()} it names the
method. When every state variable carries the same value labels, the page
names the states by them (and so do the columns of {opt costs()}). The page
names the dataset, the variables as given (the states, the weight, the
identifier, the variable of {opt centre()} or {opt generate()}) and the
{cmd:if} and {cmd:in} of the command. Backslashes
become forward slashes, and the suboption {cmd:replace} is taken, as for
{opt saving()}; a run that fails writes no page and leaves an earlier one as
it was. {cmd:r(report)} holds the file's name. Only the labels of the states
in the data are passed to the plugin, so a large label set does no harm.

{dlgtab:Beyond the N x N matrix}

{pstd}
The N x N matrix needs 8N^2 bytes and Stata's matrices stop at 800 rows
(Stata/BE), 11,000 (SE) and 65,534 (MP). The following options compare every
sequence with a few references, put the dissimilarities on a common scale,
find the sample's most typical sequence and its spread, and show the costs,
none of which needs the N x N matrix. The costs always come from every
selected sequence with its weight.

{phang}
{opt ref(varname|#)} computes, instead of every pair, the dissimilarity of
every selected sequence to each of {it:k} reference sequences: the selected
observations where {it:varname} is neither 0 nor missing, or the first {it:#}
selected observations. Observations that are not selected are never
references. With {opt pwdist()}, the matrix is N x {it:k}: a row per selected
observation and a column per reference, in data order; rows are named by
identifier, columns by the references' identifiers (when they are whole
numbers, as for the N x N matrix). {it:prefix}{cmd:distancelist.dat} then
has a line {it:m} {it:n} {it:d} for every selected observation {it:m} and
reference {it:n} (a reference's line against itself has {it:d} = 0), and
{cmd:r(min)}, {cmd:r(max)} and {cmd:r(mean)} are over these N x {it:k}
values. A reference given weight 0 is an ideal type that does not move the
costs: append it to the data (see {help kelvane##examples:Examples}). No
reference among the selected observations is refused (r(459));
{opt ref()} cannot be combined with {opt centre()} or {opt full} (r(198)).
The working matrix is then {it:last} x {it:k} rather than {it:last} x
{it:last}.

{phang}
{opt norm:alize(method)} divides every dissimilarity the command gives (the
matrix, the distance list, the summary, {opt centre()}) so that sequences of
different length or data with different costs can be compared. With
M = the sum over the time points of the largest cost at that time point, the
largest dissimilarity two sequences can have: {cmd:maxdist} gives {it:d}/M,
between 0 and 1; {cmd:yujianbo} gives 2{it:d}/(M + {it:d}), also between 0
and 1; {cmd:length} gives
{it:d}/{it:T}, the mean cost per time point. A dissimilarity of 0 stays 0.
Upper or lower case is accepted.

{phang}
{opt centre(newvar)} creates the double variable {it:newvar} holding, for
every selected sequence {it:i}, its distance to the centre of the selection,
dc_{it:i} = S_{it:i}/W - s2, where W is the sum of the weights, S_{it:i} the
weighted sum of {it:i}'s dissimilarities to all selected sequences, and
s2 = sum of w_{it:i} S_{it:i} / (2W^2) the discrepancy, a weighted
pseudo-variance of the dissimilarities. The medoid, the most typical
sequence, is the one with the smallest S_{it:i} (the first in data order on
ties); {cmd:r(medoid)}, {cmd:r(medoid_id)} and {cmd:r(discrepancy)} hold its
observation number, its identifier and s2, and the report shows them after
the summary line. Observations that are not selected are missing in
{it:newvar}. Memory grows only with N, so the centre can be found for many
more sequences than fit in a matrix. If the command fails, {it:newvar} is not
left behind (and, with {opt replace}, a variable of that name is left as it
was).

{phang}
{opt center(newvar)} is a synonym for {opt centre()}.

{phang}
{opt cost:s(name)} leaves in the Stata matrix {it:name} the substitution costs
the dissimilarities are made of: a row per time point (named by the state
variable) and a column per pair of states ({it:a}, {it:b}), in the order of
the report's {cmd:State No.} list, {it:a} first: column ({it:a}-1){it:S} + {it:b}
holds cost{it:t}({it:a},{it:b}). The columns are named {it:a}{cmd::}{it:b},
each state by a name valid in a matrix stripe: when every state variable has the same
value labels, a state's label made a name by {cmd:ustrtoname()} (for example
{cmd:education:full_time} for "education" and "full-time"); a state without
a label by its code, {cmd:1} for 1, {cmd:_m3} for -3, {cmd:_miss} for
{cmd:.} and {cmd:_miss_a} to {cmd:_miss_z} for {cmd:.a} to {cmd:.z}. Two
labels that make the same name give two columns of the same name. The costs
are not normalised. The matrix has {it:S}^2 columns: beyond
{cmd:c(max_matdim)} it is refused with r(915), and in Stata 14 and 15 beyond
the current {cmd:matsize} with r(908) ({cmd:set matsize} first). {it:name} is
replaced only when the command succeeds.

{phang}
{opt window(#)} smooths the transition rates before the substitution costs
are made from them, for samples with few sequences in a state at some time
points. The rate of moving from state {it:a} to state {it:b} between time
{it:u} and {it:u}+1 is replaced by the mean of that rate over the steps from
{it:u}-{it:#} to {it:u}+{it:#} (those that exist, from 1 to {it:T}-1) at which
some sequence is in state {it:a} at the start (its weights sum to more than
0); it is 0 where there is no such step. The costs then follow from the
smoothed rates as they do from the rates themselves, and the file of
{opt saving()} shows the smoothed rates, with a line that names the window.
{it:#} is a whole number; 0, the default, smooths nothing. A {it:#} of
{it:T}-2 or more averages each rate over every step.

{phang}
{opt double} computes the weighted transition counts, the rates, the costs
and every dissimilarity in double precision instead of single precision, each
pair still summed in time order, one addition per time point. Without it the
results differ from a computation in double precision by up to about 5e-7
relative on sequences of a few dozen time points, more on longer ones (the
rounding of single precision, summed over {it:T} time points);
with it they agree with one to rounding, about 1e-15 relative. Use it when
comparing the results with those of another program to the last digit, or
for long sequences whose sums lose digits in single precision. It costs time
in the pairs, the bulk of a run: at 5,000 sequences of 144 time points on a
processor with AVX2 they take about 1.5 times as long as in single precision
with 6 states and 1.75 times with 20; and twice the memory for what keeps the pairs (the test of
{opt permutations()}, the ranked indices of {opt groups()}). The files keep
their formats (six decimals); {opt pwdist()}, {opt costs()}, {cmd:r()} and
the variables receive the doubles. Every other option works with it.

{phang}
{opt chan:nels(#)} compares sequences in several domains at once (work and
family, say), each coded over the same time points. Lay the state variables
out channel by channel: all of channel 1's time points first, then all of
channel 2's, and so on ({cmd:kelvane s1-s72 f1-f72, channels(2)}); their
number must be {it:#} times the length {it:T}, with {it:T} of 2 or more. Each
channel has its own states (up to 50, missing codes as states) and its own
costs from its own transitions, with the same weights: exactly the costs of
a run of {cmd:kelvane} on that channel's variables alone ({opt window()}
applies to each). At time {it:t} the cost between two combined states is the
sum over the channels of the channel's weight times its cost between their
states in that channel, and with {cmd:link(mean)} that sum divided by the
weights' sum; a dissimilarity is the sum over {it:t}, so it is the weighted
sum (or mean) of the channels' own dissimilarities. With {opt normalize()},
{it:M} is the sum over {it:t} of the largest combined cost at {it:t} between
two combined states that occur in the data (at any time point), and
{cmd:length} divides by {it:T}. {cmd:channels(1)} is a run of one channel, shown as one. The Results window
shows each channel's states under a line that names its variables by their
positions ({cmd:Channel 1 of 2: variables 1 to 72}); the file of
{opt saving()} holds each channel's states, costs and rates in turn under
such a line; {opt costs()} has {it:T} rows and each channel's {it:S}^2
columns in turn, named {cmd:c1_}{it:a}{cmd::}{it:b} for channel 1; the report
draws a chronogram and the costs of each channel.

{phang}
{opt cw:eights(numlist)} gives each channel's weight, {it:#} positive numbers
in the channels' order; the default weighs each channel 1. It needs
{opt channels()}.

{phang}
{opt link(sum|mean)} combines the channels' weighted costs by their sum (the
default) or by their sum divided by the weights' sum, so that with
{cmd:mean} a combined cost stays within the range of one channel's. It needs
{opt channels()}.

{phang}
{opt thr:eads(#)} sets how many threads the plugin works on, from 1 to 1024.
By default it uses every processor this Stata process may run on: on Linux
the processors of its affinity mask (as {cmd:taskset} sets it) within any
processor quota of its control group, on Windows the processors of its
processor group that its affinity allows, on macOS the active processors;
fewer when the work is small. {cmd:threads(1)} works on Stata's own thread
alone and starts no other. The results are the same, to the last bit, for any
number of threads. On a shared server, give {opt threads()} the share you may
use, or start Stata under {cmd:taskset -c 0-3} (Linux) to limit it and every
other program it runs.

{phang}
{opt group:s(varname)} judges the grouping that {it:varname} holds: after the
summary the Results window shows the ten indices of its quality (average
silhouette widths, Calinski-Harabasz and R-squared on the dissimilarities
and on their squares, point-biserial correlation, Goodman-Kruskal gamma
and its variant with ties, Hubert's C), the discrepancy test (pseudo-F,
pseudo-Fbf, pseudo-R-squared, Bartlett, Levene) and each group's count,
weight and discrepancy, and stores them in {cmd:r(quality)},
{cmd:r(discrepancy)} and {cmd:r(groups)}. The values of {it:varname} are
whole numbers; an observation whose group is missing is left out of the run
(and of {cmd:r(N)}). Weights must not be negative (r(459)), and there must be
at least 2 groups (r(459)). Every index is weighted: sums over the ordered
pairs of sequences, each pair weighted by the product of their weights, each
sequence paired with itself within its group. See
{help kelvane##grouping:Judging a grouping: groups()} for how to read them
and what is exact at which number of sequences. {opt groups()} cannot be
combined with {opt ref()}, {opt centre()} or {opt clara()} (r(198)).

{phang}
{opt perm:utations(#)} adds a p-value to each statistic of the test from
{it:#} permutations of the groups among the observations, the weights
staying with the observations, the observed grouping counted as one of the
{it:#}: p = (number of the {it:#} groupings whose statistic is at least the
observed one) / {it:#}, so the smallest p-value is 1/{it:#}. The permutations
are seeded by {opt seed()}, the package's own draws: one seed gives the same
p-values on every platform. They need every pair in memory (4 bytes a pair,
1 GiB at most): beyond 23,170 sequences {opt permutations()} is refused
(r(459)).

{phang}
{opt clara(#)} partitions the selected sequences into {it:#} clusters (at
least 2) around medoids, without the matrix of every pair. Each of
{opt samples()} samples of {opt samplesize()} sequences, drawn without
replacement, is clustered by partitioning around medoids (BUILD, then swaps
of a medoid for another member while one lowers the weighted cost); every
selected sequence is then measured against that sample's medoids, and the
medoids with the smallest weighted mean distance to the nearest one win.
Each sequence goes to the cluster of its nearest medoid (the lowest cluster
on ties); clusters are numbered in the data order of their medoids. See
{help kelvane##clara:Clusters: clara() or clustermat}. {opt clara()} cannot
be combined with {opt ref()}, {opt centre()} or {opt full} (r(198)). With
{opt pwdist()}, the matrix has a row per selected sequence and a column per
medoid (named by its identifier): the distances to the medoids. With
{opt saving()}, the distance list has one line per selected sequence, its
distance to its own medoid; the report's summary line and {cmd:r(min)},
{cmd:r(max)}, {cmd:r(mean)} cover these N distances. With
{opt normalize()}, every distance and the cost are on that scale. Weights must
not be negative, nor all 0 (r(459)).

{phang}
{opt clara(a/b)}, with 2 <= {it:a} <= {it:b}, clusters the selected sequences
for every number of clusters {it:k} from {it:a} to {it:b} on the same samples:
each sample (of 40 + 2{it:b} sequences unless {opt samplesize()} is given) is
partitioned around {it:k} medoids for each {it:k}, and for each {it:k} the
medoids with the smallest weighted mean distance win, as {opt clara(k)} with
that sample size would find them. {opt generate(stub)} makes
{it:stub}{it:a} to {it:stub}{it:b}, one clustering per {it:k}. For each
{it:k}, over the whole selection, with d1 and d2 each sequence's distance to
its own and to the next nearest medoid and W the sum of the weights:
{cmd:avgdist} = sum w d1 / W, the cost; {cmd:ams} = sum w (d2 - d1)/max(d1, d2)
/ W, the medoid silhouette; {cmd:pbm} = ((1/k) max d(m_i, m_j) / avgdist)^2;
{cmd:db} = (1/k) sum_i max_j (D_i + D_j) / d(m_i, m_j), D_i the weighted mean
distance of cluster i's members to its medoid m_i; {cmd:xb} = avgdist / min
d(m_i, m_j); and {cmd:ari08} and {cmd:jc08}, how many of the
{opt samples()} candidates for that {it:k} (the winner among them) partition
the selection with an adjusted Rand index (resp. a Jaccard coefficient) of at
least 0.8 against the winner's partition, both on the table of the weights.
They go to {cmd:r(quality)}, a row per {it:k}, and each {it:k}'s medoids to
{cmd:r(medoids}{it:k}{cmd:)}; the Results window shows a line per {it:k}. With
{opt saving()}, the distance list holds each sequence's distance to its own
medoid for the {it:k} with the highest {cmd:ams} (the smallest such {it:k}),
which the summary line and {opt report()}'s clusters also show. The time
grows with the samples x (a + ... + b) x N x T, twice over (once to choose
each {it:k}'s winner, once to compare every candidate with it); memory with
N x {it:b}. {opt clara(a/b)} cannot be combined with {opt pwdist()} or
{opt full}.

{phang}
{opt gen:erate(newvar)} names the new variable that receives each selected
sequence's cluster, 1 to {it:#}; it is missing for observations that are not
selected, and not left behind if the command fails. With {opt replace}, an
existing variable of that name is replaced once the run has succeeded.

{phang}
{opt samples(#)} is the number of samples, at least 1; default 100. More
samples give a lower cost or the same one, at a time that grows in
proportion.

{phang}
{opt samplesize(#)} is each sample's size, from {it:#} of {opt clara()} to
the number of selected sequences; default 40 + 2 x {opt clara()}, or all of
them when fewer. With the whole selection as the sample, one sample is
partitioning around medoids on all the data.

{phang}
{opt seed(#)} is the seed of the draws, a whole number from 0 to
18446744073709551615; default 1. The draws are the package's own, so one
seed gives one clustering on every platform; Stata's {cmd:set seed} does not
affect them.


{marker remarks}{...}
{title:Remarks}

{pstd}
Remarks are presented under the following headings:

{phang2}{help kelvane##grouping:Judging a grouping: groups()}{p_end}
{phang2}{help kelvane##method:The costs and the dissimilarity}{p_end}
{phang2}{help kelvane##files:The result files}{p_end}
{phang2}{help kelvane##missing:Missing states}{p_end}
{phang2}{help kelvane##limits:Limits}{p_end}
{phang2}{help kelvane##errors:Return codes}{p_end}

{marker clara}{...}
{title:Clusters: clara() or clustermat}

{pstd}
{helpb clustermat} clusters the N x N matrix of {opt pwdist()}: it is limited
to the largest matrix this Stata allows (11,000 rows in Stata/SE, 65,534 in
Stata/MP), takes 8N^2 bytes, and hierarchical linkage on tens of thousands
of sequences takes hours. {opt clara()} never makes that matrix: each sample
needs the dissimilarities among its members and N x {it:#} distances to its
medoids, so time grows with the number of samples x {it:#} x N x T, and
memory with N. Half a million sequences of 144 time points go into 10
clusters with 100 samples in seconds. Each sample also costs its n x n
dissimilarities (n its size) and its partitioning around medoids: {it:#} x
n^2 steps to choose the medoids, and as many again for every exchange of a
medoid, so that with a {opt samplesize()} in the thousands this part takes
over (n = 3,000 and 20 clusters: about 15 exchanges and 3.5 seconds a
sample); Break stops it there too. Prefer {opt clara()} when N is beyond
the matrix, or when the linkage would take hours; prefer {helpb clustermat}
when a matrix fits and a hierarchy of clusters or another linkage is wanted.
On a few thousand sequences the cost of {opt clara()} is close to that of
partitioning around medoids on all pairs. {cmd:r(cost)} lets runs with
different {opt seed()}, {opt samples()} or {opt samplesize()} be compared, and
{cmd:r(silhouette)}, the weighted mean medoid silhouette ((b - a)/max(a, b),
with a the distance to the own medoid and b to the next nearest), runs with
different numbers of clusters.


{marker grouping}{...}
{title:Judging a grouping: groups()}

{pstd}
{opt groups(varname)} judges any grouping of the sequences (clusters from
{helpb clustermat} or {opt clara()}, or a covariate such as sex or cohort)
by the dissimilarities of every pair, which are computed once and summed as
they come: no N x N matrix is made, in Stata or in the plugin. With W the
sum of the weights and W_g a group's, the indices in {cmd:r(quality)} read
as follows:

{p2colset 8 18 20 2}{...}
{p2col:{cmd:asw}}average silhouette width: each sequence's (b - a)/max(a,
b), with a its mean dissimilarity to the rest of its group (over W_g - 1)
and b to the nearest other group. From -1 to 1: above 0.7 a strong
structure, above 0.5 a reasonable one, above 0.25 a weak one that may be
artificial, below it none{p_end}
{p2col:{cmd:asww}}the same with a over W_g{p_end}
{p2col:{cmd:ch}}Calinski-Harabasz: (SS_B/(G - 1))/(SS_W/(W - G)), the
discrepancy between groups against that within; higher is better, to
compare groupings of the same data{p_end}
{p2col:{cmd:chsq}}the same on the squared dissimilarities{p_end}
{p2col:{cmd:r2}}SS_B/SS_T, the share of the discrepancy that lies between
groups, from 0 to 1{p_end}
{p2col:{cmd:r2sq}}the same on the squared dissimilarities{p_end}
{p2col:{cmd:pbc}}point-biserial correlation of the dissimilarity and being
in different groups; from -1 to 1, higher is better{p_end}
{p2col:{cmd:hg}}Goodman-Kruskal gamma: how much more often a pair within a
group is closer than a pair across groups than the reverse; from -1 to 1,
higher is better{p_end}
{p2col:{cmd:hgsd}}the same with the tied pairs counted in the
denominator{p_end}
{p2col:{cmd:hc}}Hubert's C: where the sum of the within-group dissimilarities
lies between the smallest and the largest sums of as many pairs; from 0 (the
within pairs are the closest ones) to 1, lower is better{p_end}
{p2colreset}{...}

{pstd}
The discrepancy test in {cmd:r(discrepancy)} asks whether the grouping
explains the dissimilarities. The discrepancy of a group, s2 (column
{cmd:s2} of {cmd:r(groups)}), is its pairs' weighted mean dissimilarity,
halved. {cmd:pseudo_f} (equal to {cmd:ch}) and {cmd:pseudo_r2} (equal to
{cmd:r2}) compare the discrepancy between groups with that within;
{cmd:pseudo_fbf} does the same with each group's discrepancy weighed apart,
as Brown and Forsythe's test does, which suits groups of unequal spread. A
small p-value (below 0.05, say) says that the grouping explains part of the
discrepancy: the groups differ in their sequences more than groupings drawn
at random would. {cmd:bartlett} and {cmd:levene} ask instead whether the
groups differ in spread: Bartlett's test compares the groups' discrepancies,
Levene's the sequences' distances to their group's centre (each sequence's
mean dissimilarity to its group minus the group's s2); a small p-value says
that some groups are more homogeneous than others. Without
{opt permutations()} the p-values are missing; with 1,000 permutations a
p-value near 0.05 has a standard error of about 0.007.

{pstd}
What is exact at which N: every index but {cmd:hg}, {cmd:hgsd} and {cmd:hc},
and every statistic of the test with {cmd:r(groups)}, are exact at any
number of sequences: they need only sums per sequence and group, in
memory that grows with N times the number of groups, and time that grows
with the square of N, as for every pair. {cmd:hg}, {cmd:hgsd} and {cmd:hc}
rank every pair, held in memory at 8 bytes a pair within 1 GiB (and as much
again while they are sorted): they are exact up to 16,384 sequences and
missing beyond, with a note in the Results window. The p-values need every pair in memory too, 4 bytes a pair within
1 GiB: {opt permutations()} is taken up to 23,170 sequences and refused
beyond (r(459)), and each permutation passes over every pair again, so that
their time grows with {it:#} x N^2.


{marker method}{...}
{title:The costs and the dissimilarity}

{pstd}
The data are in wide form: one observation per sequence, one variable per
time point. For every pair of adjacent time points {it:s} and {it:s}+1,
{cmd:kelvane} counts the weighted transitions between states, and divides the
count of the transitions from state {it:a} to state {it:b} by the weighted
number of sequences in state {it:a} at time {it:s}. This gives the transition
probability P{it:s}({it:a},{it:b}); a state nobody is in at time {it:s} has
probability 0 to every state.

{pstd}
The cost of substituting state {it:a} by state {it:b} at an inner time point
{it:t} looks at the transitions into {it:t} and out of it:

{p 8 8 2}
cost{it:t}({it:a},{it:b}) = 4 - P{it:t-1}({it:a},{it:b}) -
P{it:t-1}({it:b},{it:a}) - P{it:t}({it:a},{it:b}) -
P{it:t}({it:b},{it:a})

{pstd}
At the first and the last time point only one of the two steps exists, and
its two probabilities count double: cost1({it:a},{it:b}) = 4 -
2 x (P1({it:a},{it:b}) + P1({it:b},{it:a})), and likewise with the step
from {it:T}-1 to {it:T} at time {it:T}. The cost of a state against itself is
0. Two states the sample often moves between around time {it:t} are cheap to
substitute at {it:t}; two states it never moves between cost 4. With weights
that are not negative, every cost lies between 0 and 4.

{pstd}
The dissimilarity of two sequences is the sum, over the time points at which
their states differ, of that time point's cost. It is therefore 0 for two
identical sequences and at most 4{it:T}. The costs are computed in single
precision, as are the dissimilarities, unless {opt double} asks for double
precision; {opt pwdist()} stores them as Stata's doubles.

{pstd}
Costs depend on the whole selection: {cmd:if} and {cmd:in} decide which
sequences enter both the transition rates and the pairs, so the
dissimilarity of two sequences changes with the sample around them.

{pstd}
For the three sequences (1,1,2), (1,2,2) and (2,2,1) with weight 1, the costs
of the two states are 3, 2 and 1 at times 1, 2 and 3, and the three
dissimilarities are 2, 6 and 4.

{marker files}{...}
{title:The result files}

{pstd}
With {opt saving()}, three text files are written; every line ends with a
space before the line end. Observation numbers in them are those of the data
in memory when {cmd:kelvane} ran, not the positions among the selected
observations; keep the data in the same order (or use {opt id()} and the
identifier file) to match them later.

{phang}
{it:prefix}{cmd:substitution.dat}: the list of states, one line
{cmd:State No.} {it:k}{cmd::} {it:code} per state, in order of first
appearance; then, for every time point, the block
{cmd:Substitution costs for} {it:t} followed by one line per state with the
costs against every state, and for every pair of adjacent time points the
block {cmd:Transition matrix for} {it:s} {cmd:->} {it:s}+1 with the transition
probabilities, row state to column state. Numbers have six decimals.

{phang}
{it:prefix}{cmd:distancelist.dat}: one line per pair of selected
observations, {it:m} {it:n} {it:d}: the two observation numbers
({it:m} > {it:n}) and their dissimilarity with six decimals. Read it with,
for example, {cmd:infile m n d using} {it:prefix}{cmd:distancelist.dat}.

{phang}
{it:prefix}{cmd:idmapping.dat}: one line per selected observation, its
observation number and its identifier (right-aligned in 20 characters, no
decimals). An identifier that is not a whole number is rounded to the nearest
one there, so that 1.4 and 1.2 both show as 1; {cmd:kelvane} notes how many
identifiers are not whole numbers when it writes the file.

{marker missing}{...}
{title:Missing states}

{pstd}
Missing values of the state variables are allowed: each missing code
({cmd:.}, {cmd:.a}, ..., {cmd:.z}) is a state of its own, so sequences that
end early (coded {cmd:.} after the end of observation) are compared also on
when they end. The report warns how many state values were missing and counts
the missing codes among the states. Recode the missing values first if that
is not wanted. Weights and identifiers must not be missing.

{marker limits}{...}
{title:Limits}

{phang}
States: at most 50 distinct codes, missing codes included, over the selected
observations (more: r(134)). State codes must be whole numbers from
-2,147,483,648 to 2,147,483,647 (else: r(459)). Sequences need at least two
time points.

{phang}
Matrix size: the {opt pwdist()} matrix has a row and a column for every
selected observation, and it can be no larger than the largest matrix this
Stata allows ({cmd:c(max_matdim)}, in older versions {cmd:c(max_matsize)} and
the current {cmd:matsize}). While it runs, {cmd:kelvane} also needs a working
matrix with a row and a column for every observation up to the last selected
one, so a selection that ends far down the data needs a larger matrix than its
count: {cmd:keep} the selected observations first. Both sizes are checked
before any matrix is made (r(915)), and so is a working matrix of more than
100 MB that has more than twice as many rows as the result ({cmd:in -100/l}
on 50,000 observations would need 20 GB for a 100 x 100 result): {cmd:keep}
the selection first (r(915)). In Stata 14 and 15, the matrix can also be no
larger than the current {cmd:matsize} (400 by default; r(908)): type
{cmd:set matsize 800}, for example, before {cmd:kelvane} and {cmd:clustermat}
on the 500 careers of the examples. A matrix of {it:n} x {it:n} takes 8{it:n}^2
bytes, and about three times that at the peak while it is made (the working
matrix, Mata's copy of it and the result). For more sequences, leave out
{opt pwdist()} and use {opt saving()}: the files have no size limit.

{phang}
Time: every pair of sequences is visited, so the run time grows with the
square of the number of sequences, also with {opt centre()}. With
{opt ref()}, only the N x {it:k} pairs of a sequence and a reference are
visited, so the time grows with N; the costs still come from all N
sequences.

{marker errors}{...}
{title:Return codes}

{pstd}
Besides Stata's own for the syntax, {cmd:kelvane} ends with

{p2colset 8 16 18 2}{...}
{p2col:r(109)}the {opt id()} variable is a string variable (number it with
{cmd:egen long idn = group(id)}){p_end}
{p2col:r(416)}a missing value of the weights or the {opt id()} variable among
the selected observations{p_end}
{p2col:r(602)}a result file or the report exists and {opt replace} is not
given{p_end}
{p2col:r(915)}the {opt pwdist()} or {opt costs()} matrix would be larger than
this Stata allows ({cmd:c(max_matdim)}, before Stata 16
{cmd:c(max_matsize)}), or the working matrix far larger than the result (see
{help kelvane##limits:Limits}){p_end}
{p2col:r(908)}in Stata 14 and 15, the matrix would be larger than the current
{cmd:matsize}, which {cmd:set matsize} raises{p_end}
{p2col:r(2000)}no observation is selected{p_end}
{p2colreset}{...}

{pstd}
and passes on the return code of the plugin:

{p2colset 8 16 18 2}{...}
{p2col:r(134)}more than 50 distinct states{p_end}
{p2col:r(459)}a state that is not a whole number in the range above, or
weights single precision cannot hold: one beyond 3.4e38 in magnitude, a
nonzero one too small beside the largest (their magnitudes more than about
1e45 apart), or negative weights whose totals nearly cancel; with
{opt normalize()}, negative weights that leave a dissimilarity without a
finite value on the scale{p_end}
{p2col:r(603)}a result file or the report cannot be created or written (for
example, the folder of the prefix does not exist){p_end}
{p2col:r(909)}memory runs out{p_end}
{p2col:r(1)}the run was interrupted with Break (also while {cmd:kelvane}
makes the matrix from the plugin's results or names its rows and
columns){p_end}
{p2col:r(198)}the environment variable {cmd:KELVANE_KERNEL} names a pair
kernel that is unknown or cannot run on this processor; otherwise, as
below{p_end}
{p2colreset}{...}

{pstd}
{cmd:kelvane}, or the plugin before it reads the data, ends with r(198) when {opt ref()} is combined with
{opt centre()} or {opt full}, when {opt clara()} is combined with {opt ref()},
{opt centre()} or {opt full}, is given without {opt generate()} or names fewer
than 2 clusters, when {opt clara(a/b)} is combined with {opt pwdist()}, or
{it:a} is above {it:b}, when {opt generate()}, {opt samples()}, {opt samplesize()} or
{opt seed()} is given without {opt clara()}, when one of their numbers is not
a whole number, {opt samples()} is 0, {opt samplesize()} is below the
clusters or {opt seed()} beyond 18446744073709551615, when {opt window()} is
not a whole number, when {opt channels()} is 0, not a whole number or does
not divide the state variables into blocks of 2 or more, when
{opt cweights()} does not give one positive number per channel, when
{opt link()} is neither {cmd:sum} nor {cmd:mean}, when {opt cweights()} or
{opt link()} is given without {opt channels()}, when {opt ref(#)} is not from 1 to the number of
selected observations, when {opt normalize()} names no method, or when
{opt centre()} and {opt center()} name different variables, when
{opt saving()} or {opt report()} has a suboption other than {cmd:replace} or
a quote within the name, or when weights are given both in brackets and in
{opt weight()}; with r(110) when the variable of {opt centre()} or
{opt generate()} exists and {opt replace} is not given; and with r(459)
when {opt ref()} marks no selected observation. The plugin ends with r(459)
when {opt clara()} or {opt samplesize()} is larger than the number of selected
sequences, or a weight is negative, or every weight is 0, with
{opt clara()}; and with {opt groups()}, when a group is not a whole number,
the selected sequences fall in fewer than 2 groups, a weight is negative, or
{opt permutations()} is given for more than 23,170 sequences.

{pstd}
Return codes 102, 111 and 503 of the plugin, and 198 other than for
{cmd:KELVANE_KERNEL}, mean that {cmd:kelvane.ado} and {cmd:kelvane.plugin} do
not fit together: type {cmd:findfile kelvane.plugin} to see which plugin
Stata finds, remove a copy in the working directory, or type {cmd:discard}
(or restart Stata) and then install the package again with
{cmd:net install kelvane, replace}. If the
plugin cannot be loaded at all, {cmd:kelvane} shows the file Stata found and
the platform this Stata reports; the plugin needs one of the platforms under
{help kelvane##description:Description}.


{marker examples}{...}
{title:Examples}

{pstd}
The package comes with 500 generated monthly labour-market careers, observed
for 36 to 72 months ({cmd:.} after the end of observation), in six states:
1 education, 2 full-time, 3 part-time, 4 self-employed, 5 unemployed, 6 out
of the labour force. {cmd:net get kelvane} (with the same {cmd:from()} as
{cmd:net install}) copies {cmd:kelvane_careers.dta} to the current folder.

{pstd}Setup; in Stata 14 and 15, a matsize for matrices of 500 rows{p_end}
{phang2}{stata "use kelvane_careers, clear":. use kelvane_careers, clear}{p_end}
{phang2}{stata "if c(stata_version) < 16 set matsize 800":. if c(stata_version) < 16 set matsize 800}{p_end}

{pstd}Dissimilarities as a symmetric matrix, with survey weights{p_end}
{phang2}{stata "kelvane s1-s72, id(id) weight(w) pwdist(D) full":. kelvane s1-s72, id(id) weight(w) pwdist(D) full}{p_end}
{phang2}{stata "return list":. return list}{p_end}

{pstd}Ward's linkage on them, and four groups{p_end}
{phang2}{stata "clustermat wardslinkage D, add name(careers)":. clustermat wardslinkage D, add name(careers)}{p_end}
{phang2}{stata "cluster generate group = groups(4), name(careers)":. cluster generate group = groups(4), name(careers)}{p_end}
{phang2}{stata "tabulate group":. tabulate group}{p_end}

{pstd}The women only; the matrix rows are the selected observations, in data
order, as {cmd:clustermat} with the same {cmd:if} expects{p_end}
{phang2}{stata "kelvane s1-s72 if female == 1, id(id) weight(w) pwdist(F) full":. kelvane s1-s72 if female == 1, id(id) weight(w) pwdist(F) full}{p_end}
{phang2}{stata "clustermat wardslinkage F if female == 1, add name(women)":. clustermat wardslinkage F if female == 1, add name(women)}{p_end}

{pstd}The same with the weights in brackets, as other commands take them{p_end}
{phang2}{stata "kelvane s1-s72 [pweight = w], id(id) pwdist(Dp) full":. kelvane s1-s72 [pweight = w], id(id) pwdist(Dp) full}{p_end}

{pstd}The result files in the folder {cmd:results}, with no matrix, over the
files of an earlier run{p_end}
{phang2}{stata "capture mkdir results":. capture mkdir results}{p_end}
{phang2}{stata "kelvane s1-s72, id(id) weight(w) saving(results/, replace)":. kelvane s1-s72, id(id) weight(w) saving(results/, replace)}{p_end}

{pstd}The first 100 careers, matrix and files{p_end}
{phang2}{stata "kelvane s1-s72 in 1/100, id(id) weight(w) pwdist(D100) saving(first100_) replace":. kelvane s1-s72 in 1/100, id(id) weight(w) pwdist(D100) saving(first100_) replace}{p_end}

{pstd}The medoid of each of the four groups found above, and each career's
distance to its group's centre: one run per group{p_end}
{phang2}{stata "kelvane s1-s72 if group == 1, id(id) weight(w) centre(dc1) replace":. kelvane s1-s72 if group == 1, id(id) weight(w) centre(dc1) replace}{p_end}
{phang2}{stata "display r(medoid_id), r(discrepancy)":. display r(medoid_id), r(discrepancy)}{p_end}
{phang2}{stata "kelvane s1-s72 if group == 2, id(id) weight(w) centre(dc2) replace":. kelvane s1-s72 if group == 2, id(id) weight(w) centre(dc2) replace}{p_end}
{phang2}{stata "display r(medoid_id), r(discrepancy)":. display r(medoid_id), r(discrepancy)}{p_end}

{pstd}How good are the four groups of Ward's linkage above? Their quality,
and the discrepancy test with 1,000 permutations{p_end}
{phang2}{stata "kelvane s1-s72, id(id) weight(w) groups(group) permutations(1000) seed(2026)":. kelvane s1-s72, id(id) weight(w) groups(group) permutations(1000) seed(2026)}{p_end}
{phang2}{stata "matlist r(quality)":. matlist r(quality)}{p_end}
{phang2}{stata "matlist r(discrepancy)":. matlist r(discrepancy)}{p_end}
{phang2}{stata "matlist r(groups)":. matlist r(groups)}{p_end}

{pstd}An {cmd:asw} above 0.5 says that the four groups are a reasonable
structure, and small p-values of {cmd:pseudo_f} that the grouping explains
part of the discrepancy; {cmd:r2} says how large that part is. A small
p-value of {cmd:levene} says that the groups differ in spread: compare their
{cmd:s2} in {cmd:r(groups)}. Does sex explain the careers? The same test, by
{cmd:female}{p_end}
{phang2}{stata "kelvane s1-s72, id(id) weight(w) groups(female) permutations(1000)":. kelvane s1-s72, id(id) weight(w) groups(female) permutations(1000)}{p_end}
{phang2}{stata "matlist r(discrepancy)":. matlist r(discrepancy)}{p_end}

{pstd}Normalised dissimilarities, from 0 to 1{p_end}
{phang2}{stata "kelvane s1-s72, id(id) weight(w) normalize(maxdist) pwdist(Dn) full":. kelvane s1-s72, id(id) weight(w) normalize(maxdist) pwdist(Dn) full}{p_end}

{pstd}Everyone against the first 10 careers: a 500 x 10 matrix{p_end}
{phang2}{stata "kelvane s1-s72, id(id) weight(w) ref(10) pwdist(R)":. kelvane s1-s72, id(id) weight(w) ref(10) pwdist(R)}{p_end}

{pstd}An ideal type, two years of education and then full-time work,
appended with weight 0 so that it does not move the costs, and everyone's
dissimilarity to it{p_end}
{phang2}{stata "set obs `=_N + 1'":. set obs `=_N + 1'}{p_end}
{phang2}{stata "replace id = 0 in l":. replace id = 0 in l}{p_end}
{phang2}{stata "replace w = 0 in l":. replace w = 0 in l}{p_end}
{phang2}{stata "recode s1-s24 (missing = 1) in l":. recode s1-s24 (missing = 1) in l}{p_end}
{phang2}{stata "recode s25-s72 (missing = 2) in l":. recode s25-s72 (missing = 2) in l}{p_end}
{phang2}{stata "generate byte ideal = _n == _N":. generate byte ideal = _n == _N}{p_end}
{phang2}{stata "kelvane s1-s72, id(id) weight(w) ref(ideal) pwdist(I)":. kelvane s1-s72, id(id) weight(w) ref(ideal) pwdist(I)}{p_end}
{phang2}{stata "svmat double I, names(to_ideal)":. svmat double I, names(to_ideal)}{p_end}
{phang2}{stata "summarize to_ideal1 if !ideal":. summarize to_ideal1 if !ideal}{p_end}
{phang2}{stata "drop in l":. drop in l}{p_end}

{pstd}The costs at the first three months (rows 1 to 3) of the first state of
the report against each of the first three (columns 1 to 3, named
{it:a}{cmd::}{it:b} by the states' value labels){p_end}
{phang2}{stata "kelvane s1-s72, id(id) weight(w) costs(C)":. kelvane s1-s72, id(id) weight(w) costs(C)}{p_end}
{phang2}{stata "matlist C[1..3, 1..3]":. matlist C[1..3, 1..3]}{p_end}

{pstd}The same costs from the rates smoothed over three months on either side{p_end}
{phang2}{stata "kelvane s1-s72, id(id) weight(w) costs(S) window(3)":. kelvane s1-s72, id(id) weight(w) costs(S) window(3)}{p_end}
{phang2}{stata "matlist S[1..3, 1..3]":. matlist S[1..3, 1..3]}{p_end}

{pstd}The dissimilarities in double precision, to hold against another
program's to the last digit{p_end}
{phang2}{stata "kelvane s1-s72, id(id) weight(w) pwdist(D) double":. kelvane s1-s72, id(id) weight(w) pwdist(D) double}{p_end}
{phang2}{stata "matlist D[1..3, 1..3], format(%20.17g)":. matlist D[1..3, 1..3], format(%20.17g)}{p_end}

{pstd}Two channels: the careers, and whether each month is spent in work
(full-time, part-time or self-employed), a second domain derived here from the
first through the long layout; {cmd:order} then puts all of channel 1's months
before all of channel 2's, as {opt channels()} reads them. Work counts twice
as much as the second channel, the costs averaged over the channels; the data
as they were afterwards{p_end}
{phang2}{stata "preserve":. preserve}{p_end}
{phang2}{stata "reshape long s, i(id) j(month)":. reshape long s, i(id) j(month)}{p_end}
{phang2}{stata "generate byte f = inrange(s, 2, 4) if !missing(s)":. generate byte f = inrange(s, 2, 4) if !missing(s)}{p_end}
{phang2}{stata "reshape wide s f, i(id) j(month)":. reshape wide s f, i(id) j(month)}{p_end}
{phang2}{stata "order s*":. order s*}{p_end}
{phang2}{stata "kelvane s1-s72 f1-f72, id(id) weight(w) channels(2) cweights(2 1) link(mean) pwdist(D2) costs(C2)":. kelvane s1-s72 f1-f72, id(id) weight(w) channels(2) cweights(2 1) link(mean) pwdist(D2) costs(C2)}{p_end}
{phang2}{stata "display r(channels), r(states1), r(states2)":. display r(channels), r(states1), r(states2)}{p_end}
{phang2}{stata "restore":. restore}{p_end}

{pstd}Four clusters by CLARA, with no matrix of every pair: the medoids'
observation numbers and identifiers, the cost and the silhouette{p_end}
{phang2}{stata "kelvane s1-s72, id(id) weight(w) clara(4) generate(cluster4) seed(2026) replace":. kelvane s1-s72, id(id) weight(w) clara(4) generate(cluster4) seed(2026) replace}{p_end}
{phang2}{stata "matlist r(medoids)":. matlist r(medoids)}{p_end}
{phang2}{stata "display r(cost), r(silhouette)":. display r(cost), r(silhouette)}{p_end}
{phang2}{stata "tabulate cluster4":. tabulate cluster4}{p_end}

{pstd}Six clusters with more and larger samples, and each career's distance
to the six medoids in a 500 x 6 matrix{p_end}
{phang2}{stata "kelvane s1-s72, id(id) weight(w) clara(6) generate(cluster6) samples(200) samplesize(100) pwdist(M) replace":. kelvane s1-s72, id(id) weight(w) clara(6) generate(cluster6) samples(200) samplesize(100) pwdist(M) replace}{p_end}
{phang2}{stata "display r(silhouette)":. display r(silhouette)}{p_end}

{pstd}Every number of clusters from 2 to 8 on the same 100 samples of 250
careers, to choose how many to keep: the quality table and the medoids of
five clusters{p_end}
{phang2}{stata "kelvane s1-s72, id(id) weight(w) clara(2/8) generate(k) samplesize(250) seed(2026) replace":. kelvane s1-s72, id(id) weight(w) clara(2/8) generate(k) samplesize(250) seed(2026) replace}{p_end}
{phang2}{stata "matlist r(quality)":. matlist r(quality)}{p_end}
{phang2}{stata "matlist r(medoids5)":. matlist r(medoids5)}{p_end}
{phang2}{stata "tabulate k5":. tabulate k5}{p_end}

{pstd}
How to read the table: {cmd:avgdist} always falls as {it:k} grows, so it
chooses nothing alone; look for the {it:k} where {cmd:ams} is highest (here
5, at 0.395) and {cmd:db} and {cmd:xb} are low, and check that
{cmd:ari08} and {cmd:jc08} are not far from the number of samples: a count
near 100 means that most samples give the same clusters, a count near 1 that
the winner is one of many different partitions, and that more or larger
samples ({opt samples()}, {opt samplesize()}) are needed before the choice is
trusted. Here the five clusters are the most separated and also the most
stable (29 of the 100 samples agree at an adjusted Rand index of 0.8); with
the whole selection as the sample ({cmd:samplesize(500)}) every sample is
the same and every count is 100.

{pstd}The report of the whole sample, in the current folder{p_end}
{phang2}{stata "kelvane s1-s72, id(id) weight(w) report(careers.html, replace)":. kelvane s1-s72, id(id) weight(w) report(careers.html, replace)}{p_end}

{pstd}
{cmd:net get kelvane} also copies {browse "kelvane_report.png":kelvane_report.png},
a picture of this report. What to look for: in the {bf:chronogram}, education
gives way to full-time work over the first two years, and the grey band of
{cmd:.} grows at the end, as careers end between months 36 and 72; the states
are named by their value labels ("1 education", "2 full-time", ...). In the
{bf:substitution costs over time} (one panel per pair of states, each with its
own scale up to the largest cost, 4), a dip marks the months in which many
people move between the two states, so that two careers that differ there by
those states count as closer; a flat line at 4 means that nobody moves between
them then. The {bf:distribution} shows how far apart the careers are, with the
summary line's minimum, maximum and mean; several humps suggest groups, which
the clustering above looks for. Hover over a time point or a bar for the
numbers behind it.


{marker results}{...}
{title:Stored results}

{pstd}
{cmd:kelvane} stores the following in {cmd:r()}:

{synoptset 15 tabbed}{...}
{p2col 5 15 19 2: Scalars}{p_end}
{synopt:{cmd:r(N)}}number of sequences (selected observations){p_end}
{synopt:{cmd:r(T)}}length of the sequences (number of state variables; with
{opt channels()}, of each channel's){p_end}
{synopt:{cmd:r(states)}}number of distinct states, missing codes
included (with {opt channels()}, the channels' numbers added up){p_end}
{synopt:{cmd:r(channels)}}with {opt channels()}, the number of channels{p_end}
{synopt:{cmd:r(states}{it:c}{cmd:)}}with {opt channels()}, the number of
states of channel {it:c}{p_end}
{synopt:{cmd:r(min)}}smallest dissimilarity{p_end}
{synopt:{cmd:r(max)}}largest dissimilarity{p_end}
{synopt:{cmd:r(mean)}}mean dissimilarity over all pairs (with {opt ref()},
over the N x {it:k} values){p_end}
{synopt:{cmd:r(k)}}number of references, with {opt ref()}; of clusters, with
{opt clara()}{p_end}
{synopt:{cmd:r(medoid)}}observation number of the medoid, with
{opt centre()}{p_end}
{synopt:{cmd:r(medoid_id)}}identifier of the medoid, with {opt centre()}{p_end}
{synopt:{cmd:r(discrepancy)}}discrepancy s2, with {opt centre()} (with
{opt groups()}, the matrix below){p_end}
{synopt:{cmd:r(cost)}}with {opt clara()}, the weighted mean distance to the
nearest medoid{p_end}
{synopt:{cmd:r(silhouette)}}with {opt clara()}, the weighted mean medoid
silhouette{p_end}
{synopt:{cmd:r(k_first)}}with {opt clara(a/b)}, {it:a}{p_end}
{synopt:{cmd:r(k_last)}}with {opt clara(a/b)}, {it:b}{p_end}

{p2col 5 15 19 2: Macros}{p_end}
{synopt:{cmd:r(pwdist)}}name of the matrix, with {opt pwdist()}{p_end}
{synopt:{cmd:r(saving)}}prefix of the result files, with {opt saving()}{p_end}
{synopt:{cmd:r(normalize)}}method, with {opt normalize()}{p_end}
{synopt:{cmd:r(costs)}}name of the costs matrix, with {opt costs()}{p_end}
{synopt:{cmd:r(report)}}name of the report's file, with {opt report()}{p_end}

{p2col 5 15 19 2: Matrices}{p_end}
{synopt:{cmd:r(medoids)}}with {opt clara()}, a row per cluster: the medoid's
observation number and identifier{p_end}
{synopt:{cmd:r(quality)}}with {opt groups()}, 1 x 10: the indices {cmd:asw},
{cmd:asww}, {cmd:ch}, {cmd:chsq}, {cmd:r2}, {cmd:r2sq}, {cmd:pbc},
{cmd:hg}, {cmd:hgsd}, {cmd:hc} (the last three missing beyond 16,384
sequences){p_end}
{synopt:{cmd:r(discrepancy)}}with {opt groups()}, 5 x 2: rows
{cmd:pseudo_f}, {cmd:pseudo_fbf}, {cmd:pseudo_r2}, {cmd:bartlett},
{cmd:levene}; columns {cmd:statistic} and {cmd:p_value} (missing without
{opt permutations()}){p_end}
{synopt:{cmd:r(groups)}}with {opt groups()}, a row per group in ascending
order of its value: columns {cmd:group} (the value), {cmd:n}, {cmd:W} (its
weight) and {cmd:s2} (its discrepancy); not stored when there are more
groups than this Stata's largest matrix has rows{p_end}
{synopt:{cmd:r(quality)}}with {opt clara(a/b)}, a row per {it:k} (named
{cmd:k}{it:a}, ...): avgdist, ams, pbm, db, xb, ari08, jc08{p_end}
{synopt:{cmd:r(medoids}{it:k}{cmd:)}}with {opt clara(a/b)}, for each {it:k}, as
{cmd:r(medoids)}{p_end}
{p2colreset}{...}

{pstd}
{cmd:r(N)}, {cmd:r(T)} and {cmd:r(states)} are always stored. {cmd:r(min)},
{cmd:r(max)} and {cmd:r(mean)} are stored when there is at least one
dissimilarity (two sequences, or one with {opt ref()}), with or without
{opt pwdist()} and {opt saving()}: they are the values the report's summary
line shows, before its rounding to two decimals (the mean summed in double
precision).


{marker references}{...}
{title:References}

{pstd}
The dissimilarity implemented here is the dynamic Hamming distance: the
costs of each time point are derived from the transition rates of the sample
into and out of that time point, so that states between which many people
move at a given age or date are close at that age or date.

{phang}
Lesnard, L. 2010. Setting cost in optimal matching to uncover
contemporaneous socio-temporal patterns. {it:Sociological Methods & Research}
38(3): 389-419. (The measure's introduction.)

{phang}
Studer, M., and G. Ritschard. 2016. What matters in differences between life
trajectories: a comparative review of sequence dissimilarity measures.
{it:Journal of the Royal Statistical Society, Series A} 179(2): 481-511.
