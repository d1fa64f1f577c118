// relay-testserver --port N [--tls --cert FILE --key FILE [--client-ca FILE]]
//                  [--keep-alive-interval SECONDS] [--quick-ack]
// Serves the SignalR test server until interrupted; relays binary messages
// between the clients of one session. Prints "event streams: N" whenever the
// number of open event streams changes (scripts wait on it for a client).
#include "TestServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

namespace {

int usage() {
    std::fprintf(
        stderr,
        "usage: relay-testserver --port N [--tls --cert FILE --key FILE [--client-ca FILE]]\n"
        "                        [--keep-alive-interval SECONDS] [--quick-ack]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    relaytest::ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue)
            options.port = static_cast<unsigned short>(std::atoi(argv[++i]));
        else if (arg == "--tls")
            options.tls = true;
        else if (arg == "--cert" && hasValue)
            options.certificateFile = argv[++i];
        else if (arg == "--key" && hasValue)
            options.privateKeyFile = argv[++i];
        else if (arg == "--client-ca" && hasValue)
            options.clientCaFile = argv[++i];
        else if (arg == "--quick-ack")
            options.quickAck = true;
        else if (arg == "--keep-alive-interval" && hasValue)
            options.keepAliveIntervalSeconds = std::atof(argv[++i]);
        else
            return usage();
    }
    if (options.tls && (options.certificateFile.empty() || options.privateKeyFile.empty()))
        return usage();

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the server's threads start
    try {
        relaytest::TestServer server(options);
        std::printf("listening on %s\n", server.url().c_str());
        std::fflush(stdout);
        const timespec tick{0, 100 * 1000 * 1000};
        size_t reported = 0;
        while (sigtimedwait(&signals, nullptr, &tick) < 0) {
            size_t open = server.openStreams();
            if (open == reported) continue;
            reported = open;
            std::printf("event streams: %zu\n", open);
            std::fflush(stdout);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "relay-testserver: %s\n", error.what());
        return 1;
    }
    return 0;
}
