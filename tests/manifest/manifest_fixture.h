/*
 * Gives manifest tests package and data directories and the means to fill them. The constructor
 * points the static paths in UpdateConfigs at those directories, and the path helpers read the
 * statics back, so a test that reassigns one moves the helpers with it. Records go from Entry
 * through WriteManifest, which turns them into JSON, to WriteManifestJson, which bundles them.
 * Paths and manifest state are static and outlive a test object, so both are reset when it ends.
 */
#pragma once
// Package and data directories laid out as the update sees them ("<dir>/Android/"), with helpers
// that write real manifest bundles and cached files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/bundle/bundle_writer.h"
#include "support/shell_fixture.h"
#include "update/resource_file.h"
#include "update/resource_manifest.h"
#include "update/update_configs.h"

namespace manifesttest {

namespace fs = std::filesystem;
using ResUpdate::ResourceFile;
using ResUpdate::ResourceFiles;

inline ResourceFile Entry(std::string name, std::string crc, int64_t size = 0, int32_t id = 0) {
    ResourceFile f(std::move(name), std::move(crc));
    f.size = size;
    f.id = id;
    return f;
}

// A manifest bundle as the builder writes it: no header, the object "game" of type ResourceFiles.
inline void WriteManifestJson(const std::string& path, const nlohmann::json& data) {
    engine::BundleWriter writer("files.resbk");
    // A failed ASSERT_TRUE returns from this function alone, so the calling test runs on unless it
    // wraps the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(writer.AddConfig(ResourceFiles::kAssetName, ResourceFiles::kConfigType, data));
    std::string error;
    ASSERT_TRUE(writer.WriteFile(path, 0, error)) << error;
}

inline void WriteManifest(const std::string& path, const std::vector<ResourceFile>& files) {
    ResourceFiles m;
    m.files = files;
    m.version = "1.0.0";
    WriteManifestJson(path, m.ToJson());
}

class ManifestTest : public testsupport::ShellTest {
protected:
    ManifestTest() {
        // The two paths come first because persistent() and stream() read them; the trailing slash
        // lets the manifest paths be built by plain concatenation.
        ResUpdate::UpdateConfigs::PersistentDataPath = dataDir() + "/Android/";
        ResUpdate::UpdateConfigs::StreamPath = packageDir() + "/Android/";
        fs::create_directories(persistent());
        fs::create_directories(stream());
        ResUpdate::ResourceManifest::ResetForTesting();
    }
    ~ManifestTest() override {
        ResUpdate::UpdateConfigs::ResetForTesting();
        ResUpdate::ResourceManifest::ResetForTesting();
    }

    std::string persistent() const { return ResUpdate::UpdateConfigs::PersistentDataPath; }
    std::string stream() const { return ResUpdate::UpdateConfigs::StreamPath; }
    std::string newManifestPath() const { return persistent() + "files.resbk"; }
    std::string streamManifestPath() const { return stream() + "files.resbk"; }

    // A cached file with the given bytes; returns its full path.
    std::string Cache(const std::string& name, const std::string& bytes) const {
        fs::path p = fs::path(persistent()) / name;
        // A name such as "lz4/a.resbk" needs its subdirectory first, since an ofstream creates
        // none.
        fs::create_directories(p.parent_path());
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before the path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    bool Cached(const std::string& name) const { return fs::exists(fs::path(persistent()) / name); }

    std::vector<std::string> errors() const { return log->texts(engine::LogType::Error); }
    std::vector<std::string> infos() const { return log->texts(engine::LogType::Log); }
    std::vector<std::string> InfosStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (auto& t : infos())
            if (t.starts_with(prefix)) out.push_back(t);
        return out;
    }

    ResUpdate::ResourceManifest manifest;
};

}  // namespace manifesttest
