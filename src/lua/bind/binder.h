#pragma once
// The shell's Lua binder over the LuaJIT C API.
//
//  - Classes are registered into nested global tables ("Engine.GameObject",
//    "GameLogic.AppConst"): static functions and static properties live on the class table,
//    methods and properties on the instances' metatable. Enums are tables of numbers.
//  - An instance is a userdata holding a Box: engine objects through a weak handle (a destroyed
//    object's properties read nil and its methods raise), plain objects through shared ownership,
//    single-instance managers through their accessor (resolved on every use).
//  - Each bound function is a lua_CFunction made at compile time from the C++ signature. Arguments
//    are converted by Value<T>; a wrong type raises "Class.Method: argument 1 expected string,
//    got nil". Several functions under one name are overloads, chosen by argument count and types.
//  - C++ exceptions never cross a Lua frame and lua_error never jumps over a live C++ object: the
//    body of every thunk runs inside Guard(), which pushes the message while the C++ objects are
//    still alive, lets them be destroyed, and only then raises.
//  - Lua functions handed to C++ become LuaFunction (a registry reference, shared by its copies,
//    released with the last copy, only ever called on the state's main thread).
//
// The parts, each including the one before: registry.h (classes and boxes), lua_function.h
// (LuaFunction), stack.h (Value<T>, parameters, results), calls.h (the boundary, thunks,
// overloads), properties.h (getters and setters), and here the class builder.
//
// Main thread only, except where LuaFunction says otherwise.
#include "lua/bind/properties.h"

namespace binder {

// ---------------------------------------------------------------- registration

// Registers an enumeration as a table of numbers.
void RegisterEnum(lua_State* L, std::string_view path, std::initializer_list<std::pair<const char*, lua_Number>> values);

// The non-template part of a class builder.
class ClassBuilderBase {
public:
    ClassBuilderBase(const ClassBuilderBase&) = delete;
    ClassBuilderBase& operator=(const ClassBuilderBase&) = delete;

protected:
    ClassBuilderBase(lua_State* L, ClassInfo& info, std::string_view path, std::type_index type);
    ~ClassBuilderBase();
    void InheritFrom(const ClassInfo& base);
    void AddMethod(const std::string& name, Candidate c);
    void AddStatic(const std::string& name, Candidate c);
    void AddGetter(const std::string& name, lua_CFunction get);
    void AddSetter(const std::string& name, lua_CFunction set);
    void AddStaticGetter(const std::string& name, lua_CFunction get);
    void AddStaticSetter(const std::string& name, lua_CFunction set);

    lua_State* L_;
    ClassInfo& info_;
    int meta_ = 0;     // absolute stack slots while building
    int methods_ = 0;
    int getters_ = 0;
    int setters_ = 0;
    int classTable_ = 0;
    int sgetters_ = 0;
    int ssetters_ = 0;
    int top_ = 0;
    std::map<std::string, std::vector<Candidate>> methodSets_;
    std::map<std::string, std::vector<Candidate>> staticSets_;
};

template <class T>
class Class : public ClassBuilderBase {
public:
    Class(lua_State* L, std::string_view path) : ClassBuilderBase(L, InfoOf<T>(), path, typeid(T)) {
        if constexpr (std::is_base_of_v<engine::Object, T>)
            info_.fromObject = [](engine::Object* o) -> void* { return static_cast<T*>(o); };
        if constexpr (std::is_base_of_v<engine::Object, T>)
            info_.toObject = [](void* p) -> engine::Object* { return static_cast<T*>(p); };
        if constexpr (std::is_base_of_v<GameCore::Singleton<T>, T>) {
            info_.accessor = &SingletonAccessor;
            info_.accessorOrNull = &AccessorOrNull<&SingletonAccessor>;
            AddStaticGetter("Instance", &Thunk<&SingletonInstance, false>);
        }
        if constexpr (std::is_base_of_v<GameCore::ComponentSingleton<T>, T>)
            AddStaticGetter("Instance", &Thunk<&ComponentInstance, false>);
    }

    // Must come first: copies the base's members, which later members may replace.
    template <class B>
    Class& Base() {
        static_assert(std::is_base_of_v<B, T>);
        info_.base = &InfoOf<B>();
        info_.toBase = [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); };
        InheritFrom(InfoOf<B>());
        return *this;
    }
    // Single-instance classes that are not GameCore::Singleton: where the instance comes from.
    template <auto Get>
    Class& Accessor() {
        info_.accessor = &AccessorOf<Get>;
        info_.accessorOrNull = &AccessorOrNull<&AccessorOf<Get>>;
        AddStaticGetter("Instance", &Thunk<Get, false>);
        return *this;
    }
    // A write-only property (reads give nil).
    template <auto S>
    Class& Setter(const std::string& name) {
        AddSetter(name, &Thunk<S, true, T>);
        return *this;
    }
    // `Name.New(...)` and `Name(...)`: a shared instance made from the arguments.
    template <class... A>
    Class& Ctor() {
        AddStatic("New", CandidateOf<&Construct<A...>, false>());
        return *this;
    }
    template <auto F>
    Class& Method(const std::string& name) {
        AddMethod(name, CandidateOf<F, true, T>());
        return *this;
    }
    template <auto F>
    Class& Static(const std::string& name) {
        AddStatic(name, CandidateOf<F, false>());
        return *this;
    }
    template <auto G>
    Class& Getter(const std::string& name) {
        AddGetter(name, &GetterThunk<G, T>);
        return *this;
    }
    // A setter is a method taking the value (member or free function of the receiver).
    template <auto G, auto S>
    Class& Property(const std::string& name) {
        AddGetter(name, &GetterThunk<G, T>);
        AddSetter(name, &Thunk<S, true, T>);
        return *this;
    }
    template <auto P>
    Class& Field(const std::string& name) {
        AddGetter(name, &FieldGet<P, T>);
        if constexpr (!std::is_const_v<typename FieldTraits<P>::Type>) AddSetter(name, &FieldSet<P, T>);
        return *this;
    }
    template <auto P>
    Class& StaticField(const std::string& name) {
        AddStaticGetter(name, &StaticGet<P>);
        if constexpr (!std::is_const_v<std::remove_reference_t<decltype(*P)>>) AddStaticSetter(name, &StaticSet<P>);
        return *this;
    }
    // A read-only static property computed by a function without arguments.
    template <auto G>
    Class& StaticGetter(const std::string& name) {
        AddStaticGetter(name, &Thunk<G, false>);
        return *this;
    }
    template <auto G, auto S>
    Class& StaticProperty(const std::string& name) {
        AddStaticGetter(name, &Thunk<G, false>);
        AddStaticSetter(name, &Thunk<S, false>);
        return *this;
    }

private:
    template <auto Get>
    static void* AccessorOf() {
        if constexpr (std::is_pointer_v<decltype(Get())>) return static_cast<void*>(Get());
        else return static_cast<void*>(&Get());
    }
    // Used where no error can be reported (comparisons, printing, messages).
    template <auto Get>
    static void* AccessorOrNull() noexcept {
        try {
            return Get();
        } catch (...) {
            return nullptr;
        }
    }
    static void* SingletonAccessor() { return &T::Instance(); }
    static T& SingletonInstance() { return T::Instance(); }
    static T* ComponentInstance() { return T::Instance(); }
    template <class... A>
    static std::shared_ptr<T> Construct(A... args) {
        return std::make_shared<T>(std::move(args)...);
    }
};

}  // namespace binder
