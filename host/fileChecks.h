// What vexa-composite checks about the files named on its command line before it starts
// anything: inputs are regular files it can read, outputs are regular files or new names
// that are none of the inputs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
};

// A readable regular file (through symbolic links). False with a message naming the role.
bool checkInput(const char* role, const std::string& given, FileId& id, std::string& error);

struct OutputCheck {
    bool exists = false;  // a regular file is there now
    std::string path;     // absolute; a symbolic link's target, so that the link stays
};

// An output that may be written: a new name, or a regular file that is none of inputs
// (by device and inode, so links are seen through), in a directory that can be written.
// movie: the name must end in .mov or .qt. inputRoles name the inputs for the message.
bool checkOutput(const char* what, const std::string& given, bool movie, const std::vector<FileId>& inputs,
                 const std::vector<const char*>& inputRoles, OutputCheck& check, std::string& error);

// "a FIFO (named pipe)", "a directory", ... for a file type of st_mode.
const char* fileKind(mode_t mode);

// path made absolute in the current directory (lexically, links left as they are).
std::string absolutePath(const std::string& path);
