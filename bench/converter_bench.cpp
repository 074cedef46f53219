// Times the converter flattening and unflattening a generated widget bundle
// (by default 2,000 files, 200 MB) against tar creating and extracting an
// archive of the same folder, in the same run, and prints the ratio.
//
//   converter_bench [files] [megabytes] [rounds]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;

namespace {

void Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        fprintf(stderr, "cannot start %s\n", argv[0]);
        exit(2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s failed\n", argv[0]);
        exit(2);
    }
}

double Seconds(const std::vector<std::string>& args) {
    auto start = std::chrono::steady_clock::now();
    Run(args);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

unsigned long long TreeBytes(const fs::path& root) {
    unsigned long long n = 0;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            n += e.file_size();
    return n;
}

} // namespace

int main(int argc, char** argv) {
    int files = argc > 1 ? atoi(argv[1]) : 2000;
    unsigned long long megabytes = argc > 2 ? strtoull(argv[2], nullptr, 10) : 200;
    int rounds = argc > 3 ? atoi(argv[3]) : 3;

    std::string pattern = (fs::temp_directory_path() / "converter-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return 2;
    fs::path work = pattern;
    fs::path bundle = work / "Bench.widget";
    printf("Generating %d files, %llu MB in %s\n", files, megabytes, work.c_str());
    MakeBundle(bundle, files, megabytes * 1024 * 1024);
    unsigned long long original = TreeBytes(bundle);

    std::vector<double> conv, tar;
    for (int round = 0; round < rounds; ++round) {
        fs::remove(work / "b.wgt");
        fs::remove_all(work / "Out.widget");
        double c =
            Seconds({CONVERTER_PATH, "-flat", bundle.string(), "-o", (work / "b.wgt").string()});
        c += Seconds({CONVERTER_PATH, "-unflat", (work / "b.wgt").string(), "-o",
                      (work / "Out.widget").string()});
        if (TreeBytes(work / "Out.widget") != original) {
            fprintf(stderr, "unflattened bundle differs from the original\n");
            return 1;
        }

        fs::remove(work / "b.tar");
        fs::remove_all(work / "tarout");
        fs::create_directories(work / "tarout");
        double t =
            Seconds({"tar", "-cf", (work / "b.tar").string(), "-C", work.string(), "Bench.widget"});
        t += Seconds({"tar", "-xf", (work / "b.tar").string(), "-C", (work / "tarout").string()});
        printf("round %d: converter %.3f s, tar %.3f s\n", round + 1, c, t);
        conv.push_back(c);
        tar.push_back(t);
    }
    std::sort(conv.begin(), conv.end());
    std::sort(tar.begin(), tar.end());
    double c = conv[conv.size() / 2], t = tar[tar.size() / 2];
    printf("median: converter flatten+unflatten %.3f s, tar create+extract %.3f s, ratio %.2f\n", c,
           t, c / t);
    fs::remove_all(work);
    return 0;
}
