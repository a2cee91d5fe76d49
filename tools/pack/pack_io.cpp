#include "pack_io.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

#include "engine/io/file_io.h"

namespace kvbpack {

namespace {

// The temporary file being written, for the signal handler; empty when none. The handler only reads it, and
// it is written only while the flag says the handler must not look.
char g_tempPath[PATH_MAX + 8];
volatile sig_atomic_t g_tempActive = 0;

extern "C" void RemoveTempAndDie(int sig) {
    if (g_tempActive) ::unlink(g_tempPath);
    // Die of the same signal, so the caller sees how the tool ended.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

void InstallInterruptCleanup() {
    struct sigaction sa {};
    sa.sa_handler = RemoveTempAndDie;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

bool WriteOutput(const std::string& path, std::string_view bytes, std::string& error) {
    // The interrupts are held back from before the temporary file exists until the handler can name
    // it: one arriving in between would otherwise leave the file behind.
    sigset_t interrupts, previous;
    sigemptyset(&interrupts);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, sig);
    ::pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
    bool heldBack = true;
    auto release = [&] {
        if (heldBack) ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        heldBack = false;
    };
    const bool ok = engine::io::WriteFileAtomic(path, bytes, error, [&](const std::string& temp) {
        g_tempActive = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        // A name too long for the buffer is still written; only the interrupt cleanup cannot name it.
        if (!temp.empty() && temp.size() < sizeof g_tempPath) {
            std::memcpy(g_tempPath, temp.c_str(), temp.size() + 1);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            g_tempActive = 1;
        }
        release();
    });
    g_tempActive = 0;
    release();
    return ok;
}

}  // namespace kvbpack
