#pragma once
// The one set of web rules every HTTP(S) transfer of the program follows: the text and asset
// requests of WebRequest and the resource file downloads of the update alike.
//
//   trust     certificates and host names are always verified; a configured CA bundle
//             (WebRequestSettings::SetCaBundlePath) is the only trust anchor, otherwise the
//             system's store, as SSL_CERT_FILE / SSL_CERT_DIR name it when set;
//   proxy     from the environment as libcurl reads it (http_proxy, https_proxy, all_proxy);
//             no_proxy / NO_PROXY as the user wrote it, loopback direct while neither is set;
//   redirects to http and https only, never from https to plain http, at most `redirectLimit`;
//   time-outs connectTimeoutMs to set up the connection; readTimeoutMs for the response and then
//             between blocks of body bytes; a body of known size must arrive within readTimeoutMs
//             plus its size at minBytesPerSecond (BodyAllowance). A WebRequest's own `timeout`
//             adds a whole-transfer limit on top;
//   sizes     maxTextBytes for a text answer (config.txt, version.txt), maxResponseBytes for any
//             body without an expected size; a resource file's expected size (its manifest
//             entry) is its bound. Enforced while the body arrives, on both paths.
//
// Thread rule: WebRules::Current reads the environment and the settings and must run on the main
// thread (getenv beside another thread's setenv is a race); ApplyWebRules runs anywhere.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace engine {

struct WebRules {
    std::string caBundle;      // set: the only trust anchor
    std::string systemCaFile;  // SSL_CERT_FILE
    std::string systemCaDir;   // SSL_CERT_DIR
    std::string noProxy;       // CURLOPT_NOPROXY

    int64_t connectTimeoutMs = 10000;
    int64_t readTimeoutMs = 10000;
    uint64_t maxTextBytes = 4u << 20;
    uint64_t maxResponseBytes = 256ull << 20;
    uint64_t minBytesPerSecond = 4096;  // 0 = no deadline for a whole body

    // The time a body of `bytes` may take after its response: readTimeoutMs plus its size at
    // minBytesPerSecond; absent when there is no such deadline (rate 0 or size unknown).
    std::optional<std::chrono::milliseconds> BodyAllowance(int64_t bytes) const;
    // The largest body taken when `expectedSize` (-1 = unknown) and the caller's own bound
    // (-1 = none) are given: the expected size when known, else the smaller of the caller's bound
    // and maxResponseBytes.
    int64_t BodyBound(int64_t expectedSize, int64_t callerBound) const;

    // The rules in force now.
    static WebRules Current();
};

// Sets protocols, redirect rules, trust, proxy and the connect time-out on an easy handle for
// `url`. CURLE_OK or the first option libcurl refused.
CURLcode ApplyWebRules(CURL* easy, const WebRules& rules, const std::string& url, long redirectLimit);

// Whether the URL starts with "https:" (any case).
bool IsHttpsUrl(const std::string& url);

}  // namespace engine
