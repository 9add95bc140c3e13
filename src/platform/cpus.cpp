/*
 * Counts the CPUs in the process's affinity mask on Linux, otherwise the hardware thread count,
 * and never answers less than one.
 */
#include "cpus.hpp"

#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace qm::plat {

unsigned usable_cpus() {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

}  // namespace qm::plat
