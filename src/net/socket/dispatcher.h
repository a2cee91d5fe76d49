#pragma once
// Handlers of incoming messages. A handler list is replaced as a whole by compare-and-swap, so a
// handler added or removed while another thread walks the list never disturbs that walk.
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace GameLogic {

class ByteBuffer;

// A handler is shared so that it can be told apart from another with the same target: removing
// one compares identity. The binder wraps a Lua function in one of these.
using NetHandlerFn = std::function<void(const std::shared_ptr<ByteBuffer>&)>;
using NetHandler = std::shared_ptr<const NetHandlerFn>;

inline NetHandler MakeNetHandler(NetHandlerFn fn) { return std::make_shared<const NetHandlerFn>(std::move(fn)); }

class IDispatcher {
public:
    virtual ~IDispatcher() = default;
    // True when the message was handled without error.
    virtual bool Process(const std::shared_ptr<ByteBuffer>& data) = 0;
};

class SimpleDispatcher : public IDispatcher {
public:
    SimpleDispatcher();
    explicit SimpleDispatcher(NetHandler handler);

    void Add(NetHandler handler);
    void Remove(const NetHandler& handler);
    size_t Count() const;

    // Every handler in the order added, all on the same buffer (they share its read position).
    // The first one that throws ends the walk: "Failed to parse network message : {0}", false.
    bool Process(const std::shared_ptr<ByteBuffer>& data) override;

private:
    using List = std::vector<NetHandler>;
    std::atomic<std::shared_ptr<const List>> processor_;
};

}  // namespace GameLogic
