#pragma once
// Two interface helpers for scripts: TextHelper counts a number shown in a text element up or down,
// one step a second; ImageHelper moves an image's fill amount over a time of real seconds.
#include <optional>
#include <string>

#include "engine/scene/component.h"

namespace engine {
class Text;
class Image;
}  // namespace engine

class TextHelper : public engine::Component {
public:
    std::string TypeName() const override { return "TextHelper"; }
    void Awake() override;
    void Update() override;

    // Stops a running count and shows `text`.
    void ResetText(const std::string& text);
    // Only when the object is active: stops a running count and starts one. The value is shown at
    // once, then every second it moves by (end - start) / time, held between the two ends; once it
    // equals the end, `overText` is shown instead and the count stops. A zero or negative time
    // makes the first step reach the end.
    void AddNumberText(float startNumber, float endNumber, const std::string& overText, float time);
    // Stops a running count when the object is active; the text stays.
    void Stop_Co();
    bool running() const { return running_; }

private:
    void Show(const std::string& s);
    engine::Text* text_ = nullptr;
    bool running_ = false;
    float value_ = 0, start_ = 0, end_ = 0, step_ = 0;
    std::string overText_;
    double nextAt_ = 0;
};

class ImageHelper : public engine::Component {
public:
    std::string TypeName() const override { return "ImageHelper"; }
    void Awake() override;
    void Update() override;

    void ResetFillImage(float value);
    // Only when the object is active: every frame the fill moves by (to - start) / time times the
    // frame's real duration, held in 0..1; once `time` real seconds have passed it is `toValue`.
    void FillImage(float startValue, float toValue, float time);
    void StopCo();
    bool running() const { return running_; }

private:
    engine::Image* image_ = nullptr;
    bool running_ = false;
    float to_ = 0, perSecond_ = 0;
    double endAt_ = 0;
};
