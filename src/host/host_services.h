// The host operations the plugin calls, under the host's own SF_ names.
// Every call goes through the table the host handed to pginit.
#pragma once

#include "host/host_table.h"

extern "C" kelvane::host_table *_stata_;

namespace kelvane {

// The table takes non-const text; the host only reads it.
inline char *host_text(const char *text) { return const_cast<char *>(text); }

inline int SF_display(const char *text) { return _stata_->display(host_text(text)); }
inline int SF_error(const char *text) { return _stata_->display_error(host_text(text)); }
inline int SF_nvars() { return _stata_->variable_count(); }
inline int SF_in1() { return _stata_->in_range_first(); }
inline int SF_in2() { return _stata_->in_range_last(); }
inline bool SF_ifobs(int observation) { return _stata_->observation_selected(observation) != 0; }
inline int SF_vdata(int variable, int observation, double *value) {
    return _stata_->read_value(variable, observation, value);
}
inline bool SF_is_missing(double value) { return _stata_->is_missing(value) != 0; }
inline int SF_mat_store(const char *matrix, int row, int column, double value) {
    return _stata_->matrix_store(host_text(matrix), row, column, value);
}
// Break: the host's poll (it may show pending output too), then its break flag;
// a host without them never breaks.
inline bool SF_poll_break() {
    const int polled = _stata_->poll != nullptr ? _stata_->poll() : 0;
    return polled != 0 || (_stata_->break_flag != nullptr && *_stata_->break_flag != 0);
}
inline int SF_vstore(int variable, int observation, double value) {
    return _stata_->store_value(variable, observation, value);
}
// The macro's text into buffer, cut to its size (a host need not end a cut text with a NUL); a
// local's name starts with "_".
inline int SF_macro_use(const char *name, char *buffer, int size) {
    return _stata_->macro_use(host_text(name), buffer, size);
}
inline int SF_scal_save(const char *name, double value) { return _stata_->scalar_save(host_text(name), value); }
// The host's system missing value, `.`.
inline double SV_missval() { return _stata_->missing_value; }
inline int SF_row(const char *matrix) { return _stata_->matrix_rows(host_text(matrix)); }
inline int SF_col(const char *matrix) { return _stata_->matrix_columns(host_text(matrix)); }

} // namespace kelvane
