#pragma once
// One copy of "version.txt" together with the text it was read from. Changed values are spliced back
// into that text, so member order, spacing and members this program does not know survive a write.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace GameLogic {

class Version {
public:
    // The members a write-back may change, in the order they are spliced.
    static inline const std::vector<std::string> WriteBackKeys = {"resUrl", "serverUrl", "version",
                                                                  "packageVersion", "channel", "subChannel"};

    explicit Version(std::optional<std::string> text);

    std::optional<std::string> GetInfo(const std::string& key) const;
    void SetInfo(const std::string& key, const std::string& value);
    void RemoveInfo(const std::string& key);
    // `info` as JSON, "{}" without one.
    std::string ToJson() const;

    // Writes RawJson with the current values of the write-back set spliced in, only when one of
    // them changed. A value holding a quote is refused (its text is left as it is, one warning).
    bool WriteBackIfChanged(const std::string& path, bool keepBom);
    // Writes RawJson as it is.
    bool WriteBackForce(const std::string& path, bool keepBom) const;

    // The text with `value` spliced into the first quoted "key": "..." pair whose text differs from
    // it; false when there is no such pair. The splice the write-back makes, exposed for its tests.
    static bool Splice(std::string& text, const std::string& key, const std::string& value);

    // The text with the value of every "EncyptKey" pair replaced by "***", for logging: the bundle
    // key is a secret and never goes to a log.
    static std::string Redacted(const std::string& text);

    std::optional<nlohmann::json> info;  // an object, or absent
    std::optional<std::string> RawJson;
};

}  // namespace GameLogic
