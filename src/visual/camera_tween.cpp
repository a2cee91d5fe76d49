/*
 * Moves a transform out to three offsets in turn and back to its starting point, in an endless
 * tween sequence. Start records the starting point and launches the Drift coroutine, which builds
 * the sequence after its wait. The component keeps a shared pointer to it so that OnDestroy can
 * end it. Offsets and duration are saved, while the starting point is taken anew from the
 * transform on each start.
 */
#include "engine/core/float_narrow.h"
#include "visual/camera_tween.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/scene/transform.h"
#include "engine/tween/shortcuts.h"

namespace GameLogic {

namespace {
nlohmann::json ToJson(const engine::Vector3& v) { return {v.x, v.y, v.z}; }
// All or nothing: out changes only when the value is an array of exactly three numbers that fit a
// float.
void ReadVec3(const nlohmann::json& in, const char* key, engine::Vector3& out) {
    auto it = in.find(key);
    if (it == in.end() || !it->is_array() || it->size() != 3) return;
    for (auto& e : *it)
        if (!e.is_number() || !engine::FitsFloat(e.get<double>())) return;
    out = {static_cast<float>((*it)[0].get<double>()), static_cast<float>((*it)[1].get<double>()),
           static_cast<float>((*it)[2].get<double>())};
}
}  // namespace

// A sequence that is held but no longer active is reported as none.
engine::Sequence* CameraTween::sequence() const {
    return sequence_ && sequence_->IsActive() ? sequence_.get() : nullptr;
}

void CameraTween::Start() {
    home_ = transform().position();
    StartCoroutine(Drift());
}

engine::Routine CameraTween::Drift() {
    co_await engine::WaitForSeconds(1.0);
    engine::Transform* t = &transform();
    engine::Sequence& s = engine::Sequence::Create();
    // Each offset is relative to where its leg begins, which is home again because every outward
    // leg is followed by a return. With home at x 5 and an offset of 2 the path is 5, 7, 5. Six
    // legs of the default 4 s make a 24 s round.
    for (const engine::Vector3* offset : {&randomTargetPos1, &randomTargetPos2, &randomTargetPos3}) {
        s.Append(engine::DOMove(t, *offset, duration).SetRelative().SetEase(engine::Ease::InOutQuad));
        s.Append(engine::DOMove(t, home_, duration).SetEase(engine::Ease::InOutQuad));
    }
    s.SetLoops(-1).SetTarget(this);
    sequence_ = s.shared();
}

void CameraTween::OnDestroy() {
    // The endless sequence works on a plain pointer to this object's transform, so it must not
    // outlive the component.
    if (sequence_) sequence_->Kill();
    sequence_.reset();
}

void CameraTween::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["randomTargetPos1"] = ToJson(randomTargetPos1);
    out["randomTargetPos2"] = ToJson(randomTargetPos2);
    out["randomTargetPos3"] = ToJson(randomTargetPos3);
    out["duration"] = duration;
}

void CameraTween::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    ReadVec3(in, "randomTargetPos1", randomTargetPos1);
    ReadVec3(in, "randomTargetPos2", randomTargetPos2);
    ReadVec3(in, "randomTargetPos3", randomTargetPos3);
    // Zero is accepted; a negative value or one too large for a float leaves the current duration.
    if (auto it = in.find("duration"); it != in.end() && it->is_number() && engine::FitsFloat(it->get<double>()) && it->get<double>() >= 0)
        duration = static_cast<float>(it->get<double>());
}

}  // namespace GameLogic
