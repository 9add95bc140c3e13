/*
 * Runs an external file-selection program with its standard output sent into a pipe, reads the
 * chosen path from that pipe, then waits for the child and turns its exit status into a path, a
 * cancel or an error message.
 */
#include "file_dialog.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace qm::plat {

FileChoice open_file_dialog(const std::string& filter_name, const std::string& extension) {
    int out[2];
    if (pipe(out) != 0) return {std::nullopt, "Could not open the file dialog"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, and its copy of the read end is
    // closed so that only the parent reads.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);

    std::string program = "zenity", mode = "--file-selection", title = "--title=Open";
    std::string filter = "--file-filter=" + filter_name + " | *." + extension;
    char* argv[] = {program.data(), mode.data(), title.data(), filter.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "zenity", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end at once, so that the read loop sees end of file when the
    // child exits instead of blocking.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return {std::nullopt, "No file dialog: install zenity to pick files"};
    }
    std::string chosen;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n > 0) {
            // Output past 64 KiB is still read but dropped, so the child never stalls on a full
            // pipe.
            if (chosen.size() < 65536) chosen.append(buf, std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit status of 127 is handled like a failed spawn and gives the same install message.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return {std::nullopt, "No file dialog: install zenity to pick files"};
    while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
    // An abnormal or non-zero exit, or a path that is empty after trimming, counts as a cancel: no
    // path and no error.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || chosen.empty()) return {};
    return {chosen, {}};
}

}  // namespace qm::plat
