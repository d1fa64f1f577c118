#pragma once

// A qvtool subcommand: run receives the arguments after the subcommand's
// name and returns the process exit status.
struct Command {
    const char* name;
    const char* usage;  // one line for --help
    int (*run)(int argc, char** argv);
};

// Registers a subcommand at start-up; define one per subcommand:
//   static const CommandRegistration reg{{"crc32", "crc32 [FILE]", runCrc32}};
struct CommandRegistration {
    explicit CommandRegistration(const Command& command);
};
