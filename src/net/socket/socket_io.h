#pragma once
// The one I/O worker thread the socket clients share. A client holds a reference for its whole
// life; the thread starts with the first reference and is joined when the last one goes, after
// every pending completion has run (the clients close their sockets first, so those are quick).
#include <asio.hpp>

#include <memory>
#include <thread>

namespace GameLogic {

class SocketIo {
public:
    // The running worker, started when none is.
    static std::shared_ptr<SocketIo> Acquire();
    // Whether a worker thread is alive now (tests check nothing is left running).
    static bool Running();

    ~SocketIo();
    SocketIo(const SocketIo&) = delete;
    SocketIo& operator=(const SocketIo&) = delete;

    asio::io_context& context() { return core_->context; }
    bool OnWorker() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    // Shared with the thread, so that a worker told to wind down from inside a completion keeps
    // its context until it has finished.
    struct Core {
        asio::io_context context;
    };
    SocketIo();
    std::shared_ptr<Core> core_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
};

}  // namespace GameLogic
