// Times the converter against tar and openssl on the same data, in one run,
// with the peak resident memory of every child process:
//  - a generated widget bundle (by default 2,000 files, 200 MB): flatten,
//    unflatten, list and verify against tar cf, tar xf, tar tf and
//    openssl dgst -verify of the same package;
//  - a bundle of many tiny files (by default 1,000,000, in 100 folders):
//    flatten, list and unflatten against tar cf, tar tf and tar xf.
// Each row gives the minimum, median and maximum wall time, the median system
// time and the peak resident memory (the child's, from getrusage) of both
// sides, and the ratio of the medians.
//
//   converter_bench [files] [megabytes] [rounds] [tiny files] [tiny rounds]
//                   [tiny unflatten rounds]
// (removing the trees of many tiny files between unflattening rounds takes
// longer than the rounds themselves on a busy disk, hence the last one).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;

namespace {

struct Sample {
    double seconds = 0;
    double system = 0; // the child's system time
    long peakKB = 0;   // the child's peak resident memory
};

// Runs a program with standard output discarded; exits when it does not end
// with the expected status.
Sample Run(std::vector<std::string> args, bool quiet = false, int expected = 0) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        fprintf(stderr, "cannot start %s\n", argv[0]);
        exit(2);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage = {};
    wait4(pid, &status, 0, &usage);
    Sample s;
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    s.peakKB = usage.ru_maxrss;
    s.system = static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != expected) {
        fprintf(stderr, "%s failed\n", argv[0]);
        exit(2);
    }
    return s;
}

// A bundle of `files` files holding `bytes` bytes of random data in all,
// spread over a few levels of folders, with sizes from tiny to large.
void MakeBundle(const fs::path& bundle, int files, unsigned long long bytes) {
    fs::path contents = bundle / "Contents";
    fs::create_directories(contents);
    std::ofstream(contents / "Bench.zep") << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                             "<widget><window name=\"w\"/></widget>\n";
    std::mt19937_64 rng(12345);
    std::vector<double> weights(files);
    double total = 0;
    for (auto& w : weights) {
        w = std::exponential_distribution<double>(1.0)(rng) + 0.01;
        total += w;
    }
    std::vector<unsigned long long> block(1 << 16);
    for (int i = 0; i < files; ++i) {
        fs::path folder =
            contents / ("Folder" + std::to_string(i % 20)) / ("Sub" + std::to_string((i / 20) % 5));
        fs::create_directories(folder);
        auto size = static_cast<unsigned long long>(bytes * weights[i] / total);
        std::ofstream out(folder / ("file" + std::to_string(i) + ".bin"), std::ios::binary);
        while (size > 0) {
            for (auto& v : block)
                v = rng();
            auto n = std::min<unsigned long long>(size, block.size() * sizeof block[0]);
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
            size -= n;
        }
    }
}

// A bundle of `files` files of a few bytes each in 100 folders.
void MakeTinyBundle(const fs::path& bundle, int files) {
    fs::path contents = bundle / "Contents";
    fs::create_directories(contents);
    std::ofstream(contents / "Tiny.zep") << "<widget/>\n";
    for (int i = 0; i < 100; ++i)
        fs::create_directories(contents / ("F" + std::to_string(i)));
    for (int i = 0; i < files; ++i) {
        std::ofstream(contents / ("F" + std::to_string(i % 100)) / ("f" + std::to_string(i))) << i;
    }
}

unsigned long long TreeBytes(const fs::path& root) {
    unsigned long long n = 0;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            n += e.file_size();
    return n;
}

struct Row {
    std::string name, peer;
    std::vector<Sample> ours, theirs;
};

struct Stat {
    double min, median, max, system;
    long peakKB;
};

Stat Stats(std::vector<Sample> v) {
    std::sort(v.begin(), v.end(),
              [](const Sample& a, const Sample& b) { return a.seconds < b.seconds; });
    Stat s{v.front().seconds, v[v.size() / 2].seconds, v.back().seconds, 0, 0};
    std::vector<double> system;
    for (auto& sample : v) {
        s.peakKB = std::max(s.peakKB, sample.peakKB);
        system.push_back(sample.system);
    }
    std::sort(system.begin(), system.end());
    s.system = system[system.size() / 2];
    return s;
}

void Print(const Row& row) {
    const Stat a = Stats(row.ours), b = Stats(row.theirs);
    printf("%-22s %7.3f %7.3f %7.3f %6.3f %7.1f | %-20s %7.3f %7.3f %7.3f %6.3f %7.1f | %5.2f\n",
           row.name.c_str(), a.min, a.median, a.max, a.system, a.peakKB / 1024.0, row.peer.c_str(),
           b.min, b.median, b.max, b.system, b.peakKB / 1024.0, a.median / b.median);
}

void Header() {
    printf("%-22s %7s %7s %7s %6s %7s | %-20s %7s %7s %7s %6s %7s | %5s\n", "converter", "min s",
           "median", "max s", "sys s", "peak MB", "peer", "min s", "median", "max s", "sys s",
           "peak MB", "ratio");
}

// Each round runs `prepare`, then times ours and theirs, the one that goes
// first alternating, each after the data written so far has reached the disk
// so that neither pays for the other's write-back.
Row Measure(const std::string& name, const std::string& peer, int rounds,
            const std::function<void()>& prepare, const std::vector<std::string>& ours,
            const std::vector<std::string>& theirs, int oursStatus = 0) {
    Row row{name, peer, {}, {}};
    for (int round = 0; round < rounds; ++round) {
        prepare();
        for (int turn = 0; turn < 2; ++turn) {
            sync();
            if ((round + turn) % 2 == 0)
                row.ours.push_back(Run(ours, false, oursStatus));
            else
                row.theirs.push_back(Run(theirs));
        }
    }
    Print(row);
    return row;
}

} // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0); // rows appear as they are measured
    int files = argc > 1 ? atoi(argv[1]) : 2000;
    unsigned long long megabytes = argc > 2 ? strtoull(argv[2], nullptr, 10) : 200;
    int rounds = argc > 3 ? atoi(argv[3]) : 3;
    int tiny = argc > 4 ? atoi(argv[4]) : 1000000;
    int tinyRounds = argc > 5 ? atoi(argv[5]) : rounds;
    int tinyUnflattenRounds = argc > 6 ? atoi(argv[6]) : tinyRounds;

    std::string pattern = (fs::temp_directory_path() / "converter-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return 2;
    const fs::path work = pattern;
    auto w = [&](const char* name) { return (work / name).string(); };
    const std::string converter = CONVERTER_PATH;

    printf("Generating %d files, %llu MB in %s\n", files, megabytes, work.c_str());
    MakeBundle(work / "Bench.widget", files, megabytes * 1024 * 1024);
    const unsigned long long original = TreeBytes(work / "Bench.widget");
    fs::create_directories(work / "tarout");

    // Signing material: the converter signs its package, openssl signs the
    // same package's bytes with the same key.
    Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Bench", "-days",
         "2", "-keyout", w("k.pem"), "-out", w("c.pem")},
        true);
    Run({"openssl", "pkey", "-in", w("k.pem"), "-pubout", "-out", w("pub.pem")});

    Header();
    Measure("flatten", "tar cf", rounds,
            [&] {
                fs::remove(work / "b.wgt");
                fs::remove(work / "b.tar");
            },
            {converter, "-flat", w("Bench.widget"), "-o", w("b.wgt")},
            {"tar", "-cf", w("b.tar"), "-C", work.string(), "Bench.widget"});
    Measure("unflatten", "tar xf", rounds,
            [&] {
                fs::remove_all(work / "Out.widget");
                fs::remove_all(work / "tarout/Bench.widget");
            },
            {converter, "-unflat", w("b.wgt"), "-o", w("Out.widget")},
            {"tar", "-xf", w("b.tar"), "-C", w("tarout")});
    if (TreeBytes(work / "Out.widget") != original) {
        fprintf(stderr, "unflattened bundle differs from the original\n");
        return 1;
    }
    Measure("list", "tar tf", rounds, [] {}, {converter, "-list", w("b.wgt")},
            {"tar", "-tf", w("b.tar")});
    // The certificate is self-signed: the converter reports the signature
    // valid but its signer unvouched for, and ends with status 1.
    fs::copy_file(work / "b.wgt", work / "signed.wgt");
    Run({converter, "-sign", "-key", w("k.pem"), "-cert", w("c.pem"), w("signed.wgt")});
    Run({"openssl", "dgst", "-sha1", "-sign", w("k.pem"), "-out", w("b.sig"), w("b.wgt")});
    Measure(
        "verify", "openssl dgst -verify", rounds, [] {}, {converter, "-verify", w("signed.wgt")},
        {"openssl", "dgst", "-sha1", "-verify", w("pub.pem"), "-signature", w("b.sig"), w("b.wgt")},
        1);
    fs::remove_all(work / "Bench.widget");
    fs::remove_all(work / "Out.widget");
    fs::remove_all(work / "tarout/Bench.widget");

    if (tiny > 0) {
        printf("Generating %d tiny files\n", tiny);
        MakeTinyBundle(work / "Tiny.widget", tiny);
        Measure("flatten (tiny files)", "tar cf", tinyRounds,
                [&] {
                    fs::remove(work / "t.wgt");
                    fs::remove(work / "t.tar");
                },
                {converter, "-flat", w("Tiny.widget"), "-o", w("t.wgt")},
                {"tar", "-cf", w("t.tar"), "-C", work.string(), "Tiny.widget"});
        fs::remove_all(work / "Tiny.widget");
        Measure("list (tiny files)", "tar tf", tinyRounds, [] {}, {converter, "-list", w("t.wgt")},
                {"tar", "-tf", w("t.tar")});
        Measure("unflatten (tiny files)", "tar xf", tinyUnflattenRounds,
                [&] {
                    fs::remove_all(work / "Tiny.widget");
                    fs::remove_all(work / "tarout/Tiny.widget");
                },
                {converter, "-unflat", w("t.wgt"), "-o", w("Tiny.widget")},
                {"tar", "-xf", w("t.tar"), "-C", w("tarout")});
    }
    fs::remove_all(work);
    return 0;
}
