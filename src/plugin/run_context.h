// What the caller tells the report= page about the run, from the macro that
// `context=NAME` names: pairs `key "text"` (quoted as plugin/quoted_pairs.h
// reads them), each key at most once but `file`:
//   dataset "careers.dta"   states "s1 s2 s3"   weight "w"   identifier "id"
//   trailing "_centre"   selection "--in 2/40"   labels "the value labels status"
//   file "out/D.csv"   file "out/centre.csv"
// `states` holds one name per state variable, separated by spaces.
#pragma once

#include <string>

#include "output/page/run_record.h"

namespace kelvane {

// Throws run_error (r(198)) naming where the text stops making sense, an unknown key or one given twice.
run_context parsed_context(const std::string &macro, const std::string &text);

// The macro read with the host's macro service, then parsed.
run_context read_run_context(const std::string &macro);

// r(198) unless the context names as many state variables as the sequences have time points (or none).
void check_context_states(const std::string &macro, const run_context &context, int length);

} // namespace kelvane
