#include "formats/SafeWrite.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rel {
namespace {

// Writes all of text to fd; errno on failure.
int WriteAll(int fd, std::string_view text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += std::size_t(wrote);
    }
    return 0;
}

std::string Reason(int error) {
    return std::strerror(error);
}

} // namespace

std::optional<std::string> WriteFileSafely(const std::string& path, std::string_view text) {
    // Follow a symbolic link to the file it names: the link stays a link.
    std::string target = path;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved) {
            // A dangling link: its target does not exist yet; create it through the link.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0) return Reason(errno);
            const int error = WriteAll(fd, text);
            if (::close(fd) != 0 && error == 0) return Reason(errno);
            if (error) return Reason(error);
            return std::nullopt;
        }
        target = resolved;
        std::free(resolved);
    }
    const bool exists = ::stat(target.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) return Reason(EISDIR);
    if (exists && !S_ISREG(info.st_mode)) {
        // A FIFO, a terminal, /dev/null or /dev/full: written as it is, never replaced.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return Reason(errno);
        const int error = WriteAll(fd, text);
        if (::close(fd) != 0 && error == 0) return Reason(errno);
        if (error) return Reason(error);
        return std::nullopt;
    }

    std::string temporary = target + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) return Reason(errno);
    auto fail = [&](int error) -> std::optional<std::string> {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        return Reason(error);
    };
    if (const int error = WriteAll(fd, text)) return fail(error);
    if (exists) {
        // The file keeps its mode, and its owner where we may give it (root, or the same user).
        if (::fchmod(fd, info.st_mode & 07777) != 0) return fail(errno);
        if (::fchown(fd, info.st_uid, info.st_gid) != 0 && ::geteuid() == 0) return fail(errno);
    } else {
        // mkstemp makes the file private; a new file is as readable as any the user writes.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0) return fail(errno);
    }
    if (::fsync(fd) != 0) return fail(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail(errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
    return std::nullopt;
}

} // namespace rel
