/*
 * Turns autopack's argv into a CommandArgs in two passes. The loop stores each option's raw text
 * and marks packOnly for options that only make sense when packing. The checks after the loop then
 * choose the mode. An --output makes it a pack, with -l as the level. Otherwise --list, -l or
 * --test make it a list or test, with -l as the program. Last come the numeric and encryption
 * options, which are validated only for a pack. Options may come in any order, because the checks
 * that depend on one another run only after every argument has been read.
 */
#include "CommandArgs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ExecutionLevel.h"
#include "text/XString.h"

const char* const kUsageText =
    "usage: autopack --output SETUP.exe [OPTION]... INPUT...   pack files and directories\n"
    "       autopack --list SETUP.exe [--password PW | --password-file FILE]\n"
    "       autopack --test SETUP.exe [--password PW | --password-file FILE]\n"
    "packing options:\n"
    "  --stub FILE|win32|win64|linux  the program to append the payload to (win32)\n"
    "  --config FILE.xml              a settings document (root SfxConfig) over the defaults\n"
    "  --set KEY=VALUE                one setting (docs/settings.md lists them)\n"
    "  --password PW | --password-file FILE\n"
    "  --encryption authenticated|compatible  (compatible: with --key-bits 128|192|256)\n"
    "  --level 0-9                    deflate level (6)\n"
    "  --threads N                    chunk workers (all cores)\n"
    "  -C DIR                         pack the contents of DIR at the root\n"
    "  --icon FILE.ico, --version-info KEY=VALUE, --resources FILE,\n"
    "  --execution-level asInvoker|highestAvailable|requireAdministrator\n"
    "  --follow-links | --keep-links-as-is\n"
    "  --quiet                        no progress line, no summary\n"
    "short forms: -o (--output), -t (--test), -j (--threads), -q (--quiet);\n"
    "  -l is --level with -o, --list without it\n";

namespace {

// Bounds both the default taken from the core count and any --threads value.
constexpr int kMaxThreads = 256;

// On Windows argv arrives in the ANSI code page and is converted to UTF-8; elsewhere the bytes
// pass through unchanged.
std::string argumentText(const char* arg) {
#ifdef _WIN32
    XString text;
    text.setFromAnsi(arg);
    return text.getUtf8();
#else
    return arg;
#endif
}

// A whole decimal number within [low, high].
bool parseNumber(const std::string& text, int low, int high, int& value) {
    // Nine digits at most keeps atoi inside int range ("999999999" fits). Signs, spaces and an
    // empty string are rejected, while leading zeros pass ("007" gives 7).
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::atoi(text.c_str());
    return value >= low && value <= high;
}

// Every option that consumes the next argv element; -l is listed once for both of its meanings,
// which are told apart only after parsing.
bool takesValue(const std::string& option) {
    static const char* const kValued[] = {"-o",
                                          "--output",
                                          "-l",
                                          "--list",
                                          "--level",
                                          "-t",
                                          "--test",
                                          "-j",
                                          "--threads",
                                          "-C",
                                          "--stub",
                                          "--config",
                                          "--set",
                                          "--password",
                                          "--password-file",
                                          "--key-bits",
                                          "--encryption",
                                          "--icon",
                                          "--version-info",
                                          "--resources",
                                          "--execution-level"};
    for (const char* name : kValued)
        if (option == name) return true;
    return false;
}

}  // namespace

bool parseCommandArgs(int argc, char** argv, CommandArgs& args, std::string& error) {
    // -l is the level when packing and the program to list otherwise.
    std::string output, shortL, listArg, testArg, levelArg, threadsArg, keyBitsArg, encryptionArg;
    bool havePassword = false, packOnly = false;
    bool optionsDone = false;
    // Options and inputs may be interleaved; anything not starting with '-' is an input, wherever
    // it stands.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argumentText(argv[i]);
        // A lone "-" is shorter than two characters, so it is taken as an input name, like
        // everything after "--".
        if (optionsDone || arg.size() < 2 || arg[0] != '-') {
            args.pack.inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            continue;
        }
        // Help returns at once, so arguments after it are neither parsed nor checked.
        if (arg == "-h" || arg == "--help") {
            args.help = true;
            return true;
        }
        if (arg == "-q" || arg == "--quiet") {
            args.quiet = true;
            continue;
        }
        if (arg == "--follow-links" || arg == "--keep-links-as-is") {
            (arg == "--follow-links" ? args.pack.links.follow : args.pack.links.keepAsIs) = true;
            packOnly = true;
            continue;
        }
        if (!takesValue(arg)) {
            error = "unknown option '" + arg + "'";
            return false;
        }
        if (i + 1 >= argc) {
            error = "option '" + arg + "' needs a value";
            return false;
        }
        // The next element is taken whatever it looks like, so "--output --quiet" names the output
        // "--quiet".
        const std::string value = argumentText(argv[++i]);
        if (arg == "-o" || arg == "--output") {
            output = value;
        } else if (arg == "-l") {
            // Kept apart until the loop ends, because whether -l is a level or a program depends
            // on --output, which may come later.
            shortL = value;
        } else if (arg == "--list") {
            listArg = value;
        } else if (arg == "--level") {
            levelArg = value;
            packOnly = true;
        } else if (arg == "-t" || arg == "--test") {
            testArg = value;
        } else if (arg == "-j" || arg == "--threads") {
            threadsArg = value;
            packOnly = true;
        } else if (arg == "-C") {
            args.pack.contentsOf.push_back(value);
            packOnly = true;
        } else if (arg == "--stub") {
            args.stub = value;
            packOnly = true;
        } else if (arg == "--config") {
            args.pack.settings.configPath = value;
            packOnly = true;
        } else if (arg == "--set") {
            // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c"; "k=" gives an
            // empty value, while "=v" has no key and is refused.
            const size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0) {
                error = "--set needs KEY=VALUE, not '" + value + "'";
                return false;
            }
            args.pack.settings.values.emplace_back(value.substr(0, equals),
                                                   value.substr(equals + 1));
            packOnly = true;
        } else if (arg == "--password" || arg == "--password-file") {
            if (havePassword) {
                error = "give one password, with --password or --password-file";
                return false;
            }
            havePassword = true;
            // The password's bytes are used as typed, as the extractor uses
            // those typed at its own command line or dialog.
            if (arg == "--password")
                args.password = argv[i];
            else
                args.passwordFile = value;
            // Only the inline password is checked for emptiness here; a --password-file path is
            // stored without this check.
            if (arg == "--password" && value.empty()) {
                error = "the password is empty";
                return false;
            }
        } else if (arg == "--key-bits") {
            keyBitsArg = value;
            packOnly = true;
        } else if (arg == "--icon" || arg == "--resources") {
            if (value.empty()) {
                error = "option '" + arg + "' needs a file";
                return false;
            }
            (arg == "--icon" ? args.pack.resources.iconPath : args.resourceFile) = value;
            packOnly = true;
        } else if (arg == "--version-info") {
            // addVersionInfo sets error itself when it refuses the value.
            if (!addVersionInfo(args.pack.resources, value, false, error)) return false;
            packOnly = true;
        } else if (arg == "--execution-level") {
            if (!isExecutionLevel(value)) {
                error =
                    "--execution-level takes asInvoker, highestAvailable or requireAdministrator";
                return false;
            }
            args.pack.resources.executionLevel = value;
            packOnly = true;
        } else if (arg == "--encryption") {
            encryptionArg = value;
            packOnly = true;
        }
    }

    // Checked after the loop so that the order of the two flags does not matter.
    if (args.pack.links.follow && args.pack.links.keepAsIs) {
        error = "give --follow-links or --keep-links-as-is, not both";
        return false;
    }
    // Packing: --output takes precedence, so -l here can only be the level, and it cannot be given
    // along with --level.
    if (!output.empty()) {
        if (!testArg.empty() || !listArg.empty()) {
            error = "--list and --test do not go with --output";
            return false;
        }
        if (!shortL.empty() && !levelArg.empty()) {
            error = "give the level once, with --level or -l";
            return false;
        }
        if (levelArg.empty()) levelArg = shortL;
    } else if (!shortL.empty() || !listArg.empty() || !testArg.empty()) {
        if (!shortL.empty() && !listArg.empty()) {
            error = "give the program to list once";
            return false;
        }
        if (listArg.empty()) listArg = shortL;
        if (!listArg.empty() && !testArg.empty()) {
            error = "give --list or --test, not both";
            return false;
        }
        // Only the password options leave packOnly unset, so they are the only options that pass
        // along with --list or --test.
        if (packOnly || !args.pack.inputs.empty()) {
            error = "--list and --test take only the program and its password";
            return false;
        }
        // Returns before the pack fields below are set, so a list or test leaves pack.level,
        // pack.threads and keyBits as they were.
        args.mode = listArg.empty() ? CommandArgs::kTest : CommandArgs::kList;
        args.archive = listArg.empty() ? testArg : listArg;
        return true;
    } else {
        error = "no output given (--output SETUP.exe)";
        return false;
    }

    args.mode = CommandArgs::kPack;
    args.pack.output = output;
    // -C alone is enough to pack; named inputs are not required.
    if (args.pack.inputs.empty() && args.pack.contentsOf.empty()) {
        error = "nothing to pack: name files or directories";
        return false;
    }
    // Without a level option, pack.level keeps the value it already had.
    if (!levelArg.empty() && !parseNumber(levelArg, 0, 9, args.pack.level)) {
        error = "--level (-l) takes a compression level from 0 to 9";
        return false;
    }
    // hardware_concurrency may report 0 when the count is unknown, and that gives one thread; 512
    // cores gives 256.
    const unsigned cores = std::thread::hardware_concurrency();
    args.pack.threads = cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, kMaxThreads));
    if (!threadsArg.empty() && !parseNumber(threadsArg, 1, kMaxThreads, args.pack.threads)) {
        error = "--threads (-j) takes a number of threads from 1 to 256";
        return false;
    }
    // Set even without a password, so keyBits is 256 unless --key-bits changes it below.
    args.pack.settings.keyBits = 256;
    if (!encryptionArg.empty()) {
        if (encryptionArg != "authenticated" && encryptionArg != "compatible") {
            error = "--encryption takes authenticated or compatible";
            return false;
        }
        if (!havePassword) {
            error = "--encryption needs a password";
            return false;
        }
        // "authenticated" leaves compatibleEncryption as it was; only "compatible" sets it.
        args.pack.compatibleEncryption = encryptionArg == "compatible";
    }
    if (!keyBitsArg.empty()) {
        int bits = 0;
        // The range check lets values such as 160 through, and the membership test then refuses
        // them.
        if (!parseNumber(keyBitsArg, 128, 256, bits) ||
            (bits != 128 && bits != 192 && bits != 256)) {
            error = "--key-bits takes 128, 192 or 256";
            return false;
        }
        if (!havePassword) {
            error = "--key-bits needs a password";
            return false;
        }
        // --encryption has already been applied above, so this check holds whichever of the two
        // options came first.
        if (!args.pack.compatibleEncryption) {
            error =
                "--key-bits goes with --encryption compatible (authenticated encryption is "
                "AES-256)";
            return false;
        }
        args.pack.settings.keyBits = bits;
    }
    return true;
}
