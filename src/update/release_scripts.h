#pragma once
// Scripts of one release only. When the build settings hold a "ReleaseVerifyKey", a script asset
// is accepted only when the bundle file it was read from is the one the manifest in force lists:
// the manifest is "files.resbk" looked up as every file is (the writable copy, else the package's),
// and the bundle's SHA-256 must equal that manifest's "sha256" for the bundle's name. A script
// bundle of another release planted beside the manifest (or a manifest without the entry, or an
// entry without a hash) is refused, so modules of two releases never run together. Without the key
// nothing is checked.
//
// The verdict of a bundle file is kept while its size, time and the manifest's stay the same, so a
// bundle is hashed once however many scripts it holds.
//
// Thread rule: main thread only (it reads the manifest with the bundle reader).
#include <optional>
#include <string>

namespace ResUpdate {

class ReleaseScripts {
public:
    // Why scripts from the bundle `bundleKey` (a lower-case key with its extension, as the path
    // table gives it) must not run; none when no release key is set or the manifest lists the
    // bundle's hash.
    static std::optional<std::string> CheckBundle(const std::string& bundleKey);
    // The same rule for a bundle file and a manifest file named by the caller (a host whose clients
    // each have their own data directory): why the bundle at `bundlePath` is not the `bundleKey`
    // entry of the manifest at `manifestPath`; none when no release key is set or it is.
    static std::optional<std::string> CheckBundleFile(const std::string& bundleKey, const std::string& bundlePath,
                                                      const std::string& manifestPath);
    // The verdicts kept (tests that rewrite files within one clock tick).
    static void ForgetVerdicts();
};

}  // namespace ResUpdate
