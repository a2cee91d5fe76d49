// The scripts' toolbox members of GameLogic.Util (values, hashes, files), DateUtils and ConvertUtil.
#include <cmath>

#include "base/app_const.h"
#include "base/log/base_logger.h"
#include "engine/app/application.h"
#include "lua/bind/binder.h"
#include "lua/bindings/bindings.h"
#include "lua/lua_util.h"
#include "util/convert_util.h"
#include "util/date_utils.h"
#include "util/util.h"
#include "util/text_limit.h"
#include "util/text_helpers.h"
#include "util/util_scene.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"

namespace GameLogic::bindings {

namespace {

namespace U = UtilLib;

// Whole numbers on both sides pick the integer form (min..max-1), anything else the float form.
double Random(double min, double max) {
    // NaN and infinity are turned away before the casts below, since converting them to int64_t is
    // undefined behaviour.
    if (!std::isfinite(min) || !std::isfinite(max)) throw std::runtime_error("Util.Random: bounds must be finite numbers");
    // The choice rests on the values alone: Random(1, 3) takes the integer form and gives 1 or 2,
    // Random(1, 2.5) takes the float form. Random(0, 1) is also whole on both sides, so it can
    // only give 0; a script that wants a fraction has to pass a bound that is not whole. The 9e15
    // limit stays just under 2^53, up to which a double holds every whole number exactly, so
    // casting there and back loses nothing.
    if (std::floor(min) == min && std::floor(max) == max && std::fabs(min) < 9e15 && std::fabs(max) < 9e15)
        return static_cast<double>(U::RandomInt(static_cast<int64_t>(min), static_cast<int64_t>(max)));
    // Also reached by whole bounds of 9e15 or more, which then follow the float form.
    return U::RandomFloat(min, max);
}
// The two sides treat nil differently: a missing first version raises an error, a missing second
// one is compared as an empty string.
int CompareGameVersion(const std::optional<std::string>& v1, const std::optional<std::string>& v2) {
    if (!v1) throw std::runtime_error("Util.CompareGameVersion: version1 is nil");
    return U::CompareGameVersion(*v1, v2.value_or(""));
}
std::string GetDownloadPackageUrl() { return AppConst::Download_apk_Url; }
// This and the next two give fixed answers: no extraction needed, environment fine, code 0.
// Scripts may branch on them, but the result does not depend on the device.
bool NeedExtractResource() { return false; }
bool CheckEnvironment() { return true; }
int CheckRuntimeFile() { return 0; }
// True for every state except NotReachable, so a mobile data connection counts here but not in
// IsWifi.
bool NetAvailable() {
    return engine::Application::internetReachability() != engine::NetworkReachability::NotReachable;
}
bool IsWifi() {
    return engine::Application::internetReachability() == engine::NetworkReachability::ReachableViaLocalAreaNetwork;
}
// Built from the current statics at each read, in the order red, green, blue, alpha.
std::vector<double> Gray() {
    return {U::Statics::grayR, U::Statics::grayG, U::Statics::grayB, U::Statics::grayA};
}
// The address trimmed; a blank one is an error line, and only http(s) pages are opened.
void OpenUrl(const std::optional<std::string>& str) {
    const std::string s = str.value_or("");
    size_t b = s.find_first_not_of(" \t\r\n");
    // npos means the string is empty or holds only blanks, which also covers nil. Returning here
    // guarantees that the search from the end below finds a character.
    if (b == std::string::npos) {
        GameCore::BaseLogger::LogError("打开网页失败：网址为空");
        return;
    }
    // Length is last minus first plus one: for "  abc " the first kept index is 2 and the last is
    // 4, so 3 characters are taken.
    Util::OpenUrl(s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1));
}

// A nil pattern is handed on as an empty optional and not replaced here, so the default is
// DateUtils' to choose. Millis2String and GetChineseZodiac do the same.
int64_t String2Millis(const std::string& time, const std::optional<std::string>& pattern) {
    return DateUtils::String2Millis(time, pattern);
}
std::string Millis2String(int64_t millis, const std::optional<std::string>& format) {
    return DateUtils::Millis2String(millis, format);
}
// An empty result reaches the script as nil, so callers need to test it before using it as text.
// GetZodiac returns the same kind of value.
std::optional<std::string> GetChineseZodiac(const std::string& time, const std::optional<std::string>& pattern) {
    return DateUtils::getChineseZodiac(time, pattern);
}
// Both arguments stay untyped, which lets one function serve several ways of giving the date;
// getZodiac sorts them out.
std::optional<std::string> GetZodiac(const LuaArg& a, const LuaArg& b) { return DateUtils::getZodiac(a, b); }
std::string DefaultPattern() { return DateUtils::DEFAULT_PATTERN; }
std::vector<std::string> ChineseZodiac() { return DateUtils::CHINESE_ZODIAC(); }
std::vector<std::string> Zodiac() { return DateUtils::ZODIAC(); }
std::vector<int> ZodiacFlags() { return DateUtils::ZODIAC_FLAGS(); }
int32_t ObjToInt(const LuaArg& o) { return ConvertUtil::ObjToInt(o); }

using engine::GameObject;
using engine::Transform;
// T and G turn an object into its transform and back, passing null through. With them the
// GameObject and Transform forms below share one U helper, and a search that finds nothing comes
// out as nil instead of a dereferenced null.
Transform* T(GameObject* go) { return go ? &go->transform() : nullptr; }
GameObject* G(Transform* t) { return t ? &t->gameObject() : nullptr; }
Transform* FindChild(Transform* root, const std::string& name) { return U::FindChild(root, name); }
// The naming of the pairs that follow: the last letter, T or G, tells what the root is, while the
// function name tells what is returned. Each pair is registered under one script name.
GameObject* GetGameObjectT(Transform* root, const std::string& name) { return G(U::GetTransform(root, name)); }
GameObject* GetGameObjectG(GameObject* root, const std::string& name) { return G(U::GetTransform(T(root), name)); }
Transform* GetTransformT(Transform* root, const std::string& name) { return U::GetTransform(root, name); }
Transform* GetTransformG(GameObject* root, const std::string& name) { return U::GetTransform(T(root), name); }
GameObject* ChildT(Transform* t, const std::string& path) { return G(U::Child(t, path)); }
GameObject* ChildG(GameObject* go, const std::string& path) { return G(U::Child(T(go), path)); }
GameObject* PeerT(Transform* t, const std::string& path) { return G(U::Peer(t, path)); }
GameObject* PeerG(GameObject* go, const std::string& path) { return G(U::Peer(T(go), path)); }
std::vector<Transform*> GetChildrenTrans(Transform* t) { return U::GetChildrenTrans(t); }
void SetChildrenParent(Transform* from, Transform* to) { U::SetChildrenParent(from, to); }

// Transform shortcuts: all three components, or one with the other two kept.
template <int Which>
void SetLocalPos(Transform* t, float v) {
    if (!t) return;
    (Which == 0 ? t->localPosition.x : Which == 1 ? t->localPosition.y : t->localPosition.z) = v;
}
void SetLocalPosition(Transform* t, float x, float y, float z) {
    if (t) t->localPosition = {x, y, z};
}
// World position goes through a setter, while the local one is a plain field: what has to be
// stored depends on the parents.
void SetPosition(Transform* t, float x, float y, float z) {
    if (t) t->setPosition({x, y, z});
}
template <int Which>
void SetPos(Transform* t, float v) {
    if (!t) return;
    // The world position is not a field that can be changed in place, so the whole vector is read,
    // one component replaced and the whole written back.
    engine::Vector3 p = t->position();
    (Which == 0 ? p.x : Which == 1 ? p.y : p.z) = v;
    t->setPosition(p);
}
void SetLocalScale(Transform* t, float x, float y, float z) {
    if (t) t->localScale = {x, y, z};
}
template <int Which>
void SetScale(Transform* t, float v) {
    if (!t) return;
    (Which == 0 ? t->localScale.x : Which == 1 ? t->localScale.y : t->localScale.z) = v;
}
// The transform stores a rotation, not angles, so the three Euler angles are converted before they
// are assigned.
void SetLocalEulerAngles(Transform* t, float x, float y, float z) {
    if (t) t->localRotation = U::FromEuler({x, y, z});
}
// Changes one angle by turning the stored rotation back into angles and rebuilding it.
template <int Which>
void SetLocalEuler(Transform* t, float v) {
    if (!t) return;
    // The angles are derived from the rotation and not remembered. One rotation can be written as
    // several angle triples, so the two kept values may differ from those a script set earlier,
    // though they describe the same orientation. Where an exact triple matters, set all three in
    // one call.
    engine::Vector3 e = U::ToEuler(t->localRotation);
    (Which == 0 ? e.x : Which == 1 ? e.y : e.z) = v;
    t->localRotation = U::FromEuler(e);
}
// World counterpart of SetLocalEulerAngles. It goes through SetWorldRotation because assigning
// localRotation directly would leave out the parent's rotation.
void SetEulerAngles(Transform* t, float x, float y, float z) {
    if (t) U::SetWorldRotation(t, U::FromEuler({x, y, z}));
}
template <int Which>
void SetEuler(Transform* t, float v) {
    if (!t) return;
    // Starts from the world rotation, and the result must be written back as world too; mixing it
    // with localRotation would give a wrong orientation under any rotated parent.
    engine::Vector3 e = U::ToEuler(U::WorldRotation(t));
    (Which == 0 ? e.x : Which == 1 ? e.y : e.z) = v;
    U::SetWorldRotation(t, U::FromEuler(e));
}
// From here down to DoLoopRotate the wrappers only fix the argument types the binder converts to;
// the movement itself is set up in the U helpers.
void DoLocalMove(Transform* t, float x, float y, float z, double d) { U::DoLocalMove(t, x, y, z, d); }
void DoLocalMoveAdd(Transform* t, float x, float y, float z, double d) { U::DoLocalMoveAdd(t, x, y, z, d); }
void DoMoveToTarget(Transform* t, Transform* target, float x, float y, float z, double d) {
    U::DoMoveToTarget(t, target, x, y, z, d);
}
void DoLocalScale(Transform* t, float x, float y, float z, double d) { U::DoLocalScale(t, x, y, z, d); }
void DoLocalRotate(Transform* t, float x, float y, float z, double d) { U::DoLocalRotate(t, x, y, z, d); }
void DoLoopRotate(Transform* t, float x, float y, float z, double d) { U::DoLoopRotate(t, x, y, z, d); }

}  // namespace

// Fills GameLogic.Util, DateUtils, ConvertUtil and the text, image and input helper classes.
// StaticGetter entries such as NetAvailable are read without parentheses and computed at each
// read, whereas Static entries are called. Several functions carry more than one name:
// GetOriginalPath also answers as GetOriginalPath_File and AppRootPath, and SetRotation is
// SetEulerAngles, so it takes three angles and not a quaternion. Names such as
// GetAvaliableRelativePath and IsExracted are keys looked up by scripts, so correcting the
// spelling would break their callers.
void RegisterUtilScript(lua_State* L) {
    binder::Class<Util>(L, "GameLogic.Util")
        .StaticField<&U::Statics::packGameVersion>("packGameVersion")
        .StaticField<&U::Statics::updateGameVersion>("updateGameVersion")
        .StaticField<&U::Statics::netGameVersion>("netGameVersion")
        .StaticGetter<&Gray>("gray")
        .StaticGetter<&U::DataPath>("DataPath")
        .StaticGetter<&NetAvailable>("NetAvailable")
        .StaticGetter<&IsWifi>("IsWifi")
        .Static<&U::Int>("Int")
        .Static<&U::Long>("Long")
        .Static<&U::Float>("Float")
        .Static<&Random>("Random")
        .Static<&U::Uid>("Uid")
        .Static<&U::GetTime>("GetTime")
        .Static<&U::GetDateTime>("GetDateTime")
        .Static<&CompareGameVersion>("CompareGameVersion")
        .Static<&GetDownloadPackageUrl>("GetDownloadPackageUrl")
        .Static<&NeedExtractResource>("NeedExtractResource")
        .Static<&CheckEnvironment>("CheckEnvironment")
        .Static<&CheckRuntimeFile>("CheckRuntimeFile")
        .Static<&U::md5>("md5")
        .Static<&U::MD5Encrypt>("MD5Encrypt")
        .Static<&U::md5bytes>("md5bytes")
        .Static<&U::md5file>("md5file")
        .Static<&U::Base64Encode>("Base64Encode")
        .Static<&U::GetRelativePath>("GetRelativePath")
        .Static<&U::GetRelativePath>("GetAvaliableRelativePath")
        .Static<&U::GetRelativePath_File>("GetRelativePath_File")
        .Static<&U::GetRelativePath_File>("GetAvaliableRelativePath_File")
        .Static<&U::GetOriginalPath>("GetOriginalPath")
        .Static<&U::GetOriginalPath>("GetOriginalPath_File")
        .Static<&U::GetOriginalPath>("AppRootPath")
        .Static<&U::AppContentPath>("AppContentPath")
        .Static<&U::IsFileExist>("IsFileExist")
        .Static<&U::WriteFileToDataPath>("WriteFileToDataPath")
        .Static<&U::AppendFileToDataPath>("AppendFileToDataPath")
        .Static<&U::ReadFileFromDataPath>("ReadFileFromDataPath")
        .Static<&U::GetFileText>("GetFileText")
        .Static<&U::IsExracted>("IsExracted")
        .Static<&U::GetPlatformVersion>("GetPlatformVersion")
        .Static<&OpenUrl>("OpenUrl")
        .Static<&FindChild>("FindChild")
        .Static<&GetGameObjectT>("GetGameObject")
        .Static<&GetGameObjectG>("GetGameObject")
        .Static<&GetTransformT>("GetTransform")
        .Static<&GetTransformG>("GetTransform")
        .Static<&ChildT>("Child")
        .Static<&ChildG>("Child")
        .Static<&PeerT>("Peer")
        .Static<&PeerG>("Peer")
        .Static<&GetChildrenTrans>("GetChildrenTrans")
        .Static<&SetChildrenParent>("SetChildrenParent")
        .Static<&SetPosition>("SetPosition")
        .Static<&SetPos<0>>("SetPositionX")
        .Static<&SetPos<1>>("SetPositionY")
        .Static<&SetPos<2>>("SetPositionZ")
        .Static<&SetLocalPosition>("SetLocalPosition")
        .Static<&SetLocalPos<0>>("SetLocalPositionX")
        .Static<&SetLocalPos<1>>("SetLocalPositionY")
        .Static<&SetLocalPos<2>>("SetLocalPositionZ")
        .Static<&SetLocalScale>("SetLocalScale")
        .Static<&SetScale<0>>("SetLocalScaleX")
        .Static<&SetScale<1>>("SetLocalScaleY")
        .Static<&SetScale<2>>("SetLocalScaleZ")
        .Static<&SetEulerAngles>("SetEulerAngles")
        .Static<&SetEulerAngles>("SetRotation")
        .Static<&SetEuler<0>>("SetEulerAnglesX")
        .Static<&SetEuler<1>>("SetEulerAnglesY")
        .Static<&SetEuler<2>>("SetEulerAnglesZ")
        .Static<&SetLocalEulerAngles>("SetLocalEulerAngles")
        .Static<&SetLocalEulerAngles>("SetLocalRotation")
        .Static<&SetLocalEuler<0>>("SetLocalEulerAnglesX")
        .Static<&SetLocalEuler<1>>("SetLocalEulerAnglesY")
        .Static<&SetLocalEuler<2>>("SetLocalEulerAnglesZ")
        .Static<&DoLocalMove>("DoLocalMove")
        .Static<&DoLocalMoveAdd>("DoLocalMoveAdd")
        .Static<&DoMoveToTarget>("DoMoveToTarget")
        .Static<&DoLocalScale>("DoLocalScale")
        .Static<&DoLocalRotate>("DoLocalRotate")
        .Static<&DoLoopRotate>("DoLoopRotate");

    // The only class here with a constructor for scripts: DateTimeFormat, DateTimeCompareTo and
    // GetWeekOfMonth need an instance, the remaining members work on the class itself.
    // getChineseZodiac and getZodiac start with a small letter, unlike their neighbours.
    binder::Class<DateUtils>(L, "DateUtils")
        .Ctor<>()
        .StaticGetter<&DefaultPattern>("DEFAULT_PATTERN")
        .StaticGetter<&ChineseZodiac>("CHINESE_ZODIAC")
        .StaticGetter<&Zodiac>("ZODIAC")
        .StaticGetter<&ZodiacFlags>("ZODIAC_FLAGS")
        .Static<&String2Millis>("String2Millis")
        .Static<&Millis2String>("Millis2String")
        .Static<&DateUtils::GetDateTime>("GetDateTime")
        .Static<&DateUtils::GetDateInfo>("GetDateInfo")
        .Static<&DateUtils::GetTimeDoubleInfo>("GetTimeDoubleInfo")
        .Static<&DateUtils::GetTimeIntInfo>("GetTimeIntInfo")
        .Static<&DateUtils::IsLeapYear>("IsLeapYear")
        .Static<&GetChineseZodiac>("getChineseZodiac")
        .Static<&GetZodiac>("getZodiac")
        .Static<&DateUtils::GetTimeFormat>("GetTimeFormat")
        .Static<&DateUtils::GetTimeFormatV2>("GetTimeFormatV2")
        .Method<&DateUtils::DateTimeFormat>("DateTimeFormat")
        .Method<&DateUtils::DateTimeCompareTo>("DateTimeCompareTo")
        .Method<&DateUtils::GetWeekOfMonth>("GetWeekOfMonth");

    // RegisterUtilAssets opens this class name too and adds ObjToUpdateProgress, so the full
    // script view of ConvertUtil is spread over both functions.
    binder::Class<ConvertUtil>(L, "ConvertUtil")
        .Static<&ConvertUtil::ObjToString>("ObjToString")
        .Static<&ObjToInt>("ObjToInt")
        .Static<&ConvertUtil::ObjToFloat>("ObjToFloat")
        .Static<&ConvertUtil::StrToInt>("StrToInt")
        .Static<&ConvertUtil::StrToLong>("StrToLong")
        .Static<&ConvertUtil::StrToShort>("StrToShort")
        .Static<&ConvertUtil::StrToFloat>("StrToFloat")
        .Static<&ConvertUtil::StrToByte>("StrToByte");

    // A component without a constructor for scripts, so they work with one attached to an object.
    // The coroutine stop is spelled Stop_Co here but StopCo on ImageHelper, and scripts must use
    // the matching form.
    binder::Class<TextHelper>(L, "TextHelper")
        .Base<engine::Component>()
        .Method<&TextHelper::ResetText>("ResetText")
        .Method<&TextHelper::AddNumberText>("AddNumberText")
        .Method<&TextHelper::Stop_Co>("Stop_Co");
    binder::Class<ImageHelper>(L, "ImageHelper")
        .Base<engine::Component>()
        .Method<&ImageHelper::ResetFillImage>("ResetFillImage")
        .Method<&ImageHelper::FillImage>("FillImage")
        .Method<&ImageHelper::StopCo>("StopCo");

    // Numbering starts at 1, so a zero matches none of the names.
    binder::RegisterEnum(L, "SplitType", {{"ASCII", 1}, {"GB", 2}, {"Unicode", 3}, {"UTF8", 4}});
    // The cast on Trim names one exact signature, text and two integers, because a template
    // argument needs a single function and a bare name would be ambiguous among overloads.
    // Changing Trim's parameters means changing the cast as well.
    binder::Class<CheckInputLength>(L, "CheckInputLength")
        .Base<engine::Component>()
        .Field<&CheckInputLength::CHARACTER_LIMIT>("CHARACTER_LIMIT")
        .Static<static_cast<std::string (*)(const std::string&, int, int)>(&CheckInputLength::Trim)>("Trim");
}

}  // namespace GameLogic::bindings
