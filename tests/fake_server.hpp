/*
 * Helpers for network tests. FakeServer forks a child that runs a Python fixture script with its
 * stdout piped back, reads the port from the first output line within 10 s, and on destruction
 * sends SIGTERM and reaps the child. port() and url() are only meaningful after construction; a
 * port of 0 means no port was read. TestCert makes a throwaway self-signed certificate,
 * unused_port finds a loopback port that was free when checked, and wait_until polls a condition.
 */
#pragma once
// Starts a fixture server script from tests/fixtures on 127.0.0.1 and stops it again. The script
// prints its port on the first line of its output.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace qm::testing {

inline std::filesystem::path fixtures_dir() {
    // QM_SOURCE_DIR lets a build outside the source tree find the fixtures; otherwise the folder
    // beside this header is found through __FILE__.
    if (const char* src = std::getenv("QM_SOURCE_DIR")) return std::filesystem::path(src) / "tests" / "fixtures";
    return std::filesystem::path(__FILE__).parent_path() / "fixtures";
}

class FakeServer {
public:
    FakeServer(const std::string& script, std::vector<std::string> args) {
        int fds[2];
        // If the pipe can't be made nothing is started, and port stays 0.
        if (pipe(fds) != 0) return;
        std::vector<std::string> argv_s = {"python3", (fixtures_dir() / script).string()};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        pid_ = fork();
        if (pid_ == 0) {
            // In the child, stdout becomes the pipe's write end and both original ends are closed,
            // so the parent's read reaches end of file once the child exits.
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv;
            for (auto& s : argv_s) argv.push_back(s.data());
            argv.push_back(nullptr);
            execvp("python3", argv.data());
            // Reached only if exec fails; _exit leaves without running the parent's exit handlers
            // in the child, and 127 matches the status a shell gives for a missing command.
            _exit(127);
        }
        // The parent must close its own copy of the write end, or read would never see end of
        // file.
        close(fds[1]);
        out_ = fds[0];
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{out_, POLLIN, 0};
            // Polls for 100 ms at a time so the 10 s deadline is still checked while the script
            // prints nothing.
            if (::poll(&p, 1, 100) <= 0) continue;
            char c;
            // Reads one byte at a time so nothing past the first newline is consumed; end of file
            // or an error leaves port at 0.
            if (read(out_, &c, 1) != 1) break;
            if (c == '\n') {
                // atoi gives 0 for a line that isn't a number.
                port_ = std::atoi(line.c_str());
                break;
            }
            line += c;
        }
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;
    ~FakeServer() {
        // A failed fork leaves pid_ at -1, so only a started child is signalled and waited for.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

    int port() const { return port_; }
    std::string url(const std::string& scheme, const std::string& path) const {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
};

// A self-signed certificate for the given subject names, made with the openssl tool.
struct TestCert {
    std::filesystem::path dir, cert, key;
    bool ok = false;

    explicit TestCert(const std::string& san) {
        dir = std::filesystem::temp_directory_path() /
              ("qm-cert-" + std::to_string(getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(dir);
        cert = dir / "cert.pem";
        key = dir / "key.pem";
        // -nodes leaves the key unencrypted so a server can load it without a passphrase; san is
        // passed on as given, in openssl's form such as DNS:localhost,IP:127.0.0.1.
        const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=quillmere-test "
                                "-addext subjectAltName=" + san + " -keyout '" + key.string() + "' -out '" +
                                cert.string() + "' >/dev/null 2>&1";
        ok = std::system(cmd.c_str()) == 0;
    }
    ~TestCert() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // The function-local static is one counter shared by every TestCert in the program.
    static int& counter() {
        static int n = 0;
        return n;
    }
};

// A port on 127.0.0.1 that nobody listens on (it was free a moment ago).
inline int unused_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    // Port 0 in the zeroed address asks the kernel for any free port, which getsockname then reads
    // back; if either call fails the result is 0.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// Polls until `done` holds or the time is up.
template <class F>
bool wait_until(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last check after the deadline, so a condition that came true during the final sleep
    // still counts.
    return done();
}

}  // namespace qm::testing
