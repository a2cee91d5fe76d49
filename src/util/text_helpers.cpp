// TextHelper and ImageHelper.
#include "util/text_helpers.h"

#include <algorithm>
#include <cmath>

#include "base/cs_format.h"
#include "engine/scene/game_object.h"
#include "engine/time/time.h"
#include "engine/ui/graphic.h"

namespace {
bool Active(const engine::Component& c) { return c.gameObject().activeInHierarchy(); }
}  // namespace

void TextHelper::Awake() { text_ = gameObject().GetComponent<engine::Text>(); }

void TextHelper::Show(const std::string& s) {
    if (text_) text_->text = s;
}

void TextHelper::ResetText(const std::string& text) {
    // Without the stop, the next due step in Update would overwrite this text.
    running_ = false;
    Show(text);
}

// From 0 to 10 in 4 seconds the step is 2.5: 0 shows at once, then 2.5, 5, 7.5 and 10 a second
// apart, and overText one second after the 10.
void TextHelper::AddNumberText(float startNumber, float endNumber, const std::string& overText, float time) {
    if (!Active(*this)) return;
    running_ = true;
    value_ = start_ = startNumber;
    end_ = endNumber;
    overText_ = overText;
    // A zero, negative or not-a-number time would never get there: the first step reaches the end.
    step_ = time > 0 && std::isfinite(time) ? (endNumber - startNumber) / time : endNumber - startNumber;
    Show(util::FormatArg(value_).text());
    nextAt_ = engine::Time::realtimeSinceStartup() + 1.0;
}

void TextHelper::Stop_Co() {
    if (Active(*this)) running_ = false;
}

void TextHelper::Update() {
    // Each due step in order, so a long frame catches up one second at a time.
    while (running_ && engine::Time::realtimeSinceStartup() + 1e-9 >= nextAt_) {
        // Counted from the due time, not from now, so late frames do not add up to a delay.
        nextAt_ += 1.0;
        if (value_ == end_) {
            running_ = false;
            Show(overText_);
            return;
        }
        // The clamp puts an overshooting step exactly on the end, which the equality test above
        // needs; min and max make it work for counting down too.
        value_ = std::clamp(value_ + step_, std::min(start_, end_), std::max(start_, end_));
        Show(util::FormatArg(value_).text());
    }
}

void ImageHelper::Awake() { image_ = gameObject().GetComponent<engine::Image>(); }

void ImageHelper::ResetFillImage(float value) {
    running_ = false;
    if (image_) image_->fillAmount = value;
}

void ImageHelper::FillImage(float startValue, float toValue, float time) {
    if (!Active(*this)) return;
    running_ = true;
    to_ = toValue;
    if (image_) image_->fillAmount = std::clamp(startValue, 0.0f, 1.0f);
    // 0.2 to 0.8 in 3 seconds gives 0.2 a second. A zero, negative or non-finite time gives no
    // speed and an end of now, so the next Update sets the target.
    perSecond_ = time > 0 && std::isfinite(time) ? (toValue - startValue) / time : 0;
    endAt_ = engine::Time::realtimeSinceStartup() + (time > 0 && std::isfinite(time) ? time : 0);
}

void ImageHelper::StopCo() {
    if (Active(*this)) running_ = false;
}

void ImageHelper::Update() {
    if (!running_ || !image_) return;
    if (engine::Time::realtimeSinceStartup() + 1e-9 >= endAt_) {
        // Assigning the target itself drops the rounding error the frame steps have gathered.
        image_->fillAmount = to_;
        running_ = false;
        return;
    }
    image_->fillAmount = std::clamp(image_->fillAmount + perSecond_ * static_cast<float>(engine::Time::unscaledDeltaTime()), 0.0f, 1.0f);
}
