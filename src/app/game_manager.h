#pragma once
// The per-frame callback list, and the host on which static code starts resumable routines.
#include <functional>
#include <memory>
#include <vector>

#include "base/singleton.h"

namespace GameLogic {

// A callback with an identity, so it can be removed again (scripts' functions get one each).
using UpdateCallback = std::shared_ptr<const std::function<void()>>;
inline UpdateCallback MakeCallback(std::function<void()> fn) {
    return std::make_shared<const std::function<void()>>(std::move(fn));
}

class GameManager : public GameCore::ComponentSingleton<GameManager> {
public:
    std::vector<UpdateCallback> UpdateAction;

    void AddUpdateEvent(const UpdateCallback& updateEvent);
    void RemoveUpdateEvent(const UpdateCallback& updateEvent);
    void Restart() {}
    void Reset() {}

    void Awake() override;
    void Update() override;
    void OnDestroy() override;
};

}  // namespace GameLogic
