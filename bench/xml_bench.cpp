// Parsing and writing back a generated 50 MB settings-like document (many
// small elements with attributes and text), beside libxml2's xmlReadMemory
// and xmlDocDumpMemory. Each run also reports the heap the parsed tree
// holds and the heap in use at the peak (tree plus written text).
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <malloc.h>

#include <cstdio>
#include <string>

#include "RatioReporter.h"
#include "text/StringBuffer.h"
#include "xml/TreeNode.h"
#include "xml/XmlParser.h"

namespace {

const std::string& document() {
    static const std::string text = [] {
        std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<SfxConfig>\r\n";
        char line[512];
        // The size check runs only before each group, so the text ends up to one group past
        // 50,000,000 bytes, followed by the closing tag.
        for (unsigned group = 0; s.size() < 50u * 1000 * 1000; ++group) {
            // Line endings are CRLF. enabled alternates with group & 1, so group 3 gets
            // enabled="1".
            std::snprintf(line, sizeof line,
                          "    <Group id=\"%u\" name=\"group %u\" enabled=\"%u\">\r\n", group,
                          group, group & 1);
            s += line;
            for (unsigned k = 0; k < 8; ++k) {
                // Each of the 8 iterations adds one Setting, whose text holds an &amp; entity the
                // parsers must decode, and one Width, with values 100 to 107. Every expansion
                // stays well under the 512-byte line buffer.
                std::snprintf(line, sizeof line,
                              "        <Setting key=\"Key%u_%u\" type=\"text\">Value %u of group "
                              "%u &amp; more"
                              "</Setting>\r\n        <Width>%u</Width>\r\n",
                              group, k, k, group, 100 + k);
                s += line;
            }
            s += "    </Group>\r\n";
        }
        s += "</SfxConfig>\r\n";
        return s;
    }();
    return text;
}

size_t heapInUse() {
    struct mallinfo2 m = mallinfo2();
    // In glibc, uordblks counts arena allocations and hblkhd counts mmap-served blocks. Large
    // blocks such as the written text are counted only by the second.
    return m.uordblks + m.hblkhd;
}

void reportRate(benchmark::State& state) {
    // Both parse and write benchmarks report their rate in source document bytes, so each pair
    // compares the same quantity.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document().size()));
}

// One untimed pass that measures the heap: held by the parsed tree, and in
// use at the peak (tree plus written text).
template <typename Parse, typename Write, typename Free>
void measureHeap(benchmark::State& state, Parse parse, Write write, Free release) {
    size_t base = heapInUse();
    auto doc = parse();
    // The tree figure is heap growth across parse. The peak figure, measured after writing, still
    // includes the tree because it is not yet freed.
    size_t tree = heapInUse() - base;
    auto out = write(doc);
    size_t peak = heapInUse() - base;
    release(doc, out);
    state.counters["tree_MB"] = double(tree) / 1e6;
    state.counters["peak_MB"] = double(peak) / 1e6;
}

TreeNode* ourParse() { return parseXmlString(document().c_str(), nullptr); }

StringBuffer* ourWrite(TreeNode* root) {
    // The result is returned on the heap so measureHeap can hold it while measuring. The caller
    // deletes it.
    auto* out = new StringBuffer();
    root->writeXml(*out, 0, 0, false);
    return out;
}

xmlDocPtr peerParse() {
    // XML_PARSE_HUGE lifts libxml2's default size limits, which a document of this size could
    // otherwise exceed.
    return xmlReadMemory(document().data(), int(document().size()), "bench.xml", nullptr,
                         XML_PARSE_HUGE);
}

xmlChar* peerWrite(xmlDocPtr doc) {
    xmlChar* out = nullptr;
    int size = 0;
    // The output length is not needed here. The caller releases out with xmlFree.
    xmlDocDumpMemory(doc, &out, &size);
    return out;
}

void BM_ParseAndWrite_Library(benchmark::State& state) {
    measureHeap(state, ourParse, ourWrite, [](TreeNode* root, StringBuffer* out) {
        delete out;
        root->deleteDocument();
    });
    // Each iteration parses, writes and frees everything, so allocation and teardown are part of
    // the timed cost.
    for (auto _ : state) {
        TreeNode* root = ourParse();
        StringBuffer* out = ourWrite(root);
        benchmark::DoNotOptimize(out->getSize());
        delete out;
        root->deleteDocument();
    }
    reportRate(state);
}

void BM_ParseAndWrite_Libxml2(benchmark::State& state) {
    measureHeap(state, peerParse, peerWrite, [](xmlDocPtr doc, xmlChar* out) {
        xmlFree(out);
        xmlFreeDoc(doc);
    });
    for (auto _ : state) {
        xmlDocPtr doc = peerParse();
        xmlChar* out = peerWrite(doc);
        benchmark::DoNotOptimize(out);
        xmlFree(out);
        xmlFreeDoc(doc);
    }
    reportRate(state);
}

void BM_Parse_Library(benchmark::State& state) {
    for (auto _ : state) ourParse()->deleteDocument();
    reportRate(state);
}

void BM_Parse_Libxml2(benchmark::State& state) {
    for (auto _ : state) xmlFreeDoc(peerParse());
    reportRate(state);
}

void BM_Write_Library(benchmark::State& state) {
    // The tree is parsed once outside timing, so only writing is measured. A new StringBuffer per
    // iteration matches libxml2, which allocates fresh output on every dump.
    TreeNode* root = ourParse();
    for (auto _ : state) {
        StringBuffer out;
        root->writeXml(out, 0, 0, false);
        benchmark::DoNotOptimize(out.getSize());
    }
    root->deleteDocument();
    reportRate(state);
}

void BM_Write_Libxml2(benchmark::State& state) {
    xmlDocPtr doc = peerParse();
    for (auto _ : state) {
        xmlChar* out = nullptr;
        int size = 0;
        xmlDocDumpMemory(doc, &out, &size);
        benchmark::DoNotOptimize(size);
        xmlFree(out);
    }
    xmlFreeDoc(doc);
    reportRate(state);
}

BENCHMARK(BM_ParseAndWrite_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndWrite_Libxml2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_Libxml2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Libxml2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return runWithRatios(argc, argv,
                         {{"BM_ParseAndWrite_Library", "BM_ParseAndWrite_Libxml2", 1.0},
                          {"BM_Parse_Library", "BM_Parse_Libxml2", 1.0},
                          {"BM_Write_Library", "BM_Write_Libxml2", 1.0}});
}
