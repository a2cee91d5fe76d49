#include "update/resource_manifest.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "base/app_const.h"
#include "base/build_settings.h"
#include "base/log/base_logger.h"
#include "engine/assets/config_asset.h"
#include "engine/bundle/asset_bundle.h"
#include "res/mencypt_util.h"
#include "res/path/path_helper.h"
#include "update/file_to_crc32.h"
#include "update/file_util.h"
#include "update/release_signature.h"
#include "update/staged_update.h"
#include "update/update_configs.h"

namespace fs = std::filesystem;

namespace ResUpdate {

using GameCore::BaseLogger;

namespace {

class Stopwatch {
public:
    long long ElapsedMilliseconds() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

float Mebibytes(uint64_t bytes) { return static_cast<float>(bytes) / 1024.0f / 1024.0f; }

// "-" marks a file that was not checksummed: it is current against nothing, not even a "-".
bool SameCrc(const std::string& a, const std::string& b) { return a == b && a != FileToCRC32::kNoCrc; }

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    if (suffix.size() > text.size()) return false;
    text = text.substr(text.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(text[i]) != lower(suffix[i])) return false;
    }
    return true;
}

// A file as the platform's "file exists" means it: present and not a directory (links followed).
bool FileExists(const std::string& path) {
    std::error_code ec;
    auto st = fs::status(path, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ResourceFileList

ResourceFileList::ResourceFileList(std::vector<ResourceFile> files)
    : files_(std::move(files)), next_(files_.size(), kNone), taken_(files_.size(), false), remaining_(files_.size()) {
    head_.reserve(files_.size());
    // Walking backwards leaves each name's head at its first entry, chained in list order.
    for (size_t i = files_.size(); i-- > 0;) {
        auto [it, inserted] = head_.try_emplace(files_[i].fileName, static_cast<uint32_t>(i));
        if (!inserted) {
            next_[i] = it->second;
            it->second = static_cast<uint32_t>(i);
        }
    }
}

std::optional<ResourceFile> ResourceFileList::Take(std::string_view fileName) {
    auto it = head_.find(fileName);
    if (it == head_.end() || it->second == kNone) return std::nullopt;
    uint32_t i = it->second;
    // A name's key views the name of its last entry (the constructor's first insertion): once
    // that one is taken the key goes with it, so moving the entry out leaves no key viewing it.
    if (next_[i] == kNone) head_.erase(it);
    else it->second = next_[i];
    taken_[i] = true;
    --remaining_;
    // A taken entry is never read again (Remaining skips it): handed over, not copied.
    return std::move(files_[i]);
}

std::vector<ResourceFile> ResourceFileList::Remaining() const {
    std::vector<ResourceFile> out;
    out.reserve(remaining_);
    for (size_t i = 0; i < files_.size(); ++i)
        if (!taken_[i]) out.push_back(files_[i]);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Checked paths

// JoinChecked resolves the whole path each time, which over tens of thousands of names costs more
// than the comparison itself. Within one operation the answer for a directory does not change, so
// each directory is checked once; a name whose last part is itself a link gets the full check.
class ResourceManifest::CheckedRoot {
    // Looked up by string_view: no string is made for a lookup.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

public:
    explicit CheckedRoot(std::string root) : root_(std::move(root)) {}
    ~CheckedRoot() {
        for (auto& [name, dir] : dirs_)
            if (dir.fd >= 0) ::close(dir.fd);
    }
    CheckedRoot(const CheckedRoot&) = delete;
    CheckedRoot& operator=(const CheckedRoot&) = delete;
    const std::string& root() const { return root_; }

    // `isFile`, when given, receives whether the joined path is an existing file (not a
    // directory; links followed), from the same look at it.
    std::optional<std::string> Join(std::string_view name, bool* isFile = nullptr) {
        if (root_.empty() || !ResMgr::PathHelper::IsSafeKey(name)) return std::nullopt;
        size_t slash = name.rfind('/');
        Dir* dir = Parent(slash == std::string_view::npos ? std::string_view{} : name.substr(0, slash), isFile != nullptr);
        if (!dir->inside) return std::nullopt;
        std::string full = root_ + std::string(name);
        // Looked at relative to the already checked directory: one path step instead of a walk
        // from "/" for every name.
        const std::string_view leafView = slash == std::string_view::npos ? name : name.substr(slash + 1);
        if (isFile && dir->listed) {
            // The directory's listing answers for plain files and folders; anything else (a link,
            // a file system that gives no type) is looked at below.
            auto entry = dir->entries.find(leafView);
            if (entry == dir->entries.end()) {
                *isFile = false;
                return full;
            }
            if (entry->second == DT_REG || entry->second == DT_DIR) {
                *isFile = entry->second == DT_REG;
                return full;
            }
        }
        const std::string leaf(leafView);
        struct stat st {};
        const bool present = dir->fd >= 0 ? ::fstatat(dir->fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                                          : ::lstat(full.c_str(), &st) == 0;
        if (present && S_ISLNK(st.st_mode)) {
            auto checked = ResMgr::PathHelper::JoinChecked(root_, name);
            if (checked && isFile) *isFile = FileExists(*checked);
            return checked;
        }
        if (isFile) *isFile = present && !S_ISDIR(st.st_mode);
        return full;
    }

private:
    struct Dir {
        bool inside = false;
        int fd = -1;  // open while the directory existed when first asked about
        // Its entries (name to type) as listed once per operation: one listing instead of one
        // look per file. The operation's own deletions only touch names already decided.
        bool listed = false;
        std::unordered_map<std::string, unsigned char, NameHash, std::equal_to<>> entries;
    };

    static void List(Dir& d) {
        int fd = ::openat(d.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        DIR* stream = ::fdopendir(fd);
        if (!stream) {
            ::close(fd);
            return;
        }
        while (dirent* e = ::readdir(stream)) {
            std::string_view n(e->d_name);
            if (n != "." && n != "..") d.entries.emplace(n, e->d_type);
        }
        ::closedir(stream);
        d.listed = true;
    }
    static constexpr size_t kMaxOpenDirs = 256;

    Dir* Parent(std::string_view parent, bool lookingForFile) {
        auto it = dirs_.find(parent);
        if (it != dirs_.end()) {
            // A directory missing at first may appear later; ask again when a file in it is looked for.
            if (lookingForFile && it->second.inside && it->second.fd < 0) {
                it->second.fd = OpenDir(parent);
                if (it->second.fd >= 0) List(it->second);
            }
            return &it->second;
        }
        Dir d;
        if (parent.empty()) {
            std::error_code ec;
            d.inside = !fs::weakly_canonical(root_, ec).empty() && !ec;
        } else {
            d.inside = ResMgr::PathHelper::JoinChecked(root_, parent).has_value();
        }
        if (d.inside) d.fd = OpenDir(parent);
        if (d.fd >= 0) List(d);
        return &dirs_.emplace(std::string(parent), std::move(d)).first->second;
    }

    int OpenDir(std::string_view parent) {
        if (openDirs_ >= kMaxOpenDirs) return -1;
        int fd = ::open((root_ + std::string(parent)).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) ++openDirs_;
        return fd;
    }

    std::string root_;
    std::unordered_map<std::string, Dir, NameHash, std::equal_to<>> dirs_;
    size_t openDirs_ = 0;
};

std::optional<std::string> ResourceManifest::PathFor(std::string_view fileName, bool* isFile) {
    if (scope_ && scope_->root() == UpdateConfigs::PersistentDataPath) return scope_->Join(fileName, isFile);
    CheckedRoot once(UpdateConfigs::PersistentDataPath);
    return once.Join(fileName, isFile);
}

// Gives the operation a path cache unless an enclosing one already has one.
class ResourceManifest::Scope {
public:
    explicit Scope(ResourceManifest& owner) : owner_(owner) {
        if (!owner_.scope_ || owner_.scope_->root() != UpdateConfigs::PersistentDataPath) {
            saved_ = owner_.scope_;
            own_.emplace(UpdateConfigs::PersistentDataPath);
            owner_.scope_ = &*own_;
        }
    }
    ~Scope() {
        if (own_) owner_.scope_ = saved_;
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    ResourceManifest& owner_;
    CheckedRoot* saved_ = nullptr;
    std::optional<CheckedRoot> own_;
};

// ---------------------------------------------------------------------------------------------
// Reading

std::optional<ResourceManifest::Files> ResourceManifest::ReadManifest(const std::string& path, bool checkNames,
                                                                     std::string& error) {
    std::error_code ec;
    auto bytes = fs::file_size(path, ec);
    if (!ec && bytes > ResourceFiles::kMaxFileBytes) {
        error = "larger than " + std::to_string(ResourceFiles::kMaxFileBytes) + " bytes";
        return std::nullopt;
    }
    auto bundle = GameLogic::MEncyptUtil::LoadAssetBundle(path, GameLogic::AppConst::EncyptKey, 0);
    if (!bundle) return std::nullopt;  // error stays empty: the file could not be opened
    auto asset = bundle->LoadAsset<engine::ConfigAsset>(ResourceFiles::kAssetName);
    std::optional<ResourceFiles> manifest;
    if (!asset) {
        error = std::string("no configuration \"") + ResourceFiles::kAssetName + "\" in the bundle";
    } else if (!asset->configType().empty() && asset->configType() != ResourceFiles::kConfigType) {
        error = "\"" + std::string(ResourceFiles::kAssetName) + "\" is a " + asset->configType() + ", not a " +
                ResourceFiles::kConfigType;
    } else {
        manifest = ResourceFiles::FromJson(asset->json(), error);
    }
    asset.reset();
    bundle->Unload(true);
    if (!manifest) return std::nullopt;
    // A shell that trusts one release key takes only a manifest of a signed release: its signature
    // was checked before this read; here its record and release number.
    if (checkNames && GameLogic::BuildSettings::Current().ReleaseVerifyKey) {
        if (!ReleaseSignature::CheckRecord(*manifest, UpdateConfigs::PersistentDataPath, error)) return std::nullopt;
        newRelease_ = manifest->release;
    }
    if (checkNames) {
        if (!ResourceFiles::CheckNames(manifest->files, error)) return std::nullopt;
        for (size_t i = 0; i < manifest->files.size(); ++i) {
            if (!PathFor(manifest->files[i].fileName)) {
                error = "entry " + std::to_string(i + 1) + " " + ResourceFiles::QuoteName(manifest->files[i].fileName) +
                        ": file name resolves outside the data directory";
                return std::nullopt;
            }
        }
    }
    return std::move(manifest->files);
}

std::optional<ResourceManifest::Files> ResourceManifest::GetNewResourceFiles() {
    Stopwatch watch;
    const std::string path = UpdateConfigs::PersistentDataPath + UpdateConfigs::FILES;
    std::optional<Files> files;
    Scope scope(*this);
    if (UpdateConfigs::PersistentDataPath.empty()) {
        // Without the root the path would be relative to wherever the process runs: touch nothing.
        BaseLogger::LogError("[ResUpdate] files.resbk 加载失败: PersistentDataPath is not set");
    } else {
        std::string error;
        newRelease_.reset();
        files = ReadManifest(path, true, error);
        if (!files) {
            std::string line = "[ResUpdate] files.resbk 加载失败, 删除损坏文件后重试: " + path;
            if (!error.empty()) line += ": " + error;
            BaseLogger::LogError(line);
            FileUtil::DeleteFile(path);
        } else {
            serverFileCrc.clear();
            for (const auto& f : *files)
                if (!f.fileName.empty()) serverFileCrc[f.fileName] = f.crc;
        }
    }
    BaseLogger::LogFormat("[DIAG-AB] GetNewResourceFiles 耗时: {0}ms, 文件数: {1}",
                          {watch.ElapsedMilliseconds(), files ? files->size() : size_t{0}});
    return files;
}

std::optional<ResourceManifest::Files> ResourceManifest::GetStreamResourceFiles() {
    Stopwatch watch;
    std::optional<Files> files;
    if (UpdateConfigs::StreamPath.empty()) {
        BaseLogger::LogError("GetStreamResourceFiles is null!");
    } else {
        const std::string path = UpdateConfigs::StreamPath + UpdateConfigs::FILES;
        std::string error;
        files = ReadManifest(path, false, error);
        if (!files) BaseLogger::LogError(error.empty() ? "GetStreamResourceFiles is null!"
                                                       : "GetStreamResourceFiles is null! " + path + ": " + error);
    }
    BaseLogger::LogFormat("[DIAG-AB] GetStreamResourceFiles 耗时: {0}ms, 文件数: {1}",
                          {watch.ElapsedMilliseconds(), files ? files->size() : size_t{0}});
    return files;
}

ResourceManifest::Files ResourceManifest::GetPersistentDataResourcesFiles() {
    Stopwatch watch;
    if (BaseLogger::isDebug) BaseLogger::Log("ResUpdate=====>GetPersistentDataResourcesFiles");
    const std::string& root = UpdateConfigs::PersistentDataPath;
    Files out;
    persistentFileCrc.clear();
    uint64_t totalBytes = 0;
    if (!root.empty()) {
        std::vector<bool> plain;
        auto paths = FileUtil::GetAllFiles(root, plain);
        // A staged update's folder holds no file in force: neither listed nor checksummed.
        const std::string staging = StagedUpdate::Dir(root);
        size_t kept = 0;
        for (size_t i = 0; i < paths.size(); ++i) {
            if (paths[i].starts_with(staging)) continue;
            if (kept != i) {
                paths[kept] = std::move(paths[i]);
                plain[kept] = plain[i];
            }
            ++kept;
        }
        paths.resize(kept);
        plain.resize(kept);
        auto crcs = FileToCRC32::GetFilesCRC32(paths);
        out.reserve(paths.size());
        for (size_t i = 0; i < paths.size(); ++i) {
            const std::string& path = paths[i];
            // The name is the path below the root. Backslashes stay as they are: on this system
            // they are part of a file name, and turning them into separators would make the entry
            // name another file (which the leftover sweep could then delete).
            std::string name = path.starts_with(root) ? path.substr(root.size()) : path;
            totalBytes += crcs[i].size;
            persistentFileCrc[name] = crcs[i].crc;
            out.emplace_back(std::move(name), std::move(crcs[i].crc));
            // A regular file the CRC was just read from: the comparison need not look again.
            out.back().scannedPlainFile = plain[i] && crcs[i].crc != FileToCRC32::kNoCrc;
        }
    }
    BaseLogger::LogFormat("[DIAG-CRC] 完成: 文件数={0}, 总大小={1}MB, 总耗时={2}ms",
                          {out.size(), Mebibytes(totalBytes), watch.ElapsedMilliseconds()});
    return out;
}

// ---------------------------------------------------------------------------------------------
// The comparison

std::optional<ResourceFile> ResourceManifest::GetResourceFile(ResourceFileList* files, std::string_view fileName) {
    if (!files) return std::nullopt;
    return files->Take(fileName);
}

bool ResourceManifest::CheckNeedDownLoad(const ResourceFile& newFile, const std::optional<ResourceFile>& streamFile,
                                         const std::optional<ResourceFile>& persistentFile) {
    bool cachedPresent = false;
    if (persistentFile) {
        if (persistentFile->scannedPlainFile && ResMgr::PathHelper::IsSafeKey(persistentFile->fileName)) {
            // The scan of this operation listed a regular file there and read its CRC: the
            // directories it walked are inside the root (links to directories are not followed),
            // and nothing in the comparison removes a name before it is decided.
            cachedPresent = true;
        } else {
            // A hand-made list, a link or an unreadable file: looked at on disk.
            bool isFile = false;
            cachedPresent = PathFor(persistentFile->fileName, &isFile) && isFile;
        }
    }
    if (streamFile) {
        if (!cachedPresent) return !SameCrc(streamFile->crc, newFile.crc);
        if (SameCrc(persistentFile->crc, newFile.crc)) return false;
        if (SameCrc(streamFile->crc, newFile.crc)) {
            // The package copy is current: the older cached copy would shadow it.
            if (auto path = PathFor(newFile.fileName)) DeleteCached(newFile.fileName, *path);
            return false;
        }
        return true;
    }
    // No package copy: without a current cached copy the file must come from the server, also
    // when the scan listed it but it is gone now (a dangling link, a file removed meanwhile).
    if (cachedPresent) return !SameCrc(persistentFile->crc, newFile.crc);
    return true;
}

DownLoadPlan ResourceManifest::CompareResourceFiles(const Files& newFiles, std::optional<Files> streamFiles,
                                                    Files persistentFiles) {
    Stopwatch watch;
    Scope scope(*this);
    DownLoadPlan plan;
    plan.newFilesRead = true;
    std::optional<ResourceFileList> stream;
    if (streamFiles) stream.emplace(std::move(*streamFiles));
    ResourceFileList persistent(std::move(persistentFiles));
    const bool logNeeded = BaseLogger::Allows(GameCore::LogLevel::Info);
    std::string line;

    for (const auto& newFile : newFiles) {
        auto streamFile = GetResourceFile(stream ? &*stream : nullptr, newFile.fileName);
        auto persistentFile = GetResourceFile(&persistent, newFile.fileName);
        if (!CheckNeedDownLoad(newFile, streamFile, persistentFile)) continue;
        // "NeedDownLoad====>FileName:{3}:[NewFile.CRC:{0}],[StreamFile.CRC:{1}],[PersistentFile.CRC:{2}]",
        // put together directly: one line per file to download, parsing the pattern each time cost
        // more than the decision.
        if (logNeeded) {
            line.clear();
            line.append("NeedDownLoad====>FileName:").append(newFile.fileName);
            line.append(":[NewFile.CRC:").append(newFile.crc);
            line.append("],[StreamFile.CRC:").append(streamFile ? std::string_view(streamFile->crc) : std::string_view("Null"));
            line.append("],[PersistentFile.CRC:")
                .append(persistentFile ? std::string_view(persistentFile->crc) : std::string_view("Null"));
            line.append("]");
            BaseLogger::Log(line);
        }
        // Saturating: entries are bounded one by one, the sum of many must not wrap either.
        if (__builtin_add_overflow(plan.totalSize, newFile.size, &plan.totalSize)) plan.totalSize = INT64_MAX;
        plan.downLoadFiles.emplace_back(newFile.fileName, newFile);
    }
    plan.totalNum = static_cast<int>(plan.downLoadFiles.size());
    BaseLogger::LogFormat("[DIAG-Calc] 对比逻辑耗时: {0}ms, 需下载: {1}个, 总大小: {2}MB",
                          {watch.ElapsedMilliseconds(), plan.totalNum,
                           Mebibytes(static_cast<uint64_t>(plan.totalSize))});
    DeleteUnUseFiles(persistent.Remaining());
    return plan;
}

DownLoadPlan ResourceManifest::CalculateDownLoadFiles() {
    Stopwatch watch;
    if (BaseLogger::isDebug) BaseLogger::Log("ResUpdate=====>CalculateDownLoadFiles");
    Scope scope(*this);

    auto newFiles = GetNewResourceFiles();
    const long long newMs = watch.ElapsedMilliseconds();
    if (!newFiles) return DownLoadPlan{};
    auto streamFiles = GetStreamResourceFiles();
    const long long streamMs = watch.ElapsedMilliseconds();
    auto persistentFiles = GetPersistentDataResourcesFiles();
    const long long persistentMs = watch.ElapsedMilliseconds();
    BaseLogger::LogFormat(
        "[DIAG-Calc] 分段耗时: newFiles={0}ms, streamFiles={1}ms, persistentFiles={2}ms | 数量: new={3}, stream={4}, "
        "persistent={5}",
        {newMs, streamMs - newMs, persistentMs - streamMs, newFiles->size(), streamFiles ? streamFiles->size() : size_t{0},
         persistentFiles.size()});
    return CompareResourceFiles(*newFiles, std::move(streamFiles), std::move(persistentFiles));
}

void ResourceManifest::DeleteUnUseFiles(const Files& files) {
    if (BaseLogger::isDebug) BaseLogger::LogFormat("ResUpdate=====>DeleteUnUseFiles,Count:{0}", {files.size()});
    Scope scope(*this);
    for (const auto& f : files) {
        if (!EndsWithIgnoringCase(f.fileName, GameLogic::AppConst::ExtName)) continue;
        if (f.fileName.find(UpdateConfigs::FILES) != std::string::npos) continue;
        auto path = PathFor(f.fileName);
        if (!path) {
            BaseLogger::LogWarning("[ResUpdate] DeleteUnUseFiles: unsafe name left in place: " +
                                   ResourceFiles::QuoteName(f.fileName));
            continue;
        }
        DeleteCached(f.fileName, *path);
    }
}

void ResourceManifest::DeleteCached(const std::string& name, const std::string& path) {
    if (deferredDeletes_) deferredDeletes_->push_back(name);
    else FileUtil::DeleteFile(path);
}

// ---------------------------------------------------------------------------------------------
// Lookup tables

std::optional<std::string> ResourceManifest::GetServerFileCrc(std::string_view fileName) {
    if (fileName.empty()) return std::nullopt;
    auto it = serverFileCrc.find(std::string(fileName));
    if (it == serverFileCrc.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> ResourceManifest::GetPersistentFileCrc(std::string_view fileName) {
    if (fileName.empty()) return std::nullopt;
    auto it = persistentFileCrc.find(std::string(fileName));
    if (it == persistentFileCrc.end()) return std::nullopt;
    return it->second;
}

void ResourceManifest::ResetForTesting() {
    serverFileCrc.clear();
    persistentFileCrc.clear();
}

}  // namespace ResUpdate
