#pragma once
// Which way a request's URL goes: over HTTP(S), to a local file, or nowhere.
//
// Local files: "file://" URLs and plain paths (no scheme). Callers build file URLs by appending a
// plain path to "file://" or "file:///", so the path after the scheme is taken literally (it may
// hold '%' or spaces); only when that path does not exist is a percent-decoded form tried.
// file://localhost/ is the local host; any other host is refused.
#include <string>
#include <string_view>

namespace engine::webdetail {

enum class UrlKind { Http, File, Unsupported, Malformed };

struct ClassifiedUrl {
    UrlKind kind = UrlKind::Malformed;
    std::string target;  // Http: the URL to send (spaces escaped); File: the path
    std::string why;     // Unsupported / Malformed: a detail for errorDetail()
};

ClassifiedUrl ClassifyUrl(std::string_view url);

// "%41" -> "A"; a '%' not followed by two hex digits stays as it is.
std::string PercentDecode(std::string_view text);

}  // namespace engine::webdetail
