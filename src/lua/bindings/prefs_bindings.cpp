// Engine.PlayerPrefs: the stored preferences, for the scripts. The scripts own several keys (the
// agreement consent among them, which the shell only reads), so they read and write the same store
// the shell does. Reads without a default answer the type's default, as the store does.
#include <string>

#include "engine/prefs/player_prefs.h"
#include "lua/bind/binder.h"
#include "lua/bindings/bindings.h"

namespace GameLogic::bindings {
namespace {
using engine::PlayerPrefs;

int GetInt(const std::string& key) { return PlayerPrefs::GetInt(key); }
int GetIntOr(const std::string& key, int def) { return PlayerPrefs::GetInt(key, def); }
float GetFloat(const std::string& key) { return PlayerPrefs::GetFloat(key); }
float GetFloatOr(const std::string& key, float def) { return PlayerPrefs::GetFloat(key, def); }
std::string GetString(const std::string& key) { return PlayerPrefs::GetString(key); }
std::string GetStringOr(const std::string& key, const std::string& def) { return PlayerPrefs::GetString(key, def); }
}  // namespace

void RegisterPrefs(lua_State* L) {
    binder::Class<PlayerPrefs>(L, "Engine.PlayerPrefs")
        .Static<&PlayerPrefs::SetInt>("SetInt")
        .Static<&GetInt>("GetInt")
        .Static<&GetIntOr>("GetInt")
        .Static<&PlayerPrefs::SetFloat>("SetFloat")
        .Static<&GetFloat>("GetFloat")
        .Static<&GetFloatOr>("GetFloat")
        .Static<&PlayerPrefs::SetString>("SetString")
        .Static<&GetString>("GetString")
        .Static<&GetStringOr>("GetString")
        .Static<&PlayerPrefs::HasKey>("HasKey")
        .Static<&PlayerPrefs::DeleteKey>("DeleteKey")
        .Static<&PlayerPrefs::DeleteAll>("DeleteAll")
        .Static<&PlayerPrefs::Save>("Save");
}

}  // namespace GameLogic::bindings
