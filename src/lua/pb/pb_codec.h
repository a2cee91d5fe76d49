#pragma once
// Lua tables <-> protocol-buffer messages, for the pb module. Both directions go through the
// dynamic messages of a ProtoTypes pool.
//
// The functions below never raise Lua errors while they hold C++ state: every problem is a
// CodecError (a std::runtime_error) naming the type and the field, which the module turns into a
// Lua error once the C++ frames are gone.
#include <stdexcept>
#include <string>
#include <string_view>

#include "lua/pb/pb_types.h"

struct lua_State;

namespace GameLogic::pb {

struct CodecError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Messages nest at most this deep, counting the outermost message as 1 and a map entry as a level
// of its own (that is how the wire parser counts). Deeper tables - a table that contains itself
// among them - are refused on encode; deeper bytes are refused on decode.
inline constexpr int kMaxDepth = 100;

// The table at stack index `index` as the serialized bytes of a message of `type`. Map entries are
// written in key order, so one table always gives the same bytes.
std::string EncodeTable(lua_State* L, int index, ProtoTypes& types, const google::protobuf::Descriptor* type);

// Parses `bytes` as a message of `type` and pushes it as a table. False (nothing pushed) with
// `error` set when the bytes are no such message.
bool DecodeToTable(lua_State* L, ProtoTypes& types, const google::protobuf::Descriptor* type, std::string_view bytes,
                   std::string& error);

}  // namespace GameLogic::pb
