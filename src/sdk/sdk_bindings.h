#pragma once
// The SDK layer's Lua bindings (SDK.SDKManager, SDK.Proxy, SDK.AndroidProxy, SDK.SDKPayArgs,
// SDK.SDKSubmitExtraDataArgs, SDK.SDKInitArgs, SDK.MessageDef, SDK.SdkCustomEvent,
// GameLogic.ThinkingAnalyticsManager, TapDBManager, TapDBConfig, BuglyManager, BuglyConfig).
// Handed to the binding layer like the application's: call before the Lua state is created.
namespace SDK {

void AddSdkBindings();

}  // namespace SDK
