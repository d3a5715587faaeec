// What the processor and the operating system let the kernels use, asked of
// the processor itself (cpuid, xgetbv), so that no runtime library is needed.
#pragma once

namespace kelvane {

enum class cpu_feature { none, avx2 };

bool cpu_supports(cpu_feature feature);

} // namespace kelvane
