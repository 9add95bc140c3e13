#include "storage.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "env.hpp"
#include "save.hpp"

namespace qm::storage {

namespace fs = std::filesystem;

namespace {

std::string os_error(int err) { return std::generic_category().message(err); }

Status could_not_create(const fs::path& dir, const std::string& why) {
    return Status::failure("Could not create " + dir.string() + ": " + why);
}

// The data folder may hold an account token, so a folder we make for it is private.
Status ensure_root(const fs::path& root) {
    if (root.empty()) return {};  // the working folder
    std::error_code ec;
    if (fs::is_directory(root, ec)) return {};
    if (fs::path parent = root.parent_path(); !parent.empty()) {
        fs::create_directories(parent, ec);
        if (ec) return could_not_create(parent, ec.message());
    }
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return could_not_create(root, os_error(errno));
    if (!fs::is_directory(root, ec)) return could_not_create(root, os_error(ENOTDIR));
    return {};
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

Status create_folder(std::string_view name) {
    const fs::path root = save::data_dir();
    if (Status s = ensure_root(root); !s.ok) return s;
    // Each folder inside is ours: one we make is private whatever the umask, and a link in its place
    // is refused, since writes through it would land wherever it points.
    fs::path dir = root;
    for (const fs::path& part : fs::path(name)) {
        if (part.empty() || part == ".") continue;
        dir /= part;
        struct stat st {};
        if (::lstat(dir.c_str(), &st) != 0) {
            if (errno != ENOENT) return could_not_create(dir, os_error(errno));
            if (::mkdir(dir.c_str(), 0700) == 0) ::chmod(dir.c_str(), 0700);
            else if (errno != EEXIST) return could_not_create(dir, os_error(errno));
            if (::lstat(dir.c_str(), &st) != 0) return could_not_create(dir, os_error(errno));
        }
        if (S_ISLNK(st.st_mode)) return could_not_create(dir, "it is a link, not a folder of the game");
        if (!S_ISDIR(st.st_mode)) return could_not_create(dir, os_error(ENOTDIR));
    }
    return {};
}

std::optional<std::string> read(std::string_view name) {
    const fs::path path = save::data_dir() / fs::path(name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) <= MAX_FILE_BYTES) {
        std::string text;
        text.reserve(static_cast<std::size_t>(st.st_size));
        char buf[65536];
        bool failed = false;
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                failed = true;
                break;
            }
            if (n == 0) break;
            text.append(buf, static_cast<std::size_t>(n));
            if (text.size() > MAX_FILE_BYTES) {  // grew while we read it
                failed = true;
                break;
            }
        }
        if (!failed && env::valid_utf8(text)) out = std::move(text);
    }
    ::close(fd);
    return out;
}

Status write(std::string_view name, std::string_view bytes, Access access) {
    const fs::path path = save::data_dir() / fs::path(name);
    if (Status s = create_folder(fs::path(name).parent_path().string()); !s.ok) return s;

    fs::path tmp = path;
    tmp += ".tmp";
    // A stale temp file (or a link planted in its place) from an earlier failure is removed, and the
    // new one is created exclusively, so the bytes never land anywhere but in a fresh file of ours.
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return Status::failure(os_error(errno));
    const mode_t mode = access == Access::OwnerOnly ? 0600 : 0644;
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return Status::failure(os_error(errno));

    if (!write_all(fd, bytes) || ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return Status::failure(os_error(err));
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return Status::failure(os_error(err));
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) return Status::failure(os_error(errno));

    // Make the rename itself durable; a failure here no longer risks the file's content.
    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

std::vector<std::string> list(std::string_view dir) {
    std::vector<std::string> out;
    std::error_code ec;
    fs::directory_iterator it(save::data_dir() / fs::path(dir), ec);
    if (ec) return out;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code sec;
        if (!fs::is_regular_file(it->path(), sec) || sec) continue;
        std::string file = it->path().filename().string();
        if (!env::valid_utf8(file)) continue;
        out.push_back(std::string(dir) + "/" + file);
    }
    return out;
}

}  // namespace qm::storage
