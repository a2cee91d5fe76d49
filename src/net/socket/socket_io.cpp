#include "net/socket/socket_io.h"

#include <pthread.h>
#include <atomic>
#include <mutex>

#include "base/log/base_logger.h"

namespace GameLogic {

namespace {
std::mutex g_lock;
std::weak_ptr<SocketIo> g_current;
std::atomic<int> g_threads{0};
}  // namespace

std::shared_ptr<SocketIo> SocketIo::Acquire() {
    std::lock_guard lock(g_lock);
    if (auto existing = g_current.lock()) return existing;
    std::shared_ptr<SocketIo> created(new SocketIo());
    g_current = created;
    return created;
}

bool SocketIo::Running() { return g_threads.load() > 0; }

SocketIo::SocketIo() : core_(std::make_shared<Core>()), guard_(asio::make_work_guard(core_->context)) {
    g_threads.fetch_add(1);
    thread_ = std::thread([core = core_] {
        pthread_setname_np(pthread_self(), "kvb-socket-io");  // named in profiles and the frame cost
        for (;;) {
            try {
                core->context.run();
                break;
            } catch (const std::exception& e) {
                // A completion must never take the worker down with it: note it and go on.
                GameCore::BaseLogger::LogError(std::string("[SocketClient] I/O worker: ") + e.what());
            }
        }
        g_threads.fetch_sub(1);
    });
}

SocketIo::~SocketIo() {
    guard_.reset();
    if (OnWorker()) {
        // The last reference went inside a completion: the thread cannot join itself. It ends
        // once the queue is empty, holding the context until then.
        thread_.detach();
        return;
    }
    if (thread_.joinable()) thread_.join();
}

}  // namespace GameLogic
