/*
 * Converts the manifest between JSON and ResourceFiles, and checks the names it lists. FromJson
 * tests the shape, type and limits of the fields it reads and stops at the first fault, so a
 * caller gets a complete object or none. It does not judge whether names are usable as paths or
 * occur twice; CheckNames does that and must run before a name becomes a path. Error texts number
 * entries from 1 and quote names through QuoteName. ToJson writes the form that FromJson reads.
 */
#include "update/resource_file.h"

#include <limits>
#include <string_view>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "base/cs_format.h"
#include "res/path/path_helper.h"

namespace ResUpdate {

namespace {

std::string Quoted(std::string_view name) { return ResourceFiles::QuoteName(name); }

std::string EntryLabel(size_t index) { return "entry " + std::to_string(index + 1); }

}  // namespace

std::string ResourceFiles::QuoteName(std::string_view name) {
    constexpr size_t kShown = 200;
    std::string shown(name.substr(0, kShown));
    // The cut can fall inside a multi-byte UTF-8 character, and a name can hold invalid bytes. The
    // `replace` handler substitutes such bytes, where the default handler would throw.
    std::string text = nlohmann::json(shown).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (name.size() > kShown) text += "...";
    return text;
}

std::string ResourceFile::ToString() const {
    return util::CsFormat("id:{0},fileName:{1},crc:{2},size:{3}", id, fileName, crc, static_cast<long long>(size));
}

std::optional<ResourceFiles> ResourceFiles::FromJson(const nlohmann::json& data, std::string& error) {
    if (!data.is_object()) {
        error = "manifest data is not a JSON object";
        return std::nullopt;
    }
    auto filesIt = data.find("files");
    if (filesIt == data.end() || !filesIt->is_array()) {
        error = "manifest has no \"files\" list";
        return std::nullopt;
    }
    const auto& list = *filesIt;
    // Counted before the reserve below, so an oversized list costs no memory for entries.
    if (list.size() > kMaxEntries) {
        error = "manifest lists " + std::to_string(list.size()) + " files, more than " + std::to_string(kMaxEntries);
        return std::nullopt;
    }
    ResourceFiles out;
    // A null "version" counts as absent and leaves the string empty; another type that is not text
    // is refused.
    if (auto v = data.find("version"); v != data.end() && !v->is_null()) {
        if (!v->is_string()) {
            error = "manifest \"version\" is not a string";
            return std::nullopt;
        }
        out.version = v->get<std::string>();
    }
    out.files.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& e = list[i];
        if (!e.is_object()) {
            error = EntryLabel(i) + " is not an object";
            return std::nullopt;
        }
        ResourceFile f;
        auto name = e.find("fileName");
        if (name == e.end() || !name->is_string()) {
            error = EntryLabel(i) + " has no \"fileName\" text";
            return std::nullopt;
        }
        const auto& nameText = name->get_ref<const std::string&>();
        if (nameText.size() > kMaxNameBytes) {
            error = EntryLabel(i) + " " + Quoted(nameText) + ": file name longer than " + std::to_string(kMaxNameBytes) +
                    " bytes";
            return std::nullopt;
        }
        f.fileName = nameText;
        auto crc = e.find("crc");
        if (crc == e.end() || !crc->is_string() || crc->get_ref<const std::string&>().size() > kMaxCrcBytes) {
            error = EntryLabel(i) + " " + Quoted(f.fileName) + ": \"crc\" is missing, not text or too long";
            return std::nullopt;
        }
        f.crc = crc->get<std::string>();
        if (auto id = e.find("id"); id != e.end() && !id->is_null()) {
            // The library stores integers as signed or unsigned, and each kind needs its own
            // comparison. Reading 18446744073709551615 as int64 would give -1, which lies inside
            // the int32 range, so unsigned values are compared as uint64. 2147483647 passes,
            // 2147483648 does not, and 1.0 is refused because it is a float.
            bool fits = id->is_number_integer() &&
                        (id->is_number_unsigned()
                             ? id->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                             : id->get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                                   id->get<int64_t>() <= std::numeric_limits<int32_t>::max());
            if (!fits) {
                error = EntryLabel(i) + " " + Quoted(f.fileName) + ": \"id\" is not a 32-bit integer";
                return std::nullopt;
            }
            f.id = static_cast<int32_t>(id->get<int64_t>());
        }
        if (auto size = e.find("size"); size != e.end() && !size->is_null()) {
            // Split by kind for the same reason as "id". 0 and 1099511627776 (kMaxEntryBytes)
            // pass; one byte more is refused.
            bool fits = size->is_number_integer() &&
                        (size->is_number_unsigned() ? size->get<uint64_t>() <= static_cast<uint64_t>(kMaxEntryBytes)
                                                    : size->get<int64_t>() >= 0 && size->get<int64_t>() <= kMaxEntryBytes);
            if (!fits) {
                error = EntryLabel(i) + " " + Quoted(f.fileName) + ": \"size\" is not a byte count";
                return std::nullopt;
            }
            f.size = size->get<int64_t>();
        }
        // A missing or null hash is accepted here and leaves `sha256` empty, since a manifest
        // without a signature may lack it; ReleaseSignature::CheckRecord and the script check
        // refuse an entry without one.
        if (auto sha = e.find("sha256"); sha != e.end() && !sha->is_null()) {
            if (!sha->is_string() || !IsSha256Hex(sha->get_ref<const std::string&>())) {
                error = EntryLabel(i) + " " + Quoted(f.fileName) + ": \"sha256\" is not 64 lower-case hex digits";
                return std::nullopt;
            }
            f.sha256 = sha->get<std::string>();
        }
        out.files.push_back(std::move(f));
    }
    if (auto r = data.find("release"); r != data.end() && !r->is_null()) {
        auto text = [&](const char* key, std::string& into) {
            auto it = r->find(key);
            if (it == r->end() || !it->is_string() || it->get_ref<const std::string&>().size() > kMaxNameBytes) return false;
            into = it->get<std::string>();
            return true;
        };
        ReleaseRecord record;
        auto number = r->is_object() ? r->find("number") : r->end();
        // The tests run left to right, so `number` is dereferenced only once it is known to exist.
        // 0 is accepted, and an unsigned value above 9223372036854775807 is refused because the
        // conversion to int64 below would turn it negative.
        if (!r->is_object() || !text("version", record.version) || !text("time", record.time) || number == r->end() ||
            !number->is_number_integer() || (!number->is_number_unsigned() && number->get<int64_t>() < 0) ||
            (number->is_number_unsigned() && number->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))) {
            error = "manifest \"release\" is not a record of \"version\", \"time\" and a non-negative \"number\"";
            return std::nullopt;
        }
        record.number = number->get<int64_t>();
        out.release = std::move(record);
    }
    return out;
}

nlohmann::json ResourceFiles::ToJson() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& f : files) {
        nlohmann::json entry = {{"id", f.id}, {"fileName", f.fileName}, {"crc", f.crc}, {"size", f.size}};
        // An empty hash is left out, because FromJson would refuse "" as not being 64 digits.
        if (!f.sha256.empty()) entry["sha256"] = f.sha256;
        list.push_back(std::move(entry));
    }
    nlohmann::json out = {{"files", std::move(list)}, {"version", version}};
    if (release)
        out["release"] = {{"version", release->version}, {"time", release->time}, {"number", release->number}};
    return out;
}

// Upper-case digits are refused because hashes are compared as plain text with the lower-case
// output of ReleaseSignature.
bool ResourceFiles::IsSha256Hex(std::string_view text) {
    if (text.size() != kSha256HexBytes) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The listed names match only as a whole, so "a/version.txt" is not one of them, while the ".tmp"
// ending counts at any depth.
bool ResourceFiles::IsReservedName(std::string_view name) {
    for (std::string_view reserved :
         {"files.resbk", "files.resbk.sig", "version.txt", "config.txt", "env_override.txt", "Language.json",
          "update.unfinished", "release.number"})
        if (name == reserved) return true;
    // Temporary files of downloads and atomic writes: the update sweeps them.
    return name.ends_with(".tmp");
}

bool ResourceFiles::CheckNames(const std::vector<ResourceFile>& files, std::string& error) {
    // The views point into `files`, which must stay unchanged while the set lives; no name is
    // copied.
    std::unordered_set<std::string_view> seen;
    seen.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& name = files[i].fileName;
        if (!ResMgr::PathHelper::IsSafeKey(name)) {
            error = EntryLabel(i) + " " + Quoted(name) + ": file name is not a safe relative path";
            return false;
        }
        if (IsReservedName(name)) {
            error = EntryLabel(i) + " " + Quoted(name) + ": the shell's own file, never listed in a manifest";
            return false;
        }
        // insert reports false when the name is already there, so if entries 1 and 3 share a name,
        // the error points to entry 3.
        if (!seen.insert(name).second) {
            error = EntryLabel(i) + " " + Quoted(name) + ": file name listed twice";
            return false;
        }
    }
    return true;
}

}  // namespace ResUpdate
