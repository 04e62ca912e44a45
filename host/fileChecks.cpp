// Checks of the inputs and outputs named on the command line.
#include "fileChecks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

// Decides whether the named inputs and outputs can be used, and words the reason when they cannot.
// checkInput records the device and inode of each accepted input; checkOutput compares an existing
// output with those records, so the inputs have to be checked first. Both stop at the first
// failure with a message in error.
std::string quoted(const std::string& name) { return "'" + name + "'"; }

// The cast matters because tolower is undefined for negative char values. Clip.MOV passes; a file
// named just .mov has no extension by the rules of std::filesystem and is refused.
bool endsWithMovieExtension(const std::string& name) {
    std::string extension = fs::path(name).extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".mov" || extension == ".qt";
}

}  // namespace

std::string absolutePath(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

// The symbolic link case needs a mode from lstat; the checks here pass modes from stat, which
// follows links.
const char* fileKind(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a regular file";
}

bool checkInput(const char* role, const std::string& given, FileId& id, std::string& error) {
    if (given == "-") {
        error = std::string("cannot read the ") + role +
                " from standard input ('-'): give a file name (./- names a file called '-')";
        return false;
    }
    struct stat st {};
    if (stat(given.c_str(), &st) != 0) {
        error = std::string("cannot read the ") + role + " " + quoted(given) + ": " + std::strerror(errno);
        return false;
    }
    // A FIFO or a device would block the job's open or feed it without end; a job reads
    // its inputs more than once (probing, looping), which only a regular file allows.
    if (!S_ISREG(st.st_mode)) {
        error = std::string("cannot read the ") + role + " " + quoted(given) + ": it is " + fileKind(st.st_mode) +
                (S_ISDIR(st.st_mode) ? "" : ", not a regular file");
        return false;
    }
    // stat succeeds on a file whose contents may not be read, so permission is asked for
    // separately.
    if (access(given.c_str(), R_OK) != 0) {
        error = std::string("cannot read the ") + role + " " + quoted(given) + ": " + std::strerror(errno);
        return false;
    }
    // Filled in only once every check has passed; on failure id is left as it was.
    id.device = st.st_dev;
    id.inode = st.st_ino;
    return true;
}

bool checkOutput(const char* what, const std::string& given, bool movie, const std::vector<FileId>& inputs,
                 const std::vector<const char*>& inputRoles, OutputCheck& check, std::string& error) {
    check = OutputCheck{};
    const std::string cannot = std::string("cannot write the ") + what + " " + quoted(given) + ": ";
    if (given == "-") {
        error = std::string("cannot write the ") + what +
                " to standard output ('-'): a movie is completed in its file and renamed into place, which "
                "a stream does not allow; give a file name (./- names a file called '-')";
        return false;
    }
    if (movie && !endsWithMovieExtension(given)) {
        error = cannot + "the movie is QuickTime, so its name must end in .mov (or .qt)";
        return false;
    }
    check.path = absolutePath(given);
    struct stat link {};
    // lstat sees the link itself. With stat alone, a link to nothing would report ENOENT and pass
    // for a new name.
    if (lstat(check.path.c_str(), &link) == 0) {
        struct stat st {};
        if (stat(check.path.c_str(), &st) != 0) {
            error = cannot + "it is a symbolic link to nothing (" + std::strerror(errno) + ")";
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            error = cannot + "it is " + fileKind(st.st_mode) + "; the output must be a regular file or a new name";
            return false;
        }
        // Device and inode also match through hard links and other spellings of a path. inputRoles
        // is read with the same index, so it needs an entry for each input.
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (inputs[i].device == st.st_dev && inputs[i].inode == st.st_ino) {
                error = std::string("the ") + what + " " + quoted(given) + " is the " + inputRoles[i] +
                        "; choose another name";
                return false;
            }
        }
        if (S_ISLNK(link.st_mode)) {
            // Written beside its target and renamed over it: the link keeps pointing there.
            std::unique_ptr<char, decltype(&std::free)> target(realpath(check.path.c_str(), nullptr), &std::free);
            if (target) check.path = target.get();
        }
        check.exists = true;
    } else if (errno != ENOENT) {
        // ENOENT means the name is free and falls through; other errors, such as a parent that may
        // not be searched, refuse the output.
        error = cannot + std::strerror(errno);
        return false;
    }
    // Taken after a link has been resolved, so the target's directory is the one tested. Creating
    // and renaming files there needs both write and search permission. A parent directory that
    // does not exist is also caught here, since lstat reported it as a free name.
    const std::string dir = fs::path(check.path).parent_path().string();
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        error = cannot + std::strerror(errno);
        return false;
    }
    return true;
}
