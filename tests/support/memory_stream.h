// A stream over bytes in memory, for the tests of readers that only use a
// stream's virtual operations.
#pragma once

#include <string>

#include "streams/paged_stream.h"

namespace tarvo::test {

class MemoryStream : public PagedStream {
  public:
    explicit MemoryStream(std::string bytes) : bytes_(std::move(bytes)) { length = static_cast<int>(bytes_.size()); }
    int readAt(int offset) override {
        if (offset < 0 || offset >= length) return 0;
        return static_cast<unsigned char>(bytes_[static_cast<size_t>(offset)]);
    }
    // What is left from the current position on.
    std::string rest() const { return position >= length ? std::string() : bytes_.substr(static_cast<size_t>(position)); }

  private:
    std::string bytes_;
};

}  // namespace tarvo::test
