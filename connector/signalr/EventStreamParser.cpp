#include "signalr/EventStreamParser.h"

#include <cstring>

namespace relaywire::signalr {

EventStreamParser::EventStreamParser(std::function<void(const StreamEvent&)> onEvent)
    : m_onEvent(std::move(onEvent)) {}

void EventStreamParser::feed(const char* bytes, size_t length) {
    while (length > 0) {
        const void* nl = std::memchr(bytes, '\n', length);
        if (nl == nullptr) {
            m_partialLine.append(bytes, length);
            return;
        }
        size_t lineLength = static_cast<size_t>(static_cast<const char*>(nl) - bytes);
        if (m_partialLine.empty()) {
            processLine(bytes, lineLength);
        } else {
            m_partialLine.append(bytes, lineLength);
            processLine(m_partialLine.data(), m_partialLine.size());
            m_partialLine.clear();
        }
        bytes += lineLength + 1;
        length -= lineLength + 1;
    }
}

void EventStreamParser::processLine(const char* line, size_t length) {
    if (length > 0 && line[length - 1] == '\r') --length;
    if (length == 0) {
        if (m_eventStarted) {
            m_onEvent(m_event);
            m_event = StreamEvent();
            m_eventStarted = false;
        }
        return;
    }
    if (line[0] == ':') return;  // comment
    const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
    size_t nameLength = colon ? static_cast<size_t>(colon - line) : length;
    const char* value = colon ? colon + 1 : line + length;
    size_t valueLength = length - (colon ? nameLength + 1 : nameLength);
    if (valueLength > 0 && value[0] == ' ') {
        ++value;
        --valueLength;
    }
    auto is = [&](const char* name) {
        return std::strlen(name) == nameLength && std::memcmp(line, name, nameLength) == 0;
    };
    if (is("data")) {
        if (m_event.hasData) m_event.data.push_back('\n');
        m_event.data.append(value, valueLength);
        m_event.hasData = true;
    } else if (is("binary")) {
        m_event.binary.append(value, valueLength);
        m_event.hasBinary = true;
    } else if (is("id")) {
        m_event.id.assign(value, valueLength);
    } else {
        return;  // event, retry and unknown fields are not used
    }
    m_eventStarted = true;
}

}  // namespace relaywire::signalr
