#include "tool.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace kelvane::test {

tool_result run_tool(const std::vector<std::string> &arguments) {
    scratch_folder capture;
    const std::filesystem::path out = capture.path() / "out";
    const std::filesystem::path err = capture.path() / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::vector<std::string> words = {KELVANE_RUN_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    const int spawned = posix_spawn(&child, KELVANE_RUN_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " KELVANE_RUN_PATH);
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
}

namespace {

// Whether the process has a handler of its own for SIGINT (the SigCgt mask in /proc).
bool catches_interrupt(pid_t process) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1) & 1) != 0;
    return false;
}

} // namespace

measured_result run_tool(const std::vector<std::string> &arguments, const tool_conditions &conditions) {
    scratch_folder capture;
    const std::filesystem::path out = capture.path() / "out";
    const std::filesystem::path err = capture.path() / "err";
    std::vector<std::string> words = {KELVANE_RUN_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("cannot fork");
    if (child == 0) {
        const int in_fd = open("/dev/null", O_RDONLY);
        const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(126);
        dup2(in_fd, 0), dup2(out_fd, 1), dup2(err_fd, 2);
        if (conditions.file_size_limit != 0) {
            signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG
            const rlimit limit{conditions.file_size_limit, conditions.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(KELVANE_RUN_PATH, argv.data());
        _exit(127);
    }
    if (conditions.interrupt) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto file_seen = [&] {
            if (conditions.interrupt_folder.empty()) return true;
            std::error_code error;
            for (const auto &entry : std::filesystem::directory_iterator(conditions.interrupt_folder, error))
                if (entry.path().filename().string().starts_with(conditions.interrupt_file_start)) return true;
            return false;
        };
        while (!(catches_interrupt(child) && file_seen()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        kill(child, catches_interrupt(child) ? SIGINT : SIGKILL);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return {{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)}, usage.ru_maxrss};
}

void write_text(const std::filesystem::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace kelvane::test
