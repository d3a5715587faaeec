// The host's entry for each use; no exception leaves it.
#include <exception>
#include <new>
#include <stdexcept>

#include "host/host_services.h"
#include "host/module_export.h"
#include "host/run_error.h"
#include "output/window/messages.h"
#include "plugin/run.h"

extern "C" KELVANE_EXPORT int stata_call(int argc, char *argv[]) {
    using namespace kelvane;
    try {
        return run(argc, argv);
    } catch (const run_error &error) {
        SF_error(error.message.c_str());
        return error.code;
    } catch (const std::bad_alloc &) {
        SF_error(out_of_memory_message);
    } catch (const std::length_error &) {
        SF_error(out_of_memory_message);
    } catch (...) {
        SF_error(internal_error_message);
        return return_code::generic_failure;
    }
    return return_code::out_of_memory;
}
