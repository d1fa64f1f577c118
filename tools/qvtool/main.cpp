// qvtool: the library's command-line front. Each subcommand lives in its
// own source file and registers itself here.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Command.h"
#include "platform/DllSearchPath.h"

namespace {

std::vector<Command>& registry() {
    static std::vector<Command> commands;
    return commands;
}

int usage(FILE* out) {
    std::fprintf(out, "usage: qvtool SUBCOMMAND [ARGS]\n\nsubcommands:\n");
    std::vector<Command> sorted = registry();
    std::sort(sorted.begin(), sorted.end(),
              [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const Command& c : sorted) std::fprintf(out, "  %s\n", c.usage);
    return out == stdout ? 0 : 1;
}

}  // namespace

CommandRegistration::CommandRegistration(const Command& command) { registry().push_back(command); }

int main(int argc, char** argv) {
    // No DLL from the program's folder or the current directory (Windows).
    qv::useSystemDllsOnly();
    if (argc < 2) return usage(stderr);
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)
        return usage(stdout);
    for (const Command& c : registry())
        if (std::strcmp(c.name, argv[1]) == 0) return c.run(argc - 2, argv + 2);
    std::fprintf(stderr, "qvtool: unknown subcommand '%s'\n", argv[1]);
    return usage(stderr);
}
