// GameLogic.ConfigManager and GameLogic.VersionManager (plain singletons: `X.Instance`).
// The start-up routines (ConfigManager.Init, VersionManager.Initialize) are the application's and
// are not bound.
#include "config/config_manager.h"
#include "config/version_manager.h"
#include "lua/bind/binder.h"
#include "lua/bindings/bindings.h"

namespace GameLogic::bindings {

// Registers two independent classes on the same Lua state. The aliases C and V only shorten the
// template arguments, and nothing here calls a manager, since the chains pass addresses of its
// functions.
void RegisterConfig(lua_State* L) {
    using C = ConfigManager;
    // Each bound function is named by a bare address, which works while the name has a single
    // signature. Adding a C++ overload of, say, SetNetInfo makes that address ambiguous, and the
    // entry then needs a cast to the wanted signature. The two paths are functions in C++ but are
    // bound as getters, so scripts read them as properties.
    binder::Class<ConfigManager>(L, "GameLogic.ConfigManager")
        .Method<&C::GetConfigInfo>("GetConfigInfo")
        .Method<&C::GetConfigNetInfo>("GetConfigNetInfo")
        .Method<&C::IsSettingActive>("IsSettingActive")
        .Method<&C::GetSettingValue>("GetSettingValue")
        .Method<&C::SetNetInfo>("SetNetInfo")
        .Method<&C::SaveToFiles>("SaveToFiles")
        .Method<&C::LogPackageIdentityDiff>("LogPackageIdentityDiff")
        .Static<&C::IsPackageIdentityKey>("IsPackageIdentityKey")
        .StaticGetter<&C::configFilePath>("configFilePath")
        .StaticGetter<&C::configStreamFilePath>("configStreamFilePath");

    using V = VersionManager;
    // The kind of entry sets the script syntax. StreamVersion, StreamServerUrl and StreamResUrl
    // are methods, called on the instance, while VersionsFilePath is read as a property and
    // VersionCompare is called on the class. Moving a name from one kind to another breaks the
    // scripts that use it, even if the C++ function stays the same.
    binder::Class<VersionManager>(L, "GameLogic.VersionManager")
        .Method<&V::GetVersionInfo>("GetVersionInfo")
        .Method<&V::GetLocalVersion>("GetLocalVersion")
        .Method<&V::SetInfo>("SetInfo")
        .Method<&V::SaveVersion>("SaveVersion")
        .Method<&V::GetStreamInfo>("GetStreamInfo")
        .Method<&V::StreamVersion>("StreamVersion")
        .Method<&V::StreamServerUrl>("StreamServerUrl")
        .Method<&V::StreamResUrl>("StreamResUrl")
        .Method<&V::IsLocalPack>("IsLocalPack")
        .Method<&V::CanUseBuiltinRes>("CanUseBuiltinRes")
        .Method<&V::PurgeHotfixCache>("PurgeHotfixCache")
        .Method<&V::LogEndpoints>("LogEndpoints")
        .Method<&V::GetEnvOverride>("GetEnvOverride")
        .Method<&V::SetEnvOverride>("SetEnvOverride")
        .Method<&V::ClearEnvOverride>("ClearEnvOverride")
        .Static<&V::IsPrivateHost>("IsPrivateHost")
        .Static<&V::VersionCompare>("VersionCompare")
        .Static<&V::CompareVersionValue>("CompareVersionValue")
        .Static<&V::CheckPackageVersionSame>("CheckPackageVersionSame")
        .StaticGetter<&V::VersionsFilePath>("VersionsFilePath")
        .StaticGetter<&V::VersionsStreamFilePath>("VersionsStreamFilePath");
}

}  // namespace GameLogic::bindings
