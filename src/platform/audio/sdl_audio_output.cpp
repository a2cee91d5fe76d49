/*
 * Plays the engine's mix by pushing samples onto an SDL device queue instead of serving a
 * callback. DevicePresent is a cheap look at the environment and file system, while Open does the
 * real work and returns an object that owns both the device and one reference to SDL's audio
 * subsystem. Submit then checks the backlog before each block and counts the frames it could not
 * queue.
 */
#include "platform/audio/sdl_audio_output.h"

#include <SDL.h>

#include <cstdlib>
#include <filesystem>

namespace platform::audio {

bool SdlAudioOutput::DevicePresent(std::string& why) {
    std::error_code ec;
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    // A non-empty variable is enough; its value is not checked here, so Open can still fail after
    // a true.
    if (set("SDL_AUDIODRIVER") || set("PULSE_SERVER")) return true;
    if (std::filesystem::is_directory("/dev/snd", ec)) return true;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::filesystem::path dir(runtime);
        if (std::filesystem::exists(dir / "pulse" / "native", ec) || std::filesystem::exists(dir / "pipewire-0", ec)) return true;
    }
    why = "no sound device or sound server on this machine";
    return false;
}

std::unique_ptr<SdlAudioOutput> SdlAudioOutput::Open(int rate, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("SDL audio: ") + SDL_GetError();
        return nullptr;
    }
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = nullptr;  // samples are queued from the frame loop
    SDL_AudioSpec have{};
    // The final 0 allows no changes to the format, so SDL converts where the hardware differs and
    // `rate` stays valid for the arithmetic in Submit.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        error = std::string("SDL audio: ") + SDL_GetError();
        // Gives back the reference taken above, since no object exists whose destructor would do
        // it.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    std::unique_ptr<SdlAudioOutput> out(new SdlAudioOutput(device, rate, driver ? driver : "unknown"));
    // SDL opens devices paused; without this the queue would fill and not drain.
    SDL_PauseAudioDevice(device, 0);
    return out;
}

SdlAudioOutput::~SdlAudioOutput() {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudioOutput::Submit(const float* stereo, int frames) {
    if (frames <= 0) return;
    const Uint32 bytesPerFrame = 2 * sizeof(float);
    const Uint32 queued = SDL_GetQueuedAudioSize(device_);
    // Measured before the new block is added, so the queue can pass the limit by one block. At
    // 48000 Hz the limit is 12000 frames, and a block is dropped whole, not cut.
    if (queued / bytesPerFrame > static_cast<Uint32>(kMaxQueuedSeconds * rate_)) {
        dropped_ += frames;
        return;
    }
    if (SDL_QueueAudio(device_, stereo, static_cast<Uint32>(frames) * bytesPerFrame) != 0) dropped_ += frames;
}

std::string SdlAudioOutput::describe() const { return "SDL audio (" + driver_ + ")"; }

}  // namespace platform::audio
