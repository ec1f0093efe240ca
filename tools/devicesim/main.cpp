// devicesim: a camera device on 127.0.0.1 for tests and for trying the system without hardware.

#include "tools/devicesim/sim_server.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Set only from the signal handler and read by the server loop and the connection threads; atomic
// so the handler's write is seen without a lock.
std::atomic<bool> g_stop{false};

void onSignal(int) {
    g_stop = true;
}

constexpr const char* kUsage =
    "usage: devicesim [--port N] [--worms K] [--seed S] [--speed F] [--frames DIR] "
    "[--truth FILE] [--log FILE] [--fault KIND[:ARG]]... [--help]\n";

} // namespace

int main(int argc, char** argv) {
    // Everything after the program name goes to parseOptions; a parse failure exits with status 2
    // and the usage on stderr.
    std::vector<std::string> args(argv + 1, argv + argc);
    devicesim::SimOptions options;
    std::string error;
    if (!devicesim::parseOptions(args, options, error)) {
        std::fprintf(stderr, "devicesim: %s\n", error.c_str());
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        std::fputs("A camera device on 127.0.0.1 serving synthetic plates of crawling worms; "
                   "--port 0 (the default) takes a free port, and the address taken is the "
                   "first line printed.\n"
                   "Faults: refuse, delay:MS, http500:NAME, short, notjpeg, stall.\n",
                   stdout);
        return 0;
    }

    // SIGTERM and SIGINT both only set g_stop, so run returns and main exits 0 once connections
    // have had their moment to finish.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // Ignored so writing to a client that has gone away fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    devicesim::SimServer server(options);
    const int port = server.start(error);
    if (port < 0) {
        std::fprintf(stderr, "devicesim: %s\n", error.c_str());
        return 1;
    }
    // Flushed at once so a parent reading stdout through a pipe learns the port before it sends
    // any request.
    std::printf("listening on 127.0.0.1:%d\n", port);
    std::fflush(stdout);
    // Blocks until a signal sets g_stop.
    server.run(g_stop);
    return 0;
}
