// The game-server side of the scripts: GameLogic.ByteBuffer (message bodies), GameLogic.Converter,
// GameLogic.SocketClient (one connection), GameLogic.NetworkManager (the socket list and the HTTP
// requests with Lua callbacks) and the constant tables GameLogic.Protocal, GameLogic.NetworkStateType
// and GameLogic.AddressFamily.
//
// Byte arrays are Lua strings both ways. Every Lua function handed over here is called on the main
// thread only: message handlers from the client's per-frame step, HTTP callbacks from the manager's
// routines.
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "lua/bind/binder.h"
#include "lua/bindings/bindings.h"
#include "net/byte_buffer.h"
#include "net/converter.h"
#include "net/network_manager.h"
#include "net/protocal.h"
#include "net/socket/socket_client.h"

namespace GameLogic::bindings {

namespace {

using BufferPtr = std::shared_ptr<ByteBuffer>;
using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- ByteBuffer

// The buffer's own messages start with "ByteBuffer.<Operation>: "; the binder already names the
// bound function in front of the message, so the prefix is dropped to keep it readable.
[[noreturn]] void Rethrow(const ByteBufferError& e) {
    // Works on a copy of the message. A text such as "ByteBuffer.ReadInt: no data" becomes "no
    // data".
    std::string m = e.what();
    // rfind with position 0 can match only at the start, so it is a prefix test. The first ": "
    // ends the prefix and any later one stays in the text; a message with no ": " is kept whole.
    if (m.rfind("ByteBuffer.", 0) == 0)
        if (auto colon = m.find(": "); colon != std::string::npos) m.erase(0, colon + 2);
    throw std::runtime_error(m);
}

// Calls one ByteBuffer member and turns its ByteBufferError into the shortened message. Callers
// spell out the member and its result type R, while the argument types are deduced from the
// wrapper's own parameters. The wrappers below go through it, apart from WriteBytes and
// WriteBuffer, which repeat the same catch themselves.
template <auto Fn, class R, class... A>
R Checked(ByteBuffer& b, A... args) {
    try {
        // The void case needs a branch of its own because it has no value to hand back. As A is
        // deduced from by-value parameters, std::forward moves each argument on.
        if constexpr (std::is_void_v<R>) (b.*Fn)(std::forward<A>(args)...);
        else return (b.*Fn)(std::forward<A>(args)...);
    } catch (const ByteBufferError& e) {
        // Rethrow never returns, so the function does not run off its end without a value.
        // Exceptions of other types are not caught here and pass through unchanged.
        Rethrow(e);
    }
}

// No argument or nil: write mode. A Lua string: read mode over its bytes.
BufferPtr NewBuffer(std::optional<Bytes> data) {
    // The test is whether a value is present, not whether it has bytes: an optional holding an
    // empty vector still takes the second constructor.
    if (!data) return std::make_shared<ByteBuffer>();
    return std::make_shared<ByteBuffer>(std::move(*data));
}

// The parameter type of each wrapper fixes the C++ width the script's number is converted to, for
// example uint8_t here and uint16_t in WriteShort. Changing one changes what scripts can pass.
void WriteByte(ByteBuffer& b, uint8_t v) { Checked<&ByteBuffer::WriteByte, void>(b, v); }
void WriteInt(ByteBuffer& b, int32_t v) { Checked<&ByteBuffer::WriteInt, void>(b, v); }
void WriteIntToByte(ByteBuffer& b, int32_t v) { Checked<&ByteBuffer::WriteIntToByte, void>(b, v); }
void WriteShort(ByteBuffer& b, uint16_t v) { Checked<&ByteBuffer::WriteShort, void>(b, v); }
void WriteLong(ByteBuffer& b, int64_t v) { Checked<&ByteBuffer::WriteLong, void>(b, v); }
void WriteFloat(ByteBuffer& b, float v) { Checked<&ByteBuffer::WriteFloat, void>(b, v); }
void WriteDouble(ByteBuffer& b, double v) { Checked<&ByteBuffer::WriteDouble, void>(b, v); }
void WriteString(ByteBuffer& b, std::string_view v) { Checked<&ByteBuffer::WriteString, void>(b, v); }
void WriteBytes(ByteBuffer& b, std::string_view v) {
    try {
        // Views the string's memory as bytes without copying it. The length comes from the view,
        // so zero bytes inside the data are included.
        b.WriteBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(v.data()), v.size()));
    } catch (const ByteBufferError& e) {
        Rethrow(e);
    }
}
// Takes the string view as it is, with no conversion to a byte span, and needs the same error
// translation as WriteBytes.
void WriteBuffer(ByteBuffer& b, std::string_view v) {
    try {
        b.WriteBuffer(v);
    } catch (const ByteBufferError& e) {
        Rethrow(e);
    }
}

// The template arguments name the member and its return type together, so the two have to be
// changed as a pair; a mismatched R would convert the value silently.
uint8_t ReadByte(ByteBuffer& b) { return Checked<&ByteBuffer::ReadByte, uint8_t>(b); }
int32_t ReadInt(ByteBuffer& b) { return Checked<&ByteBuffer::ReadInt, int32_t>(b); }
int32_t ReadIntToByte(ByteBuffer& b) { return Checked<&ByteBuffer::ReadIntToByte, int32_t>(b); }
uint16_t ReadShort(ByteBuffer& b) { return Checked<&ByteBuffer::ReadShort, uint16_t>(b); }
int64_t ReadLong(ByteBuffer& b) { return Checked<&ByteBuffer::ReadLong, int64_t>(b); }
float ReadFloat(ByteBuffer& b) { return Checked<&ByteBuffer::ReadFloat, float>(b); }
double ReadDouble(ByteBuffer& b) { return Checked<&ByteBuffer::ReadDouble, double>(b); }
std::string ReadString(ByteBuffer& b) { return Checked<&ByteBuffer::ReadString, std::string>(b); }
Bytes ReadBytes(ByteBuffer& b) { return Checked<&ByteBuffer::ReadBytes, Bytes>(b); }
std::string ReadBuffer(ByteBuffer& b) { return Checked<&ByteBuffer::ReadBuffer, std::string>(b); }
// Returns a std::string, whereas ToBytes below returns a byte vector.
std::string DataByte(ByteBuffer& b) { return Checked<&ByteBuffer::DataByte, std::string>(b); }
Bytes ToBytes(ByteBuffer& b) { return Checked<&ByteBuffer::ToBytes, Bytes>(b); }
void Flush(ByteBuffer& b) { Checked<&ByteBuffer::Flush, void>(b); }
void Close(ByteBuffer& b) { Checked<&ByteBuffer::Close, void>(b); }

// ---------------------------------------------------------------- SocketClient

// A Lua function the client keeps (a message handler or a response callback). Nil is refused: a
// handler that does nothing would swallow its messages without a trace.
NetHandler HandlerOf(const binder::LuaFunction& fn, const char* what) {
    // The caller passes the argument's position as text, because this helper serves calls that
    // take the function in different places.
    if (!fn) throw std::invalid_argument(std::string(what) + " expected function, got nil");
    // The lambda holds its own copy of fn, since the handler is kept after this call has returned
    // and a reference to the parameter would dangle. Each call here wraps the function in a new
    // handler, even for a function wrapped before.
    return MakeNetHandler([fn](const BufferPtr& buffer) { fn.Call(buffer); });
}

// The shared pointer is moved into the client, so the buffer can outlive the script's own handle
// to it.
void SendMessage(SocketClient& c, int32_t msgId, BufferPtr msg) { c.SendMessage(msgId, std::move(msg)); }
void SendMessageWithCallBack(SocketClient& c, int32_t msgId, int32_t receiveMsgId, BufferPtr message,
                             binder::LuaFunction callback) {
    // Positions leave out the client itself: msgId is 1, receiveMsgId 2, message 3 and callback 4.
    // A nil callback throws while the arguments are still being built, so the client is never
    // called and nothing is sent.
    c.SendMessageWithCallBack(msgId, receiveMsgId, std::move(message), HandlerOf(callback, "argument 4"));
}
// The handler is the second argument after the client, hence "argument 2". A nil raises before
// anything is registered.
void RegistNetMessage(SocketClient& c, int32_t msgId, binder::LuaFunction handle) {
    c.RegistNetMessage(msgId, HandlerOf(handle, "argument 2"));
}
// Every handler of the id goes, whatever the second argument is.
void UnregistNetMessage(SocketClient& c, int32_t msgId, const LuaArgs&) { c.UnregistNetMessage(msgId, nullptr); }
// The message may be nil on the script side, but the client takes a plain string, so a fixed
// default stands in for it. Disconnect treats its err argument the same way.
void AddStateInfo(SocketClient& c, NetworkStateType type, std::optional<std::string> msg) {
    c.AddStateInfo(type, msg.value_or(""));
}
void Disconnect(SocketClient& c, std::optional<std::string> err) { c.Disconnect(err.value_or("")); }

// The three constants are wrapped in functions so that they can be bound as getters without
// setters, which leaves scripts able to read but not assign them.
int MaxRead() { return SocketClient::MAX_READ; }
int IndicationResponse() { return SocketClient::INDICATION_RESPONSE; }
int IndicationErrorCode() { return SocketClient::INDICATION_ERROR_CODE; }
std::string IpAddress(const SocketClient& c) { return c.IpAddress(); }
int Port(const SocketClient& c) { return c.Port(); }
std::string Error(const SocketClient& c) { return c.Error(); }
// The link to the manager is a plain pointer both ways, so null can be read and set through the
// property.
NetworkManager* NetMgr(const SocketClient& c) { return c.netMgr(); }
void SetNetMgr(SocketClient& c, NetworkManager* mgr) { c.setNetMgr(mgr); }

// ---------------------------------------------------------------- NetworkManager

using M = NetworkManager;

// The manager's Lua callbacks receive their arguments as a list.
M::LuaFunction LuaCallback(const binder::LuaFunction& fn) {
    // A nil function becomes an empty callback instead of an error, so scripts can leave out the
    // callbacks they do not need. This differs from HandlerOf, which refuses nil. Wrapping the nil
    // in a lambda instead would hide from the manager that no callback was given.
    if (!fn) return {};
    // CallWith passes the list on as the function's arguments. The lambda copies fn because the
    // callback runs after the request call has returned.
    return [fn](const LuaArgs& args) { fn.CallWith(args); };
}
// For callbacks that take one text. Nil gives an empty callback, as in LuaCallback.
M::SharpFunc TextCallback(const binder::LuaFunction& fn) {
    if (!fn) return {};
    return [fn](const std::string& text) { fn.Call(text); };
}
// For callbacks that take nothing, so the Lua function learns that the event happened but gets no
// details.
M::ErrorAction PlainCallback(const binder::LuaFunction& fn) {
    if (!fn) return {};
    return [fn] { fn.Call(); };
}

using Fn = binder::LuaFunction;

// The four functions differ in what they receive: callback and errorLuaFunc get an argument list,
// sharpFunc gets one text, and errorAction gets nothing. The manager takes them in the same order,
// and each can be nil.
void SendGetHttp(M& m, const std::string& url, Fn callback, Fn sharpFunc, Fn errorAction, Fn errorLuaFunc) {
    m.SendGetHttp(url, LuaCallback(callback), TextCallback(sharpFunc), PlainCallback(errorAction),
                  LuaCallback(errorLuaFunc));
}
// The _Lua forms wrap both functions with LuaCallback, so success and failure each arrive with an
// argument list.
void SendHttpPost_Raw_Lua(M& m, const std::string& url, const std::string& data, Fn callback, Fn errorLuaFunc) {
    m.SendHttpPost_Raw_Lua(url, data, LuaCallback(callback), LuaCallback(errorLuaFunc));
}
void SendHttpPost_Json_Lua(M& m, const std::string& url, const std::string& data, Fn callback, Fn errorLuaFunc) {
    m.SendHttpPost_Json_Lua(url, data, LuaCallback(callback), LuaCallback(errorLuaFunc));
}
// The _Native forms use the narrower callbacks: the success function gets the text alone, and the
// error function is called without arguments.
void SendHttpPost_Raw_Native(M& m, const std::string& url, const std::string& data, Fn sharpFunc, Fn errorAction) {
    m.SendHttpPost_Raw_Native(url, data, TextCallback(sharpFunc), PlainCallback(errorAction));
}
void SendHttpPost_Json_Native(M& m, const std::string& url, const std::string& data, Fn sharpFunc, Fn errorAction) {
    m.SendHttpPost_Json_Native(url, data, TextCallback(sharpFunc), PlainCallback(errorAction));
}

int SocketCount(const M& m) { return m.SocketCount(); }
void OnInit(M& m) { m.OnInit(); }
void Reset(M& m) { m.Reset(); }
void Unload(M& m) { m.Unload(); }

}  // namespace

void RegisterNet(lua_State* L) {
    // Buffers are created through the static New instead of a constructor entry, because NewBuffer
    // picks between two constructors by whether data was given.
    binder::Class<ByteBuffer>(L, "GameLogic.ByteBuffer")
        .Static<&NewBuffer>("New")
        .Method<&WriteByte>("WriteByte")
        .Method<&WriteInt>("WriteInt")
        .Method<&WriteIntToByte>("WriteIntToByte")
        .Method<&WriteShort>("WriteShort")
        .Method<&WriteLong>("WriteLong")
        .Method<&WriteFloat>("WriteFloat")
        .Method<&WriteDouble>("WriteDouble")
        .Method<&WriteString>("WriteString")
        .Method<&WriteBytes>("WriteBytes")
        .Method<&WriteBuffer>("WriteBuffer")
        .Method<&ReadByte>("ReadByte")
        .Method<&ReadInt>("ReadInt")
        .Method<&ReadIntToByte>("ReadIntToByte")
        .Method<&ReadShort>("ReadShort")
        .Method<&ReadLong>("ReadLong")
        .Method<&ReadFloat>("ReadFloat")
        .Method<&ReadDouble>("ReadDouble")
        .Method<&ReadString>("ReadString")
        .Method<&ReadBytes>("ReadBytes")
        .Method<&ReadBuffer>("ReadBuffer")
        .Method<&DataByte>("DataByte")
        .Method<&ToBytes>("ToBytes")
        .Method<&Flush>("Flush")
        .Method<&Close>("Close");

    // Lua numbers carry no C++ type, so each overload also has a name of its own (Int, UShort, UInt,
    // Long, Double, Float); the plain name is the int form.
    using C = Converter;
    // The casts choose one overload from each set, as the address of an overloaded name is
    // ambiguous without them. The plain name and its Int form bind the same function. The families
    // do not cover the same widths: GetLittleEndian has no Long or Float entry, and swapByteOrder
    // has no Float entry.
    binder::Class<Converter>(L, "GameLogic.Converter")
        .Static<static_cast<int32_t (*)(int32_t)>(&C::GetBigEndian)>("GetBigEndian")
        .Static<static_cast<int32_t (*)(int32_t)>(&C::GetBigEndian)>("GetBigEndianInt")
        .Static<static_cast<uint16_t (*)(uint16_t)>(&C::GetBigEndian)>("GetBigEndianUShort")
        .Static<static_cast<uint32_t (*)(uint32_t)>(&C::GetBigEndian)>("GetBigEndianUInt")
        .Static<static_cast<int64_t (*)(int64_t)>(&C::GetBigEndian)>("GetBigEndianLong")
        .Static<static_cast<double (*)(double)>(&C::GetBigEndian)>("GetBigEndianDouble")
        .Static<static_cast<float (*)(float)>(&C::GetBigEndian)>("GetBigEndianFloat")
        .Static<static_cast<int32_t (*)(int32_t)>(&C::GetLittleEndian)>("GetLittleEndian")
        .Static<static_cast<int32_t (*)(int32_t)>(&C::GetLittleEndian)>("GetLittleEndianInt")
        .Static<static_cast<uint32_t (*)(uint32_t)>(&C::GetLittleEndian)>("GetLittleEndianUInt")
        .Static<static_cast<uint16_t (*)(uint16_t)>(&C::GetLittleEndian)>("GetLittleEndianUShort")
        .Static<static_cast<double (*)(double)>(&C::GetLittleEndian)>("GetLittleEndianDouble")
        .Static<static_cast<int32_t (*)(int32_t)>(&C::swapByteOrder)>("swapByteOrder")
        .Static<static_cast<int32_t (*)(int32_t)>(&C::swapByteOrder)>("swapByteOrderInt")
        .Static<static_cast<int64_t (*)(int64_t)>(&C::swapByteOrder)>("swapByteOrderLong")
        .Static<static_cast<uint16_t (*)(uint16_t)>(&C::swapByteOrder)>("swapByteOrderUShort")
        .Static<static_cast<uint32_t (*)(uint32_t)>(&C::swapByteOrder)>("swapByteOrderUInt")
        .Static<static_cast<double (*)(double)>(&C::swapByteOrder)>("swapByteOrderDouble");

    // The values are taken from the C++ constants, so a change there reaches scripts without an
    // edit here.
    binder::RegisterEnum(L, "GameLogic.Protocal",
                         {{"Connect", Protocal::Connect}, {"Exception", Protocal::Exception},
                          {"Disconnect", Protocal::Disconnect}});
    // These numbers are literals, unlike the tables around them. AddStateInfo takes the C++
    // NetworkStateType, so the two have to agree, and a reordering on the C++ side would not be
    // picked up here.
    binder::RegisterEnum(L, "GameLogic.NetworkStateType",
                         {{"Connected", 0}, {"ConnectFail", 1}, {"Reconnected", 2}, {"ReconnectFail", 3},
                          {"Exception", 4}, {"Disconnect", 5}});
    // The casts turn the C++ enum values into Lua numbers, so scripts see the numbers that C++
    // uses.
    binder::RegisterEnum(L, "GameLogic.AddressFamily",
                         {{"InterNetwork", static_cast<lua_Number>(AddressFamily::InterNetwork)},
                          {"InterNetworkV6", static_cast<lua_Number>(AddressFamily::InterNetworkV6)}});

    using S = SocketClient;
    // Calls that need a nil check, an optional argument or a wrapped function go through the free
    // functions above, and the rest bind the members directly. No constructor is registered for
    // scripts here.
    binder::Class<SocketClient>(L, "GameLogic.SocketClient")
        .StaticGetter<&MaxRead>("MAX_READ")
        .StaticGetter<&IndicationResponse>("INDICATION_RESPONSE")
        .StaticGetter<&IndicationErrorCode>("INDICATION_ERROR_CODE")
        .Method<&S::SetIpAddress>("SetIpAddress")
        .Method<&S::IsConnected>("IsConnected")
        .Method<&S::TryConnect>("TryConnect")
        .Method<&S::TryReconnect>("TryReconnect")
        .Method<&S::Connect>("Connect")
        .Method<&S::Reconnect>("Reconnect")
        .Method<&S::Close>("Close")
        .Method<&Disconnect>("Disconnect")
        .Method<&SendMessage>("SendMessage")
        .Method<&SendMessageWithCallBack>("SendMessageWithCallBack")
        .Method<&S::SendHeartBeat>("SendHeartBeat")
        .Method<&RegistNetMessage>("RegistNetMessage")
        .Method<&UnregistNetMessage>("UnregistNetMessage")
        .Method<&AddStateInfo>("AddStateInfo")
        .Method<&S::OnConnectFail>("OnConnectFail")
        .Method<&S::OnReconnectFail>("OnReconnectFail")
        .Method<&S::Update>("Update")
        .Static<&S::GetIPAddressType>("GetIPAddressType")
        .Getter<&IpAddress>("IpAddress")
        .Getter<&Port>("Port")
        .Getter<&Error>("Error")
        .Property<&NetMgr, &SetNetMgr>("netMgr");

    // The HTTP entries must be the wrappers above, because the manager's own versions take C++
    // callbacks and not Lua functions. SocketCount is bound as a getter, so scripts read it
    // without calling it.
    binder::Class<NetworkManager>(L, "GameLogic.NetworkManager")
        .Base<engine::Component>()
        .Method<&OnInit>("OnInit")
        .Method<&Reset>("Reset")
        .Method<&Unload>("Unload")
        .Method<&M::AddSocket>("AddSocket")
        .Getter<&SocketCount>("SocketCount")
        .Method<&M::GetSocket>("GetSocket")
        .Method<&SendGetHttp>("SendGetHttp")
        .Method<&SendHttpPost_Raw_Lua>("SendHttpPost_Raw_Lua")
        .Method<&SendHttpPost_Json_Lua>("SendHttpPost_Json_Lua")
        .Method<&SendHttpPost_Raw_Native>("SendHttpPost_Raw_Native")
        .Method<&SendHttpPost_Json_Native>("SendHttpPost_Json_Native")
        .Static<&M::PairTextToJson>("PairTextToJson")
        .Static<&M::FindExisting>("FindExisting");
}

}  // namespace GameLogic::bindings
