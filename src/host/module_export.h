// Marks the module's two entries for export; everything else stays hidden.
#pragma once

#if defined(_WIN32)
#define KELVANE_EXPORT __declspec(dllexport)
#else
#define KELVANE_EXPORT __attribute__((visibility("default")))
#endif
