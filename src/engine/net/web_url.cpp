/*
 * Sorts a request's URL by its scheme into an HTTP target, a local path or a refusal that carries
 * its reason. ClassifyUrl finds the scheme, then passes the whole URL to ClassifyHttp or the text
 * after the colon to ClassifyFile. PercentDecode stands apart: ClassifyFile returns the path
 * undecoded, so decoding is a separate step for the caller. Nothing here keeps state between
 * calls.
 */
#include "engine/net/web_url.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace engine::webdetail {

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The scheme of "scheme:rest", or "" when the text does not start with one.
std::string_view SchemeOf(std::string_view url) {
    // The first colon ends the candidate, and one bad character before it rejects the lot: "/a:b"
    // has no scheme, while "localhost:8080" yields "localhost" and is later refused as
    // unsupported.
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    if (!std::isalpha(static_cast<unsigned char>(url[0]))) return {};
    for (size_t i = 1; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    }
    return url.substr(0, colon);
}

// -1 marks a non-digit, since 0 is a valid result.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

ClassifiedUrl Fail(UrlKind kind, std::string why) {
    ClassifiedUrl out;
    out.kind = kind;
    out.why = std::move(why);
    return out;
}

ClassifiedUrl ClassifyHttp(std::string_view url) {
    std::string text;
    text.reserve(url.size());
    for (char c : url) {
        // Unsigned, so that bytes from 0x80 up are not negative and do not fall under the control
        // character test.
        unsigned char u = static_cast<unsigned char>(c);
        if (c == ' ') text += "%20";
        else if (u < 0x20 || u == 0x7f) return Fail(UrlKind::Malformed, "control character in URL");
        else text.push_back(c);
    }
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    if (!parsed) return Fail(UrlKind::Malformed, "out of memory");
    // libcurl only checks the text here; the target handed on is our escaped string, not libcurl's
    // rewritten form. Refusing NUL above means c_str() shows it the whole text.
    CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0);
    if (rc != CURLUE_OK) return Fail(UrlKind::Malformed, curl_url_strerror(rc));
    char* host = nullptr;
    rc = curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
    bool hasHost = rc == CURLUE_OK && host && host[0] != '\0';
    // The host is libcurl's allocation, so it is freed before either return; hasHost must be
    // worked out first.
    curl_free(host);
    if (!hasHost) return Fail(UrlKind::Malformed, "no host in URL");
    ClassifiedUrl out;
    out.kind = UrlKind::Http;
    out.target = std::move(text);
    return out;
}

ClassifiedUrl ClassifyFile(std::string_view rest) {
    // rest is what follows "file:".
    std::string_view path = rest;
    if (path.substr(0, 2) == "//") {
        std::string_view authority = path.substr(2);
        // "//localhost/a b" gives host "localhost" and path "/a b"; "///a" gives an empty host and
        // path "/a". With no slash the host takes everything and the path ends up empty, which is
        // refused below.
        size_t slash = authority.find('/');
        std::string_view host = authority.substr(0, slash);
        if (!host.empty() && Lower(host) != "localhost") return Fail(UrlKind::Unsupported, "file URL names another host");
        path = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    }
    if (path.empty()) return Fail(UrlKind::Malformed, "file URL without a path");
    if (path.find('\0') != std::string_view::npos) return Fail(UrlKind::Malformed, "NUL in path");
    ClassifiedUrl out;
    out.kind = UrlKind::File;
    out.target = std::string(path);
    return out;
}

}  // namespace

ClassifiedUrl ClassifyUrl(std::string_view url) {
    if (url.empty()) return Fail(UrlKind::Malformed, "empty URL");
    std::string_view scheme = SchemeOf(url);
    std::string lower = Lower(scheme);
    if (lower == "http" || lower == "https") return ClassifyHttp(url);
    if (lower == "file") return ClassifyFile(url.substr(scheme.size() + 1));
    if (!scheme.empty()) return Fail(UrlKind::Unsupported, "scheme '" + lower + "' is not supported");
    return Fail(UrlKind::NoScheme, "only http://, https:// and file:// URLs are requested");
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist: in "%41" i + 2 is 2, below size 3, giving 4 * 16 + 1 = 65, "A";
        // "%4" stays literal. Output is not rescanned, so "%2541" becomes "%41".
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = HexValue(text[i + 1]);
            int lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace engine::webdetail
