#include "events/source_map.h"

namespace tarvo {

void SourceMapTable::noteOn(int internalTrack, std::int32_t pos) {
    if (internalTrack < 0 || internalTrack >= INTERNAL_TRACK_COUNT) return;
    queues_[internalTrack].marks.push_back({pos, mark_});
}

SourcePoint SourceMapTable::take(int internalTrack, std::int32_t pos) {
    if (internalTrack < 0 || internalTrack >= INTERNAL_TRACK_COUNT) return {};
    Queue& queue = queues_[internalTrack];
    while (queue.next < queue.marks.size() && queue.marks[queue.next].pos < pos) ++queue.next;
    if (queue.next == queue.marks.size() || queue.marks[queue.next].pos != pos) return {};
    return queue.marks[queue.next++].point;
}

}  // namespace tarvo
