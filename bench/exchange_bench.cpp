// Measures qcf-cards import on hostile files and beside Debian's python3-vobject on a real one.
//
//   bench_exchange_bench [--quick] [--cards PATH] [--python PATH] [--mib N]
//
// Hostile inputs, made here at run time (never kept): one-value CSV rows, lines of junk outside
// any vCard, one value continued over many folded lines, small cards far past the 750 the card
// file holds, cards just under the most a reader keeps of one card, and /dev/zero. Each is
// imported at a quarter of its size and at its full size (100 MiB, --mib sets it) into a card
// file of 745 cards; the table gives the peak resident memory of the child (wait4's ru_maxrss)
// and the time of each, and the ratio of the two times, which is about 4 when time is linear.
// Then a 750-card vCard file is imported into an empty card file and exported by qcf-cards, and
// parsed and serialised by vobject, each in its own process.
//
// --quick runs 2 MiB inputs and checks only that every step works. Exit status: 0 when every step
// worked (and, in the full run, every target was met), 1 when a step failed, 3 when a target
// (peak memory under 64 MiB, time ratio under 6) was missed.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

#ifndef QCF_CARDS_BINARY
#define QCF_CARDS_BINARY "qcf-cards"
#endif

struct Run {
    int status = -1;     // exit status, or 128 + signal
    double seconds = 0;
    double peakMiB = 0;  // the child's ru_maxrss
};

// Runs a program with its standard output and error to files, and measures it.
Run runChild(const std::vector<std::string>& argv, const fs::path& out) {
    const auto start = Steady::now();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
    Run run;
    run.seconds = std::chrono::duration<double>(Steady::now() - start).count();
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Writes about `bytes` bytes of repeated pieces to a file.
void writeRepeated(const fs::path& path, const std::string& head, const std::function<std::string(long)>& piece,
                   std::size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    out << head;
    std::size_t written = head.size();
    std::string chunk;
    for (long i = 0; written < bytes; ++i) {
        chunk += piece(i);
        if (chunk.size() >= (1 << 16)) {
            out << chunk;
            written += chunk.size();
            chunk.clear();
        }
    }
    out << chunk;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

struct Hostile {
    const char* name;
    std::function<void(const fs::path&, std::size_t)> make;  // empty for /dev/zero
};

std::vector<Hostile> hostileInputs() {
    return {
        {"one-value CSV rows",
         [](const fs::path& p, std::size_t n) {
             writeRepeated(p, "Last Name,First Name,Company\r\n", [](long i) { return "V" + std::to_string(i) + "\r\n"; }, n);
         }},
        {"junk lines outside any vCard",
         [](const fs::path& p, std::size_t n) {
             writeRepeated(p, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Real;One\r\nEND:VCARD\r\n",
                           [](long i) { return "junk line " + std::to_string(i) + " with no colon\r\n"; }, n);
         }},
        {"one value over continuation lines",
         [](const fs::path& p, std::size_t n) {
             writeRepeated(p, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Long;One\r\nNOTE:start",
                           [](long) { return std::string(" ") + std::string(72, 'x') + "\r\n"; }, n);
             std::ofstream(p, std::ios::app | std::ios::binary) << "END:VCARD\r\n";
         }},
        {"small cards past the limit",
         [](const fs::path& p, std::size_t n) {
             writeRepeated(p, "", [](long i) { return "BEGIN:VCARD\r\nN:C" + std::to_string(i) + ";A\r\nEND:VCARD\r\n"; }, n);
         }},
        // The most a reader keeps of one card, over and over: its worst case for memory.
        {"cards just under the 4 MiB a card may take",
         [](const fs::path& p, std::size_t n) {
             const std::string fold = " " + std::string(72, 'x') + "\r\n";
             std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Big;One\r\nNOTE:x\r\n";
             while (card.size() + fold.size() + 11 < 4 * 1024 * 1024 - 64 * 1024) card += fold;
             card += "END:VCARD\r\n";
             writeRepeated(p, "", [&](long) { return card; }, n);
         }},
        {"/dev/zero", {}},
    };
}

// 750 cards as a phone or a mail client writes them: names, a company, an address, three
// numbers, a note and a log.
std::string realCards(int count) {
    std::string out;
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        out += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lastname" + n + ";Firstname;;;\r\nFN:Firstname Lastname" + n +
               "\r\nORG:Company " + n + " Ltd.\r\nTITLE:Buyer\r\nADR;TYPE=work:;;" + n +
               " Main Street;Springfield;IL;62701;\r\nTEL;TYPE=work:555-0100\r\nTEL;TYPE=home:555-0101\r\n"
               "TEL;TYPE=fax:555-0102\r\nNOTE:Met at the fair\\, asked for the catalogue.\r\n"
               "X-QCF-LOG:011526 10:00 called\\nabout the order\r\nEND:VCARD\r\n";
    }
    return out;
}

constexpr const char* kVobjectScript = R"(
import sys, time, vobject
t0 = time.perf_counter()
with open(sys.argv[1], encoding="utf-8") as f:
    cards = list(vobject.readComponents(f.read()))
t1 = time.perf_counter()
text = "".join(card.serialize() for card in cards)
t2 = time.perf_counter()
with open(sys.argv[2], "w", encoding="utf-8", newline="") as f:
    f.write(text)
print("cards %d parse %.4f serialize %.4f" % (len(cards), t1 - t0, t2 - t1))
)";

// A card file of `rows` cards (index rows only: an import reads nothing else of them).
fs::path freshCardFile(const fs::path& root, const std::string& name, int rows) {
    const fs::path dir = root / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream index(dir / "QCF.DAT", std::ios::binary);
    for (int i = 1; i <= rows; ++i) index << "\"" << i << "\",\"Old\",\"\",\"\"\r\n";
    return dir;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    std::string cards = QCF_CARDS_BINARY;
    std::string python = "/usr/bin/python3";
    std::size_t mib = 100;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            quick = true;
        } else if (arg == "--cards" && i + 1 < argc) {
            cards = argv[++i];
        } else if (arg == "--python" && i + 1 < argc) {
            python = argv[++i];
        } else if (arg == "--mib" && i + 1 < argc) {
            mib = std::stoul(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: bench_exchange_bench [--quick] [--cards PATH] [--python PATH] [--mib N]\n");
            return 1;
        }
    }
    if (quick) mib = 2;
    const std::size_t full = mib << 20;
    char pattern[] = "/tmp/qcf-exchange-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const fs::path root = pattern;
    bool failed = false;
    bool missed = false;

    std::printf("qcf-cards import of hostile files, %zu MiB and a quarter of it (peak resident memory of the child)\n\n", mib);
    std::printf("| input | quarter: time | full: time | time ratio | full: peak memory | status |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Hostile& input : hostileInputs()) {
        Run runs[2];
        for (int k = 0; k < 2; ++k) {
            const std::size_t size = k == 0 ? full / 4 : full;
            fs::path file = "/dev/zero";
            if (input.make) {
                file = root / "input";
                input.make(file, size);
            }
            // Nearly full, so that the time is the reading's, not that of 750 cards written.
            const fs::path data = freshCardFile(root, "data", 745);
            runs[k] = runChild({cards, "--data", data.string(), "import", file.string()}, root / "report");
            if (input.make) fs::remove(file);
            // The report must stay short whatever the file: a few kilobytes.
            const auto reportSize = fs::file_size(root / "report");
            if (reportSize > 64 * 1024) {
                std::fprintf(stderr, "%s: a report of %ju bytes\n", input.name, static_cast<std::uintmax_t>(reportSize));
                failed = true;
            }
            if (runs[k].status != 0 && runs[k].status != 1) {
                std::fprintf(stderr, "%s: status %d\n", input.name, runs[k].status);
                failed = true;
            }
        }
        const double ratio = runs[0].seconds > 0.05 ? runs[1].seconds / runs[0].seconds : 0;
        std::printf("| %s | %.2f s | %.2f s | %s | %.1f MiB | %d |\n", input.name, runs[0].seconds, runs[1].seconds,
                    ratio > 0 ? (std::to_string(ratio).substr(0, 4)).c_str() : "(too short)", runs[1].peakMiB,
                    runs[1].status);
        if (runs[1].peakMiB >= 64 || ratio > 6) missed = true;
    }

    const int count = 750;
    const fs::path vcf = root / "real.vcf";
    std::ofstream(vcf, std::ios::binary) << realCards(count);
    const fs::path data = freshCardFile(root, "real", 0);
    const Run import = runChild({cards, "--data", data.string(), "import", vcf.string()}, root / "report");
    // The same file into a full card file: both readings, every card refused, nothing written,
    // which is what vobject's parse does.
    const fs::path full750 = freshCardFile(root, "full", 750);
    const Run readOnly = runChild({cards, "--data", full750.string(), "import", vcf.string()}, root / "full_report");
    const Run exportRun =
        runChild({cards, "--data", data.string(), "export", "--format", "vcard", (root / "out.vcf").string()},
                 root / "export_report");
    if (import.status != 0 || exportRun.status != 0 || readOnly.status != 1) {
        std::fprintf(stderr, "the %d-card import or export failed (%d, %d)\n", count, import.status, exportRun.status);
        failed = true;
    }
    std::ofstream(root / "peer_vobject.py") << kVobjectScript;
    const Run peer = runChild({python, (root / "peer_vobject.py").string(), vcf.string(), (root / "vobject_out.vcf").string()},
                              root / "vobject_report");
    std::string peerLine;
    std::getline(std::ifstream(root / "vobject_report"), peerLine);
    double parse = 0;
    double serialize = 0;
    int peerCards = 0;
    const bool peerRan = peer.status == 0 && std::sscanf(peerLine.c_str(), "cards %d parse %lf serialize %lf",
                                                         &peerCards, &parse, &serialize) == 3;
    std::printf("\n%d cards of vCard 3.0 (%ju bytes), each side in its own process\n\n", count,
                static_cast<std::uintmax_t>(fs::file_size(vcf)));
    std::printf("| step | qcf-cards | python3-vobject |\n|---|---|---|\n");
    if (peerRan) {
        std::printf("| read (import into a full card file, nothing written / parse) | %.3f s | %.3f s |\n",
                    readOnly.seconds, parse);
        std::printf("| import into an empty card file (every card written) | %.3f s | |\n", import.seconds);
        std::printf("| write (export / serialise) | %.3f s | %.3f s |\n", exportRun.seconds, serialize);
        std::printf("| whole process, peak memory | %.1f / %.1f MiB | %.1f MiB (with start-up %.3f s) |\n",
                    import.peakMiB, exportRun.peakMiB, peer.peakMiB, peer.seconds);
    } else {
        std::printf("| read (import into a full card file) | %.3f s | (vobject did not run: %s) |\n", readOnly.seconds,
                    peerLine.c_str());
        std::printf("| import into an empty card file | %.3f s | |\n", import.seconds);
        std::printf("| write (export) | %.3f s | |\n", exportRun.seconds);
    }
    std::printf("\nqcf-cards import writes every card to disk (card file, index row, log, each flushed);\n"
                "vobject only builds its objects in memory.\n");
    fs::remove_all(root);
    if (failed) return 1;
    if (!quick && missed) {
        std::printf("\nA target was missed: peak memory under 64 MiB, time ratio under 6.\n");
        return 3;
    }
    return 0;
}
