// plrtool IN OUT
//
// Scrambles the file IN into OUT as a plr file, or unscrambles a plr file back: the two are the
// same operation (the bytes from offset 1000 on XORed with the plr key). IN and OUT are Linux
// paths and may name the same file. OUT is written beside itself under a temporary name and
// renamed into place only when complete, so a failed run leaves an existing OUT as it was.
// Exit codes: 0 done, 1 bad arguments, 2 IN cannot be read, 3 OUT cannot be written.
#include "playback/PlrScrambling.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

enum ExitCode { kDone = 0, kBadArguments = 1, kReadFailed = 2, kWriteFailed = 3 };

const char kUsage[] =
    "usage: plrtool IN OUT\n"
    "  scrambles IN into the plr file OUT, or unscrambles a plr file IN into OUT\n";

int Fail(int code, const char* what, const std::string& path, int error) {
    std::fprintf(stderr, "plrtool: cannot %s %s: %s\n", what, path.c_str(), std::strerror(error));
    return code;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || !*argv[1] || !*argv[2]) {
        std::fputs(kUsage, stderr);
        return kBadArguments;
    }
    const std::string in = argv[1];
    const std::string out = argv[2];

    FILE* source = std::fopen(in.c_str(), "rb");
    if (!source)
        return Fail(kReadFailed, "read", in, errno);
    // The whole of IN is read before OUT is touched, so IN may be OUT.
    std::vector<BYTE> bytes;
    BYTE chunk[1 << 16];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), source)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    const bool readFailed = std::ferror(source);
    const int readError = errno;
    std::fclose(source);
    if (readFailed)
        return Fail(kReadFailed, "read", in, readError);

    ScramblePlrAt(bytes.data(), bytes.size(), 0);

    const std::string temporary = out + ".plrtool-" + std::to_string(getpid());
    FILE* target = std::fopen(temporary.c_str(), "wbx");
    if (!target)
        return Fail(kWriteFailed, "write", out, errno);
    bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), target) == bytes.size();
    int writeError = errno;
    if (std::fclose(target) != 0 && written) {
        written = false;
        writeError = errno;
    }
    if (written && std::rename(temporary.c_str(), out.c_str()) != 0) {
        written = false;
        writeError = errno;
    }
    if (!written) {
        std::remove(temporary.c_str());
        return Fail(kWriteFailed, "write", out, writeError);
    }
    return kDone;
}
