#include "os/posix_file_store.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "os/file_reading.h"

namespace vorlane {

namespace {

bool writeAllPieces(int fd, TextPieces pieces) {
    return std::all_of(pieces.begin(), pieces.end(),
                       [fd](std::string_view piece) { return writeAll(fd, piece); });
}

// How a file is opened to be read: never as a terminal, and without waiting
// on a FIFO, which then fails as no regular file.
constexpr int kOpenForReading = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// The platform's read for the shared reading loops.
auto partsOf(int fd) {
    return [fd](char* buffer, std::size_t size) -> long long {
        for (;;) {
            const ssize_t got = ::read(fd, buffer, size);
            if (got >= 0 || errno != EINTR) return got;
        }
    };
}

bool openFileHolds(int fd, TextPieces pieces) {
    struct stat info;
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
           partsHold(static_cast<std::uint64_t>(info.st_size), partsOf(fd), pieces);
}

// True when path is a mount point of its own (a file bind-mounted in a
// container): a rename onto it is refused.
bool isMountRoot(const char* path) {
    struct statx info;
    return ::statx(AT_FDCWD, path, 0, STATX_BASIC_STATS, &info) == 0 &&
           (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// Gives the open file fd every extended attribute of the file at from, the
// ACL among them (system.posix_acl_access). Returns 0 or an errno value.
int copyAttributes(const char* from, int fd) {
    ssize_t size = ::listxattr(from, nullptr, 0);
    if (size <= 0) return size == 0 || errno == ENOTSUP ? 0 : errno;
    std::string names(static_cast<std::size_t>(size), '\0');
    size = ::listxattr(from, names.data(), names.size());
    if (size < 0) return errno;
    names.resize(static_cast<std::size_t>(size));
    std::string value;
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        const char* name = names.c_str() + at;
        const ssize_t length = ::getxattr(from, name, nullptr, 0);
        if (length < 0) return errno;
        value.resize(static_cast<std::size_t>(length));
        if (::getxattr(from, name, value.data(), value.size()) != length ||
            ::fsetxattr(fd, name, value.data(), value.size(), 0) != 0) {
            return errno != 0 ? errno : EAGAIN;
        }
    }
    return 0;
}

// Gives the new file fd what the file at target is protected by: owner and
// group, extended attributes and ACL, then the mode (last, as changing the
// owner clears set-user-ID bits). Returns 0 or an errno value.
int carryProtections(const char* target, const struct stat& existing, int fd) {
    if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
        ::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        return errno;
    }
    if (const int error = copyAttributes(target, fd); error != 0) return error;
    return ::fchmod(fd, existing.st_mode & 07777) == 0 ? 0 : errno;
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Makes a rename in directory reach the disk.
int syncDirectory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// Asks for the memory of a large buffer in 2 MiB pages, where the system
// offers them, and then for all of it in one call, before it is first
// touched: a 20 MB file then costs ten page faults instead of five
// thousand, which is most of the time its reading takes. Kernels before
// 5.14 refuse the second call, and the pages then come one fault at a time.
void prepareBuffer(char* buffer, std::size_t size) {
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer);
    const auto inPages = [begin, size](std::uintptr_t page, int advice) {
        const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
        const std::uintptr_t end = (begin + size) & ~(page - 1);
        if (first < end) ::madvise(reinterpret_cast<void*>(first), end - first, advice);
    };
    inPages(std::uintptr_t{2} << 20, MADV_HUGEPAGE);
    inPages(4096, MADV_POPULATE_WRITE);
}

// While it lives, SIGALRM comes after first milliseconds and then every
// `every` milliseconds, and interrupts a blocking call instead of being
// restarted by it. The former handler and timer are put back at the end.
class AlarmAfter {
public:
    AlarmAfter(Dword first, Dword every) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = [](int) {};
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGALRM, &action, &former_);
        struct itimerval timer;
        timer.it_value = asTimeval(first);
        timer.it_interval = asTimeval(every);
        ::setitimer(ITIMER_REAL, &timer, &formerTimer_);
    }
    ~AlarmAfter() {
        ::setitimer(ITIMER_REAL, &formerTimer_, nullptr);
        ::sigaction(SIGALRM, &former_, nullptr);
    }
    AlarmAfter(const AlarmAfter&) = delete;
    AlarmAfter& operator=(const AlarmAfter&) = delete;

private:
    static struct timeval asTimeval(Dword milliseconds) {
        return {static_cast<time_t>(milliseconds / 1000),
                static_cast<suseconds_t>(milliseconds % 1000) * 1000};
    }

    struct sigaction former_;
    struct itimerval formerTimer_;
};

// Closing the last descriptor of the open file releases its lock.
class PosixLock final : public HeldLock {
public:
    explicit PosixLock(int fd) : fd_(fd) {}
    ~PosixLock() override { ::close(fd_); }
    PosixLock(const PosixLock&) = delete;
    PosixLock& operator=(const PosixLock&) = delete;

private:
    int fd_;
};

mode_t creationMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

WriteResult rewriteInPlace(const char* path, TextPieces text, int* error) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *error = errno;
        return *error == EROFS ? WriteResult::ReadOnly : WriteResult::CannotCreate;
    }
    const auto size = static_cast<off_t>(totalSize(text));
    struct stat info;
    WriteResult result = WriteResult::WrittenInPlace;
    *error = 0;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = errno != 0 ? errno : EINVAL;
        result = WriteResult::CannotCreate;
    } else if ((size > info.st_size && ::fallocate(fd, 0, 0, size) != 0 && errno != EOPNOTSUPP) ||
               !writeAllPieces(fd, text) || ::ftruncate(fd, size) != 0 || ::fsync(fd) != 0) {
        *error = errno;
        result = WriteResult::WriteFailed;
    }
    if (::close(fd) != 0 && *error == 0) {
        *error = errno;
        result = WriteResult::WriteFailed;
    }
    return result;
}

// --- PosixReplacement --------------------------------------------------------

PosixReplacement::~PosixReplacement() {
    letGo();
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

// The file replaced is held open until settle: freeing its blocks (with a
// trim on a disk mounted with discard) then happens there, after the lock,
// instead of inside the rename. The file put in place is held from before
// the rename, so placedHolds reads that very file.
bool PosixReplacement::putInPlace() {
    letGo();
    replaced_ = ::open(target_.c_str(), kOpenForReading);
    placed_ = ::open(temporary_.c_str(), kOpenForReading);
    if (placed_ >= 0 && ::rename(temporary_.c_str(), target_.c_str()) == 0) {
        temporary_.clear();
        return true;
    }
    const int error = errno;
    letGo();
    return fail(error);
}

bool PosixReplacement::placedHolds(TextPieces pieces) {
    return placed_ >= 0 && ::lseek(placed_, 0, SEEK_SET) == 0 && openFileHolds(placed_, pieces);
}

bool PosixReplacement::settle() {
    const int error = syncDirectory(directoryOf(target_));
    letGo();
    return error == 0 ? true : fail(error);
}

void PosixReplacement::letGo() {
    if (replaced_ >= 0) ::close(replaced_);
    if (placed_ >= 0) ::close(placed_);
    replaced_ = placed_ = -1;
}

bool PosixReplacement::fail(int error) {
    *error_ = error;
    return false;
}

// --- PosixFileStore ----------------------------------------------------------

EntryKind PosixFileStore::findEntry(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return fail(errno), EntryKind::Missing;
    return S_ISDIR(info.st_mode) ? EntryKind::Directory : EntryKind::Present;
}

// Only a regular file is read. Anything else is refused before it is
// opened, since opening a device can have effects of its own; the open
// does not block, in case a FIFO took the file's place in between.
ReadResult PosixFileStore::readWholeFile(const std::string& path, std::uint64_t sizeLimit,
                                         std::string* contents) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return fail(errno), ReadResult::CannotOpen;
    if (!S_ISREG(info.st_mode)) return fail(EINVAL), ReadResult::CannotOpen;
    const int fd = ::open(path.c_str(), kOpenForReading);
    if (fd < 0) return fail(errno), ReadResult::CannotOpen;
    ReadResult result = ReadResult::CannotOpen;
    if (::fstat(fd, &info) != 0) {
        fail(errno);
    } else if (!S_ISREG(info.st_mode)) {
        fail(EINVAL);
    } else if (static_cast<std::uint64_t>(info.st_size) > sizeLimit) {
        fail(EFBIG);
        result = ReadResult::TooLarge;
    } else {
        result = readWhole(static_cast<std::uint64_t>(info.st_size), partsOf(fd), contents,
                           prepareBuffer);
        if (result != ReadResult::Read) fail(errno);
    }
    ::close(fd);
    return result;
}

bool PosixFileStore::readFileAfter(const std::string& path, std::string_view start,
                                   std::uint64_t sizeLimit, std::string* rest) {
    const int fd = ::open(path.c_str(), kOpenForReading);
    if (fd < 0) return fail(errno);
    struct stat info;
    const bool begins = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                        readAfterStart(partsOf(fd), start, sizeLimit, rest);
    ::close(fd);
    return begins;
}

bool PosixFileStore::fileHolds(const std::string& path, TextPieces pieces) {
    const int fd = ::open(path.c_str(), kOpenForReading);
    if (fd < 0) return fail(errno);
    const bool same = openFileHolds(fd, pieces);
    ::close(fd);
    return same;
}

std::string PosixFileStore::finalPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
}

// The wait is the kernel's: a waiter wakes as soon as the lock is let go. An
// interval timer breaks the wait off at the deadline, and again every 50 ms
// after it in case its first signal came before the wait.
LockResult PosixFileStore::lockFile(const std::string& lockPath, Dword timeoutMilliseconds,
                                    std::unique_ptr<HeldLock>* lock) {
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return fail(errno), LockResult::Failed;
    struct flock range;
    std::memset(&range, 0, sizeof range);
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    int result = ::fcntl(fd, F_OFD_SETLK, &range);
    if (result != 0 && (errno == EAGAIN || errno == EACCES) && timeoutMilliseconds != 0) {
        const std::uint64_t deadline = tickMilliseconds() + timeoutMilliseconds;
        const AlarmAfter alarm(timeoutMilliseconds, 50);
        do {
            result = ::fcntl(fd, F_OFD_SETLKW, &range);
        } while (result != 0 && errno == EINTR && tickMilliseconds() < deadline);
    }
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        fail(error);
        return (error == EAGAIN || error == EACCES || error == EINTR) ? LockResult::Busy
                                                                      : LockResult::Failed;
    }
    *lock = std::make_unique<PosixLock>(fd);
    return LockResult::Taken;
}

WriteResult PosixFileStore::writeFileBeside(const std::string& target, TextPieces contents,
                                            std::unique_ptr<Replacement>* replacement) {
    std::unique_ptr<PosixReplacement> written;
    const WriteResult result = writeBeside(target, contents, &written);
    *replacement = std::move(written);
    return result;
}

WriteResult PosixFileStore::writeBeside(const std::string& target, TextPieces contents,
                                        std::unique_ptr<PosixReplacement>* replacement) {
    struct stat existing;
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    int error = 0;
    if (exists) {
        if ((existing.st_mode & 0222) == 0) return fail(EACCES), WriteResult::ReadOnly;
        // A new file would split the links, and none can be renamed onto a
        // mount point.
        if (existing.st_nlink > 1 || isMountRoot(target.c_str())) return inPlace(target, contents);
    }
    std::string name = target + ".XXXXXX";
    // mkostemp creates the file with O_EXCL: never through a name or link
    // that is already there.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        // The folder refuses new files, but the file may still be written.
        if (exists && (error == EACCES || error == EPERM || error == EROFS)) {
            return inPlace(target, contents);
        }
        return fail(error), WriteResult::CannotCreate;
    }
    if (exists) {
        // What the new file cannot be given, the file keeps when it is
        // rewritten in place (an owner only root may give away; an attribute
        // this filesystem or user may not set).
        if (carryProtections(target.c_str(), existing, fd) != 0) {
            ::close(fd);
            ::unlink(name.c_str());
            return inPlace(target, contents);
        }
    } else if (::fchmod(fd, creationMode()) != 0) {
        error = errno;
    }
    WriteResult result = error == 0 ? WriteResult::Written : WriteResult::CannotCreate;
    if (error == 0 && (!writeAllPieces(fd, contents) || ::fsync(fd) != 0)) {
        error = errno;
        result = WriteResult::WriteFailed;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
        result = WriteResult::WriteFailed;
    }
    if (error != 0) {
        ::unlink(name.c_str());
        return fail(error), result;
    }
    *replacement = std::make_unique<PosixReplacement>(std::move(name), target, &error_);
    return WriteResult::Written;
}

WriteResult PosixFileStore::inPlace(const std::string& target, TextPieces contents) {
    int error = 0;
    const WriteResult result = rewriteInPlace(target.c_str(), contents, &error);
    if (error != 0) fail(error);
    return result;
}

void PosixFileStore::sleepMilliseconds(Dword milliseconds) {
    struct timespec wait = {static_cast<time_t>(milliseconds / 1000),
                            static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

std::uint64_t PosixFileStore::tickMilliseconds() {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u / 1000u;
}

}  // namespace vorlane
