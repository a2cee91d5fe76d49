#include "engine/net/web_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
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
    r.connectTimeoutMs = WebRequestSettings::connectTimeoutMs();
    r.readTimeoutMs = WebRequestSettings::readTimeoutMs();
    r.maxTextBytes = WebRequestSettings::maxTextBytes();
    r.maxResponseBytes = WebRequestSettings::maxResponseBytes();
    r.minBytesPerSecond = WebRequestSettings::minDownloadBytesPerSecond();
    return r;
}

std::optional<std::chrono::milliseconds> WebRules::BodyAllowance(int64_t bytes) const {
    if (minBytesPerSecond == 0 || bytes < 0) return std::nullopt;
    // Capped far in the future: a bound of years is no bound, and must not overflow the clock.
    const double seconds = std::min(static_cast<double>(bytes) / static_cast<double>(minBytesPerSecond), 1e7);
    return std::chrono::milliseconds(readTimeoutMs) + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000.0));
}

int64_t WebRules::BodyBound(int64_t expectedSize, int64_t callerBound) const {
    if (expectedSize >= 0) return expectedSize;
    const int64_t general = maxResponseBytes > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(maxResponseBytes);
    return callerBound >= 0 ? std::min(callerBound, general) : general;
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
    if (rules.connectTimeoutMs > 0) set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(rules.connectTimeoutMs));
    return rc;
}

}  // namespace engine
