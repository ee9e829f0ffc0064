/*
 * Scans one track's events in time order and tries each RPN or NRPN MSB controller as the start of
 * a parameter write. A matcher looks for the other parts at fixed distances from it and, once the
 * required ones are found, stores the finished command under the data entry and marks the rest as
 * covered. The result doubles as the scan's working state, since an event already in it is not
 * matched again.
 */
#include "decompile/parameters.h"

#include <algorithm>
#include <cstdint>

#include "events/midi_bytes.h"

namespace tarvo {

namespace {

constexpr std::uint64_t GAP = 1;  // steps between the parts of a write

// The channel is not compared, so the events must all come from one channel.
bool isControl(const SmfOther* event, std::uint64_t time, std::uint8_t number) {
    return event->status < STATUS_SYSTEM && (event->status & STATUS_KIND_MASK) == STATUS_CONTROL_CHANGE &&
           event->time == time && static_cast<std::uint8_t>(event->data[0]) == number;
}

int valueOf(const SmfOther* event) { return static_cast<std::uint8_t>(event->data[1]); }

class Matcher {
  public:
    Matcher(const std::vector<const SmfOther*>& events, ParameterWrites& found) : events_(events), found_(found) {}

    // The first controller of this number at this time not yet part of a write.
    const SmfOther* find(std::uint64_t time, std::uint8_t number, int value = -1) const {
        // The binary search needs the events sorted by time.
        auto from = std::lower_bound(events_.begin(), events_.end(), time,
                                     [](const SmfOther* event, std::uint64_t t) { return event->time < t; });
        for (auto at = from; at != events_.end(); ++at) {
            const SmfOther* event = *at;
            if (event->time > time) break;
            if (isControl(event, time, number) && !found_.covered.count(event) && !found_.commands.count(event) &&
                (value < 0 || valueOf(event) == value))
                return event;
        }
        return nullptr;
    }

    // A write whose selection starts with this event; the compiler only
    // lays one out like that when the track's last write is far enough
    // back that their events do not mix.
    void tryAt(const SmfOther* select, std::uint8_t lsbNumber, const char* name) {
        const std::uint64_t data = select->time + 2 * GAP;
        // The last write's reset ends two steps after its data, and a new selection must start
        // later still: after data at 10, a selection at 12 gives 14 and is refused, one at 13
        // gives 15 and passes. With no write before, a selection at time 0 is refused.
        if (haveLast_ ? data <= last_ + 4 * GAP : data <= 2 * GAP) return;
        const SmfOther* lsb = find(select->time + GAP, lsbNumber);
        const SmfOther* entry = find(data, CC_DATA_ENTRY_MSB);
        const SmfOther* resetMsb = find(data + GAP, CC_RPN_MSB, RPN_NULL);
        const SmfOther* resetLsb = find(data + 2 * GAP, CC_RPN_LSB, RPN_NULL);
        // Nothing is recorded up to here, so a partial match leaves its controllers out of both
        // sets.
        if (lsb == nullptr || entry == nullptr || resetMsb == nullptr || resetLsb == nullptr) return;
        // The fine value is optional and becomes a fourth argument.
        const SmfOther* fine = find(data, CC_DATA_ENTRY_LSB);
        std::string command = std::string(name) + "(" + std::to_string(valueOf(select)) + "," +
                              std::to_string(valueOf(lsb)) + "," + std::to_string(valueOf(entry));
        if (fine != nullptr) {
            command += "," + std::to_string(valueOf(fine));
            found_.covered.insert(fine);
        }
        found_.commands[entry] = command + ")";
        for (const SmfOther* part : {select, lsb, resetMsb, resetLsb}) found_.covered.insert(part);
        last_ = data;
        haveLast_ = true;
    }

  private:
    const std::vector<const SmfOther*>& events_;
    ParameterWrites& found_;
    std::uint64_t last_ = 0;
    bool haveLast_ = false;
};

}  // namespace

ParameterWrites findParameterWrites(const std::vector<const SmfOther*>& events) {
    ParameterWrites found;
    Matcher matcher(events, found);
    for (const SmfOther* event : events) {
        if (found.covered.count(event)) continue;
        // An MSB of RPN_NULL belongs to a reset, not to a selection.
        if (isControl(event, event->time, CC_RPN_MSB) && valueOf(event) != RPN_NULL)
            matcher.tryAt(event, CC_RPN_LSB, "*RPN");
        else if (isControl(event, event->time, CC_NRPN_MSB))
            matcher.tryAt(event, CC_NRPN_LSB, "*NRPN");
    }
    return found;
}

}  // namespace tarvo
