#pragma once
// The update flow controller: agreement, package check, resource update, global preload, then
// App.StartUp. Until the update screen exists, StartUp hands straight over to App.StartUp, which is
// what a successful flow ends in.
#include <functional>

#include "base/singleton.h"

namespace GameLogic {

class UpdateManager : public GameCore::Singleton<UpdateManager> {
public:
    virtual ~UpdateManager() = default;
    void StartUp();
    int startUpCount() const { return startUpCount_; }

private:
    int startUpCount_ = 0;
};

}  // namespace GameLogic
