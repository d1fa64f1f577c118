#include "FlatSession.h"

#include "StringTable.h"
#include "ValidateHttpClient.h"
#include "WideText.h"
#include "signalr/Connection.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace relaywire {
namespace {

using signalr::Connection;
using signalr::ConnectionState;

struct Session {
    // The table is read without the lock at each event.
    std::atomic<decltype(srCallbacks::onData)> onData{nullptr};
    std::atomic<decltype(srCallbacks::onClosed)> onClosed{nullptr};
    std::atomic<srCertificateCallback> onServerCertificate{nullptr};
    std::atomic<decltype(srCallbacks::onError)> onError{nullptr};
    std::atomic<decltype(srCallbacks::onReconnecting)> onReconnecting{nullptr};
    std::atomic<decltype(srCallbacks::onReconnected)> onReconnected{nullptr};

    std::recursive_mutex lock;
    std::atomic<bool> connected{false};
    bool sessionInUse = false;
    bool noSession = false;
    std::shared_ptr<Connection> current;
    std::string lastError = "Unknown exception";
};

// Lives for the whole process, worker threads included.
Session& session() {
    static Session* s = new Session;
    return *s;
}

void reportError(const std::exception& error) {
    Session& s = session();
    {
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        s.lastError = error.what();
    }
    if (auto onError = s.onError.load()) onError(&error);
}

void flatClosed() {
    Session& s = session();
    {
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        s.connected = false;
        s.current.reset();
    }
    if (auto onClosed = s.onClosed.load()) onClosed();
}

void flatText(const std::string& text) {
    Session& s = session();
    if (text.find("timestamp|") != std::string::npos) {
        if (!s.connected) return;
        std::shared_ptr<Connection> current;
        {
            std::lock_guard<std::recursive_mutex> guard(s.lock);
            current = s.current;
        }
        if (current)
            current->send(text).then([](pplx::task<void> sent) {
                try {
                    sent.wait();
                } catch (const std::exception&) {
                    // the echo is not waited for; its failure is not the host's concern
                }
            });
    } else if (text == "exit") {
        if (auto onClosed = s.onClosed.load()) onClosed();
    } else if (text == "nosession" || text == "sessioninuse") {
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        (text == "nosession" ? s.noSession : s.sessionInUse) = true;
        s.connected = false;
    }
}

void installHandlers(Connection& connection) {
    Session& s = session();
    connection.setOnText(flatText);
    connection.setOnBinary([&s](const std::string&, const std::vector<uint8_t>& bytes) {
        if (auto onData = s.onData.load()) onData(bytes.data(), static_cast<int32_t>(bytes.size()));
    });
    connection.setOnError(
        [](const std::string&, const std::exception& error) { reportError(error); });
    connection.setOnReconnecting([&s] {
        if (auto f = s.onReconnecting.load()) f();
    });
    connection.setOnReconnected([&s] {
        if (auto f = s.onReconnected.load()) f();
    });
    connection.setOnClosed(flatClosed);
}

void reportMessage(int id) {
    char text[messageBufferSize];
    loadMessageString(id, text, messageBufferSize);
    reportError(std::runtime_error(text));
}

bool connectSession(const srChar* sessionLink) {
    Session& s = session();
    srString link = hostText(sessionLink);
    size_t mark = link.find(srChar('?'));
    if (mark == srString::npos || mark == 0 || mark + 1 == link.size()) {
        reportMessage(msgMalformedLink);
        srDisconnect();
        return false;
    }
    auto connection =
        Connection::create(toUtf8(link.substr(0, mark)), toUtf8(link.substr(mark + 1)));
    installHandlers(*connection);
    auto validator = std::make_shared<ValidateHttpClient>(s.onServerCertificate.load(), nullptr);

    bool result = false;
    bool started = true;
    try {
        connection->start(validator).get();
    } catch (const std::exception& error) {
        started = false;
        // A server the host refused fails its handshake; the host hears
        // only of the refusal below.
        if (!validator->rejected()) reportError(error);
        srDisconnect();
    }
    if (started && connection->state() == ConnectionState::connected) {
        bool accept;
        {
            std::lock_guard<std::recursive_mutex> guard(s.lock);
            accept = !s.noSession && !s.sessionInUse && !validator->rejected();
            if (accept) {
                s.current = connection;
                s.connected = true;
                result = true;
            }
        }
        if (!accept) connection->stop(connection->stopTimeout());
    }
    connection.reset();

    int message = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        message = s.sessionInUse ? msgSessionInUse : s.noSession ? msgNoSession : 0;
    }
    if (message != 0) {
        reportMessage(message);
        srDisconnect();
    }
    if (validator->rejected()) {
        reportError(std::runtime_error("NOERROR"));
        srDisconnect();
    }
    return result;
}

}  // namespace

srCertificateCallback flatServerCertificateCallback() {
    return session().onServerCertificate.load();
}

}  // namespace relaywire

using namespace relaywire;

extern "C" {

void srSetCallbacks(const srCallbacks* callbacks) {
    Session& s = session();
    srCallbacks table{};
    if (callbacks != nullptr) table = *callbacks;
    s.onData = table.onData;
    s.onClosed = table.onClosed;
    s.onServerCertificate = table.onServerCertificate;
    s.onError = table.onError;
    s.onReconnecting = table.onReconnecting;
    s.onReconnected = table.onReconnected;
}

bool srConnect(const srChar* sessionLink) {
    try {
        srDisconnect();
        {
            std::lock_guard<std::recursive_mutex> guard(session().lock);
            session().noSession = false;
            session().sessionInUse = false;
        }
        return connectSession(sessionLink);
    } catch (const std::exception& error) {
        reportError(error);
        return false;
    }
}

bool srSendExact(const unsigned char* bytes, int32_t length) {
    Session& s = session();
    try {
        std::shared_ptr<Connection> current;
        {
            std::lock_guard<std::recursive_mutex> guard(s.lock);
            current = s.current;
        }
        if (!current) return false;
        std::vector<uint8_t> message;
        if (bytes != nullptr && length > 0) message.assign(bytes, bytes + length);
        try {
            current->send(std::move(message)).get();
        } catch (const std::exception& error) {
            reportError(error);
        }
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        return s.connected;
    } catch (const std::exception& error) {
        reportError(error);
        return false;
    }
}

void srDisconnect() {
    Session& s = session();
    if (!s.connected) return;
    try {
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        if (!s.connected) return;
        s.connected = false;
        std::shared_ptr<Connection> current = s.current;
        if (current) current->stop(current->stopTimeout());
        s.current.reset();
    } catch (const std::exception& error) {
        reportError(error);
    }
}

int32_t srGetLastError(char* buffer, int32_t bufferSize) {
    if (buffer == nullptr || bufferSize <= 0) return EINVAL;
    Session& s = session();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (s.lastError.size() + 1 > static_cast<size_t>(bufferSize)) {
        buffer[0] = '\0';
        return ERANGE;
    }
    std::memcpy(buffer, s.lastError.c_str(), s.lastError.size() + 1);
    return 0;
}

}  // extern "C"
