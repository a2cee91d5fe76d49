/*
 * Pins down how C++ calls reach emulated Java classes: a class is built from signatures and
 * lambdas, registered by name, looked up, then called with arguments whose C++ types form the
 * signature to be matched. The fixture registers a fresh com.test.Echo for each of its tests and
 * afterwards unregisters the names they use, because the registry is shared by the whole process.
 * Expected errors go through Raised, which turns a JavaException into a value so that its parts
 * can be compared. The signature and value tests need no registered class, and the thread test
 * brings its own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/java/bridge.h"
#include "platform/java/registry.h"

namespace java = platform::java;
using java::Args;
using java::EmulatedClass;
using java::EmulatedObject;
using java::JavaException;
using java::ObjectRef;
using java::Registry;
using java::Value;

namespace {

// Expects `fn` to raise a JavaException and returns it.
template <class F>
JavaException Raised(F&& fn) {
    // An exception of another type is not caught here; it leaves the test body and gtest reports
    // it as a failure.
    try {
        fn();
    } catch (const JavaException& e) {
        return e;
    }
    // FAIL() cannot be used here because it returns without a value. ADD_FAILURE marks the test as
    // failed and lets it go on, and the placeholder exception gives the caller something to
    // compare.
    ADD_FAILURE() << "no JavaException raised";
    return JavaException("none", "none");
}

// Instance state behind com.test.Echo objects. The object hands its class to the base when it is
// built, which lets it go on answering calls after the registry holds another class under that
// name.
class Counter : public EmulatedObject {
public:
    Counter(std::shared_ptr<EmulatedClass> cls, int start) : EmulatedObject(std::move(cls)), value(start) {}
    int value;
};

// A class exercising every kind the bridge carries, overloads, state, a field and constructors.
std::shared_ptr<EmulatedClass> MakeEchoClass() {
    auto cls = std::make_shared<EmulatedClass>("com.test.Echo");
    // Gives back its first argument with the kind it came in, so one lambda serves all seven
    // overloads below. Which overload was chosen shows in whether the call is accepted, not in the
    // lambda.
    auto echo = [](const Args& a) { return a[0]; };
    cls->Static("echo", "(Z)Z", echo);
    cls->Static("echo", "(I)I", echo);
    cls->Static("echo", "(J)J", echo);
    cls->Static("echo", "(F)F", echo);
    cls->Static("echo", "(Ljava/lang/String;)Ljava/lang/String;", echo);
    cls->Static("echo", "([B)[B", echo);
    cls->Static("echo", "([J)[J", echo);
    // Mixes three kinds in one signature so that swapped or dropped arguments would show in the
    // text: 3, "x", false gives "3/x/no".
    cls->Static("describe", "(ILjava/lang/String;Z)Ljava/lang/String;", [](const Args& a) {
        return Value(std::to_string(a[0].AsInt()) + "/" + a[1].AsString() + "/" + (a[2].AsBool() ? "yes" : "no"));
    });
    // An empty Value is the void result. It differs from Value::Null() on the next method, which
    // is a reference that happens to be null.
    cls->Static("nothing", "()V", [](const Args&) { return Value(); });
    cls->Static("nullString", "()Ljava/lang/String;", [](const Args&) { return Value::Null(); });
    cls->Field("answer", "I", [] { return Value(42); });
    // The class arrives as a parameter instead of being captured. A lambda stored in the class
    // that captured its shared_ptr would form a cycle and keep the class alive for good.
    cls->Constructor("(I)V", [](const std::shared_ptr<EmulatedClass>& c, const Args& a) -> ObjectRef {
        return std::make_shared<Counter>(c, a[0].AsInt());
    });
    // MethodOf hands the lambda the receiver as a Counter&, so the sum stays in the object between
    // calls. The return value is the new total, not the amount added.
    cls->MethodOf<Counter>("add", "(I)I", [](Counter& self, const Args& a) {
        self.value += a[0].AsInt();
        return Value(self.value);
    });
    return cls;
}

class BridgeTest : public ::testing::Test {
protected:
    // Registering under a name already in use replaces the class, so a test that swaps Echo for an
    // empty class does not affect the next one.
    void SetUp() override { Registry::Register(MakeEchoClass()); }
    void TearDown() override {
        // A name newly registered by a test belongs in this list, or it stays visible to later
        // tests. Most tests register just some of these, so unregistering an absent name has to be
        // harmless.
        for (const char* n : {"com.test.Echo", "com.test.Throws", "com.test.Context", "com.test.Outer", "com.test.Liar"})
            Registry::Unregister(n);
    }
};

TEST_F(BridgeTest, EveryKindRoundTripsThroughTypedCalls) {
    auto cls = java::FindClass("com.test.Echo");
    ASSERT_TRUE(cls);
    // The template argument names the wanted return type and the C++ argument types give the
    // parameters: bool with bool selects (Z)Z, int with int selects (I)I. No cast or signature
    // string is written by the caller.
    EXPECT_EQ(java::CallStatic<bool>(cls, "echo", true), true);
    EXPECT_EQ(java::CallStatic<int>(cls, "echo", -7), -7);
    // 1 << 40 does not fit in 32 bits, so a value squeezed through an int on the way would come
    // back changed.
    EXPECT_EQ(java::CallStatic<int64_t>(cls, "echo", int64_t{1} << 40), int64_t{1} << 40);
    EXPECT_EQ(java::CallStatic<float>(cls, "echo", 2.5f), 2.5f);
    EXPECT_EQ(java::CallStatic<std::string>(cls, "echo", "中文 text"), "中文 text");
    // The 0 catches code that treats the array as a terminated string, and 255 catches a sign
    // mix-up, as Java bytes are signed.
    EXPECT_EQ(java::CallStatic<std::vector<uint8_t>>(cls, "echo", std::vector<uint8_t>{0, 255, 7}),
              (std::vector<uint8_t>{0, 255, 7}));
    EXPECT_EQ(java::CallStatic<std::vector<int64_t>>(cls, "echo", std::vector<int64_t>{-1, 5}), (std::vector<int64_t>{-1, 5}));
    EXPECT_EQ(java::CallStatic<std::string>(cls, "describe", 3, "x", false), "3/x/no");
    EXPECT_NO_THROW(java::CallStatic<void>(cls, "nothing"));
    EXPECT_EQ(java::GetStatic<int>(cls, "answer"), 42);
}

TEST_F(BridgeTest, NullReferencesPassAsStringsAndReadBackAsAbsent) {
    auto cls = java::FindClass("com.test.Echo");
    // A null reference matches the String overload only (primitives never take null).
    EXPECT_EQ(java::CallStatic<std::optional<std::string>>(cls, "echo", std::optional<std::string>()), std::nullopt);
    // The same null reads as nullopt through an optional and as "" through a plain string. A
    // caller that must tell null from empty text has to ask for the optional.
    EXPECT_EQ(java::CallStatic<std::optional<std::string>>(cls, "nullString"), std::nullopt);
    EXPECT_EQ(java::CallStatic<std::string>(cls, "nullString"), "");
}

TEST_F(BridgeTest, ObjectsKeepStateAndTheirClassAfterReplacement) {
    // Starts at 10, so the calls give 10 + 5 = 15, then 16, and 17 after the class has been
    // replaced: the total lives in the object.
    ObjectRef counter = java::NewObject("com.test.Echo", 10);
    EXPECT_EQ(counter->className(), "com.test.Echo");
    EXPECT_EQ(java::Call<int>(counter, "add", 5), 15);
    EXPECT_EQ(java::Call<int>(counter, "add", 1), 16);
    // Replacing the class does not strand objects made from the old one.
    Registry::Register(std::make_shared<EmulatedClass>("com.test.Echo"));
    EXPECT_EQ(java::Call<int>(counter, "add", 1), 17);
    // Creation looks the name up again and finds the replacement, which declares no constructor,
    // so it raises while the old object still works.
    EXPECT_THROW(java::NewObject("com.test.Echo", 1), JavaException);
}

// As with JNI's Call<Object>Method, an object request takes a method declared to return any
// reference type (String, arrays, classes); the result keeps its own kind. Primitive and void
// methods still refuse it, and a String request still needs a String method.
TEST_F(BridgeTest, ObjectRequestsTakeMethodsReturningAnyReferenceType) {
    auto cls = java::FindClass("com.test.Echo");
    const java::JType object = java::JType::Object();
    Value text = java::CallStaticValue(cls, "describe", object, {Value(1), Value("a"), Value(true)});
    // The request said Object, yet the value still reports String; the requested type decides
    // which methods match and does not convert the result.
    EXPECT_EQ(text.kind(), java::Kind::String);
    EXPECT_EQ(text.AsString(), "1/a/yes");
    EXPECT_TRUE(java::CallStaticValue(cls, "nullString", object, {}).isNull());
    // With an object return requested, the argument alone picks among the echo overloads: a byte
    // array leads to ([B)[B, whose array result counts as a reference.
    EXPECT_EQ(java::CallStaticValue(cls, "echo", object, {Value(std::vector<uint8_t>{9})}).AsBytes(),
              std::vector<uint8_t>{9});
    EXPECT_EQ(java::CallStatic<Value>(cls, "describe", 2, "b", false).AsString(), "2/b/no");

    auto maker = std::make_shared<EmulatedClass>("com.test.Outer");
    // The Echo object is created when make runs, not when the method is declared. It starts at 4,
    // so adding 1 below gives 5.
    maker->Static("make", "()Lcom/test/Echo;", [](const Args&) { return Value(java::NewObject("com.test.Echo", 4)); });
    Registry::Register(maker);
    ObjectRef made = java::CallStatic<ObjectRef>(java::FindClass("com.test.Outer"), "make");
    ASSERT_TRUE(made);
    EXPECT_EQ(java::Call<int>(made, "add", 1), 5);

    // The int argument fits echo(I)I, but its result is primitive and is not boxed into an object,
    // so there is no match. The next two checks refuse a void method and a method whose declared
    // class is not String.
    EXPECT_STREQ(Raised([&] { java::CallStaticValue(cls, "echo", object, {Value(3)}); }).throwable().c_str(),
                 "java.lang.NoSuchMethodError");
    EXPECT_STREQ(Raised([&] { java::CallStaticValue(cls, "nothing", object, {}); }).throwable().c_str(),
                 "java.lang.NoSuchMethodError");
    EXPECT_STREQ(Raised([&] { java::CallStatic<std::string>(java::FindClass("com.test.Outer"), "make"); }).throwable().c_str(),
                 "java.lang.NoSuchMethodError");
}

TEST_F(BridgeTest, MissingClassIsNoneOrRaisesWithItsName) {
    // The two lookups differ in how they report absence: FindClass answers null for callers that
    // can do without the class, while RequireClass raises with the name.
    EXPECT_EQ(java::FindClass("com.test.Missing"), nullptr);
    auto e = Raised([] { java::RequireClass("com.test.Missing"); });
    EXPECT_STREQ(e.what(), "java.lang.ClassNotFoundException: com.test.Missing");
    EXPECT_EQ(e.throwable(), "java.lang.ClassNotFoundException");
}

TEST_F(BridgeTest, MissingMembersAndWrongTypesNameClassMethodAndSignature) {
    auto cls = java::FindClass("com.test.Echo");
    // The call is kept as a function so that it runs inside Raised and not while the table is
    // built. The lambdas refer to cls by reference, so cls has to outlive the table.
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string message;
    };
    // A message holds the throwable, the signature formed from the call and the class. If members
    // of the same sort share the name, their signatures follow in the order they were registered.
    // Asking for int64_t with the argument 3 yields echo(I)J: an int is not widened to reach (J)J.
    // A static method called on an instance gets no such list, since the two sorts are searched
    // apart. A null receiver has no class to name, so its message gives just the signature.
    const std::vector<Case> cases = {
        {"unknown static", [&] { java::CallStatic<int>(cls, "GetNotchHeight", 1); },
         "java.lang.NoSuchMethodError: no static method GetNotchHeight(I)I in class com.test.Echo"},
        {"wrong argument type", [&] { java::CallStatic<std::string>(cls, "describe", "3", "x", false); },
         "java.lang.NoSuchMethodError: no static method describe(Ljava/lang/String;Ljava/lang/String;Z)Ljava/lang/String; "
         "in class com.test.Echo (declared: describe(ILjava/lang/String;Z)Ljava/lang/String;)"},
        {"wrong argument count", [&] { java::CallStatic<void>(cls, "nothing", 1); },
         "java.lang.NoSuchMethodError: no static method nothing(I)V in class com.test.Echo (declared: nothing()V)"},
        {"wrong return type", [&] { java::CallStatic<int>(cls, "describe", 3, "x", false); },
         "java.lang.NoSuchMethodError: no static method describe(ILjava/lang/String;Z)I in class com.test.Echo "
         "(declared: describe(ILjava/lang/String;Z)Ljava/lang/String;)"},
        {"long is not int", [&] { java::CallStatic<int64_t>(cls, "echo", 3); },
         "java.lang.NoSuchMethodError: no static method echo(I)J in class com.test.Echo (declared: echo(Z)Z, echo(I)I, "
         "echo(J)J, echo(F)F, echo(Ljava/lang/String;)Ljava/lang/String;, echo([B)[B, echo([J)[J)"},
        {"unknown instance method", [&] { java::Call<void>(java::NewObject("com.test.Echo", 0), "reset"); },
         "java.lang.NoSuchMethodError: no method reset()V in class com.test.Echo"},
        {"static called as instance", [&] { java::Call<void>(java::NewObject("com.test.Echo", 0), "nothing"); },
         "java.lang.NoSuchMethodError: no method nothing()V in class com.test.Echo"},
        {"no such constructor", [&] { java::NewObject("com.test.Echo", "one"); },
         "java.lang.NoSuchMethodError: no method <init>(Ljava/lang/String;)V in class com.test.Echo (declared: <init>(I)V)"},
        {"missing field", [&] { java::GetStatic<int>(cls, "question"); },
         "java.lang.NoSuchFieldError: no static field question I in class com.test.Echo"},
        {"field of another type", [&] { java::GetStatic<std::string>(cls, "answer"); },
         "java.lang.NoSuchFieldError: no static field answer Ljava/lang/String; in class com.test.Echo"},
        {"null object", [&] { java::Call<int>(ObjectRef(), "add", 1); },
         "java.lang.NullPointerException: call of add(I)I on a null reference"},
        {"null class", [&] { java::CallStatic<void>(java::ClassRef(), "nothing"); },
         "java.lang.NullPointerException: call of nothing()V on a null reference"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(std::string(Raised(c.call).what()), c.message);
    }
}

TEST_F(BridgeTest, ThrowingMethodsArriveAsJavaExceptionsWithTheirCallSite) {
    auto cls = std::make_shared<EmulatedClass>("com.test.Throws");
    cls->Static("java", "(I)I", [](const Args&) -> Value {
        throw JavaException("java.lang.IllegalStateException", "not ready");
    });
    // A plain C++ exception has no Java class of its own, so it arrives as
    // java.lang.RuntimeException with its what() text as the detail.
    cls->Static("native", "()Ljava/lang/String;", [](const Args&) -> Value { throw std::runtime_error("disk gone"); });
    cls->Static("wrongResult", "()I", [](const Args&) { return Value("not an int"); });
    Registry::Register(cls);
    // An outer method whose inner call fails keeps the innermost call site.
    auto outer = std::make_shared<EmulatedClass>("com.test.Outer");
    outer->Static("relay", "()I", [](const Args&) {
        // The inner exception passes through relay unchanged. Its call site is already set, so the
        // text at the end is the same as for a direct call and does not mention relay.
        return Value(java::CallStatic<int>(java::RequireClass("com.test.Throws"), "java", 1));
    });
    Registry::Register(outer);

    auto e = Raised([&] { java::CallStatic<int>(cls, "java", 1); });
    EXPECT_STREQ(e.what(), "java.lang.IllegalStateException: not ready (at com.test.Throws.java(I)I)");
    EXPECT_EQ(e.throwable(), "java.lang.IllegalStateException");
    // The detail leaves out the call site, which is added to what(); code that compares messages
    // can use the detail without cutting text off.
    EXPECT_EQ(e.detail(), "not ready");

    e = Raised([&] { java::CallStatic<std::string>(cls, "native"); });
    EXPECT_STREQ(e.what(), "java.lang.RuntimeException: disk gone (at com.test.Throws.native()Ljava/lang/String;)");

    e = Raised([&] { java::CallStatic<int>(cls, "wrongResult"); });
    EXPECT_STREQ(e.what(), "java.lang.ClassCastException: emulation returned Ljava/lang/String; (at com.test.Throws.wrongResult()I)");

    e = Raised([&] { java::CallStatic<int>(outer, "relay"); });
    EXPECT_STREQ(e.what(), "java.lang.IllegalStateException: not ready (at com.test.Throws.java(I)I)");
}

TEST_F(BridgeTest, ObjectArgumentsMustBeInstancesOfTheDeclaredClass) {
    // The second argument lists supertypes, and that is what makes an object of this class
    // acceptable where android.content.Context is declared.
    auto context = std::make_shared<EmulatedClass>("com.test.Context", std::vector<std::string>{"android.content.Context"});
    context->Static("take", "(Landroid/content/Context;)Z", [](const Args& a) { return Value(!a[0].isNull()); });
    context->Static("any", "(Ljava/lang/Object;)Z", [](const Args&) { return Value(true); });
    Registry::Register(context);
    ObjectRef ctx = std::make_shared<EmulatedObject>(context);
    ObjectRef notContext = java::NewObject("com.test.Echo", 0);

    EXPECT_TRUE(java::CallStatic<bool>(context, "take", ctx));
    // Null fits a parameter of any class type. The method then runs and answers false, which shows
    // that the null reached it instead of being refused at the match.
    EXPECT_FALSE(java::CallStatic<bool>(context, "take", nullptr));
    auto e = Raised([&] { java::CallStatic<bool>(context, "take", notContext); });
    // The signature in the message names the class the argument really has, com.test.Echo, so a
    // reader can compare it with the declared one beside it.
    EXPECT_STREQ(e.what(),
                 "java.lang.NoSuchMethodError: no static method take(Lcom/test/Echo;)Z in class com.test.Context "
                 "(declared: take(Landroid/content/Context;)Z)");
    // java.lang.Object takes anything, strings included.
    EXPECT_TRUE(java::CallStatic<bool>(context, "any", notContext));
    EXPECT_TRUE(java::CallStatic<bool>(context, "any", "text"));
}

TEST_F(BridgeTest, MemberEmulationOfTheWrongTypeIsAnError) {
    auto liar = std::make_shared<EmulatedClass>("com.test.Liar");
    liar->MethodOf<Counter>("add", "(I)I", [](Counter& self, const Args&) { return Value(self.value); });
    Registry::Register(liar);
    // The object is a bare EmulatedObject although its class declares add for Counter. Name and
    // signature match, so the call is found and fails when the receiver has to become a Counter.
    ObjectRef plain = std::make_shared<EmulatedObject>(liar);
    auto e = Raised([&] { java::Call<int>(plain, "add", 1); });
    EXPECT_EQ(e.throwable(), "java.lang.IncompatibleClassChangeError");
    EXPECT_NE(std::string(e.what()).find("(at com.test.Liar.add(I)I)"), std::string::npos);
}

TEST(SignatureTest, DescriptorsParseAndPrintBack) {
    for (const char* d : {"()V", "(Z)I", "(JF)J", "(Ljava/lang/String;[B[J)Ljava/lang/Object;",
                          "(Landroid/content/Context;Ljava/lang/String;)Z", "()[B"}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(java::Signature::Parse(d).Descriptor(), d);
    }
    // Descriptors write class names with slashes, while the parsed parameter holds the dotted form
    // that the registry uses. Printing has to turn it back for the round trip above to hold.
    EXPECT_EQ(java::Signature::Parse("(Landroid/content/Context;)V").params[0].className, "android.content.Context");
    // In order: empty, no parentheses, unclosed list, void as a parameter, two types the bridge
    // does not carry (double and int array), empty class name, missing semicolon, text after the
    // return type, and no return type.
    for (const char* bad : {"", "V", "(", "(V)V", "(D)V", "([I)V", "(L;)V", "(Ljava/lang/String)V", "()VV", "()"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(java::Signature::Parse(bad), std::invalid_argument);
    }
}

TEST(SignatureTest, ValueReadsOfTheWrongKindRaise) {
    // Reads check the kind and do not convert: 3 is not read as "3", nor "3" as 3. Null is the
    // exception just below, as it is a valid object reference.
    EXPECT_THROW(Value(3).AsString(), JavaException);
    EXPECT_THROW(Value("3").AsInt(), JavaException);
    EXPECT_THROW(Value().AsBool(), JavaException);
    EXPECT_EQ(Value::Null().AsObject(), nullptr);
    EXPECT_EQ(Value(std::optional<std::string>()).kind(), java::Kind::Null);
}

// Registration and calls from several threads at once (run under ThreadSanitizer now and then).
TEST(RegistryThreadTest, ConcurrentCallsAndReRegistrationStayConsistent) {
    // Builds a new class object on each call, so every registration is a real replacement and not
    // the same pointer stored again.
    auto make = [] {
        auto cls = std::make_shared<EmulatedClass>("com.test.Racy");
        cls->Static("twice", "(I)I", [](const Args& a) { return Value(a[0].AsInt() * 2); });
        return cls;
    };
    Registry::Register(make());
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t)
        callers.emplace_back([&] {
            // The class is looked up anew for each call, so lookups keep meeting replacements. A
            // moment without any class under the name would raise, and an exception leaving a
            // thread function ends the whole process.
            for (int i = 0; i < 2000; ++i)
                if (java::CallStatic<int>(java::RequireClass("com.test.Racy"), "twice", i) != 2 * i) ++wrong;
        });
    std::thread registrar([&] {
        while (!stop) Registry::Register(make());
    });
    // The callers are joined first so that replacement goes on during all 6000 calls. The flag
    // must be set before the registrar is joined, or its loop would not end and the join would
    // hang.
    for (auto& c : callers) c.join();
    stop = true;
    registrar.join();
    EXPECT_EQ(wrong, 0);
    Registry::Unregister("com.test.Racy");
}

}  // namespace
