#include "events/track_message.h"

#include <algorithm>

#include "events/midi_bytes.h"
#include "events/song_context.h"

namespace tarvo {

namespace {

constexpr std::uint8_t END_OF_EXCLUSIVE = STATUS_SYSEX_CONTINUATION;

bool allDataBytes(const std::uint8_t* bytes, std::int32_t count) {
    return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b < STATUS_BIT; });
}

// length data   -- the length complete in at most 4 bytes, then exactly
// that many bytes up to count; dataAt gets where the data starts.
bool sizedBody(const std::uint8_t* bytes, int count, int& dataAt) {
    if (count < 1) return false;
    int size = 0;
    const std::int32_t length = readVarLen(bytes, count, size);
    // A last byte still asking for more: cut short, or longer than 4 bytes.
    if ((bytes[size - 1] & VLQ_MORE) != 0) return false;
    dataAt = size;
    return count - size == length;
}

// Each of these gives the length of the event's head (status, meta type,
// length field) in head.
bool isChannelMessage(const std::uint8_t* bytes, int count, int& head) {
    head = 1;
    return count == 1 + channelDataLength(bytes[0]) && allDataBytes(bytes + 1, count - 1);
}

bool isExclusive(const std::uint8_t* bytes, int count, int& head) {
    int dataAt = 0;
    if (!sizedBody(bytes + 1, count - 1, dataAt)) return false;
    head = 1 + dataAt;
    std::int32_t length = count - head;
    if (length > 0 && bytes[count - 1] == END_OF_EXCLUSIVE) --length;
    return allDataBytes(bytes + head, length);
}

bool isMeta(const std::uint8_t* bytes, int count, int& head) {
    if (count < 2) return false;
    const std::uint8_t type = bytes[1];
    if (type >= STATUS_BIT || type == META_END_OF_TRACK) return false;
    int dataAt = 0;
    if (!sizedBody(bytes + 2, count - 2, dataAt)) return false;
    head = 2 + dataAt;
    return metaDataFits(type, bytes + head, static_cast<std::size_t>(count - head));
}

bool isOneTrackMessage(const std::uint8_t* bytes, int count, int& head) {
    if (bytes == nullptr || count < 1) return false;
    const std::uint8_t status = bytes[0];
    if (status < STATUS_BIT) return false;
    if (status < STATUS_SYSTEM) return isChannelMessage(bytes, count, head);
    if (status == STATUS_SYSEX || status == STATUS_SYSEX_CONTINUATION) return isExclusive(bytes, count, head);
    if (status == STATUS_META) return isMeta(bytes, count, head);
    return false;
}

}  // namespace

bool isOneTrackMessage(const std::uint8_t* bytes, int count) {
    int head = 0;
    return isOneTrackMessage(bytes, count, head);
}

int trackMessageHead(const std::uint8_t* bytes, int count) {
    int head = 0;
    return isOneTrackMessage(bytes, count, head) ? head : 0;
}

}  // namespace tarvo
