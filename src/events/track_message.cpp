#include "events/track_message.h"

#include <algorithm>

#include "events/song_context.h"
#include "smf/midi_bytes.h"

namespace tarvo {

namespace {

constexpr std::uint8_t END_OF_EXCLUSIVE = STATUS_SYSEX_CONTINUATION;

// Meta events whose data has one fixed layout; readers decode them by it.
constexpr std::uint8_t META_SEQUENCE_NUMBER = 0x00;
constexpr std::uint8_t META_CHANNEL_PREFIX = 0x20;
constexpr std::uint8_t META_PORT = 0x21;
constexpr std::uint8_t META_SMPTE_OFFSET = 0x54;
constexpr std::int32_t SEQUENCE_NUMBER_DATA_LENGTH = 2;  // or none: the track's own position
constexpr std::int32_t CHANNEL_PREFIX_DATA_LENGTH = 1;
constexpr std::int32_t PORT_DATA_LENGTH = 1;
constexpr std::int32_t SMPTE_OFFSET_DATA_LENGTH = 5;

struct FixedMeta {
    std::uint8_t type;
    std::int32_t length;
};
constexpr FixedMeta FIXED_METAS[] = {
    {META_CHANNEL_PREFIX, CHANNEL_PREFIX_DATA_LENGTH},
    {META_PORT, PORT_DATA_LENGTH},
    {META_TEMPO, META_TEMPO_DATA_LENGTH},
    {META_SMPTE_OFFSET, SMPTE_OFFSET_DATA_LENGTH},
    {META_TIME_SIGNATURE, META_TIME_SIGNATURE_DATA_LENGTH},
    {META_KEY_SIGNATURE, META_KEY_SIGNATURE_DATA_LENGTH},
};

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
    const auto kind = static_cast<std::uint8_t>(bytes[0] & STATUS_KIND_MASK);
    const int expected = kind == STATUS_PROGRAM_CHANGE || kind == STATUS_CHANNEL_PRESSURE ? 2 : 3;
    head = 1;
    return count == expected && allDataBytes(bytes + 1, count - 1);
}

bool isExclusive(const std::uint8_t* bytes, int count, int& head) {
    int dataAt = 0;
    if (!sizedBody(bytes + 1, count - 1, dataAt)) return false;
    head = 1 + dataAt;
    std::int32_t length = count - head;
    if (length > 0 && bytes[count - 1] == END_OF_EXCLUSIVE) --length;
    return allDataBytes(bytes + head, length);
}

bool fixedLengthFits(std::uint8_t type, std::int32_t length) {
    if (type == META_SEQUENCE_NUMBER) return length == 0 || length == SEQUENCE_NUMBER_DATA_LENGTH;
    for (const FixedMeta& meta : FIXED_METAS)
        if (meta.type == type) return length == meta.length;
    return true;
}

bool isMeta(const std::uint8_t* bytes, int count, int& head) {
    if (count < 2) return false;
    const std::uint8_t type = bytes[1];
    if (type >= STATUS_BIT || type == META_END_OF_TRACK) return false;
    int dataAt = 0;
    if (!sizedBody(bytes + 2, count - 2, dataAt)) return false;
    head = 2 + dataAt;
    return fixedLengthFits(type, count - head);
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
