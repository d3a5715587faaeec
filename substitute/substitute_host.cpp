/*
 * Runs a plugin module against an in-memory dataset, keeping what it shows and stores. A call
 * copies the arguments, fills a table of plain functions, makes this host the active one, hands
 * the table to the module's init entry and then enters the plugin. The table's functions find
 * their host through one file-wide pointer, so calls must not overlap or nest. Matrix stores go by
 * name to a packed or dense matrix and drive the progress, recording and Break counters. Break
 * itself is one flag for the whole process, outside any single host.
 */
#include "substitute/substitute_host.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <csignal>
#include <stdexcept>
#include <type_traits>

#include "host/missing_value.h"
#include "host/run_error.h"

namespace kelvane::substitute {

// The scan is linear and compares names exactly; of two variables with the same name the earlier
// one wins.
int dataset::position_of(const std::string &name) const {
    for (std::size_t k = 0; k < variables.size(); ++k)
        if (variables[k].name == name) return static_cast<int>(k);
    return -1;
}

// ---- host_matrix

namespace {

// 5 x 3 qualifies, since 6 > 5; 5 x 2 does not, since 4 < 5, and 3 x 5 has more columns than rows.
// 2LL keeps the doubling from overflowing int. 0 x 0 fails the second test and so counts as dense.
bool nearly_square(int rows, int columns) { return columns <= rows && 2LL * columns > rows; }

// A dimension of 0 or below gives 0 elements; converted directly, a negative one would become a
// huge size. Both factors are widened before the product, which may exceed int.
std::size_t element_count(int rows, int columns) {
    return rows <= 0 || columns <= 0 ? 0 : static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
}

} // namespace

// packed_ is declared before lower_ and dense_, so it is set when their sizes are worked out; keep
// that order in the class. One of the two vectors stays empty. A 4 x 3 matrix is packed and gets 4
// * 5 / 2 = 10 values, a full triangle by rows even though it has no column 4.
host_matrix::host_matrix(int rows, int columns)
    : rows_(rows), columns_(columns), packed_(nearly_square(rows, columns)),
      lower_(packed_ ? static_cast<std::size_t>(rows) * (rows + 1) / 2 : 0),
      dense_(packed_ ? 0 : element_count(rows, columns)) {}

// The rows above `row` hold 1 + 2 + ... + (row - 1) values, which gives the offset. Element (3, 2)
// lands at 3 * 2 / 2 + 1 = 4. Valid for column <= row only, as a larger column would run into the
// next row's values.
std::size_t host_matrix::packed_index(int row, int column) const {
    return static_cast<std::size_t>(row) * (row - 1) / 2 + static_cast<std::size_t>(column - 1);
}

// Row by row, from 1-based positions: with 3 columns, element (2, 3) lands at 1 * 3 + 2 = 5.
std::size_t host_matrix::dense_index(int row, int column) const {
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column - 1);
}

// Unlike store(), this does not check the range: row and column must lie inside the matrix. An
// element above the diagonal of a packed matrix reads 0 until it is stored.
double host_matrix::at(int row, int column) const {
    if (!packed_) return dense_[dense_index(row, column)];
    if (column <= row) return lower_[packed_index(row, column)];
    auto element = upper_.find({row, column});
    return element == upper_.end() ? 0.0 : element->second;
}

// The store is counted before any test, so refused and out-of-range ones count too. Refusal is
// tested ahead of the range: after refuse_from(3, code), stores 1 and 2 go through and the third
// returns code wherever it points, leaving the matrix as it was.
int host_matrix::store(int row, int column, double value) {
    ++stores_;
    if (refuse_from_ != 0 && stores_ >= refuse_from_) return refusal_code_;
    if (row < 1 || row > rows_ || column < 1 || column > columns_) return return_code::not_conformable;
    if (!packed_)
        dense_[dense_index(row, column)] = value;
    else if (column <= row)
        lower_[packed_index(row, column)] = value;
    else
        upper_[{row, column}] = value;
    return 0;
}

// The number is compared with the stores made since the matrix was created, not since this call;
// one already passed refuses the next store. 0 lifts the refusal.
void host_matrix::refuse_from(std::uint64_t store_number, int code) {
    refuse_from_ = store_number;
    refusal_code_ = code;
}

// ---- plugin_module

namespace {

#if defined(_WIN32)
void *open_module(const std::string &path) {
    std::string native = path; // LoadLibrary wants backslashes
    for (char &c : native)
        if (c == '/') c = '\\';
    return reinterpret_cast<void *>(LoadLibraryA(native.c_str()));
}
using entry_address = void (*)();
entry_address find_entry(void *module, const char *name) {
    return reinterpret_cast<entry_address>(GetProcAddress(static_cast<HMODULE>(module), name));
}
void close_module(void *module) { FreeLibrary(static_cast<HMODULE>(module)); }
std::string load_error() { return "system error " + std::to_string(GetLastError()); }
#else
// The module carries its own C++ runtime, whose exception pool (72,704 bytes) is
// allocated when it loads and never freed. Unmapped by dlclose, that block looks
// lost to valgrind and LeakSanitizer, and its frames have no name left to suppress;
// kept mapped, it stays reachable and every real leak still shows.
void *open_module(const std::string &path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE); }
using entry_address = void *;
entry_address find_entry(void *module, const char *name) { return dlsym(module, name); }
void close_module(void *module) { dlclose(module); }
std::string load_error() { return dlerror(); }
#endif

// major | (minor << 16) as "major.minor".
std::string version_text(int version) {
    // Major 3 with minor 1 is 3 + 65536 = 65539 and reads "3.1". The cast to unsigned makes the
    // shift fill with zeros when the top bit is set.
    return std::to_string(version & 0xffff) + "." + std::to_string(static_cast<unsigned>(version) >> 16);
}

} // namespace

// If the constructor throws, the destructor does not run, so each failure after the load closes
// the module itself before throwing.
plugin_module::plugin_module(const std::string &path) : handle_(open_module(path)) {
    if (handle_ == nullptr) throw std::runtime_error("cannot load " + path + ": " + load_error());
    pginit_ = reinterpret_cast<int (*)(host_table *)>(find_entry(handle_, "pginit"));
    stata_call_ = reinterpret_cast<int (*)(int, char **)>(find_entry(handle_, "stata_call"));
    if (pginit_ == nullptr || stata_call_ == nullptr) {
        close_module(handle_);
        throw std::runtime_error(path + " does not export pginit and stata_call");
    }
    // pginit runs once at load, as in the host; every call binds the module to its own table again.
    static host_table unbound{};
    // The table is static, so a pointer the module keeps to it stays valid after the constructor
    // returns.
    const int declared = pginit_(&unbound);
    // The versions must be equal; a higher one is turned down as well as a lower one.
    if (declared != host_interface_version) {
        close_module(handle_);
        throw std::runtime_error(path + " declares host interface version " + version_text(declared) +
                                 "; this host provides the table of version " + version_text(host_interface_version) +
                                 " only");
    }
}

plugin_module::~plugin_module() {
    if (handle_ != nullptr) close_module(handle_); // none for entries linked into the program
}

// ---- the table's operations, bound to the host that is making the call

namespace {

// The table's functions take no context argument, so they reach their host through this pointer.
// substitute_host::call sets it before entering the module and resets it on return; outside a call
// it is null and the functions below must not be used.
substitute_host *active_host = nullptr;

// Break is the host's, not a call's: a signal handler presses it with no host at hand.
// The table's break flag points at it; a sig_atomic_t is what a handler may set.
static_assert(std::is_same_v<std::sig_atomic_t, int>, "the table's break flag is an int");
volatile std::sig_atomic_t break_flag = 0;

// The plugin names the same matrix on every store: comparing in line beats a library call.
bool same_text(const char *text, const std::string &name) {
    // A text shorter than name differs at its NUL, which ends the loop before it reads further;
    // this relies on name holding no NUL itself.
    std::size_t k = 0;
    for (; k < name.size(); ++k)
        if (text[k] != name[k]) return false;
    // Without this test a text that merely begins with name would match, as "abc" does for the
    // name "ab".
    return text[k] == '\0';
}

int display_output(char *text) {
    active_host->show(false, text);
    return 0;
}
int display_error(char *text) {
    active_host->show(true, text);
    return 0;
}
int count_variables() { return active_host->variable_count(); }
int first_in_range() { return active_host->in_first(); }
int last_in_range() { return active_host->in_last(); }
int count_observations() { return active_host->data().observations(); }
int count_dataset_variables() { return static_cast<int>(active_host->data().variables.size()); }
host_bool selected(int observation) { return active_host->observation_selected(observation); }
host_bool is_missing(double value) { return is_missing_value(value); }
int read_value(int variable, int observation, double *value) {
    return active_host->read_value(variable, observation, value);
}
int store_element(char *matrix, int row, int column, double value) {
    return active_host->store(matrix, row, column, value);
}
int store_value(int variable, int observation, double value) {
    return active_host->store_value(variable, observation, value);
}
int save_scalar(char *name, double value) { return active_host->save_scalar(name, value); }
int use_macro(char *name, char *buffer, int size) { return active_host->use_macro(name, buffer, size); }
int poll_break() { return active_host->poll(); }
// An undefined matrix reports 0 rows, and likewise 0 columns below, rather than an error code.
int matrix_rows(char *matrix) {
    const host_matrix *found = active_host->find_matrix(matrix);
    return found == nullptr ? 0 : found->rows();
}
int matrix_columns(char *matrix) {
    const host_matrix *found = active_host->find_matrix(matrix);
    return found == nullptr ? 0 : found->columns();
}

} // namespace

// ---- substitute_host

substitute_host::substitute_host(dataset data)
    : data_(std::move(data)), in_first_(1), in_last_(data_.observations()) {
    // The default list is 0, 1, 2 and so on, so the plugin's variable 1 is dataset position 0.
    for (std::size_t k = 0; k < data_.variables.size(); ++k) variable_list_.push_back(static_cast<int>(k));
}

host_matrix &substitute_host::define_matrix(const std::string &name, int rows, int columns) {
    // The erase below may destroy the matrix this pointer refers to, so it is dropped first and
    // the next store looks its matrix up again. Matrices of other names keep their addresses, as
    // map entries do not move.
    last_stored_ = nullptr;
    // emplace leaves an existing entry alone, so without the erase a redefinition would return the
    // old matrix with its old shape and values.
    matrices_.erase(name);
    return matrices_.emplace(name, host_matrix(rows, columns)).first->second;
}

const host_matrix *substitute_host::find_matrix(const std::string &name) const {
    auto found = matrices_.find(name);
    return found == matrices_.end() ? nullptr : &found->second;
}

void substitute_host::set_store_progress(std::uint64_t interval, std::function<void(std::uint64_t)> progress) {
    progress_interval_ = interval;
    progress_ = std::move(progress);
    // Counting starts from the stores already made: an interval of 100 set after 250 stores
    // reports at 350, then 450.
    next_progress_ = store_total_ + interval;
}

host_table substitute_host::table() const {
    host_table table{};
    table.display = display_output;
    table.display_plain = display_output;
    table.display_error = display_error;
    table.matrix_size_limit = 11000;
    table.observation_count = count_observations;
    table.dataset_variable_count = count_dataset_variables;
    table.missing_value = missing_code(0);
    table.is_missing = is_missing;
    table.observation_selected = selected;
    table.in_range_first = first_in_range;
    table.in_range_last = last_in_range;
    table.variable_count = count_variables;
    table.matrix_store = store_element;
    // Qualified because inside this class the plain name means the member function; the table
    // needs the free function of the same name. The same holds for the three other qualified
    // entries.
    table.store_value = kelvane::substitute::store_value;
    table.scalar_save = kelvane::substitute::save_scalar;
    table.macro_use = kelvane::substitute::use_macro;
    table.read_value = kelvane::substitute::read_value;
    table.matrix_rows = matrix_rows;
    table.matrix_columns = matrix_columns;
    table.poll = poll_break;
    table.poll_now = poll_break;
    // The table gets the flag's address, not its value, so a Break pressed in the middle of a call
    // is visible without polling.
    table.break_flag = const_cast<int *>(&break_flag);
    return table;
}

int substitute_host::call(const plugin_module &module, const std::vector<std::string> &arguments) {
    return call(module, static_cast<int>(arguments.size()), arguments);
}

// argv holds all the arguments and a closing null whatever argc says; with argc 0 the plugin gets
// a null argv instead.
int substitute_host::call(const plugin_module &module, int argc, const std::vector<std::string> &arguments) {
    std::vector<std::string> texts = arguments; // the plugin gets writable copies, as from the host
    std::vector<char *> argv;
    // The pointers are taken once texts is complete; adding a string afterwards could move the
    // others and leave these dangling.
    for (std::string &text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    // This table lives on the stack, so the pointer pginit receives is good for this call alone;
    // that is why each call runs init again.
    host_table services = table();
    active_host = this;
    // The active host is already set here, so pginit may use the services too. If it declares
    // another version, the plugin is not entered and the result is 9999.
    int code = module.init(&services) == host_interface_version ? module.call(argc, argc == 0 ? nullptr : argv.data())
                                                                 : 9999;
    active_host = nullptr;
    return code;
}

std::string substitute_host::displayed_text() const {
    std::string text;
    for (const display_piece &piece : pieces_) text += piece.text;
    return text;
}

// On any non-zero return *value is left untouched. The range is tested before the planned
// refusals, so a refusal set for a position outside the data has no effect.
int substitute_host::read_value(int variable, int observation, double *value) const {
    if (variable < 1 || variable > variable_count() || observation < 1 || observation > data_.observations())
        return return_code::not_conformable;
    if (!refused_reads_.empty())
        if (const auto refused = refused_reads_.find({variable, observation}); refused != refused_reads_.end())
            return refused->second;
    // The plugin's number goes through the variable list: with the list {4, 0}, variable 2 is
    // dataset position 0. The observation bound comes from the first dataset variable, so each
    // numeric column read must be at least that long. `struct` is needed because the parameter
    // hides the type's name.
    const struct variable &column = data_.variables[static_cast<std::size_t>(variable_list_[variable - 1])];
    if (column.is_string) return return_code::type_mismatch;
    *value = column.values[static_cast<std::size_t>(observation - 1)];
    return 0;
}

int substitute_host::store_value(int variable, int observation, double value) {
    // Tested before the range, so while a refusal is set even a store to a position that does not
    // exist returns its code.
    if (value_store_refusal_ != 0) return value_store_refusal_;
    if (variable < 1 || variable > variable_count() || observation < 1 || observation > data_.observations())
        return return_code::not_conformable;
    struct variable &column = data_.variables[static_cast<std::size_t>(variable_list_[variable - 1])];
    if (column.is_string) return return_code::type_mismatch;
    column.values[static_cast<std::size_t>(observation - 1)] = value;
    return 0;
}

int substitute_host::save_scalar(const char *name, double value) {
    // A refused save leaves a value saved earlier under that name in place.
    if (scalar_save_refusal_ != 0) return scalar_save_refusal_;
    scalars_[name] = value;
    return 0;
}

// As the host does: a macro never set reads as empty; a longer text is cut to the buffer.
int substitute_host::use_macro(const char *name, char *buffer, int size) const {
    if (buffer == nullptr || size <= 0) return return_code::not_conformable;
    const auto found = macros_.find(name);
    // Static, so the reference below can bind to a lasting empty text without copying the macro.
    static const std::string never_set;
    const std::string &text = found == macros_.end() ? never_set : found->second;
    // In this mode the whole buffer may be filled, and no NUL follows even when the text is
    // shorter than the buffer.
    if (unterminated_macros_) {
        text.copy(buffer, static_cast<std::size_t>(size));
        return 0;
    }
    // One byte is kept for the NUL: a 10-character text in a buffer of 8 gives 7 characters and
    // the NUL at index 7. A size of 1 yields an empty string.
    const std::size_t kept = std::min(text.size(), static_cast<std::size_t>(size - 1));
    text.copy(buffer, kept);
    buffer[kept] = '\0';
    return 0;
}

bool substitute_host::observation_selected(int observation) const {
    // No flags means no condition. Once flags are set, observations beyond the last flag count as
    // not selected.
    if (if_condition_.empty()) return true;
    return observation >= 1 && observation <= static_cast<int>(if_condition_.size()) &&
           if_condition_[static_cast<std::size_t>(observation - 1)];
}

// The text is copied into the piece, so the plugin may reuse its buffer at once. Pieces given to a
// sink do not appear in displayed_text().
void substitute_host::show(bool is_error, const char *text) {
    display_piece piece{is_error, text};
    if (display_sink_)
        display_sink_(piece);
    else
        pieces_.push_back(std::move(piece));
}

int substitute_host::store(const char *matrix, int row, int column, double value) {
    // The lookup is skipped while the plugin keeps naming the same matrix. An unknown name returns
    // early and is neither counted nor recorded.
    if (last_stored_ == nullptr || !same_text(matrix, last_stored_name_)) {
        auto found = matrices_.find(matrix);
        if (found == matrices_.end()) return return_code::not_found;
        last_stored_ = &found->second;
        last_stored_name_ = found->first;
    }
    int code = last_stored_->store(row, column, value);
    // Recorded whatever the code, so stores the matrix refused appear in the list too.
    if (record_stores_) stores_.push_back({matrix, row, column, value});
    ++store_total_;
    // The store has been made by now, so Break takes effect after it. The test is for equality, so
    // a Break that has been cleared is not pressed again by later stores.
    if (break_at_store_ != 0 && store_total_ == break_at_store_) press_break();
    if (progress_ && progress_interval_ != 0 && store_total_ == next_progress_) {
        next_progress_ += progress_interval_;
        progress_(store_total_);
    }
    return code;
}

int substitute_host::poll() {
    ++polls_;
    // Tested before the flag is read, so the chosen poll itself already reports Break.
    if (break_at_poll_ != 0 && polls_ == break_at_poll_) press_break();
    if (!break_pressed()) return 0;
    // Kept from the first such poll on; later polls and clear_break() leave it. Being optional, it
    // tells a Break found after 0 stores from none found.
    if (!stores_at_break_poll_) stores_at_break_poll_ = store_total_;
    return return_code::break_pressed;
}

// The flag belongs to the process and call() does not reset it, so a press carries over into later
// calls and other hosts until it is cleared.
void substitute_host::press_break() { break_flag = 1; }
void substitute_host::clear_break() { break_flag = 0; }
bool substitute_host::break_pressed() { return break_flag != 0; }

} // namespace kelvane::substitute
