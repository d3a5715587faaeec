* Certification script for kelvane.
*
* Run it in Stata 14 or later with the package installed (net install
* kelvane, and net get kelvane for kelvane_careers.dta in the current
* folder):  do kelvane_cert.do
* It has not been run in Stata: the machine where the package is built has
* none. The expected values come from the same plugin run outside Stata, and
* its Stata commands were checked against Stata's manuals only. It runs twice
* in one session as well. It writes its result files into the folder
* kelvane_cert_out and removes nothing else.

cscript "kelvane: dynamic Hamming dissimilarities" adofile kelvane
* Stata 14 and 15 hold no matrix beyond matsize (400 by default); the careers
* below need 500 rows.
if c(stata_version) < 16 set matsize 800
capture mkdir kelvane_cert_out
local out "kelvane_cert_out/"
local spaced "kelvane_cert_out/with space_"
foreach f in substitution distancelist idmapping {
	capture erase "`out'`f'.dat"
	capture erase "`spaced'`f'.dat"
	capture erase "no`f'.dat"
}

* The centre computed from the matrix D, the weights and the variable dc.
* Dropped first, so that a second run of the script can define it again.
capture mata: mata drop kelvane_cert_centre()
mata:
string scalar kelvane_cert_centre(string scalar name, string scalar weight,
	string scalar centre, real scalar medoid, real scalar discrepancy)
{
	real matrix D
	real colvector w, S, dc
	real scalar W, s2, low, i

	D = st_matrix(name)
	w = st_data(., weight)
	dc = st_data(., centre)
	S = D * w
	W = sum(w)
	s2 = sum(w :* S) / (2 * W^2)
	low = 1
	for (i = 2; i <= rows(S); i++) if (S[i] < S[low]) low = i
	if (abs(s2 - discrepancy) > 1e-9 * s2) return("discrepancy")
	if (max(abs(dc - (S / W :- s2))) > 1e-9 * max(abs(dc))) return("centre")
	if (low != medoid) return("medoid")
	return("ok")
}
end

* The plugin Stata loads is the installed one, not a copy elsewhere along
* the ado-path (the working directory comes first).
findfile kelvane.plugin
local found `"`r(fn)'"'
local plus `"`c(sysdir_plus)'"'
local found : subinstr local found "\" "/", all
local plus : subinstr local plus "\" "/", all
if c(os) == "Windows" {
	local found = lower(`"`found'"')
	local plus = lower(`"`plus'"')
}
if strpos(`"`found'"', `"`plus'"') != 1 {
	display as error `"kelvane.plugin is loaded from `r(fn)', not from under `c(sysdir_plus)'"'
	exit 9
}

* ---------------------------------------------------------------------------
* The worked example: (1,1,2), (1,2,2), (2,2,1), weights 1, ids 11, 12, 13
* give 2, 6 and 4. Observation 4 is there for if and in.
clear
input s1 s2 s3 w id keep
1 1 2 1 11 1
1 2 2 1 12 0
2 2 1 1 13 1
2 1 1 1 14 1
end
sort id
datasignature set
matrix other = (1, 2 \ 3, 4)
matrix other0 = other

kelvane s1-s3 in 1/3, id(id) weight(w) pwdist(D) full
assert r(N) == 3
assert r(T) == 3
assert r(states) == 2
assert r(min) == 2
assert r(max) == 6
assert r(mean) == 4
assert "`r(pwdist)'" == "D"
assert "`r(saving)'" == ""
matrix expected = (0, 2, 6 \ 2, 0, 4 \ 6, 4, 0)
assert mreldif(D, expected) == 0
assert "`: rownames D'" == "11 12 13"
assert "`: colnames D'" == "11 12 13"

* Without full: lower triangle, zeros on and above the diagonal; default
* weight 1 and default identifier _n.
kelvane s1-s3 in 1/3, pwdist(L)
matrix expected = (0, 0, 0 \ 2, 0, 0 \ 6, 4, 0)
assert mreldif(L, expected) == 0
assert "`: rownames L'" == "1 2 3"

* if: observation 2 left out; rows are the selected observations in data
* order, and the costs come from the selected sequences only.
kelvane s1-s3 if keep, id(id) pwdist(D) full
assert r(N) == 3
matrix expected = (0, 6, 4 \ 6, 0, 2 \ 4, 2, 0)
assert mreldif(D, expected) == 0
assert "`: rownames D'" == "11 13 14"

* if and in together; the files number observations as in memory.
kelvane s1-s3 if keep in 2/4, id(id) pwdist(E) saving(`out') replace
assert r(N) == 2
assert r(min) == 2.5 & r(max) == 2.5 & r(mean) == 2.5
assert "`r(saving)'" == "`out'"
matrix expected = (0, 0 \ 2.5, 0)
assert mreldif(E, expected) == 0
assert "`: rownames E'" == "13 14"
preserve
infile m n d using "`out'distancelist.dat", clear
assert _N == 1
assert m == 4 & n == 3 & d == 2.5
infile obs ident using "`out'idmapping.dat", clear
assert _N == 2
assert obs[1] == 3 & ident[1] == 13 & obs[2] == 4 & ident[2] == 14
restore

* The user's data, sort order and other matrices are untouched.
datasignature confirm
assert "`: sortedby'" == "id"
assert mreldif(other, other0) == 0

* ---------------------------------------------------------------------------
* Result files, with no matrix; the summary is the plugin's.
matrix drop _all
kelvane s1-s3 in 1/3, id(id) saving(`out') replace
assert r(min) == 2 & r(max) == 6 & r(mean) == 4
assert r(states) == 2
assert "`r(pwdist)'" == ""
capture matrix list D
assert _rc == 111
foreach f in substitution distancelist idmapping {
	confirm file "`out'`f'.dat"
}
preserve
infile m n d using "`out'distancelist.dat", clear
assert _N == 3
assert m == 2 & n == 1 & d == 2 in 1
assert m == 3 & n == 1 & d == 6 in 2
assert m == 3 & n == 2 & d == 4 in 3
restore

* Existing files are kept without replace, also when the prefix ends in a
* backslash on Windows (a backslash before a macro quote once defeated the
* check).
rcof `"kelvane s1-s3 in 1/3, saving(`out')"' == 602
if c(os) == "Windows" {
	rcof `"kelvane s1-s3 in 1/3, saving(kelvane_cert_out\)"' == 602
}
kelvane s1-s3 in 1/3, saving(`out') replace

* A prefix with a space.
kelvane s1-s3 in 1/3, saving("`spaced'")
assert `"`r(saving)'"' == `"`spaced'"'
foreach f in substitution distancelist idmapping {
	confirm file `"`spaced'`f'.dat"'
}
rcof `"kelvane s1-s3 in 1/3, saving("`spaced'")"' == 602

* The prefix "no" is a prefix like any other.
kelvane s1-s3 in 1/3, saving(no)
confirm file nosubstitution.dat
confirm file nodistancelist.dat
confirm file noidmapping.dat
foreach f in substitution distancelist idmapping {
	erase "no`f'.dat"
}

* Neither matrix nor files: the report, and its summary in r().
kelvane s1-s3 in 1/3
assert r(N) == 3 & r(states) == 2
assert r(min) == 2 & r(max) == 6 & r(mean) == 4

* ---------------------------------------------------------------------------
* The further options on the worked example, worked by hand. Costs at times
* 1, 2, 3: 3, 2, 1; the largest possible dissimilarity M = 3 + 2 + 1 = 6.
* References: everyone against observation 1 (ref(1)) and against
* observations 2 and 3 (a marker).
kelvane s1-s3 in 1/3, id(id) ref(1) pwdist(R)
assert r(k) == 1
assert r(min) == 0 & r(max) == 6 & reldif(r(mean), 8 / 3) < 1e-12
matrix expected = (0 \ 2 \ 6)
assert mreldif(R, expected) == 0
assert "`: rownames R'" == "11 12 13" & "`: colnames R'" == "11"
generate byte mark = inlist(_n, 2, 3)
kelvane s1-s3 in 1/3, id(id) ref(mark) pwdist(R) saving(`out') replace
assert r(k) == 2
matrix expected = (2, 6 \ 0, 4 \ 4, 0)
assert mreldif(R, expected) == 0
assert "`: colnames R'" == "12 13"
preserve
infile m n d using "`out'distancelist.dat", clear
assert _N == 6
assert m == 1 & n == 2 & d == 2 in 1
assert m == 1 & n == 3 & d == 6 in 2
assert m == 3 & n == 3 & d == 0 in 6
restore

* Normalised: maxdist d / M, yujianbo 2d / (M + d), length d / T.
kelvane s1-s3 in 1/3, normalize(maxdist) pwdist(Nm) full
assert reldif(Nm[2, 1], 1 / 3) < 1e-7 & Nm[3, 1] == 1 & reldif(Nm[3, 2], 2 / 3) < 1e-7
assert "`r(normalize)'" == "maxdist" & r(max) == 1
kelvane s1-s3 in 1/3, normalize(YujianBo) pwdist(Ny) full
assert Ny[2, 1] == 0.5 & Ny[3, 1] == 1 & reldif(Ny[3, 2], 0.8) < 1e-7
kelvane s1-s3 in 1/3, normalize(length) pwdist(Nl) full
assert reldif(Nl[2, 1], 2 / 3) < 1e-7 & Nl[3, 1] == 2 & reldif(Nl[3, 2], 4 / 3) < 1e-7

* The centre: W = 3, S = 8, 6, 10, s2 = 24 / 18, dc = S / W - s2; the
* medoid is observation 2.
kelvane s1-s3 in 1/3, id(id) centre(dc)
assert r(medoid) == 2 & r(medoid_id) == 12
assert reldif(r(discrepancy), 4 / 3) < 1e-12
assert reldif(dc[1], 4 / 3) < 1e-12 & reldif(dc[2], 2 / 3) < 1e-12 & reldif(dc[3], 2) < 1e-12
assert missing(dc[4])
drop dc
kelvane s1-s3 in 1/3, center(dc)
assert r(medoid) == 2
drop dc

* The costs: a row per time point, a column per pair of states in the
* report's order (1, then 2).
kelvane s1-s3 in 1/3, costs(C)
assert "`r(costs)'" == "C"
matrix expected = (0, 3, 3, 0 \ 0, 2, 2, 0 \ 0, 1, 1, 0)
assert mreldif(C, expected) == 0
assert "`: rownames C'" == "s1 s2 s3"
assert "`: colfullnames C'" == "1:1 1:2 2:1 2:2"

* Refusals of the further options, before anything is made.
rcof "kelvane s1-s3 in 1/3, ref(1) centre(dc)" == 198
capture confirm new variable dc
assert _rc == 0
rcof "kelvane s1-s3 in 1/3, ref(1) pwdist(R) full" == 198
rcof "kelvane s1-s3 in 1/3, ref(0)" == 198
rcof "kelvane s1-s3 in 1/3, ref(4)" == 198
rcof "kelvane s1-s3 in 1/3, normalize(mean)" == 198
rcof "kelvane s1-s3 in 1/3, centre(dc) center(dd)" == 198
rcof "kelvane s1-s3 in 1/3, centre(s1)" == 110
replace mark = 0
rcof "kelvane s1-s3 in 1/3, ref(mark)" == 459
drop mark

* One sequence: no pair.
kelvane s1-s3 in 1, pwdist(D)
assert r(N) == 1
assert missing(r(min))
assert rowsof(D) == 1 & D[1, 1] == 0

* ---------------------------------------------------------------------------
* Missing states: each missing code is a state; a weight of 2.
clear
input s1 s2 s3 w id
1 . 2 1 11
1 2 2 1 12
. 2 1 1 13
2 2 .a 2 14
end
kelvane s1-s3, id(id) weight(w) pwdist(M) full
assert r(N) == 4
assert r(states) == 4
assert r(min) == 2 & r(max) == 8.5
assert reldif(r(mean), 37 / 6) < 1e-12
matrix expected = (0, 2, 8.5, 8 \ 2, 0, 6.5, 6 \ 8.5, 6.5, 0, 6 \ 8, 6, 6, 0)
assert mreldif(M, expected) == 0

* Identifiers that are not whole numbers leave Stata's default names.
replace id = id + 0.5
kelvane s1-s3, id(id) weight(w) pwdist(M)
assert "`: rownames M'" == "r1 r2 r3 r4"

* ---------------------------------------------------------------------------
* Refusals.
rcof "kelvane s1" == 102
generate str1 text = "a"
rcof "kelvane s1 text" == 109
* A string identifier: r(109), with a hint to number it.
rcof "kelvane s1-s3, id(text)" == 109
drop text

replace w = . in 2
rcof "kelvane s1-s3, weight(w)" == 416
kelvane s1-s3 if !missing(w), weight(w)
assert r(N) == 3
replace w = 1 in 2
replace id = . in 3
rcof "kelvane s1-s3, id(id)" == 416
rcof "kelvane s1-s3 if s1 > 100 & !missing(s1)" == 2000
rcof `"kelvane s1-s3, saving(kelvane_cert_no_such_folder/)"' == 603

* A failed call leaves the user's matrix of that name as it was, and no
* centre variable.
replace s2 = 1.5 in 1
matrix M0 = M
rcof "kelvane s1-s3, pwdist(M)" == 459
assert mreldif(M, M0) == 0
rcof "kelvane s1-s3, costs(M)" == 459
assert mreldif(M, M0) == 0
rcof "kelvane s1-s3, centre(dcfail)" == 459
capture confirm new variable dcfail
assert _rc == 0
rcof "kelvane s1-s3 if s1 > 100 & !missing(s1), pwdist(M)" == 2000
assert mreldif(M, M0) == 0

* ---------------------------------------------------------------------------
* Weights in brackets, of each kind, give the matrix of weight(); both at once
* are refused.
replace s2 = . in 1
kelvane s1-s3, weight(w) pwdist(Mw) full
foreach kind in fweight aweight pweight iweight {
	kelvane s1-s3 [`kind' = w], pwdist(Mb) full
	assert mreldif(Mb, Mw) == 0
}
kelvane s1-s3 [pw=w], pwdist(Mb) full
assert mreldif(Mb, Mw) == 0
rcof "kelvane s1-s3 [pw=w], weight(w)" == 198
replace w = . in 2
rcof "kelvane s1-s3 [pw=w]" == 416
replace w = 1 in 2

* centre() over an existing variable: r(110) without replace; with it, the
* variable is replaced by a run that succeeds and kept by one that fails.
kelvane s1-s3, centre(dc)
assert !missing(dc[4])
rcof "kelvane s1-s3, centre(dc)" == 110
replace s2 = 1.5 in 1
rcof "kelvane s1-s3, centre(dc) replace" == 459
assert !missing(dc[4])
replace s2 = . in 1
kelvane s1-s3 in 1/3, centre(dc) replace
assert missing(dc[4])
drop dc

* saving() and report() as Stata's own options take them, filename
* [, replace]: over existing files the real files change, and no file named
* after the suboption appears.
label define cert_states 1 "one" 2 "two"
label values s1 s2 s3 cert_states
kelvane s1-s3, saving(`out', replace) report(kelvane_cert_out/page.html, replace)
kelvane s1-s3 in 1/2, saving(`out', replace) report(kelvane_cert_out/page.html, replace)
preserve
infile m n d using "`out'distancelist.dat", clear
assert _N == 1
restore
capture confirm file `"`out', replacesubstitution.dat"'
assert _rc == 601
capture confirm file "kelvane_cert_out/page.html, replace"
assert _rc == 601
confirm file kelvane_cert_out/page.html
* Any other suboption, or a quote in the name, is refused before anything is
* written.
rcof `"kelvane s1-s3, saving(`out', append)"' == 198
rcof `"kelvane s1-s3, saving(`out', replace now)"' == 198
capture erase kelvane_cert_out/page2.html
rcof `"kelvane s1-s3, report(kelvane_cert_out/page2.html, nice)"' == 198
capture confirm file kelvane_cert_out/page2.html
assert _rc == 601
rcof `"kelvane s1-s3, saving(kelvane_cert_out/a"b"_)"' == 198

* A plugin that cannot be loaded (here a file that is none, found first in
* the working directory) leaves no variable, no global and no page behind;
* once it is put right, the same run works.
file open notaplugin using kelvane.plugin, write replace text
file write notaplugin "not a plugin" _n
file close notaplugin
capture program drop kelvane_plugin
capture erase kelvane_cert_out/load.html
capture noisily kelvane s1-s3, centre(dcload) report(kelvane_cert_out/load.html)
local rc = _rc
erase kelvane.plugin
assert `rc' != 0
capture confirm new variable dcload
assert _rc == 0
assert "$kelvane_state_labels" == ""
capture confirm file kelvane_cert_out/load.html
assert _rc == 601
kelvane s1-s3, centre(dcload) report(kelvane_cert_out/load.html, replace)
drop dcload

clear
set obs 51
generate s1 = _n
generate s2 = _n
rcof "kelvane s1 s2" == 134

* A matrix larger than this Stata allows is refused before it is made, also
* when few observations are selected but the last is beyond the limit.
local limit "`c(max_matdim)'"
if inlist("`limit'", "", ".") local limit = c(max_matsize)
clear
set obs `=`limit' + 1'
generate s1 = 1
generate s2 = mod(_n, 2)
matrix drop _all
rcof "kelvane s1 s2, pwdist(D)" == 915
rcof "kelvane s1 s2 in `limit'/l, pwdist(D)" == 915
capture matrix list D
assert _rc == 111
kelvane s1 s2 in `limit'/l, saving(`out') replace
assert r(N) == 2

* A working matrix far larger than the result (5,000 x 5,000, 200 MB, for 2
* x 2) is refused before it is made, also where this Stata would allow it.
clear
set obs 5000
generate s1 = 1
generate s2 = mod(_n, 2)
rcof "kelvane s1 s2 in -2/l, pwdist(D)" == 915
capture matrix list D
assert _rc == 111

* ---------------------------------------------------------------------------
* The bundled careers, and Ward's linkage on the matrix.
capture confirm file kelvane_careers.dta
if _rc {
	display as error `"kelvane_careers.dta is not in the current folder (`c(pwd)')"'
	display as error "{p 4 4 2}Type {cmd:net get kelvane} with the {cmd:from()} of {cmd:net install} to copy it here, then run this script again.{p_end}"
	exit 601
}
use kelvane_careers, clear
kelvane s1-s72, id(id) weight(w) pwdist(D) full
assert r(N) == 500 & r(T) == 72 & r(states) == 7
assert r(min) == 0
assert r(max) == float(286.4676)
assert reldif(r(mean), 179.019233) < 1e-6
assert rowsof(D) == 500 & colsof(D) == 500
assert issymmetric(D)
clustermat wardslinkage D, add name(careers)
cluster generate group = groups(4), name(careers)
assert !missing(group)

* Stata 14 and 15 only: below the matrix's rows, matsize is what set matsize
* raises (r(908)).
if c(stata_version) < 16 {
	set matsize 400
	rcof "kelvane s1-s72, id(id) weight(w) pwdist(D400)" == 908
	set matsize 800
}

* A clean run end to end: the matrix, the files, the report, the costs and
* the centre, and nothing else left behind (no scalar, no global, no other
* variable).
mata: st_local("scalars0", invtokens(st_dir("global", "numscalar", "*")'))
quietly ds
local vars0 `r(varlist)'
kelvane s1-s72, id(id) weight(w) pwdist(Dc) full saving(`out', replace)   ///
	report(kelvane_cert_out/careers.html, replace) costs(Cc) centre(dcc)
assert mreldif(Dc, D) == 0
mata: st_local("scalars1", invtokens(st_dir("global", "numscalar", "*")'))
assert "`scalars1'" == "`scalars0'"
quietly ds
assert "`r(varlist)'" == "`vars0' dcc"
assert "$kelvane_state_labels" == ""
confirm file kelvane_cert_out/careers.html
foreach f in substitution distancelist idmapping {
	confirm file "`out'`f'.dat"
}
drop dcc

* The costs() columns, named by the states' value labels made names, and the
* unlabelled missing code as _miss, in the order of the report's states.
local states unemployed education full_time self_employed _miss part_time  ///
	out_of_the_labour_force
local names ""
foreach a of local states {
	foreach b of local states {
		local names `names' `a':`b'
	}
}
assert "`: colfullnames Cc'" == "`names'"

* A value label set of 3,000 labels, of which the data hold six: the report
* gets only those, well within what the plugin reads.
local lbl : value label s1
forvalues i = 7/3000 {
	label define `lbl' `i' "state `i' of a long list of labels", add
}
kelvane s1-s72, id(id) weight(w) report(kelvane_cert_out/big.html, replace)
confirm file kelvane_cert_out/big.html
use kelvane_careers, clear

kelvane s1-s72 if female == 1, id(id) weight(w) pwdist(F) full
assert r(N) == 252
assert r(max) == float(286.19424)
assert reldif(r(mean), 182.674592) < 1e-6
clustermat wardslinkage F if female == 1, add name(women)

* The centre against the matrix: S = D * w, the medoid the smallest S, dc =
* S / W - s2 with s2 = w'S / (2W^2).
kelvane s1-s72, id(id) weight(w) pwdist(D) full centre(dc)
local medoid = r(medoid)
local discrepancy = r(discrepancy)
mata: st_local("check", kelvane_cert_centre("D", "w", "dc",   ///
	`medoid', `discrepancy'))
assert "`check'" == "ok"
drop dc

* Normalised by the largest possible dissimilarity, the sum of each time
* point's largest cost.
kelvane s1-s72, id(id) weight(w) costs(C)
assert rowsof(C) == 72 & colsof(C) == 49
mata: st_numscalar("M", sum(rowmax(st_matrix("C"))))
kelvane s1-s72, id(id) weight(w) normalize(maxdist) pwdist(Dn) full
matrix Dm = D / scalar(M)
assert mreldif(Dn, Dm) < 1e-6
assert r(max) <= 1

* CLARA against its matrix M of the distances to the medoids (500 x 4) and
* the full matrix D: M holds D's columns of the medoids, each medoid in its
* own cluster and at 0, every career in the cluster of its nearest medoid
* (the lowest on ties), r(cost) the weighted mean distance to it, and
* r(silhouette) the weighted mean of (b - a) / max(a, b).
capture mata: mata drop kelvane_cert_clara()
mata:
string scalar kelvane_cert_clara(string scalar distances, string scalar full,
	string scalar medoids, string scalar weight, string scalar cluster,
	real scalar cost, real scalar silhouette)
{
	real matrix M, D, R
	real colvector w, g, a, b, s
	real scalar i, c, nearest

	M = st_matrix(distances)
	D = st_matrix(full)
	R = st_matrix(medoids)
	w = st_data(., weight)
	g = st_data(., cluster)
	if (rows(M) != rows(D) | cols(M) != rows(R)) return("shape")
	if (any(R[2..rows(R), 1] :<= R[1..rows(R) - 1, 1])) return("order")
	if (mreldif(M, D[., R[., 1]']) > 1e-12) return("columns")
	a = J(rows(M), 1, .)
	b = J(rows(M), 1, .)
	for (i = 1; i <= rows(M); i++) {
		nearest = 1
		for (c = 2; c <= cols(M); c++) if (M[i, c] < M[i, nearest]) nearest = c
		if (g[i] != nearest) return("cluster of " + strofreal(i))
		a[i] = M[i, nearest]
		b[i] = min(M[i, select(1..cols(M), (1..cols(M)) :!= nearest)])
	}
	for (c = 1; c <= rows(R); c++) {
		if (g[R[c, 1]] != c | M[R[c, 1], c] != 0) return("medoid " + strofreal(c))
	}
	if (reldif(cost, sum(w :* a) / sum(w)) > 1e-9) return("cost")
	s = (b - a) :/ rowmax((a, b))
	s = editmissing(s, 0)
	if (reldif(silhouette, sum(w :* s) / sum(w)) > 1e-6) return("silhouette")
	return("ok")
}
end

kelvane s1-s72, id(id) weight(w) clara(4) generate(cl4) seed(2026) pwdist(M)
assert r(k) == 4 & r(N) == 500
matrix R = r(medoids)
assert rowsof(R) == 4 & colsof(R) == 2
forvalues c = 1/4 {
	assert R[`c', 2] == id[R[`c', 1]]
}
* The same medoids as kelvane-run gives on examples/careers.csv with seed 2026.
assert R[1, 1] == 16 & R[2, 1] == 104 & R[3, 1] == 324 & R[4, 1] == 327
assert "`: colnames M'" == "`=id[16]' `=id[104]' `=id[324]' `=id[327]'"
mata: st_local("check", kelvane_cert_clara("M", "D", "R", "w", "cl4",   ///
	st_numscalar("r(cost)"), st_numscalar("r(silhouette)")))
assert "`check'" == "ok"
* One seed, one clustering; the whole data as one sample is PAM on all pairs.
kelvane s1-s72, id(id) weight(w) clara(4) generate(again) seed(2026)
assert again == cl4
kelvane s1-s72, id(id) weight(w) clara(4) generate(pam4) samples(1)      ///
	samplesize(500) pwdist(M)
matrix R = r(medoids)
* As kelvane-run and the full PAM of the benchmark give them (cost 97.9995).
assert R[1, 1] == 27 & R[2, 1] == 169 & R[3, 1] == 292 & R[4, 1] == 322
assert reldif(r(cost), 97.9995) < 1e-6
mata: st_local("check", kelvane_cert_clara("M", "D", "R", "w", "pam4",  ///
	st_numscalar("r(cost)"), st_numscalar("r(silhouette)")))
assert "`check'" == "ok"
drop again pam4

* What clara() refuses, and no variable is left behind.
rcof "kelvane s1-s72, clara(4)" == 198
rcof "kelvane s1-s72, clara(1) generate(x)" == 198
rcof "kelvane s1-s72, clara(four) generate(x)" == 198
rcof "kelvane s1-s72, clara(4) generate(x) ref(3)" == 198
rcof "kelvane s1-s72, clara(4) generate(x) centre(y)" == 198
rcof "kelvane s1-s72, clara(4) generate(x) pwdist(M) full" == 198
rcof "kelvane s1-s72, clara(4) generate(x) samples(0)" == 198
rcof "kelvane s1-s72, clara(4) generate(x) samplesize(3)" == 198
rcof "kelvane s1-s72, clara(4) generate(x) seed(18446744073709551616)" == 198
rcof "kelvane s1-s72, samples(5)" == 198
rcof "kelvane s1-s72, generate(x)" == 198
rcof "kelvane s1-s72, clara(4) generate(cl4)" == 110
rcof "kelvane s1-s72 in 1/3, clara(4) generate(x)" == 459
rcof "kelvane s1-s72, clara(4) generate(x) samplesize(501)" == 459
capture confirm variable x
assert _rc == 111
drop cl4

* groups(): the three matrices and their names, each group's n and W
* against the data, pseudo-F equal to ch, the same p-values from the same
* seed, the statistics without permutations those with them, and the
* refusals.
kelvane s1-s72, id(id) weight(w) groups(group) permutations(99) seed(7)
matrix Q = r(quality)
matrix Dq = r(discrepancy)
matrix Gq = r(groups)
assert "`: colnames Q'" == "asw asww ch chsq r2 r2sq pbc hg hgsd hc"
assert "`: rownames Dq'" == "pseudo_f pseudo_fbf pseudo_r2 bartlett levene"
assert "`: colnames Dq'" == "statistic p_value"
assert "`: colnames Gq'" == "group n W s2"
assert Q[1, 3] == Dq[1, 1] & Q[1, 5] == Dq[3, 1]
assert rowsof(Gq) == 4
forvalues g = 1/4 {
	quietly summarize w if group == Gq[`g', 1]
	assert Gq[`g', 2] == r(N) & reldif(Gq[`g', 3], r(sum)) < 1e-6
}
forvalues s = 1/5 {
	assert Dq[`s', 2] >= 1/99 & Dq[`s', 2] <= 1
}
kelvane s1-s72, id(id) weight(w) groups(group) permutations(99) seed(7)
matrix Dq2 = r(discrepancy)
assert mreldif(Dq2, Dq) == 0
kelvane s1-s72, id(id) weight(w) groups(group)
matrix Dn = r(discrepancy)
forvalues s = 1/5 {
	assert Dn[`s', 1] == Dq[`s', 1] & missing(Dn[`s', 2])
}
rcof "kelvane s1-s72, groups(group) ref(3)" == 198
rcof "kelvane s1-s72, groups(group) clara(4) generate(x)" == 198
rcof "kelvane s1-s72, permutations(10)" == 198
rcof "kelvane s1-s72 if group == 1, groups(group)" == 459

* An ideal type appended with weight 0 does not move the costs, and its
* reference column is its column of the full matrix.
set obs `=_N + 1'
replace id = 0 in l
replace w = 0 in l
recode s1-s24 (missing = 1) in l
recode s25-s72 (missing = 2) in l
generate byte ideal = _n == _N
kelvane s1-s72, id(id) weight(w) costs(C1)
assert mreldif(C1, C) == 0
kelvane s1-s72, id(id) weight(w) ref(ideal) pwdist(I)
assert r(k) == 1 & rowsof(I) == 501 & colsof(I) == 1
assert I[501, 1] == 0
assert "`: colnames I'" == "0"
kelvane s1-s72, id(id) weight(w) pwdist(Dall) full
matrix Dlast = Dall[1..., 501]
assert mreldif(I, Dlast) == 0

* The report: written only by a run that succeeds, refused over an existing
* file without replace, the states named by their value labels, and the
* costs() columns named by them too.
drop in l
drop ideal
capture erase kelvane_cert_report.html
kelvane s1-s72, id(id) weight(w) report(kelvane_cert_report.html) costs(Cl)
assert r(report) == "kelvane_cert_report.html"
confirm file kelvane_cert_report.html
local lbl : value label s1
local educ : label `lbl' 1
local names : coleq Cl
assert strpos(`"`names'"', ustrtoname(`"`educ'"')) > 0
capture noisily kelvane s1-s72, id(id) weight(w) report(kelvane_cert_report.html)
assert _rc == 602
kelvane s1-s72, id(id) weight(w) report(kelvane_cert_report.html) replace
capture noisily kelvane s1-s72 if 0, id(id) weight(w) report(kelvane_cert_report.html) replace
assert _rc == 2000
confirm file kelvane_cert_report.html
assert "$kelvane_state_labels" == ""
erase kelvane_cert_report.html

* After clear mata (which also removes this script's own functions), the
* command defines its Mata functions again.
clear mata
kelvane s1-s72, id(id) weight(w) pwdist(Dclear) full costs(Cclear)
assert mreldif(Dclear, D) == 0
assert "`: colfullnames Cclear'" == "`names'"

display as text "kelvane certification: all assertions passed"

