#pragma once
// The texts a failed web request reports in error(). They are short and stable, because scripts
// log and compare them; the transport's own wording goes to errorDetail().
#include <cstdint>
#include <string>
#include <string_view>

namespace engine::webdetail {

inline constexpr const char* kErrorAborted = "Request aborted";
inline constexpr const char* kErrorMalformedUrl = "Malformed URL";
inline constexpr const char* kErrorUnsupportedProtocol = "Unsupported protocol";
inline constexpr const char* kErrorNoScheme = "URL has no scheme";
inline constexpr const char* kErrorHttpsDowngrade = "Redirect from HTTPS to HTTP refused";
inline constexpr const char* kErrorTimeout = "Request timeout";
inline constexpr const char* kErrorCaCertificate = "SSL CA certificate error";
inline constexpr const char* kErrorHostNameMismatch = "SSL certificate host name mismatch";
inline constexpr const char* kErrorHeadersTooLarge = "Response headers exceed the size limit";

// From libcurl's result code. libcurl reports a chain failure and a host-name failure under one
// code; OpenSSL's verify result (0 when the chain was good) and libcurl's own words tell them apart.
std::string TransferErrorText(int curlCode, long sslVerifyResult, std::string_view curlDetail = {});

// The standard reason phrase of an HTTP status, or "" when the code has none.
std::string_view HttpReasonPhrase(long code);

// "HTTP/1.1 404 Not Found": the protocol of the response's status line (HTTP/1.1 when it cannot be
// read), the code and its standard phrase; for a code without one, the server's own phrase cleaned
// of control characters and cut to a sane length.
std::string HttpStatusText(std::string_view statusLine, long code);

// "Redirect not followed: limit of N redirects reached".
std::string RedirectNotFollowedText(long limit);

// "Response exceeds the size limit of N bytes".
std::string SizeLimitText(uint64_t maxBytes);

}  // namespace engine::webdetail
