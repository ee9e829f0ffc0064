// The protocol's framing: messages as "Content-Length: N" headers, a blank
// line and N bytes of JSON, read from and written to file descriptors.
#pragma once

#include <cstddef>
#include <string>

namespace tarvo::lsp {

// A client may send a whole document in one message; past this a message
// is refused and its bytes are skipped.
constexpr std::size_t MAX_MESSAGE_BYTES = 256u * 1024u * 1024u;
// A header block longer than this is taken as garbage.
constexpr std::size_t MAX_HEADER_BYTES = 8192;

class MessageReader {
  public:
    explicit MessageReader(int fd) : fd_(fd) {}

    enum class Status {
        Message,    // body holds a message
        BadHeader,  // problem says what; the reader has moved on to the next header
        Timeout,    // nothing whole came in time
        Closed,     // the input has ended
    };
    // Waits at most timeoutMs milliseconds (negative: without end) for the
    // next message.
    Status next(int timeoutMs, std::string& body, std::string& problem);

  private:
    enum class Parse { Whole, NeedMore, Bad };
    Parse take(std::string& body, std::string& problem);
    Parse takeHeader(std::string& problem);
    bool fill(int timeoutMs);
    void skipToNextHeader();

    int fd_;
    std::string buffer_;
    std::size_t bodyLength_ = 0;
    bool haveHeader_ = false;
    std::size_t skipping_ = 0;  // bytes of a refused body still to drop
    bool closed_ = false;
};

// Writes one framed message; false when the output is gone.
bool writeMessage(int fd, const std::string& body);

}  // namespace tarvo::lsp
