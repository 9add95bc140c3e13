/*
 * Tests the save-storage layer against a throwaway folder. Each test gets a fresh temporary
 * directory and points QUILLMERE_DATA at a nested path inside it that does not exist yet. It then
 * checks what save::data_dir, save::ensure_dirs and storage::write, read and list do there. The
 * fixture's slurp and put helpers touch files directly, not through storage. That lets tests plant
 * obstacles such as files where folders belong, links and leftover temp files, and then inspect
 * the results. Expectations cover 0700 folder modes, refusal of linked folders, replacing files
 * through a temp file, and which entries reads and listings skip.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "save.hpp"
#include "storage.hpp"

namespace fs = std::filesystem;
using namespace qm;

namespace {

// Only scratch exists after SetUp; data and its nested parent are left for the code under test to
// create, so every test also exercises making missing parents.
class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place with a unique suffix, so the buffer must
        // be writable and afterwards names the new folder; a null result stops the test before any
        // path is used.
        std::string pattern = (fs::temp_directory_path() / "qm-storage-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        scratch = pattern;
        data = scratch / "nested" / "data";
        ::setenv("QUILLMERE_DATA", data.c_str(), 1);
    }
    // The variable is unset so the next test starts from SetUp's value only.
    void TearDown() override {
        ::unsetenv("QUILLMERE_DATA");
        std::error_code ec;
        // The error_code overload keeps a removal failure from throwing during teardown.
        fs::remove_all(scratch, ec);
    }

    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        // Reads the whole file as raw bytes; a missing file gives an empty string because the
        // stream simply fails.
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void put(const fs::path& p, const std::string& bytes) {
        // Parents are created first so a file can be planted at any depth; the temporary ofstream
        // flushes and closes at the end of the statement.
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }

    fs::path scratch, data;
};

TEST_F(StorageTest, DataDirIsTheEnvironmentValueUnchanged) {
    // data_dir returns the variable's value as given, even a relative one, with no resolving
    // against the working folder.
    EXPECT_EQ(save::data_dir(), data);
    ::setenv("QUILLMERE_DATA", "relative/place", 1);
    EXPECT_EQ(save::data_dir(), fs::path("relative/place"));
}

TEST_F(StorageTest, DataDirFallsBackBesideTheExecutable) {
    ::unsetenv("QUILLMERE_DATA");
    // /proc/self/exe links to the running test binary, whose folder is the expected base when the
    // variable is unset or unusable.
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(save::data_dir(), exe.parent_path() / "quillmere-data");
    ::setenv("QUILLMERE_DATA", "\xff\xfe", 1);  // not valid Unicode: counts as unset
    EXPECT_EQ(save::data_dir(), exe.parent_path() / "quillmere-data");
}

TEST_F(StorageTest, EnsureDirsMakesAPrivateDataFolderAndItsFolders) {
    const storage::Status s = save::ensure_dirs();
    ASSERT_TRUE(s.ok) << s.error;
    struct stat st {};
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    // Masking with 0777 keeps only permission bits; 0700 means owner read, write and search only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const char* sub : {"saves", "exports", "imports", "skins"}) EXPECT_TRUE(fs::is_directory(data / sub)) << sub;
    EXPECT_TRUE(save::ensure_dirs().ok);  // existing folders count as made
}

TEST_F(StorageTest, EnsureDirsReportsTheFolderItCouldNotMake) {
    put(data / "saves", "a file where a folder belongs");
    const storage::Status s = save::ensure_dirs();
    EXPECT_FALSE(s.ok);
    // rfind(prefix, 0) == 0 is a starts-with check; the reason text after ": " comes from the
    // system and is not pinned.
    EXPECT_EQ(s.error.rfind("Could not create " + (data / "saves").string() + ": ", 0), 0u) << s.error;
}

TEST_F(StorageTest, FoldersAreMadePrivateWhateverTheUmask) {
    // With umask 0, any mode requested on creation would come through unreduced, so the 0700
    // results show the modes are set explicitly; the old umask is restored before the assertion so
    // a failure cannot leak umask 0 into later tests.
    const mode_t old = ::umask(0);
    const storage::Status s = save::ensure_dirs();
    const storage::Status w = storage::write("deeper/still/file.txt", "x");
    ::umask(old);
    ASSERT_TRUE(s.ok && w.ok) << s.error << w.error;
    // The empty entry checks data itself; deeper and deeper/still are made by write, so write's
    // parent creation must also give 0700.
    for (const char* sub : {"", "saves", "exports", "imports", "skins", "deeper", "deeper/still"}) {
        struct stat st {};
        ASSERT_EQ(::stat((data / sub).c_str(), &st), 0) << sub;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << sub;
    }
}

// A link where one of the data folder's folders belongs is refused, so nothing is written through it.
TEST_F(StorageTest, LinkedFoldersAreRefused) {
    const fs::path elsewhere = scratch / "elsewhere";
    fs::create_directories(elsewhere);
    for (const char* sub : {"saves", "exports", "imports", "skins"}) {
        // Each pass rebuilds data so exactly one linked folder exists at a time.
        fs::remove_all(data);
        fs::create_directories(data);
        fs::create_directory_symlink(elsewhere, data / sub);
        const storage::Status s = save::ensure_dirs();
        EXPECT_FALSE(s.ok) << sub;
        EXPECT_EQ(s.error, "Could not create " + (data / sub).string() + ": it is a link, not a folder of the game");
        // A write through the linked folder must fail too; the final check confirms nothing
        // reached the link's target.
        EXPECT_FALSE(storage::write(std::string(sub) + "/w.json", "{}").ok) << sub;
    }
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(StorageTest, WriteThenReadAndMissingFoldersAreMadeAgain) {
    ASSERT_TRUE(storage::write("saves/index.json", "[1]").ok);
    // Removing saves after the first write shows write recreates missing parents on every call
    // instead of relying on ensure_dirs having run.
    fs::remove_all(data / "saves");
    ASSERT_TRUE(storage::write("saves/index.json", "[2]").ok);
    EXPECT_EQ(storage::read("saves/index.json"), "[2]");
    // The temp file is the target name plus .tmp; its absence shows it was renamed into place.
    EXPECT_FALSE(fs::exists(data / "saves/index.json.tmp"));
    struct stat st {};
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(StorageTest, OwnerOnlyFilesAreNotReadableByOthers) {
    put(data / "secret.json", "old");
    ::chmod((data / "secret.json").c_str(), 0644);
    ASSERT_TRUE(storage::write("secret.json", "new", storage::Access::OwnerOnly).ok);
    struct stat st {};
    ASSERT_EQ(::stat((data / "secret.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST_F(StorageTest, LeftoverTempFileOrLinkDoesNotStopTheNextWrite) {
    put(data / "a.json", "old");
    // A stale partial temp file from an earlier run is replaced, not appended to or treated as an
    // error.
    put(data / "a.json.tmp", "half a fi");
    ASSERT_TRUE(storage::write("a.json", "new").ok);
    EXPECT_EQ(slurp(data / "a.json"), "new");
    EXPECT_FALSE(fs::exists(data / "a.json.tmp"));

    // A link in the temp file's place must never lead the write elsewhere.
    put(scratch / "victim", "untouched");
    fs::create_symlink(scratch / "victim", data / "a.json.tmp");
    ASSERT_TRUE(storage::write("a.json", "newer").ok);
    EXPECT_EQ(slurp(scratch / "victim"), "untouched");
    EXPECT_EQ(slurp(data / "a.json"), "newer");
    // The target must end up a regular file, not the planted link renamed into place.
    EXPECT_FALSE(fs::is_symlink(data / "a.json"));
}

TEST_F(StorageTest, FailedWriteLeavesTheOldFile) {
    put(data / "a.json", "old content");

    // The temp file cannot be made: a folder sits in its place.
    put(data / "a.json.tmp" / "x", "");
    storage::Status s = storage::write("a.json", "new content");
    EXPECT_FALSE(s.ok);
    EXPECT_FALSE(s.error.empty());
    EXPECT_EQ(slurp(data / "a.json"), "old content");
    fs::remove_all(data / "a.json.tmp");

    // The disk fills up halfway through the bytes.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ terminates the process by default; ignoring it turns the over-limit write into an
    // ordinary error that write can report.
    auto* prev = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // A 4-byte file-size limit lets the write begin and then fail partway through the 25 bytes.
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    s = storage::write("a.json", "much more than four bytes");
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, prev);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(slurp(data / "a.json"), "old content");
    // After a failed write the partial temp file is removed.
    EXPECT_FALSE(fs::exists(data / "a.json.tmp"));

    // The rename fails (a folder holds the name): the temp file stays, nothing else changes.
    put(data / "b.json" / "x", "");
    s = storage::write("b.json", "bytes");
    EXPECT_FALSE(s.ok);
    EXPECT_TRUE(fs::is_directory(data / "b.json"));
}

TEST_F(StorageTest, ReadGivesNothingForMissingBadOrFolderEntries) {
    // bad.json holds a byte sequence that read is expected to reject; good.json's multi-byte
    // content must come back byte for byte.
    put(data / "bad.json", "{\"a\": \"\xc3\x28\"}");
    put(data / "good.json", "{\"name\": \"\xc3\x89t\xc3\xa9\"}");
    fs::create_directories(data / "folder");
    EXPECT_EQ(storage::read("missing.json"), std::nullopt);
    EXPECT_EQ(storage::read("bad.json"), std::nullopt);
    EXPECT_EQ(storage::read("folder"), std::nullopt);
    EXPECT_EQ(storage::read("good.json"), "{\"name\": \"\xc3\x89t\xc3\xa9\"}");
}

TEST_F(StorageTest, ListGivesOnlyRegularFiles) {
    put(data / "saves/a.json", "{}");
    fs::create_directories(data / "saves/old");
    fs::create_symlink(data / "saves/a.json", data / "saves/link.json");
    // A dangling link: list keeps the link to a regular file but drops this one and the folder, so
    // entries are classified by what they point to.
    fs::create_symlink(data / "saves/none", data / "saves/dangling.json");
    auto names = storage::list("saves");
    // Listing order is not fixed, so names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"saves/a.json", "saves/link.json"}));
    // A missing folder gives an empty list rather than an error.
    EXPECT_TRUE(storage::list("nowhere").empty());
}

}  // namespace
