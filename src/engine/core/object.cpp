/*
 * Numbers objects upward from 1, atomically, so constructors on different threads get different
 * ids.
 */
#include "engine/core/object.h"

namespace engine {

namespace {
std::atomic<int> g_nextInstanceId{1};
}

Object::Object() : instanceId_(g_nextInstanceId++) {}
Object::Object(std::string name) : name_(std::move(name)), instanceId_(g_nextInstanceId++) {}

}  // namespace engine
