// A byte stream over a file with a cache of two 256-byte pages. Below the
// pages, the file is read and written in chunks of 64 KiB: the pages behave
// exactly as if each went to the file (a page load sees what the file would
// hold, and "delivered nothing" past its end), while a large song costs one
// system call per chunk instead of one per page.
//
// A stream is used in one direction at a time: written (putChar/writeAt,
// moved with seek/skip), committed, then read. readAt never writes a page
// back, so reading uncached pages while unwritten data sits in the cache is
// not supported.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace tarvo {

class Diagnostics;

constexpr int STREAM_PAGE_SIZE = 256;
constexpr int PAGE_SHIFT = 8;
constexpr int NO_PAGE = -1;
constexpr int CHUNK_SIZE = 64 * 1024;  // a whole number of pages
// The output is handed to the disk in steps of this much while it is written.
constexpr long WRITE_BACK_STEP = 1024 * 1024;
static_assert(CHUNK_SIZE % STREAM_PAGE_SIZE == 0, "a page never straddles two chunks");

// Name prefixes of the two temporary files; a unique part and ".tmp" follow.
constexpr const char* EXPANSION_FILE_PREFIX = "Tartmp01";
constexpr const char* EVENT_STORE_FILE_PREFIX = "TarTmp02";
// A song given in memory, and a MIDI file asked for in memory, are read
// through temporary files of their own.
constexpr const char* SOURCE_COPY_FILE_PREFIX = "TarTmp00";
constexpr const char* OUTPUT_COPY_FILE_PREFIX = "TarTmp03";

class PagedStream {
  public:
    // No file yet: openRead or createOutput follows. Only a stream that
    // never opens a file (one over bytes in memory) may go without
    // diagnostics; the file operations report to them.
    explicit PagedStream(Diagnostics* diagnostics = nullptr);
    // A new temporary file "<dir><prefix>...tmp"; error 5 when it cannot be
    // made (the handle then stays -1).
    PagedStream(Diagnostics& diagnostics, const char* tempPrefix, const std::string& dir);
    virtual ~PagedStream();
    PagedStream(const PagedStream&) = delete;
    PagedStream& operator=(const PagedStream&) = delete;

    // The byte in the current page is taken inline; every other case goes
    // the full way.
    virtual int readAt(int offset) {
        if (const std::uint8_t* byte = currentPageAt(offset)) return *byte;
        return readAtSlow(offset);
    }
    virtual int getChar() {
        if (length <= position) {
            atEnd = 1;
            return 0;
        }
        const int c = readAt(position);
        ++position;
        return c;
    }
    virtual int peekChar();
    virtual void putChar(int byte) {
        writeAt(position, byte);
        ++position;
    }
    virtual void seek(int offset);
    virtual int tell();
    virtual int skip(int delta);

    void writeAt(int offset, int byte) {
        if (std::uint8_t* into = currentPageAt(offset)) {
            *into = static_cast<std::uint8_t>(byte);
            return;
        }
        writeAtSlow(offset, byte);
    }
    // Where the byte at offset lies when the current page holds it, else
    // nullptr; the page goes on to its end. Every inline access asks this.
    std::uint8_t* currentPageAt(int offset) const {
        if (offset < 0 || pageNumbers[currentPage] != (offset >> PAGE_SHIFT) || pages[currentPage] == nullptr)
            return nullptr;
        return pages[currentPage] + (offset & (STREAM_PAGE_SIZE - 1));
    }
    // Room for count bytes at position in the current page, which the
    // caller fills and then moves position past; nullptr when they would
    // not all lie there (write them through putChar or write instead).
    std::uint8_t* reserve(int count) {
        std::uint8_t* into = currentPageAt(position);
        return into != nullptr && count <= STREAM_PAGE_SIZE - (position & (STREAM_PAGE_SIZE - 1)) ? into : nullptr;
    }
    // putChar for each byte, in one copy when they fit the current page.
    void write(const std::uint8_t* bytes, int count) {
        if (std::uint8_t* into = reserve(count)) {
            for (int i = 0; i < count; ++i) into[i] = bytes[i];  // mostly a handful
            position += count;
            return;
        }
        for (int i = 0; i < count; ++i) putChar(bytes[i]);
    }
    // 0, or 255 after reporting error 2. A file of more than maxLength
    // bytes is not read at all: error 14 ends the run (base/limits.h).
    int openRead(const std::string& name, std::int64_t maxLength = INT32_MAX);
    // Reads bytes as if they were the file `name`, through a temporary
    // copy in dir: 0, or 255 after reporting error 5; beyond maxLength
    // bytes error 14 ends the run, as for a file.
    int openCopy(const std::string& dir, std::string_view bytes, const std::string& name,
                 std::int64_t maxLength = INT32_MAX);
    // After commit: the whole file. False when it could not be read back.
    bool readAll(std::string& bytes);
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
    // Pages loaded from the file so far, for a reader that bounds its work
    // by what it reads: counting pages costs nothing per byte.
    std::int64_t pagesLoaded = 0;

    // SEMICOLON outside a double-quoted string, DOUBLE_QUOTE inside one.
    // The statement readers set it to SEMICOLON at the start of every
    // statement; isStatementEnd toggles it.
    int quoteState = ';';

    // Where the readers of this stream report what they find wrong; only
    // for a stream made with diagnostics.
    Diagnostics& diagnostics() const { return *diagnostics_; }

  protected:
    // Loads file page p into buffer `buffer`; bytes the file does not supply
    // read as 0. False when the read delivered nothing.
    bool loadPage(int buffer, int p);
    // Makes currentPage the buffer that holds page p, if either does.
    bool selectPage(int p);
    // Records that a write of the file failed and ends the run.
    [[noreturn]] void failWrite();
    int readAtSlow(int offset);
    void writeAtSlow(int offset, int byte);
    // The file as the pages see it, through the chunk: like pread and
    // pwrite of one page.
    long readFile(long offset, std::uint8_t* page);
    bool writeFile(long offset, const std::uint8_t* page);
    // Writes the chunk's changed bytes to the file. False when that failed.
    bool flushChunk();
    bool moveChunk(long start);
    void writeBackOutput(long end);

    Diagnostics* diagnostics_;

  private:
    // The handle the chunk caches: the one this stream opened itself. A
    // subclass that reads another file through fd for a while (an include)
    // reads it page by page, and the chunk stays valid for its own file.
    int chunkFd_ = -1;
    std::uint8_t* chunk_ = nullptr;
    long chunkStart_ = -1;
    long chunkFilled_ = 0;  // bytes at the chunk's start that hold the file's data; the rest reads as zero
    long dirtyFrom_ = 0, dirtyTo_ = 0;  // changed bytes of the chunk, relative to its start
    long fileSize_ = -1;                // the file's length with the chunk's changes; -1 until asked
    long writtenBack_ = 0;              // the output up to here is on its way to the disk
    PendingOutput output_;
    bool isOutput_ = false;
    bool writeFailed_ = false;
    bool published_ = false;
};

}  // namespace tarvo
