#pragma once
// One loader per bundle; closes bundles a few seconds after their last reference goes.
#include "base/singleton.h"

namespace ResMgr {

class AssetBundleManager : public GameCore::ComponentSingleton<AssetBundleManager> {};

}  // namespace ResMgr
