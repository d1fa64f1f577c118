// relaywire against bare cpprestsdk on the local test server: sending 1 KiB
// binary messages (one POST each, the protocol's floor), decoding inbound
// binary events beside OpenSSL's base64 decoder, and the resident memory of
// 1,000 connect and disconnect cycles.
#include "RatioReporter.h"
#include "TestServer.h"
#include "relaywire.h"
#include "signalr/Base64Decoder.h"
#include "signalr/EventStreamParser.h"

#include <cpprest/http_client.h>
#include <cpprest/json.h>
#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <random>

namespace {

// Built on the first call and then shared by every benchmark in this file, so all of them talk to
// one server for the whole run.
relaytest::TestServer& server() {
    static relaytest::TestServer instance([] {
        relaytest::ServerOptions options;
        options.recordRequests = false;  // the server shares the process
        return options;
    }());
    return instance;
}

// Each byte of the URL becomes one UTF-16 unit, which is correct only for ASCII URLs such as the
// test server's.
std::u16string link(const std::string& query) {
    std::string s = server().url() + "?" + query;
    return std::u16string(s.begin(), s.end());
}

// The seed is fixed, so every call with the same n returns the same bytes, and both send
// benchmarks post identical bodies.
std::vector<unsigned char> randomBytes(size_t n) {
    std::mt19937 rng(42);
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = static_cast<unsigned char>(rng());
    return v;
}

// Takes the second field of /proc/self/statm (resident pages) times 4, which assumes 4 KiB pages.
// It returns 0 when the file is missing or unreadable.
long residentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

// Connects once, outside the timed loop, so each iteration times a single srSendExact of 1 KiB on
// an open session.
void SendExact1KiB(benchmark::State& state) {
    std::u16string l = link("session=bench-ours");
    if (!srConnect(l.c_str())) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<unsigned char> body = randomBytes(1024);
    for (auto _ : state)
        if (!srSendExact(body.data(), static_cast<int32_t>(body.size())))
            state.SkipWithError("send failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
    srDisconnect();
}
// Real time, because each send mostly waits on the server, and the main thread's CPU time would
// undercount it.
BENCHMARK(SendExact1KiB)->UseRealTime();

// The bare peer negotiates once, then reuses the connection token in every POST's query string.
// That leaves one HTTP round trip per iteration, the same floor that srSendExact pays.
void BareCpprestPost1KiB(benchmark::State& state) {
    web::http::client::http_client client(web::uri(server().url() + "/"));
    auto negotiated =
        client.request(web::http::methods::GET, "negotiate?clientProtocol=1.3&session=bench-peer")
            .get()
            .extract_json(true)
            .get();
    std::string path = "send?transport=serverSentEvents&connectionToken=" +
                       web::uri::encode_data_string(negotiated.at("ConnectionToken").as_string()) +
                       "&session=bench-peer";
    std::vector<unsigned char> body = randomBytes(1024);
    for (auto _ : state) {
        web::http::http_request request(web::http::methods::POST);
        request.set_request_uri(path);
        request.set_body(body);
        auto response = client.request(request).get();
        // Waits for the whole response body, so the timed step covers the full round trip and not
        // just the headers.
        response.content_ready().wait();
        if (response.status_code() != 200) state.SkipWithError("post failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BareCpprestPost1KiB)->UseRealTime();

// An event stream of 64 KiB binary messages as the server sends them.
struct InboundStream {
    std::vector<unsigned char> payload = randomBytes(64 * 1024);
    std::string base64, stream;
    static constexpr int events = 16;
    InboundStream() {
        // For example, 65536 bytes need 4*((65536+2)/3) = 87384 characters, plus 1 for the NUL
        // that EVP_EncodeBlock writes. The second resize then trims to the 87384 it returns.
        base64.resize(4 * ((payload.size() + 2) / 3) + 1);
        base64.resize(
            static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&base64[0]),
                                                payload.data(), static_cast<int>(payload.size()))));
        // A blank line ends each of the 16 events.
        for (int i = 0; i < events; ++i)
            stream += "id: " + std::to_string(i) + "\nbinary: " + base64 + "\n\n";
    }
};

const InboundStream& inbound() {
    static const InboundStream s;
    return s;
}

void DecodeBinaryEvents(benchmark::State& state) {
    const InboundStream& in = inbound();
    size_t decoded = 0;
    std::vector<uint8_t> bytes;
    // The callback decodes every event's binary field. decoded adds up across all iterations,
    // which lets the size check run once at the end.
    relaywire::signalr::EventStreamParser parser([&](const relaywire::signalr::StreamEvent& e) {
        bytes.clear();
        relaywire::signalr::decodeBase64Skipping(e.binary.data(), e.binary.size(), bytes);
        decoded += bytes.size();
    });
    for (auto _ : state) {
        // Fed in network-sized pieces.
        for (size_t at = 0; at < in.stream.size(); at += 16384)
            parser.feed(in.stream.data() + at, std::min<size_t>(16384, in.stream.size() - at));
    }
    // For example, 10 iterations must give 10*16*65536 = 10485760 decoded bytes.
    if (decoded != static_cast<size_t>(state.iterations()) * in.events * in.payload.size())
        state.SkipWithError("decoded size differs");
    state.SetBytesProcessed(static_cast<int64_t>(decoded));
}
BENCHMARK(DecodeBinaryEvents);

void OpenSslBase64Decode(benchmark::State& state) {
    const InboundStream& in = inbound();
    // The decoded output is always shorter than the base64 text, so this size is enough.
    std::vector<unsigned char> out(in.base64.size());
    for (auto _ : state) {
        for (int i = 0; i < in.events; ++i) {
            int n = EVP_DecodeBlock(out.data(),
                                    reinterpret_cast<const unsigned char*>(in.base64.data()),
                                    static_cast<int>(in.base64.size()));
            benchmark::DoNotOptimize(n);
        }
    }
    // Counts payload bytes, the same measure DecodeBinaryEvents uses, so the two rates compare
    // directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * in.events *
                            static_cast<int64_t>(in.payload.size()));
}
BENCHMARK(OpenSslBase64Decode);

// Resident memory across 1,000 connect and disconnect cycles, measured after
// 50 warm-up cycles have filled the allocator's and libraries' caches.
void ConnectDisconnectCycles(benchmark::State& state) {
    std::u16string l = link("session=bench-cycles");
    // The warm-up ignores connect failures; only the measured cycles report them.
    for (int i = 0; i < 50; ++i) {
        srConnect(l.c_str());
        srDisconnect();
    }
    // A gap between this and rss_after_kib shows memory kept across the cycles.
    long before = residentKiB();
    for (auto _ : state) {
        if (!srConnect(l.c_str())) state.SkipWithError("connect failed");
        srDisconnect();
    }
    state.counters["rss_before_kib"] = static_cast<double>(before);
    state.counters["rss_after_kib"] = static_cast<double>(residentKiB());
}
BENCHMARK(ConnectDisconnectCycles)->Iterations(1000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The names carry /real_time because those benchmarks use UseRealTime.
    return runWithRatios(argc, argv,
                         {{"SendExact1KiB/real_time", "BareCpprestPost1KiB/real_time", 0.8},
                          {"DecodeBinaryEvents", "OpenSslBase64Decode", 0.5}});
}
