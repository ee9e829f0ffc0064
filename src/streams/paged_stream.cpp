#include "streams/paged_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/diagnostics.h"
#include "base/limits.h"
#include "base/messages.h"

namespace tarvo {

namespace {
int pageOf(int offset) { return offset >> PAGE_SHIFT; }
int byteInPage(int offset) { return offset & (STREAM_PAGE_SIZE - 1); }
long pageStart(int page) { return static_cast<long>(page) * STREAM_PAGE_SIZE; }
}  // namespace

PagedStream::PagedStream(Diagnostics* diagnostics) : diagnostics_(diagnostics) {
    for (auto& page : pages) {
        page = new (std::nothrow) std::uint8_t[STREAM_PAGE_SIZE]();
        if (page == nullptr && diagnostics_ != nullptr) diagnostics_->error(ERR_OUT_OF_MEMORY);
    }
}

PagedStream::PagedStream(Diagnostics& diagnostics, const char* tempPrefix, const std::string& dir)
    : PagedStream(&diagnostics) {
    deleteOnClose = 1;
    fd = createTempFile(dir, tempPrefix, fileName);
    if (fd < 0) diagnostics_->error(ERR_CANNOT_CREATE_TEMP);
    chunkFd_ = fd;
}

PagedStream::~PagedStream() {
    delete[] pages[0];
    delete[] pages[1];
    delete[] chunk_;
    if (isOutput_) {
        if (!published_) abandonOutput(output_);
        return;
    }
    // Temporary files lose their names as soon as they are open, so closing
    // the handle is what deletes them.
    if (fd >= 0) closeFile(fd);
}

bool PagedStream::moveChunk(long start) {
    if (chunk_ == nullptr) {
        chunk_ = new (std::nothrow) std::uint8_t[CHUNK_SIZE];
        if (chunk_ == nullptr) return false;
    } else if (!flushChunk()) {
        return false;
    }
    if (fileSize_ < 0) fileSize_ = fileLength(chunkFd_);
    // Past the end there is nothing to read.
    const long wanted = std::min<long>(CHUNK_SIZE, fileSize_ - start);
    long got = wanted > 0 ? readAtOffset(chunkFd_, start, chunk_, static_cast<std::size_t>(wanted)) : 0;
    if (got < 0) got = 0;
    chunkFilled_ = got;
    chunkStart_ = start;
    dirtyFrom_ = dirtyTo_ = 0;
    return true;
}

bool PagedStream::flushChunk() {
    if (chunk_ == nullptr || dirtyTo_ <= dirtyFrom_) return true;
    const bool written = writeAtOffset(chunkFd_, chunkStart_ + dirtyFrom_, chunk_ + dirtyFrom_,
                                       static_cast<std::size_t>(dirtyTo_ - dirtyFrom_));
    if (isOutput_) writeBackOutput(chunkStart_ + dirtyTo_);
    dirtyFrom_ = dirtyTo_ = 0;
    return written;
}

// A large output goes to the disk while the rest is made, so that the sync
// before it is published waits for its last part only.
void PagedStream::writeBackOutput(long end) {
    if (end - writtenBack_ < WRITE_BACK_STEP) return;
    startWriteBack(chunkFd_, writtenBack_, end - writtenBack_);
    writtenBack_ = end;
}

// What a pread of the page would have delivered: the bytes up to the
// file's end, the rest zero. Without a chunk (no memory for it) the page
// goes to the file itself.
long PagedStream::readFile(long offset, std::uint8_t* page) {
    // A temporary file still in memory needs no chunk: the page comes from
    // its bytes. Until it spills no chunk is made, so none can be stale.
    std::size_t heldSize = 0;
    if (fd == chunkFd_ && chunk_ == nullptr) {
        if (const std::uint8_t* held = heldBytes(fd, heldSize)) {
            const long size = static_cast<long>(heldSize);
            const long got = std::clamp<long>(size - offset, 0, STREAM_PAGE_SIZE);
            if (got > 0) std::memcpy(page, held + offset, static_cast<std::size_t>(got));
            std::memset(page + got, 0, static_cast<std::size_t>(STREAM_PAGE_SIZE - got));
            return got;
        }
    }
    const long start = offset - offset % CHUNK_SIZE;
    if (fd != chunkFd_ || (start != chunkStart_ && !moveChunk(start))) {
        long got = readAtOffset(fd, offset, page, STREAM_PAGE_SIZE);
        if (got < 0) got = 0;
        std::memset(page + got, 0, STREAM_PAGE_SIZE - got);
        return got;
    }
    const long at = offset - start;
    const long held = std::clamp<long>(chunkFilled_ - at, 0, STREAM_PAGE_SIZE);
    std::memcpy(page, chunk_ + at, static_cast<std::size_t>(held));
    std::memset(page + held, 0, static_cast<std::size_t>(STREAM_PAGE_SIZE - held));
    const long left = fileSize_ - offset;
    return left <= 0 ? 0 : (left < STREAM_PAGE_SIZE ? left : STREAM_PAGE_SIZE);
}

bool PagedStream::writeFile(long offset, const std::uint8_t* page) {
    if (fd == chunkFd_ && chunk_ == nullptr && heldInMemory(fd)) return writeAtOffset(fd, offset, page, STREAM_PAGE_SIZE);
    const long start = offset - offset % CHUNK_SIZE;
    // The page before the one just loaded is written back after it: when
    // it lies in the chunk before, it goes to the file itself, or every
    // chunk would be read back once for the last page of its predecessor.
    if (fd == chunkFd_ && chunkStart_ >= 0 && start < chunkStart_) {
        if (!writeAtOffset(fd, offset, page, STREAM_PAGE_SIZE)) return false;
        if (fileSize_ >= 0) fileSize_ = std::max(fileSize_, offset + STREAM_PAGE_SIZE);
        return true;
    }
    if (fd != chunkFd_ || (start != chunkStart_ && !moveChunk(start))) return writeAtOffset(fd, offset, page, STREAM_PAGE_SIZE);
    const long at = offset - start;
    // Between what the chunk holds and this page the file has nothing:
    // those bytes go out as zero should the write reach past them.
    if (at > chunkFilled_) std::memset(chunk_ + chunkFilled_, 0, static_cast<std::size_t>(at - chunkFilled_));
    std::memcpy(chunk_ + at, page, STREAM_PAGE_SIZE);
    chunkFilled_ = std::max(chunkFilled_, at + STREAM_PAGE_SIZE);
    if (dirtyTo_ <= dirtyFrom_) {
        dirtyFrom_ = at;
        dirtyTo_ = at + STREAM_PAGE_SIZE;
    } else {
        dirtyFrom_ = std::min(dirtyFrom_, at);
        dirtyTo_ = std::max(dirtyTo_, at + STREAM_PAGE_SIZE);
    }
    fileSize_ = std::max(fileSize_, offset + STREAM_PAGE_SIZE);
    return true;
}

bool PagedStream::loadPage(int buffer, int p) {
    std::uint8_t* page = pages[buffer];
    long got = readFile(pageStart(p), page);
    if (got < 0) got = 0;
    std::memset(page + got, 0, STREAM_PAGE_SIZE - got);
    pageNumbers[buffer] = p;
    ++pagesLoaded;
    return got > 0;
}

bool PagedStream::selectPage(int p) {
    if (pageNumbers[currentPage] == p) return true;
    currentPage ^= 1;
    return pageNumbers[currentPage] == p;
}

int PagedStream::readAtSlow(int offset) {
    // Nothing lies before the start of a file; NO_PAGE must not match there.
    if (offset < 0 || pages[0] == nullptr || pages[1] == nullptr) return 0;
    int p = pageOf(offset);
    if (!selectPage(p) && !loadPage(currentPage, p)) atEnd = 1;
    return pages[currentPage][byteInPage(offset)];
}

void PagedStream::writeAtSlow(int offset, int byte) {
    if (offset < 0 || pages[0] == nullptr || pages[1] == nullptr) return;
    int p = pageOf(offset);
    if (!selectPage(p)) {
        int old = pageNumbers[currentPage];
        if (old != NO_PAGE && !writeFile(pageStart(old), pages[currentPage])) failWrite();
        loadPage(currentPage, p);
    }
    pages[currentPage][byteInPage(offset)] = static_cast<std::uint8_t>(byte);
}

void PagedStream::failWrite() {
    diagnostics_->error(ERR_CANNOT_WRITE_TEMP);
    diagnostics_->terminate(isOutput_ ? EXIT_OUTPUT_FAILED : EXIT_FATAL);
}

int PagedStream::peekChar() { return readAt(position); }

void PagedStream::seek(int offset) { position = offset; }

int PagedStream::tell() { return position; }

int PagedStream::skip(int delta) {
    position += delta;
    return delta;
}

int PagedStream::openRead(const std::string& name, std::int64_t maxLength) {
    fd = openReadOnly(name);
    if (fd < 0) {
        diagnostics_->error(ERR_CANNOT_OPEN_FILE, name.c_str());
        return EXIT_FATAL;
    }
    chunkFd_ = fd;
    // Told by its size and before a byte of it is read: a larger file would
    // keep the run busy for nothing, and its offsets would not fit an int.
    const std::int64_t size = fileLength(fd);
    if (size > std::min<std::int64_t>(maxLength, INT32_MAX)) diagnostics_->stopTooMuchData();
    loadPage(0, 0);
    loadPage(1, 1);
    length = size < 0 ? 0 : static_cast<int>(size);
    fileName = name;
    return 0;
}

int PagedStream::openCopy(const std::string& dir, std::string_view bytes, const std::string& name,
                          std::int64_t maxLength) {
    if (static_cast<std::int64_t>(bytes.size()) > std::min<std::int64_t>(maxLength, INT32_MAX))
        diagnostics_->stopTooMuchData();
    std::string path;
    fd = createTempFile(dir, SOURCE_COPY_FILE_PREFIX, path);
    if (fd < 0) {
        diagnostics_->error(ERR_CANNOT_CREATE_TEMP);
        return EXIT_FATAL;
    }
    deleteOnClose = 1;
    chunkFd_ = fd;
    if (!bytes.empty() && !writeAtOffset(fd, 0, bytes.data(), bytes.size())) failWrite();
    loadPage(0, 0);
    loadPage(1, 1);
    length = static_cast<int>(bytes.size());
    fileName = name;
    return 0;
}

bool PagedStream::readAll(std::string& bytes) {
    bytes.resize(static_cast<std::size_t>(length));
    long done = 0;
    while (done < length) {
        const long n = readAtOffset(fd, done, bytes.data() + done, static_cast<std::size_t>(length - done));
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

int PagedStream::createOutput(const std::string& name) {
    if (!beginOutput(name, output_)) {
        diagnostics_->error(ERR_CANNOT_OPEN_FILE, name.c_str());
        return EXIT_FATAL;
    }
    isOutput_ = true;
    fd = output_.fd;
    chunkFd_ = fd;
    return 0;
}

void PagedStream::commit() {
    for (int i = 0; i < 2; ++i) {
        if (pageNumbers[i] == NO_PAGE || pages[i] == nullptr) continue;
        if (!writeFile(pageStart(pageNumbers[i]), pages[i])) writeFailed_ = true;
    }
    if (!flushChunk()) writeFailed_ = true;
    // Nothing is synced here: a temporary file is read back by this
    // process alone, and the output is synced when it takes its name.
    if (!truncateFile(fd, position)) writeFailed_ = true;
    // The chunk may hold bytes past the new end.
    chunkStart_ = -1;
    fileSize_ = -1;
    length = position;
    // A temporary file that lost data would feed the next pass garbage; the
    // output file reports its failure when it is published.
    if (writeFailed_ && !isOutput_) failWrite();
}

bool PagedStream::publishOutput() {
    if (!isOutput_ || published_) return published_;
    if (writeFailed_) {
        diagnostics_->error(ERR_CANNOT_WRITE_TEMP);
        return false;
    }
    if (!tarvo::publishOutput(output_)) {
        diagnostics_->error(ERR_CANNOT_OPEN_FILE, output_.target.c_str());
        return false;
    }
    published_ = true;
    fd = -1;
    return true;
}

}  // namespace tarvo
