*! version 1.2.0  24dec2026
*! kelvane_mata: the Mata functions of kelvane, defined when this file loads

* kelvane runs this program when its Mata functions are missing (the first
* run, or after clear mata): dropped and run again, the file is loaded again
* and defines them anew.
program kelvane_mata
	version 14
end


* 14: ustrtoname() and strtrim() below
version 14
mata:

// Called by kelvane to find out whether the functions below are defined.
void kelvane_mata_ready()
{
}

// Observation numbers of the selected observations from first to last.
real colvector kelvane_selected(string scalar touse, real scalar first,
	real scalar last)
{
	return((first - 1) :+ selectindex(st_data((first::last), touse)))
}

// Observation numbers of the references among them (marker is the 0/1
// variable), or of all of them without one.
real colvector kelvane_columns(string scalar touse, real scalar first,
	real scalar last, string scalar marker)
{
	real colvector selected

	selected = kelvane_selected(touse, first, last)
	if (marker == "") return(selected)
	return(select(selected, st_data(selected, marker)))
}

// The distinct codes of the state variables over the selected observations;
// missing codes are compared as values, so . and .a differ.
real colvector kelvane_state_codes(string rowvector vars, string scalar touse)
{
	real colvector codes
	real scalar j

	codes = J(0, 1, .)
	for (j = 1; j <= cols(vars); j++) {
		codes = uniqrows(codes \ uniqrows(st_data(., vars[j], touse)))
	}
	return(codes)
}

// Turns the working matrix (one row per observation up to the last selected
// one; a column per observation, or per reference with a marker) into the
// result: the selected rows in data order, and the selected columns without
// a marker, mirrored when full is set. The working matrix is dropped.
void kelvane_collect(string scalar work, string scalar result,
	string scalar touse, real scalar first, real scalar last,
	real scalar full, string scalar marker)
{
	real colvector selected
	real matrix D

	selected = kelvane_selected(touse, first, last)
	D = st_matrix(work)
	stata("matrix drop " + work)
	D = marker == "" ? D[selected, selected] : D[selected, .]
	if (full) _makesymmetric(D)
	// Replaces the user's matrix only now, with default names.
	st_matrix(result, D)
}

// Whether Stata's names show every identifier exactly: whole numbers from
// 0 to 10^15.
real scalar kelvane_nameable(real colvector id)
{
	return(!(any(id :!= floor(id)) | any(id :< 0) | any(id :>= 1e15)))
}

// A stripe of the identifiers, with no equation names.
string matrix kelvane_stripe(real colvector id)
{
	return((J(rows(id), 1, ""), strtrim(strofreal(id, "%16.0f"))))
}

// Names rows after the identifiers of the selected observations, columns
// after those of the references (or of the same observations), when Stata's
// names show them all exactly.
void kelvane_name_by_id(string scalar result, string scalar touse,
	real scalar first, real scalar last, string scalar idvar,
	string scalar marker)
{
	real colvector rowid, colid

	rowid = st_data(kelvane_selected(touse, first, last), idvar)
	colid = st_data(kelvane_columns(touse, first, last, marker), idvar)
	if (!kelvane_nameable(rowid) | !kelvane_nameable(colid)) return
	st_matrixrowstripe(result, kelvane_stripe(rowid))
	st_matrixcolstripe(result, kelvane_stripe(colid))
}

// A state's name in the costs() stripes, always a valid Stata name: its
// value label made a name by ustrtoname() (full_time for "full-time"), else
// its code: 1 for 1 (a stripe name may be digits), _m3 for -3, _miss for .,
// _miss_a for .a.
string scalar kelvane_state_name(real scalar code, string scalar label)
{
	if (label != "") return(ustrtoname(label))
	if (code == .) return("_miss")
	if (missing(code)) return("_miss_" + substr(strofreal(code), 2, 1))
	if (code < 0) return("_m" + strofreal(-code, "%11.0f"))
	return(strofreal(code, "%11.0f"))
}

// Names the costs matrix: a row per time point, named by the state
// variable (channel 1's with channels), and for the pair of states (a, b) in
// the plugin's order the column a:b, each state named by kelvane_state_name()
// with its label in the set lblname; with channels() (channels > 0; 0
// without) each channel's columns in turn, a:b as c1_a:b for channel 1.
void kelvane_name_costs(string scalar costs, string scalar stub,
	string rowvector vars, string scalar lblname, real scalar channels)
{
	real scalar T, c, S, a, b, value
	string scalar prefix, infix
	string colvector name
	string matrix stripe, all

	T = cols(vars) / max((channels, 1))
	all = J(0, 2, "")
	for (c = 1; c <= max((channels, 1)); c++) {
		infix = channels > 0 ? "_c" + strofreal(c) + "_" : "_"
		prefix = channels > 0 ? "c" + strofreal(c) + "_" : ""
		S = st_numscalar(stub + infix + "states")
		name = J(S, 1, "")
		for (a = 1; a <= S; a++) {
			value = st_numscalar(stub + infix + "state" + strofreal(a))
			name[a] = kelvane_state_name(value,
				lblname == "" ? "" : st_vlmap(lblname, value))
		}
		stripe = J(S * S, 2, "")
		for (a = 1; a <= S; a++) {
			for (b = 1; b <= S; b++) {
				stripe[(a - 1) * S + b, .] = (prefix == "" ? name[a] :
					ustrtoname(prefix + name[a]), name[b])
			}
		}
		all = all \ stripe
	}
	st_matrixrowstripe(costs, (J(T, 1, ""), vars[|1 \ T|]'))
	st_matrixcolstripe(costs, all)
}

// word "text", a backslash or a quote in the text escaped by a backslash,
// as the plugin reads its labels= and context= macros.
string scalar kelvane_quoted_pair(string scalar word, string scalar text)
{
	string scalar escaped, backslash, quote

	backslash = char(92)
	quote = char(34)
	escaped = subinstr(text, backslash, backslash + backslash)
	escaped = subinstr(escaped, quote, backslash + quote)
	return(word + " " + quote + escaped + quote)
}

// The value labels of the set lblname of the states in the data (the codes
// of the variables vars over the observations touse), as the plugin's
// labels= word reads them: code "label" pairs, a quote or a backslash in a
// label after a backslash. Labels of codes not in the data are left out, so
// that a large set does not make the text longer than the plugin reads.
string scalar kelvane_label_text(string scalar lblname,
	string rowvector vars, string scalar touse)
{
	real colvector values, codes
	string colvector texts
	string scalar text
	real scalar j

	st_vlload(lblname, values, texts)
	codes = kelvane_state_codes(vars, touse)
	text = ""
	for (j = 1; j <= rows(values); j++) {
		if (!anyof(codes, values[j])) continue
		text = text + (text != "" ? " " : "") + kelvane_quoted_pair(
			strtrim(strofreal(values[j], "%12.0g")), texts[j])
	}
	return(text)
}

// What the report() page is told of the run (the plugin's context=): a
// key "text" pair for each key whose value is not empty.
string scalar kelvane_context_text(string rowvector keys,
	string rowvector values)
{
	string scalar text
	real scalar k

	text = ""
	for (k = 1; k <= cols(keys); k++) {
		if (values[k] == "") continue
		text = text + (text != "" ? " " : "") +
			kelvane_quoted_pair(keys[k], values[k])
	}
	return(text)
}

end
