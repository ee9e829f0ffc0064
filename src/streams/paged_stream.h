// A byte stream over a file with a cache of two 256-byte pages, so that the
// byte-at-a-time readers and writers above it cost one system call per page.
//
// A stream is used in one direction at a time: written (putChar/writeAt,
// moved with seek/skip), committed, then read. readAt never writes a page
// back, so reading uncached pages while unwritten data sits in the cache is
// not supported.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"

namespace tarvo {

constexpr int PAGE_SIZE = 256;
constexpr int PAGE_SHIFT = 8;
constexpr int NO_PAGE = -1;

// Name prefixes of the two temporary files; a unique part and ".tmp" follow.
constexpr const char* EXPANSION_FILE_PREFIX = "Tartmp01";
constexpr const char* EVENT_STORE_FILE_PREFIX = "TarTmp02";

class PagedStream {
  public:
    // No file yet: openRead or createOutput follows.
    PagedStream();
    // A new temporary file "<dir><prefix>...tmp"; error 5 when it cannot be
    // made (the handle then stays -1).
    PagedStream(const char* tempPrefix, const std::string& dir);
    virtual ~PagedStream();
    PagedStream(const PagedStream&) = delete;
    PagedStream& operator=(const PagedStream&) = delete;

    virtual int readAt(int offset);
    virtual int getChar();
    virtual int peekChar();
    virtual void putChar(int byte);
    virtual void seek(int offset);
    virtual int tell();
    virtual int skip(int delta);

    void writeAt(int offset, int byte);
    // 0, or 255 after reporting error 2.
    int openRead(const std::string& name);
    // Starts the output file; it takes its name only when publishOutput
    // succeeds. 0, or 255 after reporting error 2.
    int createOutput(const std::string& name);
    // Writes both pages back, flushes and cuts the file at position.
    void commit();
    // After commit: gives the output file its name. False after reporting
    // the failure (error 16 when data could not be written, 2 otherwise);
    // an existing file of that name is then left as it was.
    bool publishOutput();

    int position = 0;
    int fd = -1;
    std::uint8_t* pages[2] = {nullptr, nullptr};
    int pageNumbers[2] = {0, 1};
    int currentPage = 0;
    std::string fileName;
    int deleteOnClose = 0;
    int length = 0;
    int atEnd = 0;

  protected:
    // Loads file page p into buffer `buffer`; bytes the file does not supply
    // read as 0. False when the read delivered nothing.
    bool loadPage(int buffer, int p);
    // Makes currentPage the buffer that holds page p, if either does.
    bool selectPage(int p);
    // Records that a write of the file failed and ends the run.
    [[noreturn]] void failWrite();

  private:
    PendingOutput output_;
    bool isOutput_ = false;
    bool writeFailed_ = false;
    bool published_ = false;
};

}  // namespace tarvo
