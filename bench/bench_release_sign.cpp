// The client's check of a signed release, against the system's `sha256sum` on the same files:
// the manifest's Ed25519 signature check plus the SHA-256 of 1 GiB of downloaded files (256 files of
// 4 MiB, page cache warm), one file after the other as the downloader's checks run. The files are
// made in a temp dir at first use and removed at exit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "lua/lua_script_signature.h"
#include "update/release_signature.h"

namespace {

namespace fs = std::filesystem;
using ResUpdate::ReleaseSignature;

class ShaTree {
public:
    static constexpr size_t kFiles = 256;
    static constexpr size_t kFileBytes = 4u << 20;

    static ShaTree& Get() {
        static ShaTree tree;
        return tree;
    }
    const std::vector<std::string>& files() const { return files_; }
    const std::vector<uint8_t>& manifest() const { return manifest_; }
    const std::vector<uint8_t>& signature() const { return signature_; }
    const ReleaseSignature::PublicKey& key() const { return key_; }
    const std::string& list() const { return list_; }
    ~ShaTree() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

private:
    ShaTree() {
        std::random_device rd;
        root_ = fs::temp_directory_path() / ("kvb-bench-sha-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(root_);
        std::mt19937_64 rng(2027);
        std::vector<uint64_t> block(kFileBytes / 8);
        for (size_t i = 0; i < kFiles; ++i) {
            for (auto& w : block) w = rng();
            const std::string path = (root_ / ("f" + std::to_string(i) + ".resbk")).string();
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(block.data()), kFileBytes);
            files_.push_back(path);
            list_ += " " + path;
        }
        // A manifest of about the size a 256-entry one has, signed with a fresh key.
        manifest_.assign(256 * 160, 'm');
        auto signer = GameLogic::LuaScriptSigner::Generate();
        if (!signer) std::abort();
        key_ = signer->publicKey();
        signature_ = *signer->SignMessage(ReleaseSignature::SignedMessage(manifest_));
    }
    fs::path root_;
    std::vector<std::string> files_;
    std::string list_;
    std::vector<uint8_t> manifest_, signature_;
    ReleaseSignature::PublicKey key_{};
};

void BM_SignedReleaseCheck(benchmark::State& state) {
    auto& tree = ShaTree::Get();
    for (auto _ : state) {
        std::string error;
        if (!ReleaseSignature::Verify(tree.key(), tree.manifest(), tree.signature(), error)) state.SkipWithError("verify");
        for (const auto& f : tree.files()) {
            auto sha = ReleaseSignature::FileSha256(f, error);
            benchmark::DoNotOptimize(sha);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ShaTree::kFiles * ShaTree::kFileBytes);
}
BENCHMARK(BM_SignedReleaseCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: coreutils' sha256sum over the same files (one process, all files).
void BM_Sha256sumTool(benchmark::State& state) {
    auto& tree = ShaTree::Get();
    const std::string cmd = "sha256sum" + tree.list() + " >/dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("sha256sum failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ShaTree::kFiles * ShaTree::kFileBytes);
}
BENCHMARK(BM_Sha256sumTool)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
