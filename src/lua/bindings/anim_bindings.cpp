// Animation, particles and the small effects for scripts: Engine.Animator, Engine.AnimatorStateInfo,
// Engine.AnimationClip, Engine.AnimatorController, Engine.ParticleSystem, Engine.TrailRenderer, and the components
// AnimatorEventHandler (with AnimatorEventDatas and MsgEvent), FaceControl, Wind, UVMove, UVScroll,
// Rotate, RandomPlantAni and ParticleScaler. Components are reached with go:GetComponent("Animator")
// and so on and held by weak handle.
#include <memory>
#include <string>
#include <tuple>

#include "engine/anim/animator.h"
#include "engine/assets/material.h"
#include "engine/particles/particle_system.h"
#include "engine/particles/trail_renderer.h"
#include "engine/scene/game_object.h"
#include "lua/bind/binder.h"
#include "lua/bindings/bindings.h"
#include "visual/anim/animator_event_handler.h"
#include "visual/effects/particle_scaler.h"
#include "visual/effects/small_effects.h"

namespace GameLogic::bindings {

namespace {

using engine::Animator;
using engine::AnimatorStateInfo;
using engine::ParticleSystem;

// ---- Animator

std::shared_ptr<AnimatorStateInfo> Info(const AnimatorStateInfo& i) { return std::make_shared<AnimatorStateInfo>(i); }
// The script gets a heap copy of the state info, made by Info, not a view into the animator. Its
// values stay as they were at the call, so a script that waits for normalizedTime to grow must
// call GetCurrentAnimatorStateInfo again on later frames.
std::shared_ptr<AnimatorStateInfo> Current(const Animator& a, int layer) { return Info(a.GetCurrentAnimatorStateInfo(layer)); }
// Copied the same way as Current, so a script may keep the current and the next info side by side
// and compare them after the animator has moved on.
std::shared_ptr<AnimatorStateInfo> Next(const Animator& a, int layer) { return Info(a.GetNextAnimatorStateInfo(layer)); }
bool InTransition(const Animator& a, int layer) { return a.IsInTransition(layer); }
// The digit in Play1 to Play3 counts the script arguments after the animator. A separate wrapper
// per count is needed because a function pointer carries no default arguments; what is left out
// here is decided by Animator::Play itself.
void Play1(Animator& a, const std::string& s) { a.Play(s); }
void Play2(Animator& a, const std::string& s, int layer) { a.Play(s, layer); }
void Play3(Animator& a, const std::string& s, int layer, float t) { a.Play(s, layer, t); }
// These three take a state hash where Play1 to Play3 take a name, and share the script name "Play"
// with them. Argument count alone cannot pick the overload: ("Run", 0) and (hash, 0) both have two
// arguments, so the type of the first one decides.
void PlayHash1(Animator& a, int hash) { a.Play(static_cast<std::int32_t>(hash)); }
void PlayHash2(Animator& a, int hash, int layer) { a.Play(static_cast<std::int32_t>(hash), layer); }
void PlayHash3(Animator& a, int hash, int layer, float t) { a.Play(static_cast<std::int32_t>(hash), layer, t); }
// Cross fades are offered by state name alone, with no hash variants as Play has. The duration d
// comes before the layer, so the second script argument means something different here than in
// Play.
void Fade2(Animator& a, const std::string& s, float d) { a.CrossFade(s, d); }
void Fade3(Animator& a, const std::string& s, float d, int layer) { a.CrossFade(s, d, layer); }
void Fade4(Animator& a, const std::string& s, float d, int layer, float t) { a.CrossFade(s, d, layer, t); }
void FixedFade2(Animator& a, const std::string& s, float d) { a.CrossFadeInFixedTime(s, d); }
void FixedFade3(Animator& a, const std::string& s, float d, int layer) { a.CrossFadeInFixedTime(s, d, layer); }
void SetBool(Animator& a, const std::string& n, bool v) { a.SetBool(n, v); }
void SetInteger(Animator& a, const std::string& n, int v) { a.SetInteger(n, v); }
void SetFloat(Animator& a, const std::string& n, float v) { a.SetFloat(n, v); }
void SetTrigger(Animator& a, const std::string& n) { a.SetTrigger(n); }
void ResetTrigger(Animator& a, const std::string& n) { a.ResetTrigger(n); }
bool GetBool(const Animator& a, const std::string& n) { return a.GetBool(n); }
int GetInteger(const Animator& a, const std::string& n) { return a.GetInteger(n); }
float GetFloat(const Animator& a, const std::string& n) { return a.GetFloat(n); }
float Speed(const Animator& a) { return a.speed; }
// A NaN or infinite value, such as Lua's 0/0, leaves the old speed in place without an error: at
// speed 1.5, assigning 0/0 still reads back 1.5. Zero and negative speeds are finite and are
// stored.
void SetSpeed(Animator& a, float s) { a.speed = std::isfinite(s) ? s : a.speed; }
int LayerCount(const Animator& a) { return a.layerCount(); }
std::string LayerName(const Animator& a, int l) { return a.GetLayerName(l); }
int LayerIndex(const Animator& a, const std::string& n) { return a.GetLayerIndex(n); }
float LayerWeight(const Animator& a, int l) { return a.GetLayerWeight(l); }
void SetLayerWeight(Animator& a, int l, float w) { a.SetLayerWeight(l, w); }
// The layer comes first and the hash second, the reverse of Play(hash, layer). Both are integers,
// so swapped arguments raise no type error.
bool HasState(const Animator& a, int layer, int hash) { return a.HasState(layer, hash); }
void Rebind(Animator& a) { a.Rebind(); }
// Scripts see this as Update, but it calls Advance, moving the animator by dt on top of whatever
// the engine's own loop does with it.
void Update(Animator& a, float dt) { a.Advance(dt); }
// Hands out the controller itself under shared ownership, not a copy, so assigning the result to
// another animator makes both use one controller object.
std::shared_ptr<engine::AnimatorController> GetController(const Animator& a) { return a.controller; }
// Replaces the pointer and does nothing more: Rebind is not called from here, so a script that
// wants it after a swap calls it itself. An empty pointer is stored as given.
void SetController(Animator& a, const std::shared_ptr<engine::AnimatorController>& c) { a.controller = c; }
// Needs no animator instance, so a script can compute a hash once, keep it in a local and pass the
// number to Play or HasState instead of the name.
int StringToHash(const std::string& s) { return Animator::StringToHash(s); }

int FullPathHash(const AnimatorStateInfo& i) { return i.fullPathHash; }
int ShortNameHash(const AnimatorStateInfo& i) { return i.shortNameHash; }
float NormalizedTime(const AnimatorStateInfo& i) { return i.normalizedTime; }
float Length(const AnimatorStateInfo& i) { return i.length; }
// Wrapper names in this namespace have to be unique, even across types. They are passed as
// template arguments like &InfoSpeed, and an overloaded name would not single out one function.
// That is why this is not a second Speed, and why PsLoop, ClipLoop and HasState_ are named as they
// are.
float InfoSpeed(const AnimatorStateInfo& i) { return i.speed; }
bool Loop(const AnimatorStateInfo& i) { return i.loop; }
bool IsName(const AnimatorStateInfo& i, const std::string& n) { return i.IsName(n); }

float ClipLength(const engine::AnimationClip& c) { return c.length; }
bool ClipLoop(const engine::AnimationClip& c) { return c.loop; }

// ---- ParticleSystem: main module fields as flat properties; setters refuse bad values with a warning.

void Play(ParticleSystem& p) { p.Play(); }
void Stop(ParticleSystem& p) { p.Stop(); }
// Second form of the script's Stop. With no argument the wrapper above runs and
// ParticleSystem::Stop chooses whether to clear; here the script chooses.
void StopClear(ParticleSystem& p, bool clear) { p.Stop(clear); }
void Pause(ParticleSystem& p) { p.Pause(); }
void Clear(ParticleSystem& p) { p.Clear(); }
void Simulate(ParticleSystem& p, float t) { p.Simulate(t); }
bool IsPlaying(const ParticleSystem& p) { return p.isPlaying(); }
bool IsPaused(const ParticleSystem& p) { return p.isPaused(); }
bool IsStopped(const ParticleSystem& p) { return p.isStopped(); }
bool IsEmitting(const ParticleSystem& p) { return p.isEmitting(); }
int ParticleCount(const ParticleSystem& p) { return p.particleCount(); }
double PsTime(const ParticleSystem& p) { return p.time(); }
float Duration(const ParticleSystem& p) { return p.duration(); }
void SetDuration(ParticleSystem& p, float v) { p.setDuration(v); }
// loop, playOnAwake, scalingMode and startColor are plain fields, read and written directly. The
// numeric settings around them go through the system's own setters, which is where their values
// are checked.
bool PsLoop(const ParticleSystem& p) { return p.loop; }
void SetPsLoop(ParticleSystem& p, bool v) { p.loop = v; }
bool PlayOnAwake(const ParticleSystem& p) { return p.playOnAwake; }
void SetPlayOnAwake(ParticleSystem& p, bool v) { p.playOnAwake = v; }
float StartLifetime(const ParticleSystem& p) { return p.startLifetime(); }
void SetStartLifetime(ParticleSystem& p, float v) { p.setStartLifetime(v); }
float StartSpeed(const ParticleSystem& p) { return p.startSpeed(); }
void SetStartSpeed(ParticleSystem& p, float v) { p.setStartSpeed(v); }
float StartSize(const ParticleSystem& p) { return p.startSize(); }
void SetStartSize(ParticleSystem& p, float v) { p.setStartSize(v); }
float Gravity(const ParticleSystem& p) { return p.gravityModifier(); }
void SetGravity(ParticleSystem& p, float v) { p.setGravityModifier(v); }
int MaxParticles(const ParticleSystem& p) { return p.maxParticles(); }
// Takes a double so that fractions, huge numbers and NaN arrive intact and can be tested before
// the cast, since converting an out-of-range double to int is undefined. Values from -1 to one
// past the limit are truncated and passed on, so 2.7 becomes 2 and limit + 1 still reaches the
// setter as a bad value. Anything else, such as 1e20 or NaN, is passed as -1.
void SetMaxParticles(ParticleSystem& p, double v) {
    p.setMaxParticles(std::isfinite(v) && v >= -1 && v <= ParticleSystem::kMaxParticlesLimit + 1.0 ? static_cast<int>(v) : -1);
}
float SimulationSpeed(const ParticleSystem& p) { return p.simulationSpeed(); }
void SetSimulationSpeed(ParticleSystem& p, float v) { p.setSimulationSpeed(v); }
float Rate(const ParticleSystem& p) { return p.rateOverTime(); }
void SetRate(ParticleSystem& p, float v) { p.setRateOverTime(v); }
// "Hierarchy", "Local" or "Shape" (0, 1, 2).
int ScalingMode(const ParticleSystem& p) { return static_cast<int>(p.scalingMode); }
// The range test must come before the cast, so that the field holds one of the three known modes.
// A value such as 3 is ignored silently and the previous mode stays.
void SetScalingMode(ParticleSystem& p, int v) {
    if (v >= 0 && v <= 2) p.scalingMode = static_cast<engine::ParticleSystemScalingMode>(v);
}
// Four floats in the order r, g, b, a, the same order SetStartColor takes them.
std::tuple<float, float, float, float> StartColor(const ParticleSystem& p) { return {p.startColor.r, p.startColor.g, p.startColor.b, p.startColor.a}; }
void SetStartColor(ParticleSystem& p, float r, float g, float b, float a) { p.startColor = {r, g, b, a}; }

// ---- TrailRenderer

using engine::TrailRenderer;
float TrailTime(const TrailRenderer& t) { return t.time(); }
void SetTrailTime(TrailRenderer& t, float v) { t.setTime(v); }
float TrailStart(const TrailRenderer& t) { return t.startWidth(); }
void SetTrailStart(TrailRenderer& t, float v) { t.setStartWidth(v); }
float TrailEnd(const TrailRenderer& t) { return t.endWidth(); }
void SetTrailEnd(TrailRenderer& t, float v) { t.setEndWidth(v); }
float TrailMin(const TrailRenderer& t) { return t.minVertexDistance(); }
void SetTrailMin(TrailRenderer& t, float v) { t.setMinVertexDistance(v); }
bool TrailEmitting(const TrailRenderer& t) { return t.emitting; }
void SetTrailEmitting(TrailRenderer& t, bool v) { t.emitting = v; }
int TrailCount(const TrailRenderer& t) { return t.positionCount(); }
void TrailClear(TrailRenderer& t) { t.Clear(); }

// ---- AnimatorEventHandler and its data

std::shared_ptr<MsgEvent> NewMsgEvent() { return std::make_shared<MsgEvent>(); }
int EvType(const MsgEvent& e) { return static_cast<int>(e.type); }
// Accepts 0, 1 and 2 and ignores the rest, so an event of type 1 that is assigned 5 still reads
// back 1. If AnimatorEventType gains a value, this upper bound must grow with it.
void SetEvType(MsgEvent& e, int t) {
    if (t >= 0 && t <= 2) e.type = static_cast<AnimatorEventType>(t);
}
std::string EvName(const MsgEvent& e) { return e.name; }
void SetEvName(MsgEvent& e, const std::string& v) { e.name = v; }
int EvLayer(const MsgEvent& e) { return e.layer; }
void SetEvLayer(MsgEvent& e, int v) { e.layer = v; }
float EvTime(const MsgEvent& e) { return e.normalizedTime; }
// Keeps the previous time when given NaN or infinity. Finite values are stored unchanged,
// including negative ones and those above 1.
void SetEvTime(MsgEvent& e, float v) { e.normalizedTime = std::isfinite(v) ? v : e.normalizedTime; }
std::string EvFunction(const MsgEvent& e) { return e.msgFunction; }
void SetEvFunction(MsgEvent& e, const std::string& v) { e.msgFunction = v; }
std::string EvParams(const MsgEvent& e) { return e.msgParams; }
void SetEvParams(MsgEvent& e, const std::string& v) { e.msgParams = v; }

std::shared_ptr<AnimatorEventDatas> NewDatas() { return std::make_shared<AnimatorEventDatas>(); }
void MakeSure(AnimatorEventDatas& d, int h) { d.MakeSureEventList(h); }
bool AddEvent(AnimatorEventDatas& d, int h, const MsgEvent& e) { return d.AddEvent(h, e); }
bool RemoveEvent(AnimatorEventDatas& d, int h, const MsgEvent& e) { return d.RemoveEvent(h, e); }
void RemoveState(AnimatorEventDatas& d, int h) { d.Remove(h); }
bool HasState_(const AnimatorEventDatas& d, int h) { return d.HasEventStateHash(h); }
bool RemoveSame(AnimatorEventDatas& d) { return d.RemoveSameEvents(); }
// GetEventList may return null, which is reported as 0, so a script cannot tell a state without a
// list from one whose list is empty by the count. The parameter is non-const because the list is
// fetched through a non-const reference.
int EventCount(AnimatorEventDatas& d, int h) {
    auto* l = d.GetEventList(h);
    return l ? static_cast<int>(l->size()) : 0;
}

// Reading the property creates the data on first use, so a script can write
// handler.animatorEventData:AddEvent(...) on a fresh handler without a nil check. The new object
// is stored before it is returned; later reads give the same one and events added through it are
// kept. This is why a getter takes a non-const handler.
std::shared_ptr<AnimatorEventDatas> HandlerData(AnimatorEventHandler& h) {
    if (!h.animatorEventData) h.animatorEventData = std::make_shared<AnimatorEventDatas>();
    return h.animatorEventData;
}
// Shares the object instead of copying it: one AnimatorEventDatas assigned to two handlers is
// edited for both at once. After an empty pointer is stored, the next read through HandlerData
// makes a new, empty one.
void SetHandlerData(AnimatorEventHandler& h, const std::shared_ptr<AnimatorEventDatas>& d) { h.animatorEventData = d; }
void HandlerInit(AnimatorEventHandler& h) { h.Init(); }
void HandlerUpdateLayer(AnimatorEventHandler& h, int l) { h.UpdateLayer(l); }
// Returns a copied snapshot of the same script type as Animator's GetCurrentAnimatorStateInfo, so
// IsName and the other members work on it alike.
std::shared_ptr<AnimatorStateInfo> HandlerStateInfo(const AnimatorEventHandler& h, int l) { return Info(h.GetCurrentStateInfo(l)); }
bool EndFrame(const AnimatorEventHandler& h) { return h.IsUpdateEventInStateEndFrame(); }
void SetEndFrame(AnimatorEventHandler& h, bool v) { h.SetIsUpdateEventInStateEndFrame(v); }
void StartRoutine(AnimatorEventHandler& h) { h.StartEventRoutine(); }
void StopRoutine(AnimatorEventHandler& h) { h.StopEventRoutine(); }

// ---- effects

bool EyeSwitch(const FaceControl& f) { return f.eyeEmotionSwitch; }
void SetEyeSwitch(FaceControl& f, bool v) { f.eyeEmotionSwitch = v; }
bool MouthSwitch(const FaceControl& f) { return f.mouthSwitch; }
void SetMouthSwitch(FaceControl& f, bool v) { f.mouthSwitch = v; }
// The running flags have no setter, so scripts can poll them but not change them; control goes
// through the switches, the repeat counts and the reset calls.
bool EyeRunning(const FaceControl& f) { return f.eyeRunning; }
bool MouthRunning(const FaceControl& f) { return f.mouthRunning; }
int EyeRepeat(const FaceControl& f) { return f.eyeEmotionRepeat; }
void SetEyeRepeat(FaceControl& f, int v) { f.eyeEmotionRepeat = v; }
// The spelling mouthEamotionRepeat is that of the component's field and is also the property name
// scripts use. Correcting it in the registration would break scripts that read or set it.
int MouthRepeat(const FaceControl& f) { return f.mouthEamotionRepeat; }
void SetMouthRepeat(FaceControl& f, int v) { f.mouthEamotionRepeat = v; }
float EyeFps(const FaceControl& f) { return f.eyeEmotionFps; }
void SetEyeFps(FaceControl& f, float v) { f.eyeEmotionFps = v; }
float MouthFps(const FaceControl& f) { return f.mouthEmotionFps; }
void SetMouthFps(FaceControl& f, float v) { f.mouthEmotionFps = v; }
void ResetEyes(FaceControl& f) { f.ResetEyes(); }
void ResetMouth(FaceControl& f) { f.ResetMouth(); }

void WindReset(Wind& w) { w.Reset(); }
// Empty pointers are dropped, so this call never puts a null entry in the list. Duplicates are not
// filtered: adding one material twice appends it twice. Scripts have no matching remove call.
void WindAdd(Wind& w, const std::shared_ptr<engine::Material>& m) {
    if (m) w.materials.push_back(m);
}
float WindDuration(const Wind& w) { return w.duration; }
void SetWindDuration(Wind& w, float v) { w.duration = v; }
float WindMin(const Wind& w) { return w.minSpeed; }
void SetWindMin(Wind& w, float v) { w.minSpeed = v; }
float WindMax(const Wind& w) { return w.maxSpeed; }
void SetWindMax(Wind& w, float v) { w.maxSpeed = v; }

// Gives the script the material the component uses, not a copy, so changes made through it show
// wherever that material is shared.
std::shared_ptr<engine::Material> MoveMat(const UVMove& u) { return u.Mat; }
void SetMoveMat(UVMove& u, const std::shared_ptr<engine::Material>& m) { u.Mat = m; }
float MoveX(const UVMove& u) { return u.XSpeed; }
void SetMoveX(UVMove& u, float v) { u.XSpeed = v; }
float MoveY(const UVMove& u) { return u.YSpeed; }
void SetMoveY(UVMove& u, float v) { u.YSpeed = v; }
float ScrollSpeed(const UVScroll& u) { return u.speedX; }
void SetScrollSpeed(UVScroll& u, float v) { u.speedX = v; }
// The offset is readable but has no setter; scripts steer the scroll through speedX.
float ScrollOffset(const UVScroll& u) { return u.offsetX; }

std::string AniStr(const RandomPlantAni& r) { return r.aniStr; }
// Stores the string and starts nothing; playing is a separate call to PlayRandom.
void SetAniStr(RandomPlantAni& r, const std::string& s) { r.aniStr = s; }
std::string CurrClip(const RandomPlantAni& r) { return r.currClipName; }

float Multiplier(const ParticleScaler& p) { return p.ScaleMultiplier(); }
void SetMultiplier(ParticleScaler& p, float v) { p.SetScaleMultiplier(v); }
// Passes the bool result back to the script. The ScaleMultiplier property goes through
// SetScaleMultiplier instead, and an assignment has no result to look at.
bool SetScaler(ParticleScaler& p, float v) { return p.SetParticleScaler(v); }
bool ScaleToScreen(ParticleScaler& p, float w) { return p.ScaleToScreen(w); }

}  // namespace

// Registers the types on one Lua state, so a second state needs its own call. The quoted strings
// are what scripts depend on: a C++ wrapper can be renamed freely, a string cannot without
// changing the scripts. Repeating a string within a class, as with Play, adds an overload.
void RegisterAnim(lua_State* L) {
    // Getters and IsName, with no setter and no New: scripts obtain these from an Animator or an
    // AnimatorEventHandler and can only read them.
    binder::Class<AnimatorStateInfo>(L, "Engine.AnimatorStateInfo")
        .Getter<&FullPathHash>("fullPathHash")
        .Getter<&ShortNameHash>("shortNameHash")
        .Getter<&NormalizedTime>("normalizedTime")
        .Getter<&Length>("length")
        .Getter<&InfoSpeed>("speed")
        .Getter<&Loop>("loop")
        .Method<&IsName>("IsName");
    // The loop field appears to scripts as isLooping, while AnimatorStateInfo and ParticleSystem
    // expose theirs as loop.
    binder::Class<engine::AnimationClip>(L, "Engine.AnimationClip").Base<engine::Object>().Getter<&ClipLength>("length").Getter<&ClipLoop>("isLooping");
    // Has no members of its own beyond its base. The type is registered so that
    // runtimeAnimatorController has something to return and accept.
    binder::Class<engine::AnimatorController>(L, "Engine.AnimatorController").Base<engine::Object>();
    binder::Class<Animator>(L, "Engine.Animator")
        .Base<engine::Component>()
        .Static<&StringToHash>("StringToHash")
        .Method<&Play1>("Play")
        .Method<&Play2>("Play")
        .Method<&Play3>("Play")
        .Method<&PlayHash1>("Play")
        .Method<&PlayHash2>("Play")
        .Method<&PlayHash3>("Play")
        .Method<&Fade2>("CrossFade")
        .Method<&Fade3>("CrossFade")
        .Method<&Fade4>("CrossFade")
        .Method<&FixedFade2>("CrossFadeInFixedTime")
        .Method<&FixedFade3>("CrossFadeInFixedTime")
        .Method<&Current>("GetCurrentAnimatorStateInfo")
        .Method<&Next>("GetNextAnimatorStateInfo")
        .Method<&InTransition>("IsInTransition")
        .Method<&SetBool>("SetBool")
        .Method<&SetInteger>("SetInteger")
        .Method<&SetFloat>("SetFloat")
        .Method<&SetTrigger>("SetTrigger")
        .Method<&ResetTrigger>("ResetTrigger")
        .Method<&GetBool>("GetBool")
        .Method<&GetInteger>("GetInteger")
        .Method<&GetFloat>("GetFloat")
        .Method<&LayerName>("GetLayerName")
        .Method<&LayerIndex>("GetLayerIndex")
        .Method<&LayerWeight>("GetLayerWeight")
        .Method<&SetLayerWeight>("SetLayerWeight")
        .Method<&HasState>("HasState")
        .Method<&Rebind>("Rebind")
        .Method<&Update>("Update")
        .Getter<&LayerCount>("layerCount")
        .Property<&Speed, &SetSpeed>("speed")
        .Property<&GetController, &SetController>("runtimeAnimatorController");

    // The start colour is a pair of methods, not a property, because it travels as four numbers
    // and an assignment carries one value.
    binder::Class<ParticleSystem>(L, "Engine.ParticleSystem")
        .Base<engine::Component>()
        .Method<&Play>("Play")
        .Method<&Stop>("Stop")
        .Method<&StopClear>("Stop")
        .Method<&Pause>("Pause")
        .Method<&Clear>("Clear")
        .Method<&Simulate>("Simulate")
        .Method<&SetStartColor>("SetStartColor")
        .Method<&StartColor>("GetStartColor")
        .Getter<&IsPlaying>("isPlaying")
        .Getter<&IsPaused>("isPaused")
        .Getter<&IsStopped>("isStopped")
        .Getter<&IsEmitting>("isEmitting")
        .Getter<&ParticleCount>("particleCount")
        .Getter<&PsTime>("time")
        .Property<&Duration, &SetDuration>("duration")
        .Property<&PsLoop, &SetPsLoop>("loop")
        .Property<&PlayOnAwake, &SetPlayOnAwake>("playOnAwake")
        .Property<&StartLifetime, &SetStartLifetime>("startLifetime")
        .Property<&StartSpeed, &SetStartSpeed>("startSpeed")
        .Property<&StartSize, &SetStartSize>("startSize")
        .Property<&Gravity, &SetGravity>("gravityModifier")
        .Property<&MaxParticles, &SetMaxParticles>("maxParticles")
        .Property<&SimulationSpeed, &SetSimulationSpeed>("simulationSpeed")
        .Property<&Rate, &SetRate>("rateOverTime")
        .Property<&ScalingMode, &SetScalingMode>("scalingMode");

    binder::Class<TrailRenderer>(L, "Engine.TrailRenderer")
        .Base<engine::Component>()
        .Method<&TrailClear>("Clear")
        .Getter<&TrailCount>("positionCount")
        .Property<&TrailTime, &SetTrailTime>("time")
        .Property<&TrailStart, &SetTrailStart>("startWidth")
        .Property<&TrailEnd, &SetTrailEnd>("endWidth")
        .Property<&TrailMin, &SetTrailMin>("minVertexDistance")
        .Property<&TrailEmitting, &SetTrailEmitting>("emitting");

    // Not a component, so scripts create it with New, fill in the fields and pass it to
    // AnimatorEventDatas.AddEvent together with a state hash.
    binder::Class<MsgEvent>(L, "GameLogic.MsgEvent")
        .Static<&NewMsgEvent>("New")
        .Property<&EvType, &SetEvType>("type")
        .Property<&EvName, &SetEvName>("name")
        .Property<&EvLayer, &SetEvLayer>("layer")
        .Property<&EvTime, &SetEvTime>("normalizedTime")
        .Property<&EvFunction, &SetEvFunction>("msgFunction")
        .Property<&EvParams, &SetEvParams>("msgParams");
    // Scripts can add, remove and count events but get no access to the list itself, so a script
    // that wants to call RemoveEvent later needs an event of its own to pass in.
    binder::Class<AnimatorEventDatas>(L, "GameLogic.AnimatorEventDatas")
        .Static<&NewDatas>("New")
        .Method<&MakeSure>("MakeSureEventList")
        .Method<&AddEvent>("AddEvent")
        .Method<&RemoveEvent>("RemoveEvent")
        .Method<&RemoveState>("Remove")
        .Method<&HasState_>("HasEventStateHash")
        .Method<&RemoveSame>("RemoveSameEvents")
        .Method<&EventCount>("GetEventCount");
    binder::Class<AnimatorEventHandler>(L, "GameLogic.AnimatorEventHandler")
        .Base<engine::Component>()
        .Method<&HandlerInit>("Init")
        .Method<&HandlerUpdateLayer>("UpdateLayer")
        .Method<&HandlerStateInfo>("GetCurrentStateInfo")
        .Method<&StartRoutine>("StartEventRoutine")
        .Method<&StopRoutine>("StopEventRoutine")
        .Property<&HandlerData, &SetHandlerData>("animatorEventData")
        .Property<&EndFrame, &SetEndFrame>("IsUpdateEventInStateEndFrame");

    binder::Class<FaceControl>(L, "GameLogic.FaceControl")
        .Base<engine::Component>()
        .Method<&ResetEyes>("ResetEyes")
        .Method<&ResetMouth>("ResetMouth")
        .Property<&EyeSwitch, &SetEyeSwitch>("eyeEmotionSwitch")
        .Property<&MouthSwitch, &SetMouthSwitch>("mouthSwitch")
        .Property<&EyeRepeat, &SetEyeRepeat>("eyeEmotionRepeat")
        .Property<&MouthRepeat, &SetMouthRepeat>("mouthEamotionRepeat")
        .Property<&EyeFps, &SetEyeFps>("eyeEmotionFps")
        .Property<&MouthFps, &SetMouthFps>("mouthEmotionFps")
        .Getter<&EyeRunning>("eyeRunning")
        .Getter<&MouthRunning>("mouthRunning");
    binder::Class<Wind>(L, "GameLogic.Wind")
        .Base<engine::Component>()
        .Method<&WindReset>("Reset")
        .Method<&WindAdd>("AddMaterial")
        .Property<&WindDuration, &SetWindDuration>("duration")
        .Property<&WindMin, &SetWindMin>("minSpeed")
        .Property<&WindMax, &SetWindMax>("maxSpeed");
    binder::Class<UVMove>(L, "GameLogic.UVMove")
        .Base<engine::Component>()
        .Property<&MoveMat, &SetMoveMat>("Mat")
        .Property<&MoveX, &SetMoveX>("XSpeed")
        .Property<&MoveY, &SetMoveY>("YSpeed");
    binder::Class<UVScroll>(L, "GameLogic.UVScroll")
        .Base<engine::Component>()
        .Property<&ScrollSpeed, &SetScrollSpeed>("speedX")
        .Getter<&ScrollOffset>("offsetX");
    // Only the base is declared, so scripts can fetch the component and use what Component offers,
    // but none of its own settings are reachable.
    binder::Class<Rotate>(L, "GameLogic.Rotate").Base<engine::Component>();
    // PlayRandom is bound straight from the member function; a free wrapper is needed just where
    // arguments, results or field access have to be adapted.
    binder::Class<RandomPlantAni>(L, "GameLogic.RandomPlantAni")
        .Base<engine::Component>()
        .Method<&RandomPlantAni::PlayRandom>("PlayRandom")
        .Property<&AniStr, &SetAniStr>("aniStr")
        .Getter<&CurrClip>("currClipName");
    binder::Class<ParticleScaler>(L, "GameLogic.ParticleScaler")
        .Base<engine::Component>()
        .Method<&SetScaler>("SetParticleScaler")
        .Method<&ScaleToScreen>("ScaleToScreen")
        .Property<&Multiplier, &SetMultiplier>("ScaleMultiplier");
}

}  // namespace GameLogic::bindings
