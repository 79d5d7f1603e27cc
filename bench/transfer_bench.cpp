// File transfers against lrzsz: a 16 MiB ZMODEM download by serterm's
// receiver from sz, beside lrzsz's own rz receiving from sz, over the same
// kind of path (a socket pair); and an upload by serterm's sender to rz,
// beside sz sending to rz.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include "host/serterm/transfer/files.h"
#include "host/serterm/transfer/zmodem_receive.h"
#include "host/serterm/transfer/zmodem_send.h"
#include "tests/host/serterm/transfer/peer_pump.h"

namespace {

using namespace host::serterm::transfer;
using namespace test_support;

constexpr size_t file_size = 16 << 20;

struct Scratch {
    ScratchDir from, to;
    Scratch() { write_file(from.path + "/big.bin", random_bytes(file_size, 1)); }
    void empty_to() {
        std::filesystem::remove_all(to.path);
        std::filesystem::create_directory(to.path);
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

// Two lrzsz programs on the two ends of one socket pair.
void lrzsz_pair(const std::vector<std::string>& sender, const std::vector<std::string>& receiver) {
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    auto start = [&](const std::vector<std::string>& argv, int fd, const std::string& cwd) {
        pid_t pid = fork();
        if (pid == 0) {
            dup2(fd, 0);
            dup2(fd, 1);
            if (chdir(cwd.c_str()) != 0) _exit(126);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        return pid;
    };
    pid_t a = start(sender, pair[0], scratch().from.path);
    pid_t b = start(receiver, pair[1], scratch().to.path);
    close(pair[0]);
    close(pair[1]);
    waitpid(a, nullptr, 0);
    waitpid(b, nullptr, 0);
}

void ZmodemDownload_serterm(benchmark::State& state) {
    scratch();  // the file to send is made before the clock starts
    for (auto _ : state) {
        scratch().empty_to();
        Peer peer({"sz", "-q", "big.bin"}, scratch().from.path);
        int fd = open(scratch().to.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DownloadFolder folder(fd);
        ZmodemReceiver engine(folder, {}, now_ms());
        pump(engine, peer, 120000);
        close(fd);
        if (engine.outcome() != Outcome::done) state.SkipWithError(std::string(engine.summary()).c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_size));
}

void ZmodemDownload_rz(benchmark::State& state) {
    scratch();  // the file to send is made before the clock starts
    for (auto _ : state) {
        scratch().empty_to();
        lrzsz_pair({"sz", "-q", "big.bin"}, {"rz", "-q"});
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_size));
}

void ZmodemUpload_serterm(benchmark::State& state) {
    scratch();  // the file to send is made before the clock starts
    for (auto _ : state) {
        scratch().empty_to();
        Peer peer({"rz", "-q"}, scratch().to.path);
        UploadFiles files({scratch().from.path + "/big.bin"});
        ZmodemSender engine(files, {}, now_ms());
        pump(engine, peer, 120000);
        if (engine.outcome() != Outcome::done) state.SkipWithError(std::string(engine.summary()).c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_size));
}

void ZmodemUpload_sz(benchmark::State& state) {
    scratch();  // the file to send is made before the clock starts
    for (auto _ : state) {
        scratch().empty_to();
        lrzsz_pair({"sz", "-q", "big.bin"}, {"rz", "-q"});
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_size));
}

}  // namespace

BENCHMARK(ZmodemDownload_serterm)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZmodemDownload_rz)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZmodemUpload_serterm)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZmodemUpload_sz)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
