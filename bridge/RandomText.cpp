#include "RandomText.h"

#include <cerrno>
#include <sys/random.h>
#include <vector>

namespace bridge {

std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    size_t got = 0;
    while (got < bytes) {
        ssize_t n = getrandom(buffer.data() + got, bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::string();
        got += static_cast<size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : buffer) {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
}

} // namespace bridge
