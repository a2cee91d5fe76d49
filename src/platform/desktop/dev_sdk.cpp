#include "platform/desktop/dev_sdk.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/log/logger.h"
#include "platform/desktop/desktop_classes.h"
#include "platform/java/registry.h"

namespace platform::desktop::devsdk {

using java::Args;
using java::EmulatedObject;
using java::Value;
using nlohmann::json;

namespace {

constexpr size_t kMaxProfileBytes = 1024 * 1024;
constexpr size_t kMaxResultBytes = 64 * 1024;

struct Due {
    int framesLeft;
    int msgId;
    std::string data;
    uint64_t number;
};

struct State {
    std::mutex mutex;
    std::condition_variable idle;
    bool installed = false;
    Profile profile;
    std::string callLogPath;
    Deliver deliver;
    std::vector<Due> mainAnswers;
    int workersInFlight = 0;
    uint64_t answerNumber = 0;
    uint64_t generation = 0;  // a reinstall or uninstall cancels earlier worker answers
};
State& S() {
    static State s;
    return s;
}

int IdFor(const std::string& key) {
    if (key == "Init") return 1;
    if (key == "Login") return 2;
    if (key == "Pay") return 3;
    if (key == "SwitchAccount") return 4;
    if (key == "Logout") return 5;
    if (key == "Exit") return 7;
    return 0;
}
const char* CallbackName(int id) {
    switch (id) {
        case 1: return "InitCallback";
        case 2: return "LoginCallback";
        case 3: return "PayCallback";
        case 4: return "SwitchAccountCallback";
        case 5: return "LogoutCallback";
        case 7: return "ExitCallback";
    }
    return "Callback";
}

using ordered = nlohmann::ordered_json;

ordered TypedArg(const Value& v) {
    switch (v.kind()) {
        case java::Kind::Null: return {{"type", "null"}, {"value", nullptr}};
        case java::Kind::Boolean: return {{"type", "boolean"}, {"value", v.AsBool()}};
        case java::Kind::Int: return {{"type", "int"}, {"value", v.AsInt()}};
        case java::Kind::Long: return {{"type", "long"}, {"value", v.AsLong()}};
        case java::Kind::Float: return {{"type", "float"}, {"value", v.AsFloat()}};
        case java::Kind::String: return {{"type", "String"}, {"value", v.AsString()}};
        case java::Kind::ByteArray: return {{"type", "byte[]"}, {"length", v.AsBytes().size()}};
        case java::Kind::LongArray: return {{"type", "long[]"}, {"length", v.AsLongs().size()}};
        default: return {{"type", "Object"}, {"value", v.DebugString()}};
    }
}

void WriteCallLine(const ordered& line) {
    std::string path;
    {
        std::lock_guard lock(S().mutex);
        path = S().callLogPath;
    }
    if (path.empty()) return;
    std::ofstream out(path, std::ios::app | std::ios::binary);
    if (!out) {
        engine::Debug::LogError("[DevSdk] cannot write the call log " + path);
        return;
    }
    out << line.dump(-1, ' ', false, ordered::error_handler_t::replace) << '\n';
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Schedules the profile's answer to `key`, if it has one; logs the call.
void OnCall(const std::string& method, const Args& args, const std::string& key) {
    ordered line;
    line["time"] = NowMs();
    line["method"] = method;
    line["args"] = ordered::array();
    for (const auto& a : args) line["args"].push_back(TypedArg(a));
    std::optional<devsdk::Answer> answer;
    uint64_t number = 0, generation = 0;
    Deliver deliver;
    int id = IdFor(key);
    {
        std::lock_guard lock(S().mutex);
        if (!S().installed) return;
        if (id) {
            auto it = S().profile.answers.find(key);
            if (it != S().profile.answers.end()) {
                answer = it->second;
                number = ++S().answerNumber;
                generation = S().generation;
                deliver = S().deliver;
                if (!answer->onWorker) S().mainAnswers.push_back({answer->delayFrames, id, answer->result, number});
                else ++S().workersInFlight;
            }
        }
    }
    if (answer) {
        ordered a;
        a["callback"] = CallbackName(id);
        a["id"] = number;
        a["thread"] = answer->onWorker ? "worker" : "main";
        line["answer"] = std::move(a);
    }
    WriteCallLine(line);
    if (answer && answer->onWorker) {
        std::thread([answer = *answer, id, number, generation, deliver] {
            bool current;
            {
                // An uninstall (the run ending) or a new profile cuts the wait short and cancels.
                std::unique_lock lock(S().mutex);
                S().idle.wait_for(lock, std::chrono::milliseconds(answer.delayMs),
                                  [generation] { return S().generation != generation; });
                current = S().installed && S().generation == generation;
            }
            if (current && deliver) {
                engine::Debug::Log(fmt::format("[DevSdk] {} #{} answered from a worker thread", CallbackName(id), number));
                deliver(id, answer.result);
            }
            std::lock_guard lock(S().mutex);
            --S().workersInFlight;
            S().idle.notify_all();
        }).detach();
    }
}

void AddMembers(java::EmulatedClass& a) {
    auto v = [&a](const char* name, const char* key) {
        std::string n = name, k = key;
        a.Method(name, "()V", [n, k](EmulatedObject&, const Args& args) {
            OnCall(n, args, k);
            return Value();
        });
    };
    v("Init", "Init");
    v("Login", "Login");
    v("Logout", "Logout");
    v("BackPressed", "Exit");
    v("doAccountSwitch", "SwitchAccount");
    for (const char* name : {"AutoReturn", "SingleDayExchange", "doExit", "doShowCloseAccount", "doAntiAddictionQuery",
                             "doEnterPlatform"})
        v(name, "");
    const std::string S1 = "Ljava/lang/String;";
    a.Method("SubmitExtraData", "(" + S1 + ")V", [](EmulatedObject&, const Args& args) {
        OnCall("SubmitExtraData", args, "");
        return Value();
    });
    std::string pay = "(" + S1 + S1 + S1 + "IIII" + S1 + S1 + S1 + S1 + S1 + S1 + "I" + S1 + S1 + S1 + S1 + ")V";
    a.Method("Pay", pay, [](EmulatedObject&, const Args& args) {
        OnCall("Pay", args, "Pay");
        return Value();
    });
    a.Method("IsSupportExit", "()Z", [](EmulatedObject&, const Args& args) {
        OnCall("IsSupportExit", args, "");
        std::lock_guard lock(S().mutex);
        return Value(S().profile.supportExit);
    });
    a.Method("GetOrderID", "()" + S1, [](EmulatedObject&, const Args& args) {
        OnCall("GetOrderID", args, "");
        std::lock_guard lock(S().mutex);
        return Value(S().profile.orderId);
    });
    a.Method("GetChannel", "()" + S1, [](EmulatedObject&, const Args& args) {
        OnCall("GetChannel", args, "");
        std::lock_guard lock(S().mutex);
        return Value(S().profile.channel);
    });
    a.Method("GetSubChannel", "()" + S1, [](EmulatedObject&, const Args& args) {
        OnCall("GetSubChannel", args, "");
        std::lock_guard lock(S().mutex);
        return Value(S().profile.subChannel);
    });
    a.Method("OpenWeb", "(" + S1 + ")V", [](EmulatedObject&, const Args& args) {
        OnCall("OpenWeb", args, "");
        return Value();
    });
    a.Method("SendScreenshotData", "([B)V", [](EmulatedObject&, const Args& args) {
        OnCall("SendScreenshotData", args, "");
        return Value();
    });
    a.Method("CustomEvent", "(" + S1 + S1 + S1 + ")V", [](EmulatedObject&, const Args& args) {
        OnCall("CustomEvent", args, "");
        return Value();
    });
    a.Method("NetRoleTutorial", "(" + S1 + S1 + S1 + S1 + S1 + S1 + S1 + ")V", [](EmulatedObject&, const Args& args) {
        OnCall("NetRoleTutorial", args, "");
        return Value();
    });
    a.Method("doShowDiscountGift", "(I)V", [](EmulatedObject&, const Args& args) {
        OnCall("doShowDiscountGift", args, "");
        return Value();
    });
    a.Method("setHoverButtonHidden", "(Z)V", [](EmulatedObject&, const Args& args) {
        OnCall("setHoverButtonHidden", args, "");
        return Value();
    });
    a.Method("doShowSuperStore", "(I)V", [](EmulatedObject&, const Args& args) {
        OnCall("doShowSuperStore", args, "");
        return Value();
    });
}

int BoundedInt(const json& j, const char* key, int lo, int hi, const std::string& where) {
    auto it = j.find(key);
    if (it == j.end()) return 0;
    if (!it->is_number_integer() || it->get<int64_t>() < lo || it->get<int64_t>() > hi)
        throw std::runtime_error(fmt::format("{}: \"{}\" must be a whole number from {} to {}", where, key, lo, hi));
    return static_cast<int>(it->get<int64_t>());
}

}  // namespace

Profile Profile::Parse(const std::string& text, const std::string& origin) {
    if (text.size() > kMaxProfileBytes)
        throw std::runtime_error(fmt::format("{}: the profile is larger than {} bytes", origin, kMaxProfileBytes));
    json j = json::parse(text, nullptr, false);
    if (!j.is_object()) throw std::runtime_error(origin + ": not a JSON object");
    Profile p;
    for (auto& item : j.items()) {
        const std::string& key = item.key();
        const json& value = item.value();
        auto needString = [&](std::string& out) {
            if (!value.is_string()) throw std::runtime_error(origin + ": \"" + key + "\" must be a string");
            out = value.get<std::string>();
        };
        if (key == "channel") needString(p.channel);
        else if (key == "subChannel") needString(p.subChannel);
        else if (key == "orderId") needString(p.orderId);
        else if (key == "supportExit") {
            if (!value.is_boolean()) throw std::runtime_error(origin + ": \"supportExit\" must be true or false");
            p.supportExit = value.get<bool>();
        } else if (key == "answers") {
            if (!value.is_object()) throw std::runtime_error(origin + ": \"answers\" must be an object");
            for (auto& [call, a] : value.items()) {
                std::string where = origin + ": answers." + call;
                if (!IdFor(call))
                    throw std::runtime_error(where + ": unknown call (Init, Login, Pay, SwitchAccount, Logout or Exit)");
                if (!a.is_object()) throw std::runtime_error(where + " must be an object");
                Answer ans;
                for (auto& [k, v] : a.items())
                    if (k != "result" && k != "delayFrames" && k != "delayMs" && k != "thread" && k != "_comment")
                        throw std::runtime_error(where + ": unknown key \"" + k + "\"");
                auto r = a.find("result");
                if (r == a.end() || !r->is_string()) throw std::runtime_error(where + ": \"result\" must be a string");
                ans.result = r->get<std::string>();
                if (ans.result.size() > kMaxResultBytes)
                    throw std::runtime_error(fmt::format("{}: \"result\" is longer than {} bytes", where, kMaxResultBytes));
                ans.delayFrames = BoundedInt(a, "delayFrames", 0, 100000, where);
                ans.delayMs = BoundedInt(a, "delayMs", 0, 600000, where);
                if (auto t = a.find("thread"); t != a.end()) {
                    if (!t->is_string() || (*t != "main" && *t != "worker"))
                        throw std::runtime_error(where + ": \"thread\" must be \"main\" or \"worker\"");
                    ans.onWorker = *t == "worker";
                }
                p.answers[call] = std::move(ans);
            }
        } else if (key != "_comment") {
            throw std::runtime_error(origin + ": unknown key \"" + key + "\"");
        }
    }
    return p;
}

Profile Profile::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open the SDK profile " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str(), path);
}

void Install(Options options) {
    auto cls = java::Registry::Find(kActivityClass);
    if (!cls) throw std::runtime_error("the desktop activity class is not registered");
    AddMembers(*cls);
    std::lock_guard lock(S().mutex);
    S().installed = true;
    ++S().generation;
    S().idle.notify_all();
    S().profile = std::move(options.profile);
    S().callLogPath = std::move(options.callLogPath);
    S().deliver = std::move(options.deliver);
    S().mainAnswers.clear();
}

void Uninstall() {
    std::unique_lock lock(S().mutex);
    S().installed = false;
    ++S().generation;
    S().mainAnswers.clear();
    S().idle.notify_all();
    S().idle.wait(lock, [] { return S().workersInFlight == 0; });
    S().deliver = nullptr;
}

bool Installed() {
    std::lock_guard lock(S().mutex);
    return S().installed;
}

size_t Pump() {
    std::vector<Due> due;
    Deliver deliver;
    {
        std::lock_guard lock(S().mutex);
        if (!S().installed) return 0;
        auto& list = S().mainAnswers;
        for (auto it = list.begin(); it != list.end();) {
            if (it->framesLeft <= 0) {
                due.push_back(std::move(*it));
                it = list.erase(it);
            } else {
                --it->framesLeft;
                ++it;
            }
        }
        deliver = S().deliver;
    }
    for (auto& d : due) {
        engine::Debug::Log(fmt::format("[DevSdk] {} #{} answered", CallbackName(d.msgId), d.number));
        if (deliver) deliver(d.msgId, d.data);
    }
    return due.size();
}

int InstallPump(engine::Engine& e) {
    return e.AddFrameHook(engine::FramePhase::Input, [] { Pump(); });
}

size_t PendingAnswers() {
    std::lock_guard lock(S().mutex);
    return S().mainAnswers.size() + static_cast<size_t>(S().workersInFlight);
}

}  // namespace platform::desktop::devsdk
