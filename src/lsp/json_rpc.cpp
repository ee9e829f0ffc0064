/*
 * Splits the bytes of a descriptor into length-prefixed messages and writes messages framed the
 * same way. next() alternates take(), which parses what is buffered, with fill(), which waits for
 * one more read, until a message, an error, the end of input or the deadline comes. The buffer,
 * the parsed length and the count of bytes to skip outlive a call, so a message half received at a
 * timeout is completed by a later one.
 */
#include "lsp/json_rpc.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>

namespace tarvo::lsp {

namespace {

constexpr std::string_view HEADER_END = "\r\n\r\n";
constexpr std::string_view LENGTH_FIELD = "content-length:";
constexpr std::size_t READ_CHUNK = 64 * 1024;

// Lowering keeps each byte in its place, so an offset found in the copy holds in the original too.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The value of the Content-Length field of a header block; false when it
// is missing or is no number.
bool contentLength(std::string_view headers, std::size_t& length) {
    const std::string lower = lowered(headers);
    const std::size_t field = lower.find(LENGTH_FIELD);
    if (field == std::string::npos) return false;
    std::size_t at = field + LENGTH_FIELD.size();
    while (at < lower.size() && lower[at] == ' ') ++at;
    std::size_t end = at;
    while (end < lower.size() && std::isdigit(static_cast<unsigned char>(lower[end]))) ++end;
    // The block comes without its closing blank line, so the digits may run to the end of the
    // text. "12" and "12 " pass; "12x" and a missing number do not.
    if (end == at || (end < lower.size() && lower[end] != '\r' && lower[end] != ' ')) return false;
    const auto [ptr, error] = std::from_chars(lower.data() + at, lower.data() + end, length);
    // A number too large for size_t makes from_chars report an error, and the header is refused.
    return error == std::errc() && ptr == lower.data() + end;
}

}  // namespace

MessageReader::Status MessageReader::next(int timeoutMs, std::string& body, std::string& problem) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Parsing comes before the closed_ test and the wait, so messages already buffered are
        // handed out one per call even after the input has ended.
        const Parse parsed = take(body, problem);
        if (parsed == Parse::Whole) return Status::Message;
        if (parsed == Parse::Bad) return Status::BadHeader;
        if (closed_) return Status::Closed;
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            wait = static_cast<int>(std::max<long long>(left.count(), 0));
        }
        // False means only that the time ran out. An ended or failed input returns true, and
        // closed_ ends the loop after one more take().
        if (!fill(wait)) return Status::Timeout;
    }
}

MessageReader::Parse MessageReader::take(std::string& body, std::string& problem) {
    // A refused body can span many reads: with 100000 bytes left to skip and 65536 buffered, the
    // buffer is emptied and 34464 remain for the next round.
    if (skipping_ > 0) {
        const std::size_t n = std::min(skipping_, buffer_.size());
        buffer_.erase(0, n);
        skipping_ -= n;
        if (skipping_ > 0) return Parse::NeedMore;
    }
    // The header's bytes leave the buffer before its body is complete; this flag keeps later calls
    // from looking for a header inside the body.
    if (!haveHeader_) {
        const Parse header = takeHeader(problem);
        if (header != Parse::Whole) return header;
    }
    if (buffer_.size() < bodyLength_) return Parse::NeedMore;
    body = buffer_.substr(0, bodyLength_);
    buffer_.erase(0, bodyLength_);
    haveHeader_ = false;
    return Parse::Whole;
}

MessageReader::Parse MessageReader::takeHeader(std::string& problem) {
    const std::size_t end = buffer_.find(HEADER_END);
    if (end == std::string::npos) {
        // Once the input has ended, an unfinished header is reported once and cleared, so the
        // following call finds nothing buffered and returns Closed.
        if (buffer_.size() <= MAX_HEADER_BYTES && !(closed_ && !buffer_.empty())) return Parse::NeedMore;
        if (closed_) {
            problem = "the input ended inside a message header";
            buffer_.clear();
            return Parse::Bad;
        }
        problem = "a message header is too long";
        skipToNextHeader();
        return Parse::Bad;
    }
    std::size_t length = 0;
    if (!contentLength(std::string_view(buffer_).substr(0, end), length)) {
        problem = "a message header has no valid Content-Length";
        buffer_.erase(0, end + HEADER_END.size());
        skipToNextHeader();
        return Parse::Bad;
    }
    buffer_.erase(0, end + HEADER_END.size());
    if (length > MAX_MESSAGE_BYTES) {
        problem = "a message is larger than " + std::to_string(MAX_MESSAGE_BYTES) + " bytes";
        skipping_ = length;
        return Parse::Bad;
    }
    bodyLength_ = length;
    haveHeader_ = true;
    return Parse::Whole;
}

// After a header the reader cannot use, the bytes up to the next field
// that looks like a Content-Length are what the client meant as a body.
void MessageReader::skipToNextHeader() {
    // The search starts at 1 so that an overlong header beginning with this field is not found
    // again at the front.
    const std::size_t next = lowered(buffer_).find(LENGTH_FIELD, 1);
    if (next != std::string::npos) {
        buffer_.erase(0, next);
        return;
    }
    // The start of the next field may not have come in yet.
    const std::size_t keep = std::min(buffer_.size(), LENGTH_FIELD.size() - 1);
    buffer_.erase(0, buffer_.size() - keep);
}

bool MessageReader::fill(int timeoutMs) {
    pollfd in{fd_, POLLIN, 0};
    int ready;
    do {
        ready = poll(&in, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return false;
    if (ready < 0) {
        closed_ = true;
        return true;
    }
    char chunk[READ_CHUNK];
    ssize_t n;
    do {
        n = read(fd_, chunk, sizeof chunk);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) closed_ = true;
    else buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

bool writeMessage(int fd, const std::string& body) {
    const std::string message = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::size_t written = 0;
    // write may take only part of the message, so each round goes on from what is already out. On
    // false, a part may have been written.
    while (written < message.size()) {
        const ssize_t n = write(fd, message.data() + written, message.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace tarvo::lsp
