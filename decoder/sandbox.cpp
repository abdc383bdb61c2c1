// SPDX-License-Identifier: MIT
#include "decoder/sandbox.h"

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "decoder/protocol.h"

namespace murivex::decoder {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Address space (kAddressSpace): the JPEG decoder's 1 GiB, a whole 2^28-pixel picture
// (1 GiB) for the decoders that need one, and the libraries. Processor time
// (kCpuSeconds): minutes for the largest pictures on a slow machine.
// The largest bitmap the 32-bit size fields allow, and a little more.
constexpr rlim_t kFileSize = (rlim_t(1) << 32) + (1 << 16);

// Lowers a limit (never raises one we were given); the hard limit may lie a little above.
void lower(int resource, rlim_t soft, rlim_t hard) {
    rlimit current{};
    if (::getrlimit(resource, &current) != 0) return;
    rlimit next{std::min(current.rlim_cur, soft), std::min(current.rlim_max, hard)};
    next.rlim_cur = std::min(next.rlim_cur, next.rlim_max);
    ::setrlimit(resource, &next);
}

void lower(int resource, rlim_t value) {
    lower(resource, value, value);
}

}  // namespace

bool enterSandbox(bool threads, std::string* why) {
    if (!kSanitized) lower(RLIMIT_AS, kAddressSpace);  // the sanitizers reserve terabytes
    lower(RLIMIT_CPU, kCpuSeconds, kCpuSeconds + kCpuGraceSeconds);  // SIGXCPU, then SIGKILL
    lower(RLIMIT_FSIZE, kFileSize);
    // No descriptor beyond those it was given (the sanitizers' pipe needs two more).
    lower(RLIMIT_NOFILE, kReportFd + 1 + (kSanitized ? 2 : 0));
    if (!threads) lower(RLIMIT_NPROC, 0);  // a thread counts as a process here
    lower(RLIMIT_CORE, 0);
    lower(RLIMIT_MEMLOCK, 0);

    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        *why = std::string("PR_SET_NO_NEW_PRIVS: ") + std::strerror(errno);
        return false;
    }
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!ctx) {
        *why = "seccomp_init failed";
        return false;
    }
    int rc = 0;
    auto allow = [&](int call) {
        if (rc == 0) rc = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0);
    };
    // The descriptors it was given.
    for (int call : {SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(pread64), SCMP_SYS(pwrite64),
                     SCMP_SYS(readv), SCMP_SYS(writev), SCMP_SYS(lseek), SCMP_SYS(fstat),
                     SCMP_SYS(ftruncate), SCMP_SYS(fallocate), SCMP_SYS(close)})
        allow(call);
    // fstat(2) is newfstatat(fd, "", st, AT_EMPTY_PATH) in glibc: only that form.
    if (rc == 0)
        rc = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(newfstatat), 1,
                              SCMP_A3(SCMP_CMP_EQ, AT_EMPTY_PATH));
    // fcntl only to ask a descriptor's flags.
    if (rc == 0)
        rc = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1,
                              SCMP_A1(SCMP_CMP_EQ, F_GETFL));
    // Memory, never executable: every library is loaded before the filter, and no
    // decoder makes code at run time. mmap or mprotect asking for PROT_EXEC fails with
    // EPERM (as under a kernel that forbids it), so that a library that tries has its own
    // fallback; pkey_mprotect is not allowed at all.
    for (int call : {SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise), SCMP_SYS(brk)})
        allow(call);
    for (int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)}) {
        if (rc == 0)
            rc = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 1,
                                  SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
        if (rc == 0)
            rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), call, 1,
                                  SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, PROT_EXEC));
    }
    // The machine's memory (libtiff sizes its buffers by it).
    allow(SCMP_SYS(sysinfo));
    // Locks, signals that end it (abort), time, the end.
    for (int call :
         {SCMP_SYS(futex), SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask), SCMP_SYS(getpid),
          SCMP_SYS(gettid), SCMP_SYS(clock_gettime), SCMP_SYS(exit_group), SCMP_SYS(exit)})
        allow(call);
    // abort() signals its own thread, and nothing else.
    if (rc == 0)
        rc = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                              SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(::getpid())));
    // The sanitizers' runtime checks whether memory can be read by writing it into a
    // pipe of its own, and takes down its signal stack at the end: only the sanitized
    // test builds allow that.
    if (kSanitized)
        for (int call : {SCMP_SYS(pipe), SCMP_SYS(pipe2), SCMP_SYS(sigaltstack),
                         SCMP_SYS(rt_sigaction), SCMP_SYS(sched_yield), SCMP_SYS(prlimit64)})
            allow(call);
    if (threads) {
        for (int call : {SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(sched_getaffinity),
                         SCMP_SYS(sched_yield), SCMP_SYS(getrandom), SCMP_SYS(sigaltstack),
                         SCMP_SYS(rt_sigaction)})
            allow(call);
        // Naming a thread (dav1d's workers), nothing else prctl does.
        if (rc == 0)
            rc = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1,
                                  SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME));
        // Threads only: a clone without CLONE_THREAD (a new process) is killed.
        if (rc == 0)
            rc = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                                  SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD));
        // clone3 passes its flags in memory the filter cannot read: "not there" makes
        // the C library fall back to clone.
        if (rc == 0) rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    }
    if (rc == 0) rc = seccomp_load(ctx);
    seccomp_release(ctx);
    if (rc != 0) {
        *why = std::string("seccomp: ") + std::strerror(-rc);
        return false;
    }
    return true;
}

}  // namespace murivex::decoder
