#include "smf/smf_writer.h"

#include "driver/diagnostics.h"
#include "driver/global_state.h"
#include "events/event_store.h"
#include "smf/midi_bytes.h"
#include "streams/paged_stream.h"

namespace tarvo {

SmfWriter::SmfWriter() : out_(new PagedStream()) {}

SmfWriter::~SmfWriter() {
    delete globalState.eventStore;
    globalState.eventStore = nullptr;
    delete out_;
}

bool SmfWriter::run() {
    printMessage("\n%sを書き込んでいます...\n", globalState.outputName.c_str());
    if (out_->createOutput(globalState.outputName) != 0) return false;
    // Until the event store exists every song is empty: one chunk holding
    // only End of Track, in either format.
    int format = globalState.smfFormat != 0 ? 1 : 0;
    writeHeader(format, 1, globalState.resolution);
    writeTrack(1);
    out_->commit();
    if (!out_->publishOutput()) return false;
    printMessage("MIDIデータ完成！\n");
    return true;
}

void SmfWriter::writeHeader(int format, int tracks, int division) {
    printMessage("Writing... ﾍｯﾀﾞ(ﾌｫｰﾏｯﾄ%d / %dﾄﾗｯｸ)\n", format, tracks);
    writeBytes(HEADER_CHUNK_ID, 4);
    writeU32BE(HEADER_DATA_LENGTH);
    outByte(0);
    outByte(format);
    outByte(0);
    outByte(tracks);
    writeU16BE(division);
}

int SmfWriter::beginTrack() {
    writeBytes(TRACK_CHUNK_ID, 4);
    int lengthPosition = out_->tell();
    out_->skip(4);
    return lengthPosition;
}

void SmfWriter::endTrack(int lengthPosition) {
    int end = out_->tell();
    long length = static_cast<long>(end) - lengthPosition - 4;
    out_->seek(lengthPosition);
    writeU32BE(length);
    out_->seek(end);
    printMessage("(%ld bytes)\n", length);
}

void SmfWriter::writeTrack(int number) {
    printMessage("Writing... ﾄﾗｯｸ %d", number);
    int lengthPosition = beginTrack();
    outByte(0);  // delta time
    outByte(STATUS_META);
    outByte(META_END_OF_TRACK);
    outByte(0);
    endTrack(lengthPosition);
}

void SmfWriter::outByte(int byte) { out_->putChar(byte & 0xFF); }

void SmfWriter::writeBytes(const char* bytes, int count) {
    for (int i = 0; i < count; ++i) outByte(static_cast<unsigned char>(bytes[i]));
}

void SmfWriter::writeU16BE(int value) {
    outByte(value >> 8);
    outByte(value);
}

void SmfWriter::writeU32BE(long value) {
    for (int shift = 24; shift >= 0; shift -= 8) outByte(static_cast<int>(value >> shift));
}

}  // namespace tarvo
