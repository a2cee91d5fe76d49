#pragma once
// The protocol-buffer module scripts reach as require "pb".
struct lua_State;

extern "C" int luaopen_pb(lua_State* L);
