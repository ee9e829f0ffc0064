/*
 * Runs the program in a forked child whose output goes to files, so that a test can poll it,
 * signal it and later read what it printed. The constructor starts the child; running() polls
 * without blocking and keeps the wait status once the child has ended. finish() polls the same way
 * until the end or the deadline, then turns that status and the two capture files into a result. A
 * child can be waited for only once, so pid_, status_ and ended_ together record whether that has
 * happened.
 */
#include "e2e/guarded_run.h"

#include "support/test_support.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <thread>

namespace tarvo::test {

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t NATIVE_ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t NATIVE_ARCH = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t NATIVE_ARCH = 0;  // no filter is known to fit
#endif

// A seccomp filter that fails every openat asking for O_TMPFILE with
// EOPNOTSUPP, the answer of a file system without anonymous files, and
// lets everything else through. Both architectures above are little-endian,
// so the flags are the low word of the third argument.
bool refuseAnonymousFiles() {
    if (NATIVE_ARCH == 0) return false;
    // O_TMPFILE contains the O_DIRECTORY bit. Left in, it would make the filter refuse plain
    // directory opens too.
    constexpr std::uint32_t TMPFILE_BIT = O_TMPFILE & ~O_DIRECTORY;
    // The arguments start at byte 16 and take 8 bytes each, so the flags are at 16 + 2 * 8 = 32.
    constexpr std::uint32_t FLAGS_AT = offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t);
    // Jump counts are relative to the next instruction: a call other than openat skips three and
    // lands on the last ALLOW.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NATIVE_ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, FLAGS_AT),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, TMPFILE_BIT, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    // Without no_new_privs an unprivileged process may not install a filter. The filter stays in
    // force across execv.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// The signals a user stops a run with reach it as they would from a shell,
// even when the test itself was started with them ignored or blocked.
void defaultSignals() {
    // Ignored signals and the blocked mask survive execv, so both are reset before it.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

int waitFor(pid_t pid, int options) {
    int status = 0;
    pid_t got;
    while ((got = waitpid(pid, &status, options)) < 0 && errno == EINTR) {
    }
    // With WNOHANG waitpid gives 0 while the child runs, which also comes out as -1.
    return got == pid ? status : -1;
}

}  // namespace

bool canRefuseAnonymousFiles() {
    static const bool can = [] {
        // An installed filter cannot be removed, so a throwaway child tries it.
        pid_t pid = fork();
        if (pid == 0) {
            bool refused = refuseAnonymousFiles() && open("/tmp", O_TMPFILE | O_RDWR, 0600) < 0 && errno == EOPNOTSUPP;
            _exit(refused ? 0 : 1);
        }
        int status = waitFor(pid, 0);
        return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return can;
}

GuardedRun::GuardedRun(const Launch& launch) {
    std::string outPath = capture_.file("out"), errPath = capture_.file("err");
    std::string exe = tarvoExecutable();
    std::vector<std::string> words{exe};
    words.insert(words.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, which must not change before execv.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_ = fork();
    // A failed fork returns here as well, with pid_ at -1.
    if (pid_ != 0) return;
    if (chdir(launch.cwd.c_str()) != 0) _exit(127);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open("/dev/null", O_RDONLY);
    dup2(out, 1);
    dup2(err, 2);
    dup2(in, 0);
    setenv("TMP", launch.tmp.c_str(), 1);
    unsetenv("TEMP");
    unsetenv("TMPDIR");
    setenv("NO_COLOR", "1", 1);
    defaultSignals();
    setsid();  // no controlling terminal: /EP must not wait
    // 126 marks a refused filter, 127 a failed chdir or execv.
    if (launch.withoutAnonymousFiles && !refuseAnonymousFiles()) _exit(126);
    execv(exe.c_str(), argv.data());
    _exit(127);
}

GuardedRun::~GuardedRun() {
    // Once waited for, the pid may belong to another process and must not be killed.
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGKILL);
        waitFor(pid_, 0);
    }
}

bool GuardedRun::running() {
    if (ended_ || pid_ <= 0) return false;
    int status = waitFor(pid_, WNOHANG);
    if (status == -1) return true;
    status_ = status;
    ended_ = true;
    return false;
}

void GuardedRun::signal(int sig) {
    if (running()) kill(pid_, sig);
}

RunResult GuardedRun::finish() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(HANG_SECONDS);
    while (running()) {
        // Checked after running(), so a run that has just ended is not called hung.
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            status_ = waitFor(pid_, 0);
            ended_ = true;
            hung_ = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    RunResult result;
    // A run killed by SIGKILL (9) gives 137.
    if (pid_ > 0) result.exitCode = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    result.out = readFile(capture_.file("out"));
    result.err = readFile(capture_.file("err"));
    return result;
}

}  // namespace tarvo::test
