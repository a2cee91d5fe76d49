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
//   time-outs the caller's (a whole-transfer limit for WebRequest, the response and read waits and
//             the per-file deadline of the download queue);
//   sizes     the caller's bound, enforced while the body arrives (WebRequestSettings for
//             WebRequest, the manifest's size for a resource file).
//
// Thread rule: WebRules::Current reads the environment and the settings and must run on the main
// thread (getenv beside another thread's setenv is a race); ApplyWebRules runs anywhere.
#include <curl/curl.h>

#include <cstdint>
#include <string>

namespace engine {

struct WebRules {
    std::string caBundle;      // set: the only trust anchor
    std::string systemCaFile;  // SSL_CERT_FILE
    std::string systemCaDir;   // SSL_CERT_DIR
    std::string noProxy;       // CURLOPT_NOPROXY

    // The rules in force now.
    static WebRules Current();
};

// Sets protocols, redirect rules, trust and proxy on an easy handle for `url`. CURLE_OK or the
// first option libcurl refused.
CURLcode ApplyWebRules(CURL* easy, const WebRules& rules, const std::string& url, long redirectLimit);

// Whether the URL starts with "https:" (any case).
bool IsHttpsUrl(const std::string& url);

}  // namespace engine
