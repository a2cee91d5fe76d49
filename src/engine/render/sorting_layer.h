#pragma once
// Sorting layers: named bands that scene renderers draw in, bottom to top, before their order in
// the layer counts. "Default" (id 0) is always there and is the bottom band until layers are added
// below it. Ids never change once given; the drawing position of a layer is its place in the list.
// Main thread only.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class SortingLayer {
public:
    static constexpr const char* kDefaultName = "Default";
    // The id of a layer by name; none for an unknown name.
    static std::optional<int> Find(std::string_view name);
    // The id of a layer by name; 0 ("Default") for an unknown name, as renderers fall back to it.
    static int NameToID(std::string_view name) { return Find(name).value_or(0); }
    // The name of an id; empty for an unknown id.
    static std::string IDToName(int id);
    static bool IsValid(int id) { return !IDToName(id).empty(); }
    // Position of a layer from the bottom (0 = drawn first); unknown ids sort as "Default".
    static int GetLayerValue(int id);
    // Adds a layer on top of the others (or returns the id it already has). Names are 1 to 64
    // printable characters; others return none.
    static std::optional<int> Add(std::string_view name);
    // Names, bottom first.
    static std::vector<std::string> Names();
    // Back to "Default" alone (tests and a new package).
    static void Reset();
};

}  // namespace engine
