#pragma once
// The entry component of the first scene: clears the writable data directory when the installed
// package changed, plays the splash, then runs the start routine.
#include <memory>

#include "engine/scene/component.h"

namespace engine { class AssetBundle; class GameObject; }

class GameStart : public engine::Component {
public:
    std::string TypeName() const override { return "GameStart"; }

    // The splash bundle while the splash is on screen.
    std::shared_ptr<engine::AssetBundle> bundle;

    void Start() override;
    void ClearCach();
    engine::Routine StartGame();

    // The splash bundle's path: the downloaded copy when one exists, else the package copy.
    static std::string SplashBundlePath();

private:
    void PlaySplash();
    void FinishSplash();
    std::shared_ptr<engine::GameObject> splash_;
};
