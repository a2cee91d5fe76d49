// Input replay scripts come from files a user (or a CI job) hands to `kvbshell run --input`.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/input/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    engine::InputScript script;
    std::string error;
    engine::InputScript::Parse(std::string_view(reinterpret_cast<const char*>(data), size), script, error);
    return 0;
}
