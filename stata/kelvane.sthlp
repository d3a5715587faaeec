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
{synopt:{opt group:s(varname)}}the quality of the grouping in {it:varname}
(whole numbers) and the discrepancy test, shown after the summary{p_end}
{synopt:{opt perm:utations(#)}}with {opt groups()}: the test's p-values from
{it:#} permutations; default 0, none{p_end}

{syntab:Clusters at any N}
{synopt:{opt clara(#)}}{it:#} clusters by k-medoids on samples (CLARA); needs
{opt generate()}{p_end}
{synopt:{opt gen:erate(newvar)}}with {opt clara()}, the new variable of the
cluster numbers{p_end}
{synopt:{opt samples(#)}}with {opt clara()}, the number of samples; default
100{p_end}
{synopt:{opt samplesize(#)}}with {opt clara()}, each sample's size; default
40 + 2{it:#}{p_end}
{synopt:{opt seed(#)}}with {opt clara()}, the seed of the samples' draws;
default 1{p_end}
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
{opt group:s(varname)} judges the grouping that {it:varname} holds: after the
summary the Results window shows the ten indices of its quality (average
silhouette widths, Calinski-Harabasz and R-squared on the dissimilarities
and on their squares, point-biserial correlation, Goodman-Kruskal gamma
and its variant with ties, Hubert's C), the discrepancy test (pseudo-F,
pseudo-Fbf, pseudo-R-squared, Bartlett, Levene) and each group's count,
weight and discrepancy. The values of {it:varname} are whole numbers; an
observation whose group is missing is left out of the run.

{phang}
{opt perm:utations(#)} adds a p-value to each statistic of the test from
{it:#} permutations of the groups among the observations, the observed
one counted among them, seeded by {opt seed()}.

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
than 2 clusters, when {opt generate()}, {opt samples()}, {opt samplesize()} or
{opt seed()} is given without {opt clara()}, when one of their numbers is not
a whole number, {opt samples()} is 0, {opt samplesize()} is below the
clusters or {opt seed()} beyond 18446744073709551615, when {opt window()} is
not a whole number, when {opt ref(#)} is not from 1 to the number of
selected observations, when {opt normalize()} names no method, or when
{opt centre()} and {opt center()} name different variables, when
{opt saving()} or {opt report()} has a suboption other than {cmd:replace} or
a quote within the name, or when weights are given both in brackets and in
{opt weight()}; with r(110) when the variable of {opt centre()} or
{opt generate()} exists and {opt replace} is not given; and with r(459)
when {opt ref()} marks no selected observation. The plugin ends with r(459)
when {opt clara()} or {opt samplesize()} is larger than the number of selected
sequences, or a weight is negative, or every weight is 0, with
{opt clara()}.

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
{synopt:{cmd:r(T)}}length of the sequences (number of state variables){p_end}
{synopt:{cmd:r(states)}}number of distinct states, missing codes
included{p_end}
{synopt:{cmd:r(min)}}smallest dissimilarity{p_end}
{synopt:{cmd:r(max)}}largest dissimilarity{p_end}
{synopt:{cmd:r(mean)}}mean dissimilarity over all pairs (with {opt ref()},
over the N x {it:k} values){p_end}
{synopt:{cmd:r(k)}}number of references, with {opt ref()}; of clusters, with
{opt clara()}{p_end}
{synopt:{cmd:r(medoid)}}observation number of the medoid, with
{opt centre()}{p_end}
{synopt:{cmd:r(medoid_id)}}identifier of the medoid, with {opt centre()}{p_end}
{synopt:{cmd:r(discrepancy)}}discrepancy s2, with {opt centre()}{p_end}
{synopt:{cmd:r(cost)}}with {opt clara()}, the weighted mean distance to the
nearest medoid{p_end}
{synopt:{cmd:r(silhouette)}}with {opt clara()}, the weighted mean medoid
silhouette{p_end}

{p2col 5 15 19 2: Macros}{p_end}
{synopt:{cmd:r(pwdist)}}name of the matrix, with {opt pwdist()}{p_end}
{synopt:{cmd:r(saving)}}prefix of the result files, with {opt saving()}{p_end}
{synopt:{cmd:r(normalize)}}method, with {opt normalize()}{p_end}
{synopt:{cmd:r(costs)}}name of the costs matrix, with {opt costs()}{p_end}
{synopt:{cmd:r(report)}}name of the report's file, with {opt report()}{p_end}

{p2col 5 15 19 2: Matrices}{p_end}
{synopt:{cmd:r(medoids)}}with {opt clara()}, a row per cluster: the medoid's
observation number and identifier{p_end}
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
