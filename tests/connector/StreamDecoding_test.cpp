// Decoding of the event stream: base64 with characters outside the alphabet
// (checked against OpenSSL's encoder) and events split anywhere.
#include "signalr/Base64Decoder.h"
#include "signalr/EventStreamParser.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>

using relaywire::signalr::decodeBase64Skipping;
using relaywire::signalr::EventStreamParser;
using relaywire::signalr::StreamEvent;

namespace {

std::string opensslBase64(const std::vector<uint8_t>& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), bytes.data(),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace

TEST(Base64Decoder, DecodesOpenSslOutputWithForeignCharactersMixedIn) {
    std::mt19937 rng(1234);
    const std::string foreign = "\r\n =*-_.\t\x80\xff";
    for (size_t length = 0; length < 200; ++length) {
        std::vector<uint8_t> bytes(length);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        std::string text = opensslBase64(bytes);
        std::vector<uint8_t> out;
        decodeBase64Skipping(text.data(), text.size(), out);
        EXPECT_EQ(out, bytes) << length;

        std::string noisy;
        for (char c : text) {
            if (rng() % 3 == 0) noisy.push_back(foreign[rng() % foreign.size()]);
            noisy.push_back(c);
        }
        out.clear();
        decodeBase64Skipping(noisy.data(), noisy.size(), out);
        EXPECT_EQ(out, bytes) << noisy;
    }
}

TEST(Base64Decoder, AppendsAndHandlesUnpaddedTails) {
    std::vector<uint8_t> out = {0xAA};
    decodeBase64Skipping("TWE", 3, out);  // "Ma" without padding
    EXPECT_EQ(out, (std::vector<uint8_t>{0xAA, 'M', 'a'}));
    out.clear();
    decodeBase64Skipping("TQ", 2, out);
    EXPECT_EQ(out, std::vector<uint8_t>{'M'});
    out.clear();
    decodeBase64Skipping("T", 1, out);  // a lone character carries no byte
    EXPECT_TRUE(out.empty());
}

TEST(EventStreamParser, EventsAreTheSameHoweverTheStreamIsSplit) {
    const std::string stream =
        ": comment\r\n"
        "data: initialized\n\n"
        "id: 7\r\ndata: {\"C\":\"7\",\n"
        "data:\"M\":[]}\r\n\r\n"
        "id: 8\nbinary: TWFu\nbinary: YQ==\nevent: ignored\n\n"
        "retry: 5\n\n"
        "data\n\n";
    std::vector<StreamEvent> whole;
    EventStreamParser reference([&](const StreamEvent& e) { whole.push_back(e); });
    reference.feed(stream.data(), stream.size());
    ASSERT_EQ(whole.size(), 4u);
    EXPECT_EQ(whole[0].data, "initialized");
    EXPECT_EQ(whole[1].id, "7");
    EXPECT_EQ(whole[1].data, "{\"C\":\"7\",\n\"M\":[]}");
    EXPECT_TRUE(whole[2].hasBinary);
    EXPECT_FALSE(whole[2].hasData);
    EXPECT_EQ(whole[2].binary, "TWFuYQ==");
    EXPECT_TRUE(whole[3].hasData);  // a field without a colon has an empty value
    EXPECT_EQ(whole[3].data, "");

    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        std::vector<StreamEvent> split;
        EventStreamParser parser([&](const StreamEvent& e) { split.push_back(e); });
        parser.feed(stream.data(), cut);
        parser.feed(stream.data() + cut, stream.size() - cut);
        ASSERT_EQ(split.size(), whole.size()) << cut;
        for (size_t i = 0; i < split.size(); ++i) {
            EXPECT_EQ(split[i].data, whole[i].data) << cut;
            EXPECT_EQ(split[i].binary, whole[i].binary) << cut;
            EXPECT_EQ(split[i].id, whole[i].id) << cut;
        }
    }
}
