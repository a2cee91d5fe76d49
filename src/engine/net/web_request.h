#pragma once
// Web requests: GET / POST / PUT / HEAD over HTTP and HTTPS, and local files read through explicit
// file:// URLs or GetLocalFile (this is how the package data directory is read). Text without a
// scheme ("//host/x", "/etc/x") is refused: an address from a server or a script never becomes a
// read of this machine's files.
//
//   auto request = WebRequest::Get(url);
//   request->timeout = 3;
//   co_await WaitForOperation(request->SendWebRequest());
//   if (request->result() == WebRequestResult::Success) Use(request->text());
//
// HTTP(S) transfers run on one worker thread (libcurl's multi interface). The outcome reaches the
// main thread in the engine's input phase, so isDone() flips and completion handlers run there,
// between frames, and a routine awaiting the request resumes in the same frame. Local files are read
// at SendWebRequest() and complete in the next frame the same way.
//
// Ownership: a request is shared; its operation keeps it alive. The worker never holds a request: it
// sends its own copy of the request and posts the outcome to a queue that names the request by a weak
// reference. A request dropped (last owner gone) or aborted mid-flight is cancelled on the worker and
// never called back. When the engine that sent a request is destroyed first, the request ends as
// aborted without running its handlers.
//
// TLS always verifies the peer's certificate chain and its host name; the only knob is which CA
// bundle to trust (WebRequestSettings). Without one, the system's store (SSL_CERT_FILE /
// SSL_CERT_DIR when set). Redirects are followed to http and https only (a server cannot point a
// request at a local file), and a request that starts on https never follows one to plain http.
// A redirect that is not followed (limit reached) ends the request as an error. Proxies come from
// the environment as libcurl reads it (http_proxy, https_proxy, all_proxy, no_proxy and the
// upper-case forms libcurl accepts); while no_proxy / NO_PROXY is unset, loopback goes direct.
//
// Thread rule: main thread only (the engine that is current when a request is sent delivers it).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/async_operation.h"

namespace engine {

class Texture2D;
class AudioClip;
class AssetBundle;
class WebRequest;

namespace webdetail {
struct Access;
struct Mailbox;
struct Progress;
}  // namespace webdetail

enum class WebRequestResult {
    InProgress,
    Success,
    ConnectionError,      // no usable response: resolve, connect, TLS, time-out, abort, local file
    ProtocolError,        // the server answered with status >= 400
    DataProcessingError,  // the response could not be taken: size limit, undecodable texture / bundle
};

const char* WebRequestResultName(WebRequestResult result);

// Process-wide settings, read when a request is sent.
class WebRequestSettings {
public:
    // PEM file of the CA certificates to trust for HTTPS: set, it is the only trust anchor (the
    // system's store, file and directory, is not consulted); empty = the system's store.
    static void SetCaBundlePath(std::string path);
    static std::string caBundlePath();

    // Largest response body (or local file) a request accepts, in bytes: the body is held in memory,
    // so an endless or lying server must not be able to exhaust it. A longer one fails with
    // DataProcessingError "Response exceeds the size limit of N bytes". The default, 256 MiB, is
    // well above any bundle or picture the game downloads this way.
    static constexpr uint64_t kDefaultMaxResponseBytes = 256ull * 1024 * 1024;
    static void SetMaxResponseBytes(uint64_t bytes);
    static uint64_t maxResponseBytes();

    // The slowest a resource file download may be, in bytes per second: each file must arrive
    // within the response wait plus its size at this rate, or it fails ("transfer too slow"). The
    // default, 4 KiB/s, is far below any working mobile link and stops a server that keeps a
    // connection alive with a byte every few seconds. 0 = no such deadline.
    static constexpr uint64_t kDefaultMinDownloadBytesPerSecond = 4096;
    static void SetMinDownloadBytesPerSecond(uint64_t bytesPerSecond);
    static uint64_t minDownloadBytesPerSecond();

    // Time-outs of every HTTP(S) transfer (engine/net/web_rules.h), in milliseconds: setting up the
    // connection, and waiting for the response and then for each block of body bytes. 0 = the
    // default (10 s each).
    static constexpr int64_t kDefaultConnectTimeoutMs = 10000;
    static constexpr int64_t kDefaultReadTimeoutMs = 10000;
    static void SetConnectTimeoutMs(int64_t ms);
    static int64_t connectTimeoutMs();
    static void SetReadTimeoutMs(int64_t ms);
    static int64_t readTimeoutMs();

    // Largest text answer (config.txt, version.txt): what their parser takes, 4 MiB.
    static constexpr uint64_t kDefaultMaxTextBytes = 4u << 20;
    static void SetMaxTextBytes(uint64_t bytes);
    static uint64_t maxTextBytes();

    // Back to the defaults above.
    static void Reset();
};

// What a finished transfer is turned into, besides the raw bytes every request keeps.
enum class DownloadKind { Buffer, Texture, AudioClip, AssetBundle };

class WebRequestAsyncOperation : public AsyncOperation {
public:
    explicit WebRequestAsyncOperation(std::shared_ptr<WebRequest> request) : request_(std::move(request)) {}

    bool isDone() const override;
    float progress() const override;
    const std::shared_ptr<WebRequest>& webRequest() const { return request_; }

    // Runs once, on the main thread, when the request finishes; at once when it already has.
    // A handler that throws is logged as an exception; the other handlers still run.
    void OnCompleted(std::function<void(WebRequestAsyncOperation&)> handler);

private:
    friend class WebRequest;
    friend struct webdetail::Access;
    void RunCompleted();
    void RunHandler(const std::function<void(WebRequestAsyncOperation&)>& handler);

    std::shared_ptr<WebRequest> request_;
    std::vector<std::function<void(WebRequestAsyncOperation&)>> completed_;
};

class WebRequest : public std::enable_shared_from_this<WebRequest> {
    struct Token {};

public:
    static std::shared_ptr<WebRequest> Get(std::string url);
    static std::shared_ptr<WebRequest> Head(std::string url);
    // The body goes out as is; an empty contentType sends no Content-Type header.
    static std::shared_ptr<WebRequest> Post(std::string url, std::string body,
                                            std::string contentType = "application/x-www-form-urlencoded");
    static std::shared_ptr<WebRequest> Post(std::string url, std::span<const uint8_t> body, std::string contentType);
    // Raw bytes, sent as "application/octet-stream" unless a Content-Type header is set.
    static std::shared_ptr<WebRequest> Put(std::string url, std::string body);
    static std::shared_ptr<WebRequest> Put(std::string url, std::span<const uint8_t> body);
    // GETs whose body is decoded on the main thread when the transfer succeeds; a body that does
    // not decode ends the request with DataProcessingError.
    static std::shared_ptr<WebRequest> GetTexture(std::string url);
    static std::shared_ptr<WebRequest> GetAudioClip(std::string url);
    static std::shared_ptr<WebRequest> GetAssetBundle(std::string url);

    // The one entry point for local paths the shell builds itself (the package and data
    // directories): the path is read as a file, never parsed as a URL. Addresses from servers or
    // scripts go through Get and friends, where only explicit file:// URLs read local files.
    static std::shared_ptr<WebRequest> GetLocalFile(std::string path, DownloadKind kind = DownloadKind::Buffer);

    WebRequest(Token, std::string url, std::string method, DownloadKind kind);
    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    const std::string& url() const { return url_; }
    const std::string& method() const { return method_; }
    DownloadKind downloadKind() const { return kind_; }

    // Replaces an earlier value of the same name (names compare case-insensitively). Refused, with
    // an error logged and false returned, after sending, for a name that is not an HTTP token, for a
    // value holding a line break or NUL, and for the framing headers Content-Length and
    // Transfer-Encoding, which the request sets itself.
    bool SetRequestHeader(const std::string& name, const std::string& value);
    std::optional<std::string> GetRequestHeader(const std::string& name) const;

    // Whole seconds for the whole transfer; 0 (or less) = no limit. Read when the request is sent.
    int timeout = 0;
    // Redirects followed (to http and https only; from https to https only); 0 (or less) = none.
    // A redirect beyond the limit ends the request as a ConnectionError "Redirect not followed:
    // limit of N redirects reached", with responseCode() the redirect's status and no body.
    int redirectLimit = 32;
    // Largest body this request takes, in bytes; 0 = WebRequestSettings::maxResponseBytes (a value
    // above it is capped there). The transfer stops the moment the body passes it.
    uint64_t maxResponseBytes = 0;

    // Starts the request. A second call returns the same operation.
    std::shared_ptr<WebRequestAsyncOperation> SendWebRequest();
    // Ends the request at once as a ConnectionError "Request aborted" and runs its handlers.
    // No effect on a finished request.
    void Abort();

    bool isDone() const { return phase_ == Phase::Done; }
    WebRequestResult result() const { return result_; }
    // Empty unless the request failed.
    const std::string& error() const { return error_; }
    // Diagnostics behind error() (libcurl's or the system's own words); may be empty.
    const std::string& errorDetail() const { return errorDetail_; }
    // The HTTP status; 0 when no response was received. A readable local file answers 200.
    long responseCode() const { return responseCode_; }
    // Headers of the final response (after redirects). Repeated names are joined with ", ".
    std::optional<std::string> GetResponseHeader(const std::string& name) const;
    const std::vector<std::pair<std::string, std::string>>& GetResponseHeaders() const { return responseHeaders_; }

    // 0..1; 1 once done. 0 while the length of the response is not known yet.
    float downloadProgress() const;
    uint64_t downloadedBytes() const;
    // 0..1; 1 once done or once sent with no body.
    float uploadProgress() const;
    uint64_t uploadedBytes() const;

    // The response body (kept for successes and HTTP errors, empty otherwise).
    std::string text() const { return std::string(body_.begin(), body_.end()); }
    const std::vector<uint8_t>& data() const { return body_; }
    // The body decoded as an image; decoded on first use for a plain request. Null when it is not
    // an image (or the request has not succeeded).
    std::shared_ptr<Texture2D> texture();
    // The body as an audio clip (WAV or Ogg Vorbis); read on first use for a plain request. Null
    // when the bytes are neither (or the request has not succeeded).
    std::shared_ptr<AudioClip> audioClip();
    // The body opened as an asset bundle; opened on first use for a plain request.
    std::shared_ptr<AssetBundle> assetBundle();

private:
    friend struct webdetail::Access;
    enum class Phase { Created, Sending, Done };

    void StartLocalFile(const std::string& path);
    void StartTransfer(std::string target);
    void PostImmediate(WebRequestResult result, std::string error, std::string detail = {});
    void Finish(WebRequestResult result, std::string error, std::string detail, bool runHandlers);
    void DecodeBody();

    std::string url_;
    std::string method_;
    DownloadKind kind_;
    bool localPath_ = false;  // made by GetLocalFile
    std::vector<std::pair<std::string, std::string>> requestHeaders_;
    std::string uploadBody_;
    bool hasBody_ = false;

    Phase phase_ = Phase::Created;
    uint64_t id_ = 0;
    bool remote_ = false;
    std::shared_ptr<webdetail::Mailbox> mailbox_;
    std::shared_ptr<webdetail::Progress> progress_;
    std::weak_ptr<WebRequestAsyncOperation> operation_;

    WebRequestResult result_ = WebRequestResult::InProgress;
    std::string error_;
    std::string errorDetail_;
    long responseCode_ = 0;
    std::vector<std::pair<std::string, std::string>> responseHeaders_;
    std::vector<uint8_t> body_;
    std::shared_ptr<Texture2D> texture_;
    std::shared_ptr<AudioClip> audio_;
    std::shared_ptr<AssetBundle> bundle_;
    bool textureTried_ = false;
    bool audioTried_ = false;
    bool bundleTried_ = false;
};

}  // namespace engine
