#include "large_pages.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__linux__) && defined(__GLIBC__)
#include <unistd.h>
#endif

namespace qm::plat {

void start_with_large_pages(char** argv) {
#if defined(__linux__) && defined(__GLIBC__)
    constexpr const char* NAME = "GLIBC_TUNABLES";
    constexpr const char* SWITCH = "glibc.malloc.hugetlb";
    const char* current = std::getenv(NAME);
    // Set already: by the start before this one, or by whoever started us (their value stands).
    if (current && std::strstr(current, SWITCH)) return;
    const std::string before = current ? current : "";
    const std::string value = (before.empty() ? "" : before + ":") + SWITCH + "=1";
    if (setenv(NAME, value.c_str(), 1) != 0) return;
    execv("/proc/self/exe", argv);
    // Not started again: go on as we are, with the environment as it was.
    if (current) {
        setenv(NAME, before.c_str(), 1);
    } else {
        unsetenv(NAME);
    }
#else
    (void)argv;
#endif
}

}  // namespace qm::plat
