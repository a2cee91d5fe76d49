#pragma once
// Which way a request's URL goes: over HTTP(S), to a local file, or nowhere.
//
// Local files: explicit "file://" URLs only. Text without a scheme is never a path here: an address
// from a server or a script may be protocol-relative ("//host/x") or a bare path, and neither may
// turn into a read of this machine's files (paths the shell builds go through
// WebRequest::GetLocalFile). Schemes compare without regard to case. Callers build file URLs by
// appending a plain path to "file://" or "file:///", so the path after the scheme is taken
// literally (it may hold '%' or spaces); only when that path does not exist is a percent-decoded
// form tried. file://localhost/ is the local host; any other host is refused.
#include <string>
#include <string_view>

namespace engine::webdetail {

// NoScheme: the text does not start with "scheme:" (a path, "//host/x", ...).
enum class UrlKind { Http, File, NoScheme, Unsupported, Malformed };

struct ClassifiedUrl {
    UrlKind kind = UrlKind::Malformed;
    std::string target;  // Http: the URL to send (spaces escaped); File: the path
    std::string why;     // NoScheme / Unsupported / Malformed: a detail for errorDetail()
};

ClassifiedUrl ClassifyUrl(std::string_view url);

// "%41" -> "A"; a '%' not followed by two hex digits stays as it is.
std::string PercentDecode(std::string_view text);

}  // namespace engine::webdetail
