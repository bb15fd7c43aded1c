#include "NativeMessaging.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace bridge {

bool NativeMessaging::ReadExactly(void* buffer, size_t size) {
    char* at = static_cast<char*>(buffer);
    while (size > 0) {
        ssize_t n = read(m_input, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool NativeMessaging::Skip(uint64_t size) {
    char buffer[65536];
    while (size > 0) {
        const size_t chunk = size < sizeof buffer ? static_cast<size_t>(size) : sizeof buffer;
        if (!ReadExactly(buffer, chunk))
            return false;
        size -= chunk;
    }
    return true;
}

NativeMessaging::Read NativeMessaging::Next(nlohmann::json* message, std::string* error) {
    uint32_t length = 0;
    if (!ReadExactly(&length, sizeof length))
        return Read::Closed;
    if (length > kMaxMessageBytes) {
        if (!Skip(length))
            return Read::Closed;
        *error = "the message is over 1 MiB (" + std::to_string(length) + " bytes)";
        return Read::Invalid;
    }
    std::string text(length, '\0');
    if (!ReadExactly(text.data(), length))
        return Read::Closed;
    // nlohmann's parser refuses text that is not UTF-8.
    *message = nlohmann::json::parse(text, nullptr, false);
    if (message->is_discarded() || !message->is_object()) {
        *error = "the message is not a JSON object";
        *message = nlohmann::json();
        return Read::Invalid;
    }
    return Read::Message;
}

bool NativeMessaging::Send(const nlohmann::json& message) {
    const std::string text =
        message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() > kMaxMessageBytes)
        return false;
    const uint32_t length = static_cast<uint32_t>(text.size());
    std::string frame(reinterpret_cast<const char*>(&length), sizeof length);
    frame += text;
    const char* at = frame.data();
    size_t left = frame.size();
    while (left > 0) {
        ssize_t n = write(m_output, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace bridge
