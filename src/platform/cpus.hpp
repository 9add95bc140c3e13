#pragma once
// The CPUs this process may run on, which under a pinned or limited process is fewer than the machine has.

namespace qm::plat {

// The CPUs in the process's affinity mask (the machine's count where that cannot be read), at least one.
unsigned usable_cpus();

}  // namespace qm::plat
