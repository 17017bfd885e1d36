#include "support/boxsim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tramilo::test {
namespace {

using Clock = std::chrono::steady_clock;

std::string describeStatus(int status)
{
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

}  // namespace

std::string BoxsimProcess::executable()
{
    return TRAMILO_BOXSIM_PATH;
}

BoxsimProcess::BoxsimProcess(std::vector<std::string> args, std::chrono::milliseconds startTimeout)
    : BoxsimProcess(executable(), std::move(args), startTimeout)
{
}

BoxsimProcess::BoxsimProcess(const std::string& program, std::vector<std::string> args,
                             std::chrono::milliseconds startTimeout)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    stdoutFd_ = pipeFds[0];
    if (rc != 0) {
        pid_ = -1;
        ::close(stdoutFd_);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    }

    try {
        readStartLine(startTimeout);
    } catch (...) {
        kill();
        ::close(stdoutFd_);
        throw;
    }
}

BoxsimProcess::~BoxsimProcess()
{
    stop();
    if (stdoutFd_ >= 0) ::close(stdoutFd_);
}

void BoxsimProcess::readStartLine(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    std::string text;
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            throw std::runtime_error("tramilo-boxsim printed no start line within " +
                                     std::to_string(timeout.count()) + " ms");
        pollfd p{stdoutFd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(stdoutFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const auto status = waitForExit(std::chrono::seconds(3));
            throw std::runtime_error("tramilo-boxsim ended before its start line" +
                                     (status ? " (" + describeStatus(*status) + ")" : std::string()));
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    startLine_ = text.substr(0, text.find('\n'));

    std::istringstream words(startLine_);
    std::string kind;
    words >> kind;
    unsigned port = 0;
    bool understood = false;
    if (kind == "tcp") {
        understood = (words >> host_ >> port) && port > 0 && port <= 65535;
        port_ = static_cast<std::uint16_t>(port);
    } else if (kind == "pty") {
        understood = static_cast<bool>(words >> ptyPath_);
    }
    if (!understood) throw std::runtime_error("unexpected start line from tramilo-boxsim: '" + startLine_ + "'");
}

bool BoxsimProcess::running()
{
    return !waitForExit(std::chrono::milliseconds(0)) && pid_ > 0;
}

void BoxsimProcess::sendSignal(int signo) const
{
    if (pid_ > 0 && !status_) ::kill(pid_, signo);
}

std::optional<int> BoxsimProcess::waitForExit(std::chrono::milliseconds timeout)
{
    if (status_ || pid_ <= 0) return status_;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            status_ = status;
            return status_;
        }
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::optional<int> BoxsimProcess::stop(std::chrono::milliseconds timeout)
{
    if (status_ || pid_ <= 0) return status_;
    sendSignal(SIGTERM);
    if (const auto status = waitForExit(timeout)) return status;
    kill();
    return std::nullopt;
}

void BoxsimProcess::kill()
{
    if (pid_ <= 0 || status_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
}

}  // namespace tramilo::test
