#pragma once
// Large pages for the heap. A view filling grows the heap by about a hundred megabytes (meshes, and the
// software GL's copies of them), and on a virtual machine every 4 kB page touched for the first time
// costs microseconds; in 2 MB pages the same memory costs a small fraction of that.

namespace qm::plat {

// glibc's allocator reads its huge-page switch only as a program starts, so when the switch is not set
// yet this sets it and starts the program again with the same arguments; it returns when the switch is
// set already, or when starting again failed (the program then goes on in small pages).
void start_with_large_pages(char** argv);

}  // namespace qm::plat
