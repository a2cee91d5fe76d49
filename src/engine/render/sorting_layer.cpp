/*
 * Holds the ordered list of layers and the counter that gives them ids. A layer's index in the
 * vector is its drawing position, while its id only identifies it, so the lookups scan the list.
 */
#include "engine/render/sorting_layer.h"

#include <algorithm>

namespace engine {

namespace {
struct Layer {
    int id;
    std::string name;
};
std::vector<Layer>& Layers() {
    static std::vector<Layer> layers{{0, SortingLayer::kDefaultName}};
    return layers;
}
int& NextId() {
    static int next = 1;
    return next;
}
}  // namespace

std::optional<int> SortingLayer::Find(std::string_view name) {
    for (const auto& l : Layers())
        if (l.name == name) return l.id;
    return std::nullopt;
}

std::string SortingLayer::IDToName(int id) {
    for (const auto& l : Layers())
        if (l.id == id) return l.name;
    return {};
}

int SortingLayer::GetLayerValue(int id) {
    const auto& layers = Layers();
    for (size_t i = 0; i < layers.size(); ++i)
        if (layers[i].id == id) return static_cast<int>(i);
    // The recursion ends at once because the list starts with id 0 and Reset puts it back.
    return GetLayerValue(0);
}

std::optional<int> SortingLayer::Add(std::string_view name) {
    if (auto id = Find(name)) return id;
    // The limit counts bytes, not characters. The unsigned cast lets UTF-8 bytes from 0x80 up
    // pass, where a signed char would compare below 0x20.
    if (name.empty() || name.size() > 64 ||
        !std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f; }))
        return std::nullopt;
    int id = NextId()++;
    Layers().push_back({id, std::string(name)});
    return id;
}

std::vector<std::string> SortingLayer::Names() {
    std::vector<std::string> out;
    for (const auto& l : Layers()) out.push_back(l.name);
    return out;
}

void SortingLayer::Reset() {
    Layers() = {{0, kDefaultName}};
    NextId() = 1;
}

}  // namespace engine
