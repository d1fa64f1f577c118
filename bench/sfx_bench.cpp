// The self-extractor and autopack beside Info-ZIP and 7-Zip, each run as a
// program of its own (fork and exec) on the tree that
// bench/prepare_sfx_corpus.sh cuts from the corpus (QV_SFX_DIR/tree, by
// default build/bench/sfx/tree):
//  - extraction: autounpack on a level-6 payload of the tree (by default,
//    and on 1, 2 and 4 threads) beside `tar -x` of an uncompressed tar of
//    the tree (only writing the files: the limit), and `unzip` and `7z x`
//    on `zip -6 -r` of the same tree; AES-256 payloads
//    (authenticated encryption, and the compatible one) beside `7z x` of a
//    `7z a -tzip -mem=AES256 -mx=5` zip (7-Zip's level 5 deflate is as
//    close to zlib's level 6 in size as its level 1, and is its normal
//    level); and, when QV_SFX_WIN64_STUB names the x86_64
//    Windows program, the same payload behind it under Wine, for
//    information (the loader is QV_WINE_LOADER, by default
//    /usr/lib/wine/wine64; the program needs a display);
//  - in alternating pairs (ours then the peer, then the peer then ours,
//    ...), so that both meet the same machine when its speed drifts (its
//    writing speed does, from run to run): extraction on the default
//    threads (plain, authenticated and compatible AES-256) beside `tar -x`,
//    where its goals are checked; and packing:
//    autopack -l 6 on one and two threads beside `zip -6 -r`, and on two
//    threads beside `tar -cf - tree | pigz -6 -p 2 >FILE` (the whole
//    pipeline timed: the archiver and the parallel deflater); the ratio is
//    the median over the pairs of the peer's time over ours. The outputs of
//    one and two threads must be byte for byte the same;
//  - a guess at the password: autounpack with a wrong password on a
//    package of one small file (authenticated encryption: the whole key
//    derivation) beside `7z t` with a wrong password of a 7z archive of the
//    same file made with `7z a -p -mhe=on` (7-Zip's key derivation: 2^19
//    SHA-256 rounds); the time of one refused run each, "ms_per_guess".
// Times are wall-clock times of the child with the page cache warm; the
// output of the previous iteration is removed (and synced) outside the
// timed region. The archives are made once, untimed, and kept in
// QV_SFX_DIR/archives until the tree or the programs change. The child's
// peak resident memory comes from wait4; autounpack's must stay within
// 24 MiB (with two decoding threads; it is printed for 1, 2 and 4).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "RatioReporter.h"

namespace fs = std::filesystem;

namespace {

const char* const kPassword = "bench-sfx-password";
const long kRssGoalKb = 24 * 1024;

struct ChildResult {
    bool ok = false;        // exited with status 0
    int exitCode = -1;      // when it exited
    double seconds = 0;     // wall clock, fork to reaped
    double cpuSeconds = 0;  // user and system time of the child
    long peakRssKb = 0;     // ru_maxrss
};

// Runs argv (looked up in PATH) in directory cwd with its output discarded
// (standard error kept unless quiet) and extra "NAME=value" settings.
ChildResult runChild(const std::vector<std::string>& argv, const std::string& cwd = "",
                     const std::vector<std::string>& env = {}, bool quiet = false) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ChildResult result;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        if (quiet) dup2(null, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        for (const std::string& setting : env) putenv(const_cast<char*>(setting.c_str()));
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return result;
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.peakRssKb = usage.ru_maxrss;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

std::string envOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

struct Paths {
    fs::path dir, tree, archives, work;
    std::string autounpack = QV_AUTOUNPACK_PATH, autopack = QV_AUTOPACK_PATH;
    std::string win64Stub = envOr("QV_SFX_WIN64_STUB", "");
    uint64_t treeBytes = 0;
};

const Paths& paths() {
    static const Paths made = [] {
        Paths p;
        p.dir = fs::absolute(envOr("QV_SFX_DIR", "build/bench/sfx"));
        p.tree = p.dir / "tree";
        p.archives = p.dir / "archives";
        p.work = p.dir / "work";
        std::error_code ec;
        for (fs::recursive_directory_iterator it(p.tree, ec), end; !ec && it != end;
             it.increment(ec))
            if (it->is_regular_file()) p.treeBytes += it->file_size();
        if (ec || p.treeBytes == 0) {
            std::fprintf(stderr, "%s missing or empty: run bench/prepare_sfx_corpus.sh\n",
                         p.tree.c_str());
            std::exit(2);
        }
        fs::create_directories(p.archives);
        fs::create_directories(p.work);
        return p;
    }();
    return made;
}

// Removes what the previous iteration left and writes back whatever is
// still dirty, so that no iteration pays for another's output.
void clearOutput(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    sync();
}

bool sameBytes(const fs::path& a, const fs::path& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    for (;;) {
        fa.read(ba.data(), ba.size());
        fb.read(bb.data(), bb.size());
        if (fa.gcount() != fb.gcount() || std::memcmp(ba.data(), bb.data(), fa.gcount()) != 0)
            return false;
        if (fa.gcount() == 0) return true;
    }
}

fs::file_time_type modified(const std::string& path) {
    std::error_code ec;
    fs::file_time_type t = fs::last_write_time(path, ec);
    return ec ? fs::file_time_type::max() : t;
}

// The archive of that name, made by argv (run in the tree's parent, so
// every archive names its entries tree/...) unless a copy newer than the
// programs it depends on is there.
bool ensureArchive(const std::string& name, const std::vector<std::string>& argv,
                   const std::vector<std::string>& dependsOn, fs::path& out) {
    out = paths().archives / name;
    std::error_code ec;
    if (fs::exists(out, ec)) {
        bool fresh = true;
        for (const std::string& d : dependsOn)
            fresh = fresh && modified(d) < fs::last_write_time(out);
        if (fresh) return true;
    }
    std::fprintf(stderr, "making %s...\n", out.c_str());
    fs::remove(out, ec);
    fs::path partial = out;
    partial += ".part";
    fs::remove(partial, ec);
    std::vector<std::string> args = argv;
    for (std::string& a : args)
        if (a == "@OUT") a = partial.string();
    if (!runChild(args, paths().dir.string()).ok) return false;
    fs::rename(partial, out, ec);
    std::fprintf(stderr, "%s: %llu bytes\n", out.c_str(),
                 static_cast<unsigned long long>(fs::file_size(out, ec)));
    return !ec;
}

// With a password: authenticated encryption, or with compatible set the
// original one (AES-256 too).
std::vector<std::string> packCommand(const std::string& stub, const std::string& password,
                                     int threads, bool compatible = false,
                                     const char* input = "tree") {
    std::vector<std::string> argv = {
        paths().autopack,       "-o",    "@OUT",           "--stub", stub, "--set",
        "ShowMain=0",           "--set", "ShowProgress=0", "-l",     "6",  "-j",
        std::to_string(threads)};
    if (!password.empty()) argv.insert(argv.end(), {"--password", password});
    if (compatible) argv.insert(argv.end(), {"--encryption", "compatible", "--key-bits", "256"});
    argv.push_back(input);
    return argv;
}

long g_autounpackPeakKb = 0;
long g_lastPeakKb = 0;
// Plain extraction's peak by -threads (0: the default).
std::map<int, long> g_peakKbByThreads;
bool g_failed = false;
fs::path g_singleThreadPackage;  // autopack -j 1's output of this run

void failBenchmark(benchmark::State& state, const std::string& text) {
    std::fprintf(stderr, "FAILED: %s\n", text.c_str());
    g_failed = true;
    state.SkipWithError(text.c_str());
}

// Times program runs: before each one, the output is cleared; after the
// last one, check (when given) inspects it.
template <typename Check>
void timeRuns(benchmark::State& state, const std::vector<std::string>& argv, const fs::path& output,
              const std::vector<std::string>& env, bool countRss, Check check) {
    double cpu = 0;
    long peakKb = 0;
    for (auto _ : state) {
        clearOutput(output);
        ChildResult r = runChild(argv, paths().dir.string(), env);
        if (!r.ok) {
            failBenchmark(state, argv[0] + " failed");
            return;
        }
        state.SetIterationTime(r.seconds);
        cpu += r.cpuSeconds;
        peakKb = std::max(peakKb, r.peakRssKb);
    }
    if (!check()) return;
    const double bytes = static_cast<double>(paths().treeBytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * paths().treeBytes));
    state.counters["MB/s"] =
        benchmark::Counter(bytes / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["cpu_s"] = cpu / state.iterations();
    state.counters["peak_rss_MiB"] = peakKb / 1024.0;
    if (countRss) g_autounpackPeakKb = std::max(g_autounpackPeakKb, peakKb);
    g_lastPeakKb = peakKb;
}

// Whether what was extracted into out is the tree.
bool sameAsTree(benchmark::State& state, const std::string& name, const fs::path& out) {
    if (runChild({"diff", "-rq", paths().tree.string(), (out / "tree").string()}).ok) return true;
    failBenchmark(state, name + ": the extracted files differ from the tree");
    return false;
}

// Extraction into work/NAME, then a comparison of what came out with the
// tree.
void timeExtraction(benchmark::State& state, const std::string& name, std::vector<std::string> argv,
                    const std::vector<std::string>& env = {}, bool countRss = false) {
    const fs::path out = paths().work / name;
    for (std::string& a : argv) {
        if (a == "@DIR") a = out.string();
        if (a == "@ZDIR") a = "Z:" + out.string();
        if (a == "@7ZDIR") a = "-o" + out.string();
    }
    timeRuns(state, argv, out, env, countRss, [&] { return sameAsTree(state, name, out); });
    clearOutput(out);
}

fs::path archiveOrFail(benchmark::State& state, const std::string& name,
                       const std::vector<std::string>& argv,
                       const std::vector<std::string>& dependsOn) {
    fs::path out;
    if (!ensureArchive(name, argv, dependsOn, out)) {
        failBenchmark(state, "cannot make " + name);
        out.clear();
    }
    return out;
}

// The payloads the extraction benchmarks take, each made once by autopack
// -j 2: plain, authenticated AES-256 and compatible AES-256.
enum class Payload { kPlain, kAuthenticated, kCompatible };

fs::path payloadArchive(benchmark::State& state, Payload kind) {
    static const char* const kNames[] = {"plain.sfx", "aes-authenticated.sfx",
                                         "aes-compatible.sfx"};
    const Paths& p = paths();
    return archiveOrFail(state, kNames[static_cast<int>(kind)],
                         packCommand(p.autounpack, kind == Payload::kPlain ? "" : kPassword, 2,
                                     kind == Payload::kCompatible),
                         {p.autounpack, p.autopack});
}

fs::path plainTar(benchmark::State& state) {
    return archiveOrFail(state, "plain.tar", {"tar", "-cf", "@OUT", "tree"}, {});
}

// tar -x of archive into the directory dir (made first).
std::vector<std::string> tarExtract(const fs::path& archive, const std::string& dir) {
    return {"sh", "-c", "mkdir -p \"$1\" && exec tar -xf \"$2\" -C \"$1\"",
            "sh", dir,  archive.string()};
}

fs::path plainZip(benchmark::State& state) {
    return archiveOrFail(state, "plain.zip", {"zip", "-6", "-r", "-q", "@OUT", "tree"}, {});
}

// The argument: -threads N, or 0 for the default (one per processor).
void BM_Extract_Autounpack(benchmark::State& state) {
    fs::path archive = payloadArchive(state, Payload::kPlain);
    if (archive.empty()) return;
    std::vector<std::string> argv = {archive.string(), "-unzipDir", "@DIR"};
    const int threads = static_cast<int>(state.range(0));
    if (threads > 0) argv.insert(argv.end(), {"-threads", std::to_string(threads)});
    timeExtraction(state, "autounpack", argv, {}, true);
    g_peakKbByThreads[threads] = std::max(g_peakKbByThreads[threads], g_lastPeakKb);
}

// The limit of extraction: only writing the files, from an uncompressed
// tar of the tree.
void BM_Extract_Tar(benchmark::State& state) {
    fs::path archive = plainTar(state);
    if (!archive.empty()) timeExtraction(state, "tar", tarExtract(archive, "@DIR"));
}

void BM_Extract_Unzip(benchmark::State& state) {
    fs::path archive = plainZip(state);
    if (!archive.empty())
        timeExtraction(state, "unzip", {"unzip", "-q", "-o", archive.string(), "-d", "@DIR"});
}

void BM_Extract_7z(benchmark::State& state) {
    fs::path archive = plainZip(state);
    if (!archive.empty())
        timeExtraction(state, "7z",
                       {"7z", "x", "-y", "-bso0", "-bsp0", "@7ZDIR", archive.string()});
}

// The argument as for plain extraction: -threads N, or 0 for the default.
void BM_ExtractAes_Autounpack(benchmark::State& state) {
    fs::path archive = payloadArchive(state, Payload::kAuthenticated);
    if (archive.empty()) return;
    std::vector<std::string> argv = {archive.string(), "-unzipDir", "@DIR", "-pwd", kPassword};
    const int threads = static_cast<int>(state.range(0));
    if (threads > 0) argv.insert(argv.end(), {"-threads", std::to_string(threads)});
    timeExtraction(state, "autounpack-aes", argv, {}, true);
}

void BM_ExtractAesCompatible_Autounpack(benchmark::State& state) {
    fs::path archive = payloadArchive(state, Payload::kCompatible);
    if (!archive.empty())
        timeExtraction(state, "autounpack-aes-compatible",
                       {archive.string(), "-unzipDir", "@DIR", "-pwd", kPassword}, {}, true);
}

void BM_ExtractAes_7z(benchmark::State& state) {
    fs::path archive =
        archiveOrFail(state, "aes.zip",
                      {"7z", "a", "-tzip", "-mem=AES256", "-mx=5", std::string("-p") + kPassword,
                       "-bso0", "-bsp0", "@OUT", "tree"},
                      {});
    if (!archive.empty())
        timeExtraction(state, "7z-aes",
                       {"7z", "x", "-y", "-bso0", "-bsp0", std::string("-p") + kPassword, "@7ZDIR",
                        archive.string()});
}

void BM_ExtractWine_Autounpack(benchmark::State& state) {
    const Paths& p = paths();
    if (p.win64Stub.empty()) {
        state.SkipWithError("QV_SFX_WIN64_STUB names no x86_64 autounpack.exe");
        return;
    }
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no DISPLAY: start Xvfb :92 & and export DISPLAY=:92");
        return;
    }
    fs::path archive = archiveOrFail(state, "win64.exe", packCommand(p.win64Stub, "", 2),
                                     {p.win64Stub, p.autopack});
    if (archive.empty()) return;
    const fs::path prefix = p.dir / "wineprefix";
    const std::vector<std::string> env = {"WINEPREFIX=" + prefix.string(), "WINEDEBUG=-all",
                                          "WINEDLLOVERRIDES=mscoree,mshtml="};
    const std::string loader = envOr("QV_WINE_LOADER", "/usr/lib/wine/wine64");
    // A new prefix is set up before anything is timed, and one persistent
    // wineserver serves every run; an untimed run first starts Wine's own
    // services, which then stay up (otherwise each repetition of this
    // benchmark would time Wine's start-up, not the program).
    if (!fs::exists(prefix / "system.reg")) runChild({loader, "wineboot", "-i"}, "", env, true);
    runChild({"wineserver", "-p"}, "", env, true);
    const fs::path warmUp = p.work / "wine-warm-up";
    runChild({loader, archive.string(), "-unzipDir", "Z:" + warmUp.string()}, "", env, true);
    clearOutput(warmUp);
    timeExtraction(state, "wine", {loader, archive.string(), "-unzipDir", "@ZDIR"}, env);
    runChild({"wineserver", "-k"}, "", env, true);
}

// One small file, written once, for the password guesses.
std::string guessInput() {
    const fs::path dir = paths().dir / "guess";
    std::error_code ec;
    if (!fs::exists(dir / "note.txt", ec)) {
        fs::create_directories(dir, ec);
        std::ofstream(dir / "note.txt") << "a small file behind a password\n";
    }
    return "guess";
}

// Runs that must be refused (exit code wantCode): a wrong password.
void timeGuesses(benchmark::State& state, const std::vector<std::string>& argv, int wantCode) {
    double seconds = 0;
    for (auto _ : state) {
        ChildResult r = runChild(argv, paths().dir.string(), {}, true);
        if (r.exitCode != wantCode) {
            failBenchmark(state, argv[0] + ": a wrong password was not refused as expected");
            return;
        }
        state.SetIterationTime(r.seconds);
        seconds += r.seconds;
    }
    // One "byte" per guess: the ratio below compares guesses per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["ms_per_guess"] = 1e3 * seconds / static_cast<double>(state.iterations());
}

void BM_WrongPassword_Autounpack(benchmark::State& state) {
    const Paths& p = paths();
    const std::string input = guessInput();
    fs::path archive = archiveOrFail(state, "guess.sfx",
                                     packCommand(p.autounpack, kPassword, 1, false, input.c_str()),
                                     {p.autounpack, p.autopack});
    if (!archive.empty())
        timeGuesses(
            state,
            {archive.string(), "--quiet", "--target", (p.work / "guess").string(), "-pwd", "wrong"},
            1);
}

void BM_WrongPassword_7z(benchmark::State& state) {
    const std::string input = guessInput();
    fs::path archive = archiveOrFail(state, "guess.7z",
                                     {"7z", "a", "-t7z", "-mhe=on", std::string("-p") + kPassword,
                                      "-bso0", "-bsp0", "@OUT", input},
                                     {});
    if (!archive.empty())
        timeGuesses(state, {"7z", "t", "-pwrong", "-bso0", "-bsp0", archive.string()}, 2);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs ours (its output: out) and the peer (peerOut) in turn, the order
// swapped every pair, each output cleared before its run, and reports the
// medians of both times and of the pairs' ratios (the peer's time over
// ours: above 1, ours is faster). The outputs are left for the caller.
bool timePairs(benchmark::State& state, const std::vector<std::string>& ours, const fs::path& out,
               const std::vector<std::string>& peer, const fs::path& peerOut) {
    std::vector<double> oursSeconds, peerSeconds, ratios;
    for (auto _ : state) {
        double times[2] = {0, 0};
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (turn == 0) == (ratios.size() % 2 == 0);
            clearOutput(oursNow ? out : peerOut);
            const ChildResult r = runChild(oursNow ? ours : peer, paths().dir.string());
            if (!r.ok) {
                failBenchmark(state, (oursNow ? ours : peer)[0] + " failed");
                return false;
            }
            times[oursNow ? 0 : 1] = r.seconds;
        }
        state.SetIterationTime(times[0]);
        oursSeconds.push_back(times[0]);
        peerSeconds.push_back(times[1]);
        ratios.push_back(times[1] / times[0]);
    }
    state.counters["ours_s"] = median(oursSeconds);
    state.counters["peer_s"] = median(peerSeconds);
    state.counters["ratio"] = median(ratios);
    return true;
}

// Packs the tree with ours (into work/NAME) and with the peer (into
// work/NAME.peer) in alternating pairs.
void timePackPairs(benchmark::State& state, const std::string& name, std::vector<std::string> ours,
                   std::vector<std::string> peer) {
    const fs::path out = paths().work / name;
    const fs::path peerOut = paths().work / (name + ".peer");
    for (std::string& a : ours)
        if (a == "@OUT") a = out.string();
    for (std::string& a : peer)
        if (a == "@OUT") a = peerOut.string();
    timePairs(state, ours, out, peer, peerOut);
    clearOutput(peerOut);
}

const char* const kPigzPipeline = "tar -cf - tree | pigz -6 -p 2 >\"$0\"";

void packPairs(benchmark::State& state, int threads, const std::string& peerName,
               const std::vector<std::string>& peer) {
    const Paths& p = paths();
    const std::string name = "pack-j" + std::to_string(threads) + "-" + peerName + ".sfx";
    timePackPairs(state, name, packCommand(p.autounpack, "", threads), peer);
    if (threads == 1) {
        g_singleThreadPackage = p.work / name;
        return;
    }
    // The output must not depend on the number of threads: compare it with
    // this run's one-thread output, or one made now.
    fs::path single = g_singleThreadPackage;
    if (single.empty() && !ensureArchive("pack-j1.sfx", packCommand(p.autounpack, "", 1),
                                         {p.autounpack, p.autopack}, single))
        failBenchmark(state, "cannot make the one-thread package");
    else if (!sameBytes(single, p.work / name))
        failBenchmark(state, "autopack -j " + std::to_string(threads) + " and -j 1 outputs differ");
}

// Extraction (the default threads; argument 0: the plain payload, 1: the
// authenticated AES-256 one, 2: the compatible AES-256 one) beside tar -x,
// in alternating pairs; both outputs are compared with the tree after the
// last pair.
void BM_ExtractPairs_Tar(benchmark::State& state) {
    const Payload kind = static_cast<Payload>(state.range(0));
    const fs::path archive = payloadArchive(state, kind);
    const fs::path tarball = plainTar(state);
    if (archive.empty() || tarball.empty()) return;
    const fs::path out = paths().work / "pair-autounpack", peerOut = paths().work / "pair-tar";
    std::vector<std::string> ours = {archive.string(), "-unzipDir", out.string()};
    if (kind != Payload::kPlain) ours.insert(ours.end(), {"-pwd", kPassword});
    if (timePairs(state, ours, out, tarExtract(tarball, peerOut.string()), peerOut) &&
        sameAsTree(state, "autounpack", out))
        sameAsTree(state, "tar", peerOut);
    clearOutput(out);
    clearOutput(peerOut);
}

void BM_PackPairs_Zip(benchmark::State& state) {
    packPairs(state, static_cast<int>(state.range(0)), "zip",
              {"zip", "-6", "-r", "-q", "@OUT", "tree"});
}

void BM_PackPairs_TarPigz(benchmark::State& state) {
    packPairs(state, static_cast<int>(state.range(0)), "pigz", {"sh", "-c", kPigzPipeline, "@OUT"});
}

}  // namespace

BENCHMARK(BM_Extract_Autounpack)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Extract_Tar)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Extract_Unzip)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Extract_7z)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractAes_Autounpack)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractAesCompatible_Autounpack)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractAes_7z)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrongPassword_Autounpack)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrongPassword_7z)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractWine_Autounpack)->UseManualTime()->Unit(benchmark::kMillisecond);
// Extraction's ratio to tar -x from 15 alternating pairs, packing's from 5.
BENCHMARK(BM_ExtractPairs_Tar)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackPairs_Zip)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackPairs_TarPigz)
    ->Arg(2)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // With repetitions the reporter puts the medians under these names.
    auto name = [](const char* base) { return std::string(base) + "/manual_time"; };
    int status =
        runWithRatios(argc, argv,
                      // Against tar -x, for information: the goals are on the pairs below.
                      {{name("BM_Extract_Autounpack/0"), name("BM_Extract_Tar"), 0.0},
                       {name("BM_Extract_Autounpack/1"), name("BM_Extract_Tar"), 0.0},
                       {name("BM_Extract_Autounpack/2"), name("BM_Extract_Tar"), 0.0},
                       {name("BM_Extract_Autounpack/4"), name("BM_Extract_Tar"), 0.0},
                       {name("BM_Extract_Autounpack/0"), name("BM_Extract_Unzip"), 3.0},
                       {name("BM_Extract_Autounpack/0"), name("BM_Extract_7z"), 2.0},
                       {name("BM_ExtractAes_Autounpack/0"), name("BM_Extract_Tar"), 0.0},
                       {name("BM_ExtractAes_Autounpack/1"), name("BM_Extract_Tar"), 0.0},
                       {name("BM_ExtractAes_Autounpack/2"), name("BM_Extract_Tar"), 0.0},
                       {name("BM_ExtractAesCompatible_Autounpack"), name("BM_Extract_Tar"), 0.0},
                       {name("BM_ExtractAes_Autounpack/0"), name("BM_ExtractAes_7z"), 1.0},
                       {name("BM_ExtractAesCompatible_Autounpack"), name("BM_ExtractAes_7z"), 1.0},
                       // Guesses per second against 7-Zip's: below 1, a guess costs more.
                       {name("BM_WrongPassword_Autounpack"), name("BM_WrongPassword_7z"), 0.0},
                       {name("BM_ExtractWine_Autounpack"), name("BM_Extract_Autounpack/0"), 0.0},
                       // In alternating runs: extraction at most 1.3 times tar -x's time
                       // (1.4 encrypted); packing.
                       {"BM_ExtractPairs_Tar/0/iterations:15/manual_time", "", 1 / 1.3},
                       {"BM_ExtractPairs_Tar/1/iterations:15/manual_time", "", 1 / 1.4},
                       {"BM_ExtractPairs_Tar/2/iterations:15/manual_time", "", 1 / 1.4},
                       {"BM_PackPairs_Zip/1/iterations:5/manual_time", "", 1.0},
                       {"BM_PackPairs_Zip/2/iterations:5/manual_time", "", 1.8},
                       {"BM_PackPairs_TarPigz/2/iterations:5/manual_time", "", 1.0}});
    for (const auto& [threads, peakKb] : g_peakKbByThreads)
        std::printf("autounpack -threads %s: peak resident memory %.1f MiB\n",
                    threads ? std::to_string(threads).c_str() : "(default)", peakKb / 1024.0);
    if (g_autounpackPeakKb > 0) {
        const bool met = g_autounpackPeakKb <= kRssGoalKb;
        std::printf("\nautounpack peak resident memory: %.1f MiB (goal at most %ld MiB)%s\n",
                    g_autounpackPeakKb / 1024.0, kRssGoalKb / 1024, met ? "" : "  MISSED");
        if (!met) status = 1;
    }
    if (g_failed) {
        std::printf("FAILED: see the errors above\n");
        status = 1;
    }
    return status;
}
