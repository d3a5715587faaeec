#include "host/host_services.h"
#include "host/module_export.h"

extern "C" {

kelvane::host_table *_stata_ = nullptr;

KELVANE_EXPORT int pginit(kelvane::host_table *table) {
    _stata_ = table;
    return kelvane::host_interface_version;
}

} // extern "C"
