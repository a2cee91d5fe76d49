// Fuzzes the widgets' prefab fields (a bundle's bytes): whatever the JSON, building the widgets,
// laying them out, drawing the radar mesh, hit-testing, paging and moving the knob never crash and
// never leave non-finite numbers in what they compute.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/shell_components.h"
#include "engine/app/application.h"
#include "engine/engine.h"
#include "engine/io/json_limit.h"
#include "engine/scene/game_object.h"
#include "engine/ui/mesh_graphic.h"
#include "engine/ui/scroll_rect.h"
#include "visual/widgets/center_on_child.h"
#include "visual/widgets/joystick.h"
#include "visual/widgets/polygon_image.h"
#include "visual/widgets/radar_chart.h"

// One parsed object becomes the fields of four sibling widgets under a single canvas, and each
// child is then driven through whichever widget calls apply to it. Input that is refused early
// returns 0, while a broken numeric rule aborts so that libFuzzer records the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs once per process: the widget types have to be registered before the first prefab names
    // them.
    static const bool ready = [] {
        engine::Screen::setSize(320, 240);
        GameLogic::RegisterShellComponents();
        return true;
    }();
    (void)ready;
    // Anything but an object is dropped here, because assigning the "type" key below would throw
    // on an array, a number or a string.
    auto fields = engine::io::ParseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (fields.is_discarded() || !fields.is_object()) return 0;
    // Declared before root, so it is destroyed after root on every way out.
    engine::Engine engine{true};
    // The same fields for every widget, on a canvas with a content child for the carousel.
    nlohmann::json prefab = {{"name", "Canvas"},
                             {"components", nlohmann::json::array({{{"type", "RectTransform"}}, {{"type", "Canvas"}}})},
                             {"children", nlohmann::json::array()}};
    const char* kinds[][2] = {{"RadarChart", ""}, {"PolygonImage", "PolygonCollider2D"}, {"JoyStick", ""}, {"ScrollRect", "UUICenterOnChild"}};
    for (auto& k : kinds) {
        // The type is written after the copy, so a "type" in the input cannot choose a different
        // component.
        nlohmann::json comps = nlohmann::json::array({fields, fields});
        comps[0]["type"] = "RectTransform";
        comps[1]["type"] = k[0];
        if (*k[1]) {
            comps.push_back(fields);
            comps[2]["type"] = k[1];
        }
        // The arrays are spelled out with json::array, since nlohmann turns a bare brace list made
        // up only of string-and-value pairs into an object.
        prefab["children"].push_back({{"name", k[0]},
                                      {"components", comps},
                                      {"children", nlohmann::json::array({{{"name", "Content"},
                                                                           {"components", nlohmann::json::array({{{"type", "RectTransform"}}})},
                                                                           {"children", nlohmann::json::array({{{"name", "Page"}, {"components", nlohmann::json::array({{{"type", "RectTransform"}}})}}})}}})}});
    }
    auto root = engine::GameObject::FromJson(prefab);
    if (!root) return 0;
    for (int i = 0; i < root->transform().childCount(); ++i) {
        engine::GameObject& go = root->transform().GetChild(i)->gameObject();
        auto* rt = go.GetComponent<engine::RectTransform>();
        if (!rt) continue;
        const engine::Rect r = rt->rect();
        if (auto* chart = go.GetComponent<GameLogic::RadarChart>()) {
            engine::UiMesh mesh;
            chart->PopulateMesh(r, mesh);
            // From a finite rectangle (layout itself may overflow on extreme fields) the mesh is finite.
            const bool finiteRect = std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.x + r.width) &&
                                    std::isfinite(r.y + r.height) && std::isfinite(r.width / 2) && std::isfinite(r.height / 2);
            // The sums matter as well as the parts: 3e38 + 3e38 is infinite in float although both
            // terms are finite.
            for (auto& v : mesh.vertices)
                if (finiteRect && (!std::isfinite(v.position.x) || !std::isfinite(v.position.y))) std::abort();
            (void)chart->IsRaycastLocationValid(engine::Vector2{160, 120});
        }
        if (auto* img = go.GetComponent<GameLogic::PolygonImage>()) (void)img->IsRaycastLocationValid(engine::Vector2{160, 120});
        if (auto* stick = go.GetComponent<GameLogic::JoyStick>()) {
            // Squaring 1e30 gives 1e60, far above the float maximum of about 3.4e38, so a plain
            // length calculation would turn infinite here.
            stick->MoveKnob({1e30f, -1e30f});
            const engine::Vector3 d = stick->NormalizedOffset();
            if (!std::isfinite(d.x) || !std::isfinite(d.y)) std::abort();
        }
        // The requested page 1073741824 must end up between 0 and the total minus 1. With no pages
        // there is no valid index, so the range is not tested.
        if (auto* pager = go.GetComponent<GameLogic::UUICenterOnChild>()) {
            for (int f = 0; f < 8; ++f) pager->Step(2.0f);
            pager->SetCurrentPageIndex(1 << 30);
            if (pager->GetTotalPages() > 0 && (pager->GetCurrentPageIndex() < 0 || pager->GetCurrentPageIndex() >= pager->GetTotalPages()))
                std::abort();
        }
    }
    return 0;
}
