/*
 * Provides the shared double-release message and two separate registries, each created on first
 * use, so element addresses and scene object ids cannot collide.
 */
#include "res/pool/object_pool.h"

#include "base/log/base_logger.h"

namespace GameCore::detail {

void LogReleasedTwice() {
    BaseLogger::LogError("Internal error. Trying to destroy object that is already released to pool.");
}

IdleRegistry& IdleElements() {
    static auto* registry = new IdleRegistry;
    return *registry;
}

IdleRegistry& IdleSceneObjects() {
    static auto* registry = new IdleRegistry;
    return *registry;
}

}  // namespace GameCore::detail
