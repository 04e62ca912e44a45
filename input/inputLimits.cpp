// Checks of an input's kind and declared size before FFmpeg opens or decodes it.
#include "input/inputLimits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

bool pixelsAbove(int64_t width, int64_t height, int64_t budget) {
    return width > 0 && height > 0 && width > budget / height;  // width * height may not fit
}

bool workingSizeWithinLimits(FrameSize size) {
    return size.w > 0 && size.h > 0 && size.w <= kMaxWorkingSide && size.h <= kMaxWorkingSide &&
           int64_t{size.w} * size.h <= kMaxWorkingPixels;
}

const char* localPathOf(const char* name) {
    if (name == nullptr) return nullptr;
    // FFmpeg's rule: a run of scheme characters followed by ':' names a protocol, except
    // a single drive letter.
    const size_t scheme =
        std::strspn(name, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
    if (name[scheme] != ':' || scheme == 0) return name;
    if (scheme == 1) return name;
    if (scheme == 4 && std::strncmp(name, "file", 4) == 0) return name + 5;
    return nullptr;
}

const char* nonRegularInputKind(const char* name) {
    const char* path = localPathOf(name);
    if (path == nullptr || *path == '\0') return nullptr;
    struct stat st {};
    if (::stat(path, &st) != 0) return nullptr;
    if (S_ISREG(st.st_mode)) return nullptr;
    if (S_ISFIFO(st.st_mode)) return "a named pipe (FIFO)";
    if (S_ISCHR(st.st_mode)) return "a character device";
    if (S_ISBLK(st.st_mode)) return "a block device";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISDIR(st.st_mode)) return "a directory";
    return "not a regular file";
}

bool declaredYuv4mpegSize(const char* name, int64_t& width, int64_t& height) {
    const char* path = localPathOf(name);
    if (path == nullptr || nonRegularInputKind(name) != nullptr) return false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char header[256] = {};
    const ssize_t got = ::read(fd, header, sizeof header - 1);
    ::close(fd);
    if (got < 10 || std::memcmp(header, "YUV4MPEG2 ", 10) != 0) return false;
    width = height = 0;
    // Parameters are single-letter tags separated by spaces, up to the end of the line.
    for (char* p = header + 9; *p != '\0' && *p != '\n'; ++p) {
        if (p[0] != ' ' || (p[1] != 'W' && p[1] != 'H')) continue;
        char* end = nullptr;
        const long long value = std::strtoll(p + 2, &end, 10);
        if (end == p + 2) continue;
        (p[1] == 'W' ? width : height) = value;
    }
    return width > 0 && height > 0;
}
