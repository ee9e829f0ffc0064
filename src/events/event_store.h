// The event store: the internal tracks of pass 2, kept in a temporary file.
#pragma once

namespace tarvo {

class EventStore {
  public:
    EventStore() = default;
    virtual ~EventStore() = default;
    EventStore(const EventStore&) = delete;
    EventStore& operator=(const EventStore&) = delete;
};

}  // namespace tarvo
