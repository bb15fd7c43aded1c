// The browsers' native-messaging framing on a pair of descriptors: each message is a 32-bit
// length in the machine's byte order, then that many bytes of UTF-8 JSON. A browser takes at
// most 1 MiB from a host; this side holds messages either way to kMaxMessageBytes.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace bridge {

class NativeMessaging {
public:
    static constexpr uint32_t kMaxMessageBytes = 1u << 20;

    enum class Read {
        Message, // *message holds a JSON object
        Invalid, // a whole frame arrived but is not a JSON object, or is too long (skipped);
                 // *error says why and the stream goes on
        Closed,  // end of input, or a frame cut short by it
    };

    NativeMessaging(int input, int output) : m_input(input), m_output(output) {}

    // Blocks for the next frame.
    Read Next(nlohmann::json* message, std::string* error);
    // Writes one frame; false when the message is over the limit or the output is gone.
    bool Send(const nlohmann::json& message);

private:
    bool ReadExactly(void* buffer, size_t size);
    bool Skip(uint64_t size);

    int m_input;
    int m_output;
};

} // namespace bridge
