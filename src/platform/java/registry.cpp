/*
 * Serves bridge calls from tables of C++ functions. A typed call reaches one of the free functions
 * at the end, which rejects null handles and forwards to the class or object. The class resolves
 * the member under its own mutex, copies out the function pointer and the declared signature,
 * unlocks, and runs the function through Invoke, which checks the result and labels errors. A
 * separate mutex guards the map from names to classes, and no path here holds both.
 */
#include "platform/java/registry.h"

#include <unordered_map>

namespace platform::java {

namespace {

// Null and Void are left out: neither is a type that a parsed method descriptor can declare as a
// reference.
bool IsReference(Kind k) {
    return k == Kind::Object || k == Kind::String || k == Kind::ByteArray || k == Kind::LongArray;
}

// The caller's declared return type must be the method's: primitives, String and arrays exactly.
// Asking for an object accepts any reference type, as JNI's Call<Object>Method does for a method
// returning a String or an array; the result keeps its own kind.
bool ReturnMatches(const JType& asked, const JType& declared) {
    // Only the kind is compared, so the class name in the request is ignored: asking for one class
    // from a method declared to return another still matches.
    if (asked.kind == Kind::Object) return IsReference(declared.kind);
    return asked.kind == declared.kind;
}

// Counts must agree before the loop, which indexes both lists with the same i.
bool ParamsMatch(const Signature& sig, const Args& args) {
    if (sig.params.size() != args.size()) return false;
    for (size_t i = 0; i < args.size(); ++i)
        if (!IsAssignable(sig.params[i], args[i])) return false;
    return true;
}

// Runs a member body and turns whatever it throws into a JavaException that names the call site.
template <class F>
Value Invoke(const std::string& className, const std::string& member, const Signature& sig, F&& body) {
    Value result;
    try {
        result = body();
    } catch (JavaException& e) {
        e.SetCallSite(className, member, sig.Descriptor());
        throw;
    } catch (const std::exception& e) {
        throw JavaException("java.lang.RuntimeException", e.what(), className, member, sig.Descriptor());
    }
    // A value returned by the body of a V method is dropped, not treated as an error.
    if (sig.ret.kind == Kind::Void) return Value();
    // The result must fit the declared type without widening: a member declared "(I)J" that
    // returns an int value ends in ClassCastException. Null passes for String, array and object
    // returns.
    if (!IsAssignable(sig.ret, result))
        throw JavaException("java.lang.ClassCastException",
                            "emulation returned " + (result.isVoid() ? std::string("void") : result.type().Descriptor()),
                            className, member, sig.Descriptor());
    return result;
}

struct RegistryState {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<EmulatedClass>> classes;
};
RegistryState& State() {
    // Built on first use, so classes can be registered from static initializers in other
    // translation units; the language makes this initialization thread-safe.
    static RegistryState s;
    return s;
}

}  // namespace

EmulatedClass::EmulatedClass(std::string name, std::vector<std::string> supertypes)
    : name_(std::move(name)), supertypes_(std::move(supertypes)) {}

// Replaces or appends a member; callers hold mutex_. The return type is not part of the
// comparison, so registering "(I)J" after "(I)I" under one name replaces the first. A replacement
// keeps its position in the vector, which matters because Resolve takes the first match.
template <class Fn>
void EmulatedClass::Upsert(std::vector<Member<Fn>>& members, const std::string& name, Signature sig, Fn fn) {
    // Shared ownership lets a call that has already resolved the old function finish running it
    // after the table entry is replaced.
    auto shared = std::make_shared<const Fn>(std::move(fn));
    for (auto& m : members) {
        if (m.name != name || m.signature.params.size() != sig.params.size()) continue;
        bool same = true;
        for (size_t i = 0; i < sig.params.size() && same; ++i)
            same = m.signature.params[i].Descriptor() == sig.params[i].Descriptor();
        if (same) {
            m.signature = std::move(sig);
            m.fn = std::move(shared);
            return;
        }
    }
    members.push_back({name, std::move(sig), std::move(shared)});
}

EmulatedClass& EmulatedClass::Static(const std::string& name, std::string_view signature, StaticFn fn) {
    // Parsing comes before the lock and the table change, so a bad descriptor throws with the
    // class unchanged.
    Signature sig = Signature::Parse(signature);
    std::lock_guard lock(mutex_);
    Upsert(statics_, name, std::move(sig), std::move(fn));
    return *this;
}

EmulatedClass& EmulatedClass::Method(const std::string& name, std::string_view signature, MethodFn fn) {
    Signature sig = Signature::Parse(signature);
    std::lock_guard lock(mutex_);
    Upsert(methods_, name, std::move(sig), std::move(fn));
    return *this;
}

EmulatedClass& EmulatedClass::Constructor(std::string_view signature, ConstructorFn fn) {
    Signature sig = Signature::Parse(signature);
    if (sig.ret.kind != Kind::Void)
        throw std::invalid_argument("a constructor descriptor returns V: " + std::string(signature));
    std::lock_guard lock(mutex_);
    // Constructors share the member lookup under the JVM's name for them, "<init>", and are told
    // apart by parameters alone.
    Upsert(constructors_, "<init>", std::move(sig), std::move(fn));
    return *this;
}

EmulatedClass& EmulatedClass::Field(const std::string& name, std::string_view type, FieldFn getter) {
    // A field descriptor parses as the return type of "()<type>".
    JType t = Signature::Parse("()" + std::string(type)).ret;
    if (t.kind == Kind::Void) throw std::invalid_argument("a field cannot be void: " + name);
    std::lock_guard lock(mutex_);
    // Fields have no overloads: the same name replaces the earlier entry even if its type differs.
    fields_[name] = {std::move(t), std::make_shared<const FieldFn>(std::move(getter))};
    return *this;
}

// Supertypes are a flat list with no lookup of their own parents, so every ancestor that should
// count has to be listed.
bool EmulatedClass::IsSubclassOf(const std::string& className) const {
    if (className == name_ || className == "java.lang.Object") return true;
    for (const auto& s : supertypes_)
        if (s == className) return true;
    return false;
}

// Picks the first member in registration order whose name, arguments and return type fit; there is
// no ranking by closeness. With "(Ljava/lang/Object;)V" registered before "(Ljava/lang/String;)V",
// a string argument selects the Object overload. Callers hold the mutex for as long as the members
// reference is in use.
template <class Fn>
std::shared_ptr<const Fn> EmulatedClass::Resolve(const std::vector<Member<Fn>>& members, const std::string& className,
                                                 const std::string& method, const JType& ret, const Args& args,
                                                 bool isStatic, Signature& declared) {
    std::string candidates;
    for (const auto& m : members) {
        if (m.name != method) continue;
        if (ParamsMatch(m.signature, args) && ReturnMatches(ret, m.signature.ret)) {
            // Copied out because the table entry may be replaced or moved by a reallocation once
            // the caller unlocks.
            declared = m.signature;
            return m.fn;
        }
        if (!candidates.empty()) candidates += ", ";
        // Overloads that share the name but do not fit are gathered for the error text, to show
        // what could have been called.
        candidates += m.name + m.signature.Descriptor();
    }
    throw JavaException::NoSuchMethod(className, method, CallDescriptor(args, ret), isStatic, candidates);
}

Value EmulatedClass::CallStatic(const std::string& method, const JType& ret, const Args& args) {
    std::shared_ptr<const StaticFn> fn;
    Signature declared;
    {
        std::lock_guard lock(mutex_);
        fn = Resolve(statics_, name_, method, ret, args, true, declared);
    }
    const Signature& sig = declared;
    // Runs after the lock's scope has ended: mutex_ is not recursive, so a member that calls this
    // class again would otherwise deadlock.
    return Invoke(name_, method, sig, [&] { return (*fn)(args); });
}

Value EmulatedClass::CallInstance(EmulatedObject& self, const std::string& method, const JType& ret, const Args& args) {
    std::shared_ptr<const MethodFn> fn;
    Signature declared;
    {
        std::lock_guard lock(mutex_);
        fn = Resolve(methods_, name_, method, ret, args, false, declared);
    }
    const Signature& sig = declared;
    return Invoke(name_, method, sig, [&] { return (*fn)(self, args); });
}

ObjectRef EmulatedClass::NewObject(const Args& args) {
    std::shared_ptr<const ConstructorFn> fn;
    Signature declared;
    {
        std::lock_guard lock(mutex_);
        fn = Resolve(constructors_, name_, "<init>", JType::Void(), args, false, declared);
    }
    const Signature& sig = declared;
    ObjectRef made;
    // Requires the class to be owned by a shared_ptr, otherwise this throws std::bad_weak_ptr. The
    // constructor function receives the pointer so that the new object can keep its class alive.
    auto self = shared_from_this();
    Invoke(name_, "<init>", sig, [&] {
        // The object leaves through the captured variable, since the "<init>" signature returns V
        // and Invoke discards any result.
        made = (*fn)(self, args);
        return Value();
    });
    if (!made)
        throw JavaException("java.lang.InstantiationException", "constructor returned no object", name_, "<init>",
                            sig.Descriptor());
    return made;
}

Value EmulatedClass::GetStatic(const std::string& field, const JType& type) {
    std::shared_ptr<const FieldFn> getter;
    JType declared;
    {
        std::lock_guard lock(mutex_);
        auto it = fields_.find(field);
        // Stricter than method returns: the kinds must be equal, so asking for an object does not
        // find a String field. Class names are not compared.
        if (it == fields_.end() || it->second.type.kind != type.kind)
            throw JavaException::NoSuchField(name_, field, type.Descriptor());
        getter = it->second.getter;
        declared = it->second.type;
    }
    // An empty parameter list lets Invoke treat the getter like a method; an error in an int field
    // Count is therefore reported at Count()I.
    Signature sig{{}, declared};
    return Invoke(name_, field, sig, [&] { return (*getter)(); });
}

void Registry::Register(std::shared_ptr<EmulatedClass> cls) {
    if (!cls) return;
    auto& s = State();
    std::lock_guard lock(s.mutex);
    std::string name = cls->name();
    s.classes[name] = std::move(cls);
}

// Removes only the name. Class references and objects obtained earlier stay valid through their
// own shared ownership.
bool Registry::Unregister(const std::string& name) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    return s.classes.erase(name) != 0;
}

// Returns an owning pointer, so the class survives being replaced or unregistered after the lock
// is released.
std::shared_ptr<EmulatedClass> Registry::Find(const std::string& name) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    auto it = s.classes.find(name);
    return it == s.classes.end() ? nullptr : it->second;
}

// --- bridge entry points (desktop back end) ---

ClassRef FindClass(const std::string& name) { return Registry::Find(name); }

ClassRef RequireClass(const std::string& name) {
    if (auto cls = FindClass(name)) return cls;
    throw JavaException::ClassNotFound(name);
}

Value CallStaticValue(const ClassRef& cls, const std::string& method, const JType& ret, const Args& args) {
    if (!cls) throw JavaException::NullReference(method, CallDescriptor(args, ret));
    return cls->CallStatic(method, ret, args);
}

Value CallValue(const ObjectRef& object, const std::string& method, const JType& ret, const Args& args) {
    if (!object) throw JavaException::NullReference(method, CallDescriptor(args, ret));
    // For an EmulatedObject this leads to CallInstance on the class it was created with, without
    // consulting the registry.
    return object->Call(method, ret, args);
}

Value GetStaticValue(const ClassRef& cls, const std::string& field, const JType& type) {
    if (!cls) throw JavaException::NullReference(field, type.Descriptor());
    return cls->GetStatic(field, type);
}

ObjectRef NewObjectOf(const ClassRef& cls, const Args& args) {
    if (!cls) throw JavaException::NullReference("<init>", CallDescriptor(args, JType::Void()));
    return cls->NewObject(args);
}

}  // namespace platform::java
