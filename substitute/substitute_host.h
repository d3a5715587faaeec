// A stand-in for the host: it fills the host's service table from an in-memory
// dataset, loads the plugin module as the host does, and records what the
// plugin shows and stores.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/host_table.h"

namespace kelvane::substitute {

// Numeric values are doubles with the host's missing codes; a string variable
// holds no values the plugin can read.
struct variable {
    std::string name;
    std::vector<double> values;
    bool is_string = false;
};

struct dataset {
    std::vector<variable> variables;
    int observations() const { return variables.empty() ? 0 : static_cast<int>(variables.front().values.size()); }
    // The 0-based position of the named variable, or -1.
    int position_of(const std::string &name) const;
};

// A host matrix of doubles, all 0 at first. A square or nearly square one
// (more than half as many columns as rows, no more columns than rows) holds
// the elements on and below the diagonal packed (rows (rows+1)/2 values) and
// any above it only once stored; any other shape, such as one column per
// reference, holds rows x columns values.
class host_matrix {
public:
    host_matrix(int rows, int columns);

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    double at(int row, int column) const; // 1-based
    // The host return code: 0, or 503 (return_code::not_conformable) outside the matrix, or the refusal set below.
    int store(int row, int column, double value);
    std::uint64_t store_count() const { return stores_; }
    // From the given store on (1-based), every store is refused with code.
    void refuse_from(std::uint64_t store_number, int code);

private:
    std::size_t packed_index(int row, int column) const;
    std::size_t dense_index(int row, int column) const;
    int rows_;
    int columns_;
    bool packed_;
    std::vector<double> lower_;
    std::vector<double> dense_;
    std::map<std::pair<int, int>, double> upper_;
    std::uint64_t stores_ = 0;
    std::uint64_t refuse_from_ = 0;
    int refusal_code_ = 0;
};

// The plugin module, loaded with dlopen (LoadLibrary on Windows); unloaded when destroyed.
class plugin_module {
public:
    explicit plugin_module(const std::string &path); // throws std::runtime_error
    // A plugin linked into the program itself (the fuzz targets): nothing to load.
    plugin_module(int (*pginit)(host_table *), int (*stata_call)(int, char **))
        : handle_(nullptr), pginit_(pginit), stata_call_(stata_call) {}
    ~plugin_module();
    plugin_module(const plugin_module &) = delete;
    plugin_module &operator=(const plugin_module &) = delete;

    int init(host_table *table) const { return pginit_(table); }
    int call(int argc, char *argv[]) const { return stata_call_(argc, argv); }

private:
    void *handle_;
    int (*pginit_)(host_table *);
    int (*stata_call_)(int, char **);
};

struct display_piece {
    bool is_error; // shown through the error display (red in the host)
    std::string text;
};

struct matrix_store_event {
    std::string matrix;
    int row;
    int column;
    double value;
};

class substitute_host {
public:
    explicit substitute_host(dataset data);

    const dataset &data() const { return data_; }

    // The command's variable list, as 0-based dataset positions; by default every variable.
    void use_variables(std::vector<int> positions) { variable_list_ = std::move(positions); }
    // The in-range, 1-based and inclusive; by default every observation.
    void set_in_range(int first, int last) { in_first_ = first, in_last_ = last; }
    // The if-condition, one flag per observation; by default every observation meets it.
    void set_if(std::vector<bool> selected) { if_condition_ = std::move(selected); }

    host_matrix &define_matrix(const std::string &name, int rows, int columns);
    const host_matrix *find_matrix(const std::string &name) const;

    // A macro the plugin can read with its macro service (a local's name with its leading "_").
    void set_macro(const std::string &name, std::string text) { macros_[name] = std::move(text); }
    // A hostile macro service: it copies as much of the text as the buffer holds and writes no NUL after it.
    void fill_macro_buffers_without_nul(bool hostile) { unterminated_macros_ = hostile; }
    // The scalars the plugin saved, by name.
    const std::map<std::string, double> &scalars() const { return scalars_; }
    // Every store into a variable (SF_vstore) is refused with code from then on; 0 accepts them again.
    void refuse_value_stores(int code) { value_store_refusal_ = code; }
    // Every scalar save (SF_scal_save) is refused with code from then on; 0 accepts them again.
    void refuse_scalar_saves(int code) { scalar_save_refusal_ = code; }
    // The read (SF_vdata) of that variable of the list at that observation, both 1-based, is refused with code.
    void refuse_value_read(int variable, int observation, int code) { refused_reads_[{variable, observation}] = code; }

    // Display pieces go to the sink when one is set; otherwise they are kept.
    void set_display_sink(std::function<void(const display_piece &)> sink) { display_sink_ = std::move(sink); }
    // Keep every matrix store, in order (for tests; costly on large runs).
    void record_stores(bool record) { record_stores_ = record; }
    // Called with the number of stores so far after every `interval`-th store.
    void set_store_progress(std::uint64_t interval, std::function<void(std::uint64_t)> progress);

    // Break, as the user presses it in the host: from then on the table's poll
    // returns non-zero and its break flag reads 1, until clear_break(). press_break
    // is safe in a signal handler (it sets a volatile sig_atomic_t).
    static void press_break();
    static void clear_break();
    static bool break_pressed();
    // For tests: Break is pressed by the given (1-based) matrix store or poll; 0 never.
    void press_break_at_store(std::uint64_t store_number) { break_at_store_ = store_number; }
    void press_break_at_poll(std::uint64_t poll_number) { break_at_poll_ = poll_number; }
    std::uint64_t poll_count() const { return polls_; }
    // The matrix stores made before the first poll that found Break pressed.
    std::optional<std::uint64_t> stores_at_break_poll() const { return stores_at_break_poll_; }

    // Loads nothing: binds the module to this host (pginit) and calls it with the
    // arguments, as `plugin call` does. Returns the plugin's return code.
    int call(const plugin_module &module, const std::vector<std::string> &arguments);
    // The same with a raw argc, which may be fewer than the arguments given.
    int call(const plugin_module &module, int argc, const std::vector<std::string> &arguments);

    const std::vector<display_piece> &pieces() const { return pieces_; }
    const std::vector<matrix_store_event> &stores() const { return stores_; }
    // Every kept piece, concatenated, errors included.
    std::string displayed_text() const;

    // The table's operations, reached through the active host.
    int read_value(int variable, int observation, double *value) const;
    bool observation_selected(int observation) const;
    int variable_count() const { return static_cast<int>(variable_list_.size()); }
    int in_first() const { return in_first_; }
    int in_last() const { return in_last_; }
    void show(bool is_error, const char *text);
    int store(const char *matrix, int row, int column, double value);
    int store_value(int variable, int observation, double value);
    int save_scalar(const char *name, double value);
    int use_macro(const char *name, char *buffer, int size) const;
    int poll();

private:
    host_table table() const;

    dataset data_;
    std::vector<int> variable_list_;
    int in_first_;
    int in_last_;
    std::vector<bool> if_condition_;
    std::map<std::string, host_matrix> matrices_;
    std::map<std::string, double> scalars_;
    std::map<std::string, std::string> macros_;
    bool unterminated_macros_ = false;
    int value_store_refusal_ = 0;
    int scalar_save_refusal_ = 0;
    std::map<std::pair<int, int>, int> refused_reads_; // by variable and observation, the code
    std::function<void(const display_piece &)> display_sink_;
    bool record_stores_ = false;
    std::uint64_t progress_interval_ = 0;
    std::function<void(std::uint64_t)> progress_;
    std::uint64_t store_total_ = 0;
    std::uint64_t next_progress_ = 0;
    host_matrix *last_stored_ = nullptr; // the matrix of the last store, found again without a lookup
    std::string last_stored_name_;
    std::vector<display_piece> pieces_;
    std::vector<matrix_store_event> stores_;
    std::uint64_t break_at_store_ = 0;
    std::uint64_t break_at_poll_ = 0;
    std::uint64_t polls_ = 0;
    std::optional<std::uint64_t> stores_at_break_poll_;
};

} // namespace kelvane::substitute
