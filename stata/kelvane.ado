*! version 1.2.0  24dec2026
*! kelvane: dynamic Hamming dissimilarities between categorical sequences

program kelvane, rclass
	* 14: the Mata code of kelvane_mata.ado, and the .dta release of the
	* example data
	version 14

	* Bracketed weights first, kept apart: syntax leaves their type in the
	* local weight, which the option weight() fills too.
	syntax varlist(numeric min=2) [if] [in]                  ///
		[fweight aweight pweight iweight] [, *]
	local weighttype `weight'
	local bracketed `"`exp'"'
	if `"`options'"' != "" local options `", `options'"'
	local 0 `"`varlist' `if' `in' `options'"'
	syntax varlist(numeric min=2) [if] [in] [,               ///
		ID(varname) Weight(varname numeric)                  ///
		PWdist(name) FULL SAVing(string) REPLACE             ///
		REF(string) NORMalize(string) centre(name)           ///
		center(name) COSTs(name) clara(string) GENerate(name)  ///
		SAMPLES(string) SAMPLESIZE(string) seed(string)        ///
		REPORT(string) window(string) GROUPs(varname numeric)   ///
		PERMutations(string) double CHANnels(string) CWeights(numlist)  ///
		LINK(string) THReads(string) ]
	if `"`bracketed'"' != "" & "`weight'" != "" {
		display as error "give the weights in brackets or in weight(), not both"
		exit 198
	}

	* Nothing is made before the plugin and the Mata functions are there.
	kelvane_load_plugin
	kelvane_load_mata

	* Missing states are states of their own, so only if and in select: no
	* weight leaves an observation out (a missing one is refused below).
	tempvar touse
	mark `touse' `if' `in'
	* groups(): an observation whose group is missing is not in the run
	if "`groups'" != "" markout `touse' `groups'

	* The selected observations and the first and last of them: the plugin
	* visits that range, and its working matrix has a row for every
	* observation up to the last.
	tempvar obsno
	quietly generate double `obsno' = _n if `touse'
	quietly summarize `obsno', meanonly
	local N = r(N)
	if `N' == 0 error 2000
	local first = r(min)
	local last = r(max)
	local T : word count `varlist'
	* channels(C): the state variables are C blocks of T/C time points, all
	* of channel 1's first; a C that does not divide them is the plugin's to
	* refuse, before it looks at any matrix.
	local C 1
	if `"`channels'"' != "" {
		capture confirm integer number `channels'
		if _rc == 0 {
			if `channels' >= 1 & mod(`T', `channels') == 0 local C = `channels'
		}
	}
	local T = `T' / `C'

	* What the plugin cannot see is checked here; the option words'
	* own rules (a method, the clustering's numbers, which of ref(),
	* centre() and clara() go together) are the plugin's to refuse.
	kelvane_check_options, ref(`"`ref'"') method(`"`normalize'"')      ///
		centre(`centre') center(`center') `full' `replace'
	local centre `r(centre)'
	local normalize `r(method)'
	kelvane_check_clara, clara(`"`clara'"') generate(`generate')          ///
		pwdist(`pwdist') `full' `replace'
	* clara(a/b): every k from a to b, the plugin's clara=a-b
	local clarafirst `r(first)'
	local claralast `r(last)'
	local claraword `"`clara'"'
	if "`claralast'" != "" local claraword "`clarafirst'-`claralast'"

	* Result files and report: filename [, replace], as Stata's own
	* saving() options take it. Backslashes become slashes first: a
	* backslash before a macro quote would stop its expansion in the checks
	* below, and Windows takes either.
	local saving : subinstr local saving "\" "/", all
	kelvane_file_option saving `"`saving'"'
	local saving `"`r(name)'"'
	local replacefiles `replace' `r(replace)'
	local report : subinstr local report "\" "/", all
	kelvane_file_option report `"`report'"'
	local report `"`r(name)'"'
	local replacereport `replace' `r(replace)'

	* The report: a page the plugin writes once the run has succeeded.
	if `"`report'"' != "" & "`replacereport'" == "" {
		capture confirm file `"`report'"'
		if _rc == 0 {
			display as error `"file `report' already exists"'
			display as error "{p 4 4 2}Give {cmd:replace} to overwrite the report.{p_end}"
			exit 602
		}
	}

	* The states' value labels, when every state variable has the same set:
	* the report and the costs() matrix name the states by them.
	local statelabels : value label `: word 1 of `varlist''
	foreach v of local varlist {
		if "`: value label `v''" != "`statelabels'" local statelabels ""
	}

	* Weight and identifier: the given ones, else 1 and _n.
	if `"`bracketed'"' != "" {
		tempvar wvar
		quietly generate double `wvar' `bracketed' if `touse'
		kelvane_refuse_missing `wvar' `touse' `"[`weighttype'`bracketed']"'
	}
	else if "`weight'" != "" {
		kelvane_refuse_missing `weight' `touse' "weight(`weight')"
		local wvar `weight'
	}
	else {
		tempvar wvar
		quietly generate byte `wvar' = 1
	}
	if "`id'" != "" {
		kelvane_check_id `id' `touse'
		local idvar `id'
	}
	else {
		tempvar idvar
		quietly generate double `idvar' = _n
	}

	* References: a marker of 0 and 1, the variable after the identifier.
	local k 0
	local extra ""
	if `"`ref'"' != "" {
		tempvar marker
		kelvane_mark_references `marker' `touse' `ref'
		local k = r(k)
		local extra `marker'
	}

	* Result files: the prefix, or "no" for none.
	local prefix "no"
	if `"`saving'"' != "" {
		if "`replacefiles'" == "" {
			foreach file in substitution distancelist idmapping {
				capture confirm file `"`saving'`file'.dat"'
				if _rc == 0 {
					display as error `"file `saving'`file'.dat already exists"'
					display as error "{p 4 4 2}Give {cmd:replace} to overwrite the result files.{p_end}"
					exit 602
				}
			}
		}
		local prefix `"`saving'"'
		* The plugin takes the bare word "no" for no files.
		if `"`prefix'"' == "no" local prefix "./no"
		kelvane_warn_rounded_ids `idvar' `touse'
	}

	* The dissimilarity matrix: a working matrix by observation number,
	* with a column per reference with ref(), or "nodhamdist" for none.
	local matrix "nodhamdist"
	if "`pwdist'" != "" {
		local columns = cond(`k' > 0, `k', `last')
		if "`clara'" != "" local columns `clara'
		kelvane_check_size `N' `last' `columns' `=max(`k', 0`clara')'
		tempname work
		matrix `work' = J(`last', `columns', 0)
		local matrix "`work'"
	}

	* The costs: T rows and a column per pair of states, of each channel's
	* states in turn. More than 50 states are refused by the plugin before
	* it looks at the matrix.
	if "`costs'" != "" {
		local pairs 0
		forvalues c = 1/`C' {
			mata: st_local("states", strofreal(rows(kelvane_state_codes(   ///
				tokens(st_local("varlist"))[|(`c' - 1) * `T' + 1 \ `c' * `T'|], ///
				st_local("touse")))))
			local pairs = `pairs' + cond(`states' <= 50, `states'^2, 1)
		}
		kelvane_check_costs_size `T' `pairs'
		tempname costwork
		matrix `costwork' = J(`T', `pairs', .)
	}

	* The plugin leaves its summary in scalars named after stub.
	tempname stub
	local words `""scalars=`stub'""'
	if `k' > 0 local words `"`words' "ref""'
	if "`normalize'" != "" local words `"`words' "norm=`normalize'""'
	if "`centre'" != "" local words `"`words' "centre""'
	if "`costs'" != "" local words `"`words' "costs=`costwork'""'
	if "`clara'" != "" local words `"`words' "clara=`claraword'""'
	if `"`samples'"' != "" local words `"`words' "samples=`samples'""'
	if `"`samplesize'"' != "" {
		local words `"`words' "samplesize=`samplesize'""'
	}
	if `"`seed'"' != "" local words `"`words' "seed=`seed'""'
	if `"`report'"' != "" local words `"`words' "report=`report'""'
	if `"`window'"' != "" local words `"`words' "window=`window'""'
	if "`double'" != "" local words `"`words' "double""'
	if "`groups'" != "" local words `"`words' "groups""'
	if `"`threads'"' != "" local words `"`words' "threads=`threads'""'
	if `"`permutations'"' != "" {
		local words `"`words' "permutations=`permutations'""'
	}
	if `"`channels'"' != "" local words `"`words' "channels=`channels'""'
	if "`cweights'" != "" {
		local commas : subinstr local cweights " " ",", all
		local words `"`words' "cweights=`commas'""'
	}
	if `"`link'"' != "" local words `"`words' "link=`link'""'

	* Made only now that nothing is left to refuse: the variable the plugin
	* fills for centre() or generate(), a temporary one that takes the
	* user's name once the run has succeeded, and the labels, in a global
	* macro the plugin reads by name.
	if "`centre'`generate'" != "" & "`claralast'" == "" {
		tempvar filled
		quietly generate double `filled' = .
		local extra `filled'
	}
	* clara(a/b): a variable per k, in order of k
	if "`claralast'" != "" {
		forvalues c = `clarafirst'/`claralast' {
			tempvar filled`c'
			quietly generate double `filled`c'' = .
			local extra `extra' `filled`c''
		}
	}
	* groups(): the plugin reads a copy, so that it is always a temporary variable
	if "`groups'" != "" {
		tempvar grouping
		quietly generate double `grouping' = `groups'
		local extra `grouping'
	}
	if `"`report'"' != "" & "`statelabels'" != "" {
		mata: st_global("kelvane_state_labels", kelvane_label_text(      ///
			"`statelabels'", tokens(st_local("varlist")), "`touse'"))
		* None when the set labels none of the states in the data.
		if `"$kelvane_state_labels"' != "" {
			local words `"`words' "labels=kelvane_state_labels""'
		}
	}
	* What the page names: the dataset, the variables as given, the selection
	* and the labels' set, in a second global the plugin reads by name.
	if `"`report'"' != "" {
		local shownweight `"`weight'"'
		if `"`bracketed'"' != "" local shownweight `"[`weighttype'`bracketed']"'
		local shownlabels
		if `"$kelvane_state_labels"' != "" {
			local shownlabels "the value labels `statelabels' of the state variables, after each code"
		}
		mata: st_global("kelvane_report_context", kelvane_context_text(   ///
			("dataset", "states", "weight", "identifier", "trailing",      ///
			"selection", "labels"), (c("filename"), st_local("varlist"),   ///
			st_local("shownweight"), st_local("id"),                      ///
			st_local("centre") + st_local("generate") + st_local("clarafirst") ///
			+ st_local("groups"),                                         ///
			strtrim(st_local("if") + " " + st_local("in")),                ///
			st_local("shownlabels"))))
		local words `"`words' "context=kelvane_report_context""'
	}

	* Plain quotes around the two arguments: kelvane_file_option refuses a
	* quote in the prefix.
	capture noisily {
		plugin call kelvane_plugin `varlist' `wvar' `idvar' `extra'       ///
			if `touse' in `first'/`last', "`prefix'" "`matrix'" `words'
		* With clara(), the matrix has a column per medoid: marked like
		* references.
		if "`clara'" != "" & "`claralast'" == "" {
			quietly compress `filled'
			tempvar marker
			tempname medoids
			kelvane_clara_medoids `marker' `medoids' `stub' `clara' `idvar'
		}
		if "`claralast'" != "" {
			tempname quality
			kelvane_range_quality `quality' `stub' `clarafirst' `claralast'
			forvalues c = `clarafirst'/`claralast' {
				tempname medoids`c'
				kelvane_range_medoids `medoids`c'' `stub' `c' `idvar'
				quietly compress `filled`c''
			}
		}
		if "`pwdist'" != "" {
			local isfull = ("`full'" != "")
			mata: kelvane_collect("`work'", "`pwdist'", "`touse'",        ///
				`first', `last', `isfull', "`marker'")
			* Names are a nicety: a failure leaves Stata's default ones, but
			* Break still stops the command.
			capture mata: kelvane_name_by_id("`pwdist'", "`touse'",       ///
				`first', `last', "`idvar'", "`marker'")
			if _rc == 1 error 1
		}
		if "`costs'" != "" {
			capture mata: kelvane_name_costs("`costwork'", "`stub'",      ///
				tokens(st_local("varlist")), "`statelabels'",              ///
				cond(`"`channels'"' == "", 0, `C'))
			if _rc == 1 error 1
			matrix `costs' = `costwork'
		}
		if "`centre'`generate'" != "" & "`claralast'" == "" {
			kelvane_put_variable `filled' `centre'`generate'
		}
		if "`groups'" != "" {
			tempname gquality gtest gtable
			kelvane_group_matrices `stub' `gquality' `gtest' `gtable'
		}
		if "`claralast'" != "" {
			forvalues c = `clarafirst'/`claralast' {
				kelvane_put_variable `filled`c'' `generate'`c'
			}
		}
	}
	local rc = _rc
	if `rc' kelvane_drop_scalars `stub' `clarafirst' `claralast'
	if `rc' exit `rc'

	return scalar N = `N'
	return scalar T = `T'
	if `"`channels'"' == "" {
		return scalar states = scalar(`stub'_states)
	}
	else {
		return scalar channels = `C'
		local states 0
		forvalues c = 1/`C' {
			return scalar states`c' = scalar(`stub'_c`c'_states)
			local states = `states' + scalar(`stub'_c`c'_states)
		}
		return scalar states = `states'
	}
	if scalar(`stub'_count) > 0 {
		return scalar min = scalar(`stub'_min)
		return scalar max = scalar(`stub'_max)
		return scalar mean = scalar(`stub'_mean)
	}
	if `k' > 0 return scalar k = `k'
	if "`clara'" != "" & "`claralast'" == "" {
		return scalar k = `clara'
		return scalar cost = scalar(`stub'_cost)
		return scalar silhouette = scalar(`stub'_silhouette)
		return matrix medoids = `medoids'
	}
	if "`groups'" != "" {
		return matrix quality = `gquality'
		return matrix discrepancy = `gtest'
		capture confirm matrix `gtable'
		if _rc == 0 return matrix groups = `gtable'
	}
	if "`claralast'" != "" {
		return scalar k_first = `clarafirst'
		return scalar k_last = `claralast'
		return matrix quality = `quality'
		forvalues c = `clarafirst'/`claralast' {
			return matrix medoids`c' = `medoids`c''
		}
	}
	if "`centre'" != "" {
		local medoid = scalar(`stub'_medoid)
		return scalar medoid = `medoid'
		return scalar medoid_id = `idvar'[`medoid']
		return scalar discrepancy = scalar(`stub'_discrepancy)
	}
	kelvane_drop_scalars `stub' `clarafirst' `claralast'
	return local pwdist "`pwdist'"
	return local saving `"`saving'"'
	return local normalize "`normalize'"
	return local costs "`costs'"
	return local report `"`report'"'
end


* A file option as Stata's own take it, filename [, replace]: leaves the
* name in r(name) (its quotes, if any, removed) and replace in r(replace).
* Any other suboption, or a quote within the name, is refused.
program kelvane_file_option, rclass
	version 14
	args option text
	_parse comma name suboptions : text
	local name = strtrim(`"`name'"')
	if strlen(`"`name'"') > 1 & substr(`"`name'"', 1, 1) == char(34)         ///
		& substr(`"`name'"', -1, 1) == char(34) {
		local name = substr(`"`name'"', 2, strlen(`"`name'"') - 2)
	}
	if strpos(`"`name'"', char(34)) {
		display as error `"`option'(): the file name may not hold a quote (")"'
		exit 198
	}
	if `"`name'"' == "" & `"`suboptions'"' != "" {
		display as error "`option'(): give a file name before the comma"
		exit 198
	}
	local 0 `"`suboptions'"'
	capture syntax [, REPLACE]
	if _rc {
		display as error `"`option'(`text'): the only suboption is replace"'
		exit 198
	}
	return local name `"`name'"'
	return local replace `replace'
end


* Puts the variable the plugin filled under the user's name, replacing a
* variable of that name (kelvane_check_options allowed it with replace).
program kelvane_put_variable
	version 14
	args filled name
	capture confirm new variable `name'
	if _rc drop `name'
	rename `filled' `name'
end


* The Mata functions live in kelvane_mata.ado, defined when it loads. When
* they are missing (the first run, or after clear mata), the program is
* dropped and run again, which loads the file again.
program kelvane_load_mata
	version 14
	capture mata: kelvane_mata_ready()
	if _rc == 1 error 1
	if _rc == 0 exit
	capture program drop kelvane_mata
	capture noisily kelvane_mata
	local rc = _rc
	if `rc' {
		display as error "{p 4 4 2}kelvane_mata.ado, which holds the "    ///
			"command's Mata functions, could not be run; type "         ///
			"{cmd:discard}, then {cmd:net install kelvane, replace}.{p_end}"
		exit `rc'
	}
end


* An identifier variable: numeric, and not missing where selected.
program kelvane_check_id
	version 14
	args id touse
	capture confirm numeric variable `id'
	if _rc {
		display as error "id(`id'): a string variable; the identifier is numeric"
		display as error "{p 4 4 2}Number the identifiers first, for "  ///
			"example with {cmd:egen long idn = group(`id')}, and give "  ///
			"{cmd:id(idn)}.{p_end}"
		exit 109
	}
	kelvane_refuse_missing `id' `touse' "id(`id')"
end


* The options that need no data: centre() and its American spelling (a new
* variable, or one to replace with replace), the method of normalize() as
* the plugin spells it, and full, which is the command's own.
program kelvane_check_options, rclass
	version 14
	* Capitals, like the command's own: no name begins with a lower-case no,
	* the prefix of an option that is turned off.
	syntax [, REF(string) METHOD(string) CENTRE(string) CENTER(string) FULL ///
		REPLACE]
	if "`center'" != "" {
		if "`centre'" != "" & "`centre'" != "`center'" {
			display as error "give centre() or center(), not both"
			exit 198
		}
		local centre `center'
	}
	if "`centre'" != "" & "`replace'" == "" confirm new variable `centre'
	if `"`ref'"' != "" & "`full'" != "" {
		display as error "full makes an N x N matrix symmetric; with ref() "  ///
			"the matrix has a column per reference"
		exit 198
	}
	local method = lower(strtrim(`"`method'"'))
	return local centre `centre'
	return local method `method'
end


* Marks the reference sequences in the new variable marker: the selected
* observations where the variable of ref() is neither 0 nor missing, or the
* first # selected observations. Leaves their number in r(k).
program kelvane_mark_references, rclass
	version 14
	gettoken marker 0 : 0
	gettoken touse ref : 0
	local ref = strtrim(`"`ref'"')
	capture confirm integer number `ref'
	if _rc == 0 {
		quietly count if `touse'
		if `ref' < 1 | `ref' > r(N) {
			display as error "ref(`ref'): # must be from 1 to the "          ///
				"number of selected observations (`r(N)')"
			exit 198
		}
		quietly generate byte `marker' = `touse' & sum(`touse') <= `ref'
	}
	else {
		unab refvar : `ref', max(1) name(ref())
		confirm numeric variable `refvar'
		quietly generate byte `marker' = `touse' & `refvar' != 0   ///
			& !missing(`refvar')
	}
	quietly count if `marker'
	if r(N) == 0 {
		display as error "ref(`ref'): none of the selected observations is "  ///
			"a reference (neither 0 nor missing)"
		exit 459
	}
	return scalar k = r(N)
end


* Drops what a plugin call leaves: the scalars under stub, and the macros
* that gave it the labels and the report's context.
program kelvane_drop_scalars
	version 14
	args stub first last
	macro drop kelvane_state_labels
	macro drop kelvane_report_context
	capture confirm scalar `stub'_states
	local states 0
	if _rc == 0 local states = cond(missing(scalar(`stub'_states)), 0,   ///
		scalar(`stub'_states))
	forvalues s = 1/`states' {
		capture scalar drop `stub'_state`s'
	}
	* with channels: each channel's states
	capture confirm scalar `stub'_channels
	local channels 0
	if _rc == 0 local channels = scalar(`stub'_channels)
	forvalues c = 1/`channels' {
		capture confirm scalar `stub'_c`c'_states
		local states 0
		if _rc == 0 local states = cond(missing(scalar(`stub'_c`c'_states)), 0, ///
			scalar(`stub'_c`c'_states))
		forvalues s = 1/`states' {
			capture scalar drop `stub'_c`c'_state`s'
		}
		capture scalar drop `stub'_c`c'_states
	}
	foreach name in min max mean count states channels medoid discrepancy cost ///
		silhouette {
		capture scalar drop `stub'_`name'
	}
	local c 1
	capture confirm scalar `stub'_medoid`c'
	while _rc == 0 {
		scalar drop `stub'_medoid`c'
		local ++c
		capture confirm scalar `stub'_medoid`c'
	}
	kelvane_group_names
	foreach name of local indices {
		capture scalar drop `stub'_`name'
	}
	foreach name of local statistics {
		capture scalar drop `stub'_`name'
		capture scalar drop `stub'_`name'_p
	}
	capture confirm scalar `stub'_groups
	local groups 0
	if _rc == 0 local groups = cond(missing(scalar(`stub'_groups)), 0,   ///
		scalar(`stub'_groups))
	capture scalar drop `stub'_groups
	forvalues g = 1/`groups' {
		foreach column of local columns {
			capture scalar drop `stub'_`column'`g'
		}
	}
	* clara(a/b): each k's medoids and quality
	if "`last'" == "" exit
	forvalues k = `first'/`last' {
		foreach name in avgdist ams pbm db xb ari08 jc08 {
			capture scalar drop `stub'_k`k'_`name'
		}
		forvalues c = 1/`k' {
			capture scalar drop `stub'_k`k'_m`c'
		}
	}
end


* The names of the scalars a groups() run leaves under the stub, set in the
* caller's locals: the ten indices, the test's five statistics (each with
* its p-value in _p; pseudo-Fbf's is pseudo_bf, so that the name of its
* p-value stays within 32 characters) and each group's columns (gv1, gn1,
* gw1, gs1 for the first group: its value, n, W and s2).
program kelvane_group_names
	version 14
	c_local indices asw asww ch chsq r2 r2sq pbc hg hgsd hc
	c_local statistics pseudo_f pseudo_bf pseudo_r2 bartlett levene
	c_local columns gv gn gw gs
end


* After a groups() run: the scalars under stub into the matrices quality (a
* column per index), discrepancy (a row per statistic: its value and
* p-value, missing without permutations()) and groups (a row per group in
* ascending order of its value: the value, n, W and s2). A grouping of more
* groups than this Stata's largest matrix has no groups matrix.
program kelvane_group_matrices
	version 14
	args stub quality discrepancy groups
	kelvane_group_names
	matrix `quality' = J(1, `: word count `indices'', .)
	local c 0
	foreach name of local indices {
		local ++c
		matrix `quality'[1, `c'] = scalar(`stub'_`name')
	}
	matrix colnames `quality' = `indices'
	matrix rownames `quality' = quality
	matrix `discrepancy' = J(`: word count `statistics'', 2, .)
	local r 0
	foreach name of local statistics {
		local ++r
		matrix `discrepancy'[`r', 1] = scalar(`stub'_`name')
		matrix `discrepancy'[`r', 2] = scalar(`stub'_`name'_p)
	}
	matrix rownames `discrepancy' = pseudo_f pseudo_fbf pseudo_r2 bartlett levene
	matrix colnames `discrepancy' = statistic p_value
	local G = scalar(`stub'_groups)
	kelvane_matrix_limit
	if `G' > `r(limit)' {
		display as text "{p 0 4 2}Note: r(groups) is not stored: `G' "   ///
			"groups are more rows than this Stata's largest matrix "     ///
			"(`r(limit)', `r(source)').{p_end}"
		exit
	}
	matrix `groups' = J(`G', `: word count `columns'', .)
	forvalues g = 1/`G' {
		local c 0
		foreach column of local columns {
			local ++c
			matrix `groups'[`g', `c'] = scalar(`stub'_`column'`g')
		}
	}
	matrix colnames `groups' = group n W s2
end


* clara(): a whole number of digits, which sizes the working matrix before
* the call, the new variable of generate() (or one to replace with replace),
* and full, which is the command's own. Its further numbers go to the
* plugin as they are given.
program kelvane_check_clara, rclass
	version 14
	syntax [, CLARA(string) GENERATE(string) PWDIST(string) FULL REPLACE]
	if `"`clara'"' == "" {
		if "`generate'" != "" {
			display as error "generate() needs clara()"
			exit 198
		}
		exit
	}
	if regexm(`"`clara'"', "^([0-9]+)/([0-9]+)$") {
		kelvane_check_clara_range `=regexs(1)' `=regexs(2)', `full'     ///
			generate(`generate') pwdist(`pwdist') `replace'
		return add
		exit
	}
	if !regexm(`"`clara'"', "^[0-9]+$") {
		display as error `"clara(`clara'): give a whole number, or a/b for every k from a to b"'
		exit 198
	}
	if strlen("`clara'") > 15 {
		display as error "clara(`clara'): too large"
		exit 198
	}
	if `clara' < 2 {
		display as error "clara(`clara'): at least 2 clusters"
		exit 198
	}
	if "`generate'" == "" {
		display as error "clara() needs generate(): the new variable of "   ///
			"the clusters"
		exit 198
	}
	if "`replace'" == "" confirm new variable `generate'
	if "`full'" != "" {
		display as error "clara() and full cannot be combined"
		display as error "{p 4 4 2}With {cmd:clara()} the matrix has a "     ///
			"column per medoid.{p_end}"
		exit 198
	}
end


* clara(a/b): the numbers, which size the new variables before the call,
* a stub for them (generate(stub) makes stub<a> to stub<b>), and neither
* full nor pwdist(): the range's results are r(quality) and its medoids.
* Whether a is at least 2 and at most b is the plugin's to refuse.
program kelvane_check_clara_range, rclass
	version 14
	syntax anything [, GENERATE(string) PWDIST(string) FULL REPLACE]
	gettoken first last : anything
	local last = strtrim("`last'")
	if strlen("`first'") > 6 | strlen("`last'") > 6 {
		display as error "clara(`first'/`last'): too large"
		exit 198
	}
	if "`generate'" == "" {
		display as error "clara(`first'/`last') needs generate(): the stub "  ///
			"of the new variables, one per k"
		exit 198
	}
	if "`full'`pwdist'" != "" {
		display as error "clara(`first'/`last') cannot be combined with "     ///
			"pwdist() or full"
		display as error "{p 4 4 2}A range of k leaves its quality in "      ///
			"{cmd:r(quality)} and its medoids in {cmd:r(medoids}{it:k}{cmd:)}.{p_end}"
		exit 198
	}
	if "`replace'" == "" & `first' <= `last' {
		forvalues c = `first'/`last' {
			confirm new variable `generate'`c'
		}
	}
	return local first `first'
	return local last `last'
end


* After a clara(a/b) run: the k x 2 matrix medoids of one k, observation
* numbers and identifiers.
program kelvane_range_medoids
	version 14
	args medoids stub k idvar
	matrix `medoids' = J(`k', 2, .)
	forvalues c = 1/`k' {
		local n = scalar(`stub'_k`k'_m`c')
		matrix `medoids'[`c', 1] = `n'
		matrix `medoids'[`c', 2] = `idvar'[`n']
	}
	matrix colnames `medoids' = observation id
end


* After a clara(a/b) run: the quality table, a row per k (k2, k3, ...).
program kelvane_range_quality
	version 14
	args quality stub first last
	local names avgdist ams pbm db xb ari08 jc08
	matrix `quality' = J(`last' - `first' + 1, 7, .)
	local rows
	forvalues k = `first'/`last' {
		local j 0
		foreach name of local names {
			local ++j
			matrix `quality'[`k' - `first' + 1, `j'] = scalar(`stub'_k`k'_`name')
		}
		local rows `rows' k`k'
	}
	matrix colnames `quality' = `names'
	matrix rownames `quality' = `rows'
end


* After a clara() run: marks the medoids in the new variable marker (the
* matrix's columns, in data order like the clusters) and leaves them in the
* k x 2 matrix medoids: observation numbers and identifiers.
program kelvane_clara_medoids
	version 14
	args marker medoids stub k idvar
	quietly generate byte `marker' = 0
	matrix `medoids' = J(`k', 2, .)
	forvalues c = 1/`k' {
		local n = scalar(`stub'_medoid`c')
		quietly replace `marker' = 1 in `n'
		matrix `medoids'[`c', 1] = `n'
		matrix `medoids'[`c', 2] = `idvar'[`n']
	}
	matrix colnames `medoids' = observation id
end


* Refuses missing values of a weight or identifier variable among the
* selected observations; what names it as the user gave it.
program kelvane_refuse_missing
	version 14
	args var touse what
	quietly count if missing(`var') & `touse'
	if r(N) > 0 {
		display as error `"`what': `r(N)' selected observation(s)"'      ///
			" with a missing value"
		display as error "{p 4 4 2}Every sequence needs a value there; "  ///
			"drop those observations or leave them out with "            ///
			"{cmd:if}.{p_end}"
		exit 416
	}
end


* The identifier file writes identifiers as whole numbers; says so when
* some are not, since two of them may then look alike there.
program kelvane_warn_rounded_ids
	version 14
	args idvar touse
	quietly count if `touse' & `idvar' != floor(`idvar')
	if r(N) == 0 exit
	display as text "{p 0 4 2}Note: `r(N)' identifier(s) are not whole "  ///
		"numbers; idmapping.dat rounds them to whole numbers, so two "      ///
		"identifiers may look alike there.{p_end}"
end


* Refuses a pwdist() matrix larger than this Stata allows, or a working
* matrix far larger than the result, before any matrix is made: r(915),
* which no setting helps, and r(908) where set matsize does (Stata 14 and
* 15). The working matrix is last x columns; k is the number of references,
* 0 without ref().
program kelvane_check_size
	version 14
	args N last columns k
	kelvane_matrix_limit
	local limit `r(limit)'
	local source `r(source)'
	local result = cond(`k' > 0, "`N' x `k'", "`N' x `N'")
	if `N' > `limit' {
		display as error "pwdist(): `N' sequences are selected; the "     ///
			"largest matrix this Stata allows is `limit' x `limit' (`source')"
		display as error "{p 4 4 2}Leave out {cmd:pwdist()} and give "     ///
			"{cmd:saving(}{it:prefix}{cmd:)}: the dissimilarities are "     ///
			"then written to {it:prefix}{cmd:distancelist.dat} with no "    ///
			"matrix.{p_end}"
		exit 915
	}
	if `last' > `limit' {
		display as error "pwdist(): the selected observations end at "     ///
			"observation `last', so the working matrix would be "           ///
			"`last' x `columns'; this Stata allows `limit' x `limit' (`source')"
		display as error "{p 4 4 2}Keep only the selected observations "    ///
			"before the call, or leave out {cmd:pwdist()} and give "        ///
			"{cmd:saving(}{it:prefix}{cmd:)}.{p_end}"
		exit 915
	}
	* The plugin stores by observation number, so the working matrix has a
	* row for every observation up to the last selected one. Refused rather
	* than avoided with preserve and keep: keeping would renumber the
	* observations that the result files and centre() refer to. Below 100 MB
	* it is cheap.
	if `last' > 2 * `N' & 8 * `last' * `columns' > 1e8 {
		local mb = round(8 * `last' * `columns' / 1e6)
		display as error "pwdist(): the selected observations end at "     ///
			"observation `last', so the working matrix would be "           ///
			"`last' x `columns' (`mb' MB) for a result of `result'"
		display as error "{p 4 4 2}{cmd:keep} the selected observations "  ///
			"first, or leave out {cmd:pwdist()} and give "                  ///
			"{cmd:saving(}{it:prefix}{cmd:)}.{p_end}"
		exit 915
	}
	* Before Stata 16, no matrix could exceed the current matsize either.
	if c(stata_version) < 16 {
		if `last' > c(matsize) {
			display as error "pwdist(): the working matrix would be "      ///
				"`last' x `columns', more than the current matsize "        ///
				"(`c(matsize)')"
			display as error "{p 4 4 2}Type {cmd:set matsize `last'} "     ///
				"first, or leave out {cmd:pwdist()} and give "              ///
				"{cmd:saving(}{it:prefix}{cmd:)}.{p_end}"
			exit 908
		}
	}
end


* Refuses a costs() matrix of T rows and one column per pair of states that
* this Stata cannot hold: r(915) beyond its largest matrix, r(908) beyond
* the current matsize of Stata 14 and 15, which set matsize raises.
program kelvane_check_costs_size
	version 14
	args T pairs
	kelvane_matrix_limit
	local limit `r(limit)'
	local source `r(source)'
	if `T' > `limit' | `pairs' > `limit' {
		display as error "costs(): the matrix would be `T' x `pairs' (time " ///
			"points x pairs of states); this Stata allows `limit' x `limit' " ///
			"(`source')"
		exit 915
	}
	if c(stata_version) < 16 {
		if `T' > c(matsize) | `pairs' > c(matsize) {
			display as error "costs(): the matrix would be `T' x `pairs' "  ///
				"(time points x pairs of states), more than the current "   ///
				"matsize (`c(matsize)')"
			display as error "{p 4 4 2}Type {cmd:set matsize} with the "   ///
				"larger of the two first.{p_end}"
			exit 908
		}
	}
end


* The largest number of rows or columns of a matrix in this Stata, and the
* setting that says so.
program kelvane_matrix_limit, rclass
	version 14
	local limit "`c(max_matdim)'"
	local source "c(max_matdim)"
	if inlist("`limit'", "", ".") {
		local limit "`c(max_matsize)'"
		local source "c(max_matsize)"
	}
	return local limit `limit'
	return local source `source'
end


* The plugin is loaded with this file, by the lines at its end; loads it
* again if that failed (for example, after a failed installation was put
* right), else names the file Stata found and the platform. r(110): the
* handle is there already.
program kelvane_load_plugin
	version 14
	capture program kelvane_plugin, plugin using("kelvane.plugin")
	local rc = _rc
	if `rc' == 0 | `rc' == 110 exit
	capture findfile kelvane.plugin
	if _rc == 0 local found `"Stata found `r(fn)'"'
	else local found "Stata finds no kelvane.plugin along the ado-path"
	display as error "the plugin kelvane.plugin could not be loaded (r(`rc'))"
	display as error `"{p 4 4 2}`found'; this Stata reports c(os) `c(os)', "' ///
		"c(machine_type) `c(machine_type)', c(stata_version) "               ///
		"`c(stata_version)'. The package's builds need Linux x86-64 with "   ///
		"glibc 2.17 or later, macOS 10.13 or later on Intel or 11 or later " ///
		"on Apple Silicon, or Windows x86-64. A kelvane.plugin in the "      ///
		"working directory is found before the one {cmd:net install} put "   ///
		`"under `c(sysdir_plus)'; otherwise type {cmd:discard} (or "'        ///
		"restart Stata) and then {cmd:net install kelvane, replace}: on "    ///
		"Windows a loaded plugin cannot be overwritten.{p_end}"
	exit `rc'
end

* Loaded with this file, so that after discard, then net install, replace,
* the next command runs the new module; an earlier handle of this name goes
* first. A failure here is reported by kelvane_load_plugin.
capture program drop kelvane_plugin
capture program kelvane_plugin, plugin using("kelvane.plugin")
