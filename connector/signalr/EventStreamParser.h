#pragma once
// Incremental parser of a server-sent event stream: lines of "field: value",
// an empty line ends an event. Besides the standard "data" and "id" fields it
// keeps "binary", which carries one binary message as base64.
#include <cstddef>
#include <functional>
#include <string>

namespace relaywire::signalr {

struct StreamEvent {
    std::string id;
    std::string data;  // "data" lines joined by line feeds
    bool hasData = false;
    std::string binary;  // base64 text of the "binary" lines, concatenated
    bool hasBinary = false;
};

class EventStreamParser {
public:
    explicit EventStreamParser(std::function<void(const StreamEvent&)> onEvent);

    // Feeds the next bytes of the stream, in any split; complete events are
    // delivered before it returns.
    void feed(const char* bytes, size_t length);

private:
    void processLine(const char* line, size_t length);

    std::function<void(const StreamEvent&)> m_onEvent;
    std::string m_partialLine;
    StreamEvent m_event;
    bool m_eventStarted = false;
};

}  // namespace relaywire::signalr
