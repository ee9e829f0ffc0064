// Pass 3: the internal tracks are merged by time into a Standard MIDI File.
#pragma once

namespace tarvo {

class PagedStream;

class SmfWriter {
  public:
    SmfWriter();
    ~SmfWriter();
    SmfWriter(const SmfWriter&) = delete;
    SmfWriter& operator=(const SmfWriter&) = delete;

    // Writes the output file. False when the file could not be created,
    // written or put in place (the failure has been reported).
    bool run();

  private:
    void writeHeader(int format, int tracks, int division);
    int beginTrack();
    void endTrack(int lengthPosition);
    void writeTrack(int number);
    void outByte(int byte);
    void writeBytes(const char* bytes, int count);
    void writeU16BE(int value);
    void writeU32BE(long value);

    PagedStream* out_;
};

}  // namespace tarvo
