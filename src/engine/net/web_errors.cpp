/*
 * Maps numeric transfer results and HTTP status codes to error texts, keeping no state, so a
 * result depends on the arguments alone. Two lookups, one for libcurl codes and one for HTTP
 * codes, feed fixed literals. The status text is assembled from three sources: the protocol from
 * the server's line, the number from the caller and the phrase from the table. Only when the table
 * has no phrase is the server's own wording used, after filtering.
 */
#include "engine/net/web_errors.h"

#include <curl/curl.h>

namespace engine::webdetail {

std::string TransferErrorText(int curlCode, long sslVerifyResult, std::string_view curlDetail) {
    switch (static_cast<CURLcode>(curlCode)) {
        // Success gives an empty string, so a non-empty text means that the transfer failed.
        case CURLE_OK: return {};
        case CURLE_UNSUPPORTED_PROTOCOL: return kErrorUnsupportedProtocol;
        case CURLE_URL_MALFORMAT: return kErrorMalformedUrl;
        case CURLE_COULDNT_RESOLVE_PROXY: return "Cannot resolve proxy";
        case CURLE_COULDNT_RESOLVE_HOST: return "Cannot resolve destination host";
        case CURLE_COULDNT_CONNECT: return "Cannot connect to destination host";
        case CURLE_OPERATION_TIMEDOUT: return kErrorTimeout;
        case CURLE_SSL_CONNECT_ERROR: return "Unable to complete SSL connection";
        // A verify result of 0 means the chain passed, so the name is what failed. Words about the
        // "host name" decide the same way even when the result is nonzero. A nonzero result with
        // an empty detail gives the CA text.
        case CURLE_PEER_FAILED_VERIFICATION:
            if (sslVerifyResult == 0 || curlDetail.find("host name") != std::string_view::npos) return kErrorHostNameMismatch;
            return kErrorCaCertificate;
        case CURLE_SSL_CACERT_BADFILE: return "Unable to read the SSL CA bundle";
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS: return kErrorCaCertificate;
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return "SSL public key does not match";
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CLIENTCERT: return "SSL client certificate error";
        case CURLE_SSL_CIPHER: return "SSL cipher error";
        case CURLE_SEND_ERROR: return "Failed to transmit data";
        case CURLE_RECV_ERROR: return "Failed to receive data";
        case CURLE_GOT_NOTHING: return "Received no data in response";
        case CURLE_PARTIAL_FILE: return "Received incomplete data";
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return "Invalid response from server";
        case CURLE_TOO_MANY_REDIRECTS: return "Redirect limit exceeded";
        case CURLE_BAD_CONTENT_ENCODING: return "Unable to decode content";
        case CURLE_ABORTED_BY_CALLBACK: return kErrorAborted;
        case CURLE_OUT_OF_MEMORY: return "Out of memory";
        // Carries no number because only the code arrives here; SizeLimitText is for callers that
        // know the limit.
        case CURLE_FILESIZE_EXCEEDED: return "Response exceeds the size limit";
        default: break;
    }
    // This wording comes from libcurl and may change with its version. A code whose text has to
    // stay stable needs its own case above.
    return std::string("Unknown error: ") + curl_easy_strerror(static_cast<CURLcode>(curlCode));
}

// The views point at string literals, so they stay valid for the whole run and callers may keep
// them.
std::string_view HttpReasonPhrase(long code) {
    switch (code) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        // Empty tells HttpStatusText to fall back to the server's phrase.
        default: return {};
    }
}

namespace {

// Lower-case letters are refused, so "HTTP/x" does not pass as a protocol.
bool IsVersionChar(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '/' || (c >= 'A' && c <= 'Z'); }

// The protocol token of "HTTP/1.1 404 Not Found" when it looks like one.
std::string StatusProtocol(std::string_view line) {
    size_t end = line.find(' ');
    // Without a space, end is npos and the token is the whole line, so a bare "HTTP/2" is still
    // read.
    std::string_view token = line.substr(0, end);
    // "HTTP/2" has 6 characters and "HTTP/1.1" has 8. A lone "HTTP/" has 5 and gets the default,
    // as does an empty line.
    if (token.size() < 6 || token.size() > 10 || token.substr(0, 5) != "HTTP/") return "HTTP/1.1";
    for (char c : token)
        if (!IsVersionChar(c)) return "HTTP/1.1";
    return std::string(token);
}

// The server's phrase: whatever follows the code, printable ASCII only, at most 64 characters.
std::string ServerPhrase(std::string_view line) {
    size_t first = line.find(' ');
    if (first == std::string_view::npos) return {};
    // "HTTP/2 599" has one space only and so has no phrase; the text after the second space is
    // what counts.
    size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos) return {};
    std::string phrase;
    for (char c : line.substr(second + 1)) {
        if (c == '\r' || c == '\n') break;
        // Other characters are dropped, not replaced: "Odd\tText" becomes "OddText". Bytes from
        // 0x80 up fail one of the two bounds whether char is signed or not.
        if (c >= 0x20 && c < 0x7f) phrase.push_back(c);
        // Counts kept characters only. Trailing spaces go after the cut, so the result can be
        // shorter than 64.
        if (phrase.size() >= 64) break;
    }
    while (!phrase.empty() && phrase.back() == ' ') phrase.pop_back();
    return phrase;
}

}  // namespace

std::string HttpStatusText(std::string_view statusLine, long code) {
    // The number is the caller's, not the one in the line. With 404, "HTTP/1.1 404 Nope" becomes
    // "HTTP/1.1 404 Not Found"; with 599, "HTTP/2 599" stays as it is, without a trailing space.
    std::string text = StatusProtocol(statusLine) + " " + std::to_string(code);
    std::string_view phrase = HttpReasonPhrase(code);
    // Declared out here because phrase may view into it until the text is built.
    std::string own;
    if (phrase.empty()) {
        own = ServerPhrase(statusLine);
        phrase = own;
    }
    if (!phrase.empty()) {
        text += ' ';
        text += phrase;
    }
    return text;
}

std::string RedirectNotFollowedText(long limit) {
    return "Redirect not followed: limit of " + std::to_string(limit) + " redirects reached";
}

std::string SizeLimitText(uint64_t maxBytes) {
    return "Response exceeds the size limit of " + std::to_string(maxBytes) + " bytes";
}

}  // namespace engine::webdetail
