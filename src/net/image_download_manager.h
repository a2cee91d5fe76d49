#pragma once
// Picture downloads for scripts (the download cache arrives with the web utilities).
#include "base/singleton.h"

namespace GameLogic {

class ImageDownloadManager : public GameCore::ComponentSingleton<ImageDownloadManager> {
public:
    // Stops every download and forgets pending callbacks.
    virtual void Reset() {}
};

}  // namespace GameLogic
