// SPDX-License-Identifier: MIT
#include "decoder/sandbox.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// Descriptors a drawing's text may hold open beyond its own three: font files (FreeType
// keeps a face's file open), fontconfig's caches while it maps them.
constexpr rlim_t kFontFiles = 64;

// Reading, and only reading, under `folders`; every other path refused whatever its
// permissions. False (errno kept) where the kernel has no Landlock.
bool restrictFilesTo(const std::vector<std::string>& folders, std::string* why) {
    const long abi =
        ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) {
        *why = std::string("Landlock: ") + std::strerror(errno);
        return false;
    }
    landlock_ruleset_attr attr{};
    // Every right this header knows; REFER (linking or renaming across folders) from ABI 2.
    attr.handled_access_fs =
        LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
        LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR |
        LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
        LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK |
        LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM |
        (abi >= 2 ? LANDLOCK_ACCESS_FS_REFER : 0);
    const int ruleset =
        static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (ruleset < 0) {
        *why = std::string("Landlock: ") + std::strerror(errno);
        return false;
    }
    for (const std::string& folder : folders) {
        const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;  // not there: nothing to allow
        landlock_path_beneath_attr beneath{};
        beneath.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
        beneath.parent_fd = fd;
        const long rc =
            ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
        ::close(fd);
        if (rc != 0) {
            *why = "Landlock: " + folder + ": " + std::strerror(errno);
            ::close(ruleset);
            return false;
        }
    }
    const long rc = ::syscall(SYS_landlock_restrict_self, ruleset, 0);
    ::close(ruleset);
    if (rc != 0) {
        *why = std::string("Landlock: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> fontFolders() {
    std::vector<std::string> folders{"/usr/share/fonts", "/usr/local/share/fonts", "/etc/fonts",
                                     "/usr/share/fontconfig", "/var/cache/fontconfig"};
    auto under = [](const char* variable) -> std::string {
        const char* value = std::getenv(variable);
        return value && value[0] == '/' ? value : "";
    };
    const std::string home = under("HOME");
    std::string data = under("XDG_DATA_HOME"), cache = under("XDG_CACHE_HOME"),
                config = under("XDG_CONFIG_HOME");
    if (!home.empty()) {
        folders.push_back(home + "/.fonts");
        if (data.empty()) data = home + "/.local/share";
        if (cache.empty()) cache = home + "/.cache";
        if (config.empty()) config = home + "/.config";
    }
    if (!data.empty()) folders.push_back(data + "/fonts");
    if (!cache.empty()) folders.push_back(cache + "/fontconfig");
    if (!config.empty()) folders.push_back(config + "/fontconfig");
    return folders;
}

bool enterSandbox(bool threads, bool fonts, bool* fontsReadable, std::string* why) {
    if (!kSanitized) lower(RLIMIT_AS, kAddressSpace);  // the sanitizers reserve terabytes
    lower(RLIMIT_CPU, kCpuSeconds, kCpuSeconds + kCpuGraceSeconds);  // SIGXCPU, then SIGKILL
    lower(RLIMIT_FSIZE, kFileSize);
    // Files opened for reading under the font folders only, where Landlock can say so.
    std::string landlockWhy;
    *fontsReadable = fonts && restrictFilesTo(fontFolders(), &landlockWhy);
    if (fonts && !*fontsReadable)
        std::fprintf(stderr, "murivex-decode: text cannot be drawn: %s\n", landlockWhy.c_str());
    // No descriptor beyond those it was given (the sanitizers' pipe needs two more), and
    // the font files.
    lower(RLIMIT_NOFILE, kReportFd + 1 + (kSanitized ? 2 : 0) + (*fontsReadable ? kFontFiles : 0));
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
    // Fonts: opened for reading (Landlock keeps the paths to the font folders), never for
    // writing, creating, truncating or appending, nor as a path only; their folders
    // opened and listed.
    if (*fontsReadable) {
        // O_TMPFILE holds O_DIRECTORY, which a folder's opening asks for: its own bit only.
        constexpr scmp_datum_t kWrites =
            O_ACCMODE | O_CREAT | O_EXCL | O_TRUNC | O_APPEND | O_PATH | (O_TMPFILE & ~O_DIRECTORY);
        if (rc == 0)
            rc = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(openat), 1,
                                  SCMP_A2(SCMP_CMP_MASKED_EQ, kWrites, O_RDONLY));
        // Whether a font file may be read (pango asks before it opens one): Landlock does
        // not judge this, so any path's existence can be asked, never its content.
        for (int call :
             {SCMP_SYS(getdents64), SCMP_SYS(access), SCMP_SYS(faccessat), SCMP_SYS(faccessat2)})
            allow(call);
        // A font file's descriptor marked close-on-exec (FreeType).
        for (int command : {F_GETFD, F_SETFD})
            if (rc == 0)
                rc = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1,
                                      SCMP_A1(SCMP_CMP_EQ, static_cast<scmp_datum_t>(command)));
    }
    // The machine's memory (libtiff sizes its buffers by it).
    allow(SCMP_SYS(sysinfo));
    // Locks, signals that end it (abort), time, the end. time(2) is what time() calls
    // where the kernel gives no vDSO: lcms2 dates the sRGB profile it makes in here.
    for (int call : {SCMP_SYS(futex), SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask),
                     SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(clock_gettime), SCMP_SYS(time),
                     SCMP_SYS(exit_group), SCMP_SYS(exit)})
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
