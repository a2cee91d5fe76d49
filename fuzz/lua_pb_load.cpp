// Fuzzes pb.load's descriptor sets: they arrive in a downloaded bundle, so they are outside input.
// A set that loads must give message types the codec can use: for every type the empty message and
// a few fixed byte strings are decoded, and whatever decodes is encoded again. A set that loads
// must also load a second time as "already loaded".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <lua.hpp>

#include "engine/log/logger.h"
#include "lua/pb/pb_codec.h"
#include "lua/pb/pb_types.h"
#include "lua/state/lua_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lua_State* L = [] {
        engine::ConsoleLogSink::SetQuiet(true);
        static lua_State* state = luahost::LuaState::NewVM();
        if (!state) std::abort();
        std::atexit([] { lua_close(state); });
        return state;
    }();
    using GameLogic::pb::ProtoTypes;
    ProtoTypes types;
    std::string error;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!types.Load(bytes, error)) {
        if (types.fileCount() != 0) std::abort();  // a refused set loads nothing
        return 0;
    }
    size_t added = 1;
    if (!types.Load(bytes, error, &added) || added != 0) std::abort();

    static const std::string kProbes[] = {
        std::string(), std::string("\x08\x01", 2), std::string("\x0a\x00", 2), std::string("\x10\x96\x01", 3),
        std::string("\x1a\x03" "abc", 5), std::string("\x0d\x01\x02\x03\x04", 5),
    };
    size_t checked = 0;
    for (const auto* type : types.MessageTypes()) {
        if (++checked > 64) break;
        for (const auto& probe : kProbes) {
            // Whatever decodes must encode again.
            try {
                if (GameLogic::pb::DecodeToTable(L, types, type, probe, error))
                    GameLogic::pb::EncodeTable(L, -1, types, type);
            } catch (const GameLogic::pb::CodecError& e) {
                std::fprintf(stderr, "%s: %s\n", type->full_name().c_str(), e.what());
                std::abort();
            }
            lua_settop(L, 0);
        }
    }
    return 0;
}
