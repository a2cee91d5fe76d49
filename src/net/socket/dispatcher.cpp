/*
 * Runs incoming messages through a list of handlers that other threads may change meanwhile. Add
 * and Remove build a changed copy of the current list and swap it in atomically, while Process
 * walks the one snapshot it loaded. A handler removed during a walk can therefore still be called
 * by that walk.
 */
#include "net/socket/dispatcher.h"

#include <algorithm>
#include <exception>

#include "base/cs_format.h"
#include "base/log/base_logger.h"

namespace GameLogic {

SimpleDispatcher::SimpleDispatcher() : processor_(std::make_shared<const List>()) {}

SimpleDispatcher::SimpleDispatcher(NetHandler handler) : SimpleDispatcher() { Add(std::move(handler)); }

void SimpleDispatcher::Add(NetHandler handler) {
    if (!handler) return;
    auto current = processor_.load();
    for (;;) {
        auto next = std::make_shared<List>(*current);
        next->push_back(handler);
        // A failed exchange loads the newest list into current, so the next round copies that one
        // and no other thread's change is lost; handler is copied in, not moved, because a retry
        // needs it again.
        if (processor_.compare_exchange_weak(current, std::shared_ptr<const List>(std::move(next)))) return;
    }
}

void SimpleDispatcher::Remove(const NetHandler& handler) {
    auto current = processor_.load();
    for (;;) {
        auto next = std::make_shared<List>(*current);
        // Compares pointers, so a handler added twice loses just its first entry.
        auto it = std::find(next->begin(), next->end(), handler);
        if (it == next->end()) return;
        next->erase(it);
        if (processor_.compare_exchange_weak(current, std::shared_ptr<const List>(std::move(next)))) return;
    }
}

size_t SimpleDispatcher::Count() const { return processor_.load()->size(); }

bool SimpleDispatcher::Process(const std::shared_ptr<ByteBuffer>& data) {
    auto list = processor_.load();
    if (!data || list->empty()) return true;
    for (const auto& handler : *list) {
        try {
            (*handler)(data);
        } catch (const std::exception& e) {
            GameCore::BaseLogger::LogError(util::CsFormat("Failed to parse network message : {0}", std::string(e.what())));
            return false;
        } catch (...) {
            GameCore::BaseLogger::LogError(util::CsFormat("Failed to parse network message : {0}", std::string("unknown error")));
            return false;
        }
    }
    return true;
}

}  // namespace GameLogic
