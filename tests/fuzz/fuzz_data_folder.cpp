// Files dropped into the data folder: the first byte picks an import file or the world index; the rest
// is the file's content. The data folder lives in a fresh temporary folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "save.hpp"
#include "storage.hpp"

namespace {

std::filesystem::path DATA;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* shm = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(shm) + "/qm-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    DATA = pattern;
    ::setenv("QUILLMERE_DATA", DATA.c_str(), 1);
    std::atexit([] { std::filesystem::remove_all(DATA); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qm;
    if (size == 0) return 0;
    std::error_code ec;
    std::filesystem::remove_all(DATA / "saves", ec);
    std::filesystem::remove_all(DATA / "imports", ec);
    if (!save::ensure_dirs().ok) std::abort();
    const bool import = data[0] & 1;
    std::ofstream(DATA / (import ? "imports/in.qmw" : "saves/index.json"), std::ios::binary)
        .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    if (import) (void)save::import_worlds();
    (void)save::list_worlds();
    return 0;
}
