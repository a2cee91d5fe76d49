// kvbpack proto: compiles a folder of .proto files with libprotoc's importer into one descriptor
// set and writes it into a bundle as the text asset "ProtoDescriptors" (docs/formats/proto.md).
//
// Nothing is written unless every file compiles: errors name FILE:LINE:COLUMN and the tool exits 1.
#include "proto.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <vector>

#include <google/protobuf/compiler/importer.h>
#include <google/protobuf/descriptor.pb.h>

#include "engine/bundle/bundle_format.h"
#include "engine/bundle/bundle_writer.h"
#include "engine/assets/text_asset.h"
#include "pack_commands.h"
#include "pack_io.h"
#include "res/path/path_helper.h"

namespace kvbpack {

namespace fs = std::filesystem;
namespace gp = google::protobuf;

namespace {

// Where the well-known types (google/protobuf/timestamp.proto, ...) are installed.
const char* const kWellKnownDir = "/usr/include/google/protobuf";

// Receives what the importer reports while CompileProtoTree imports files. Warnings are printed
// but not counted, so a tree that only gives warnings still compiles; one counted error makes
// CompileProtoTree return nothing.
class PrintErrors : public gp::compiler::MultiFileErrorCollector {
public:
    PrintErrors(std::string tool, fs::path root) : tool_(std::move(tool)), root_(std::move(root)) {}
    void AddError(const std::string& filename, int line, int column, const std::string& message) override {
        ++errors;
        Print(filename, line, column, message, "");
    }
    void AddWarning(const std::string& filename, int line, int column, const std::string& message) override {
        Print(filename, line, column, message, "warning: ");
    }
    size_t errors = 0;

private:
    void Print(const std::string& filename, int line, int column, const std::string& message, const char* kind) {
        // Files of the tree by their path on disk, so an editor can jump to them.
        const std::string file = filename.starts_with("google/protobuf/") ? filename : (root_ / filename).string();
        std::cerr << tool_ << ": " << kind << file;
        if (line >= 0) std::cerr << ":" << line + 1 << ":" << column + 1;
        std::cerr << ": " << message << "\n";
    }
    std::string tool_;
    fs::path root_;
};

struct ProtoOptions {
    std::string source;
    std::string out;
    std::string key = kProtoBundleKey;
    int64_t headerLength = 128;
    std::string setOut;
};

// The bundle is built fully in memory before either output is written, so a bad key, a compile
// error or a failed build leaves existing files untouched. The bare set is written first; if the
// bundle write then fails, the new set file stays on disk.
int RunProto(const ProtoOptions& o) {
    const std::string tool = "kvbpack proto";
    if (!ResMgr::PathHelper::IsSafeKey(o.key) || !o.key.ends_with(".resbk")) {
        std::cerr << tool << ": --key \"" << o.key << "\" is no bundle key like " << kProtoBundleKey << "\n";
        return 1;
    }
    auto compiled = CompileProtoTree(o.source, tool);
    if (!compiled) return 1;

    engine::BundleWriter writer(o.key, engine::BundleWriter::CodecForKey(o.key));
    // A copy, because compiled->set is still needed below for the --set-out file and the sizes in
    // the messages.
    std::vector<uint8_t> bytes(compiled->set.begin(), compiled->set.end());
    if (!writer.Add(kProtoAssetName, engine::TextAsset::kTypeTag, std::move(bytes))) {
        std::cerr << tool << ": the descriptor set of " << compiled->set.size() << " bytes does not fit a bundle\n";
        return 1;
    }
    std::string error;
    auto data = writer.Build(error);
    if (!data) {
        std::cerr << tool << ": " << error << "\n";
        return 1;
    }
    // Taken over the bundle data only, before the header is put in front, so the printed value
    // does not change with --header-length.
    const uint32_t crc = engine::Crc32(*data);
    // With the default of 128, the bundle data starts at offset 128 of the file. The command line
    // limits the length to 0..kMaxHeaderLength, so the cast never sees a negative number.
    std::string file(static_cast<size_t>(o.headerLength), '\0');
    file.append(reinterpret_cast<const char*>(data->data()), data->size());
    if (!o.setOut.empty() && !WriteOutput(o.setOut, compiled->set, error)) {
        std::cerr << tool << ": cannot write " << error << "\n";
        return 1;
    }
    if (!WriteOutput(o.out, file, error)) {
        std::cerr << tool << ": cannot write " << error << "\n";
        return 1;
    }
    std::cout << tool << ": " << compiled->compiled << " files";
    if (compiled->imported) std::cout << " (+" << compiled->imported << " well-known)";
    std::cout << " -> " << o.out << " asset \"" << kProtoAssetName << "\" (" << compiled->set.size() << " bytes; "
              << engine::BundleCodecName(engine::BundleWriter::CodecForKey(o.key)) << ", header " << o.headerLength
              << " bytes, data crc " << crc << ")\n";
    return 0;
}

}  // namespace

std::optional<CompiledProtos> CompileProtoTree(const std::string& rootText, const std::string& tool) {
    const fs::path root(rootText);
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        std::cerr << tool << ": " << rootText << " is not a directory\n";
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name.front() == '.') {
            // Has to come before the loop's increment, which would otherwise descend into the
            // folder. The files below a folder such as ".git" are therefore never visited.
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        std::error_code typeEc;
        // Names are kept relative to the root with forward slashes, the form import statements
        // use, so a file found here and the same file imported by another share one name.
        if (it->path().extension() == ".proto" && it->is_regular_file(typeEc))
            names.push_back(it->path().lexically_relative(root).generic_string());
    }
    if (ec) {
        std::cerr << tool << ": cannot read " << rootText << ": " << ec.message() << "\n";
        return std::nullopt;
    }
    if (names.empty()) {
        std::cerr << tool << ": no .proto files under " << rootText << "\n";
        return std::nullopt;
    }
    // Directory order is unspecified; sorting keeps the order of the descriptor set, and so its
    // bytes, from depending on the file system.
    std::sort(names.begin(), names.end());

    gp::compiler::DiskSourceTree tree;
    tree.MapPath("", root.string());
    // Earlier mappings win in a DiskSourceTree, so a google/protobuf file inside the source folder
    // takes precedence over the installed one.
    if (fs::is_directory(kWellKnownDir, ec)) tree.MapPath("google/protobuf", kWellKnownDir);
    PrintErrors errors(tool, root);
    // Owns every descriptor that roots and placed point to, so it must live until the set has been
    // filled.
    gp::compiler::Importer importer(&tree, &errors);
    std::vector<const gp::FileDescriptor*> roots;
    for (const auto& name : names) {
        // A failed import yields null and the loop goes on, so one run reports the errors of all
        // files.
        if (const gp::FileDescriptor* file = importer.Import(name)) roots.push_back(file);
    }
    if (errors.errors || roots.size() != names.size()) {
        std::cerr << tool << ": " << rootText << ": not compiled, nothing written\n";
        return std::nullopt;
    }

    // Every file once, after the files it imports.
    CompiledProtos out;
    gp::FileDescriptorSet set;
    std::set<const gp::FileDescriptor*> placed;
    const std::set<std::string> own(names.begin(), names.end());
    // Depth first: a file is added after its dependencies. If a.proto imports b.proto, place(a)
    // adds b, then a, and the later place(b) returns at once. Comparing pointers is enough because
    // the importer hands out one descriptor per file name.
    std::function<void(const gp::FileDescriptor*)> place = [&](const gp::FileDescriptor* file) {
        if (!placed.insert(file).second) return;
        for (int i = 0; i < file->dependency_count(); ++i) place(file->dependency(i));
        file->CopyTo(set.add_file());
        if (!own.count(file->name())) ++out.imported;
    };
    for (const auto* file : roots) place(file);
    out.compiled = names.size();
    if (!set.SerializeToString(&out.set)) {
        std::cerr << tool << ": the descriptor set does not serialize\n";
        return std::nullopt;
    }
    return out;
}

void AddProtoCommand(CLI::App& app, int& exitCode) {
    // The options are shared with the callback because parsing happens after this function has
    // returned, and CLI11 writes through references to these fields. exitCode is captured by
    // reference, so the caller's variable must outlive the parse.
    auto o = std::make_shared<ProtoOptions>();
    CLI::App* cmd = app.add_subcommand("proto", "compile the .proto files under SRC_DIR into a descriptor-set bundle");
    cmd->add_option("--out", o->out, "output bundle file")->required();
    cmd->add_option("--key", o->key, "bundle key stored in the bundle; its family picks the codec")->capture_default_str();
    cmd->add_option("--header-length", o->headerLength, "zero bytes written before the bundle data")
        ->capture_default_str()
        ->check(CLI::Range(int64_t{0}, kMaxHeaderLength));
    cmd->add_option("--set-out", o->setOut, "also write the bare descriptor set to this file");
    cmd->add_option("SRC_DIR", o->source, "folder of .proto files (imports are relative to it)")->required();
    cmd->callback([o, &exitCode] { exitCode = RunProto(*o); });
}

}  // namespace kvbpack
