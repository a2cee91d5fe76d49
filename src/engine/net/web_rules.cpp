#include "engine/net/web_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "engine/net/web_request.h"

namespace engine {

WebRules WebRules::Current() {
    WebRules r;
    r.caBundle = WebRequestSettings::caBundlePath();
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) r.systemCaFile = file;
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) r.systemCaDir = dir;
    const char* noProxy = std::getenv("no_proxy");
    if (!noProxy) noProxy = std::getenv("NO_PROXY");
    // The user's list as is; without one, loopback stays direct.
    r.noProxy = noProxy ? noProxy : "localhost,127.0.0.1,::1";
    return r;
}

bool IsHttpsUrl(const std::string& url) {
    static constexpr char kHttps[] = "https:";
    if (url.size() < sizeof kHttps - 1) return false;
    for (size_t i = 0; i + 1 < sizeof kHttps; ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != kHttps[i]) return false;
    return true;
}

CURLcode ApplyWebRules(CURL* e, const WebRules& rules, const std::string& url, long redirectLimit) {
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(e, option, value);
    };
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // A request that starts on HTTPS stays on it: a redirect to plain HTTP is refused.
    set(CURLOPT_REDIR_PROTOCOLS_STR, IsHttpsUrl(url) ? "https" : "http,https");
    // Always on, so that a limit of 0 ends like any exhausted limit (CURLE_TOO_MANY_REDIRECTS)
    // instead of handing the 3xx over as the answer.
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, std::max(0L, redirectLimit));
    // Certificates and host names are always checked; only the trusted store may change.
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // The system's store: libcurl's built-in file and directory unless the environment names others.
    if (!rules.systemCaFile.empty()) set(CURLOPT_CAINFO, rules.systemCaFile.c_str());
    if (!rules.systemCaDir.empty()) set(CURLOPT_CAPATH, rules.systemCaDir.c_str());
    if (!rules.caBundle.empty()) {
        // A configured file replaces the system's store, it does not add to it: the CA directory
        // would otherwise stay trusted next to the file.
        set(CURLOPT_CAINFO, rules.caBundle.c_str());
        set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    set(CURLOPT_NOPROXY, rules.noProxy.c_str());
    return rc;
}

}  // namespace engine
