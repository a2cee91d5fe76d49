/*
 * Turns serialized descriptor sets into a protobuf pool from which callers look up types and
 * create messages. Load does the main work: it parses the set, picks the files whose names are
 * new, sorts them so that imports precede importers, and builds a second pool from the kept file
 * protos plus the new ones. It changes no member until that build has succeeded, so a failed Load
 * leaves the earlier types usable. The pool, its factory, files_ and names_ describe one state and
 * have to change together. The lookups and NewMessage work on whichever pool is current.
 */
#include "lua/pb/pb_types.h"

#include <deque>
#include <map>

namespace GameLogic::pb {

namespace gp = google::protobuf;

namespace {

// Strips one dot at most: ".game.Item" gives "game.Item", and "." gives an empty name. The result
// is a view into the caller's text.
std::string_view WithoutDot(std::string_view name) {
    if (!name.empty() && name.front() == '.') name.remove_prefix(1);
    return name;
}

// Keeps the first error of a build, in the form "file: element: message".
class FirstError : public gp::DescriptorPool::ErrorCollector {
public:
    void AddError(const std::string& filename, const std::string& element, const gp::Message*, ErrorLocation,
                  const std::string& message) override {
        // Later errors are often consequences of the first, so a filled text is left alone.
        if (!text.empty()) return;
        text = filename + ": ";
        if (!element.empty()) text += element + ": ";
        text += message;
    }
    std::string text;
};

}  // namespace

ProtoTypes::ProtoTypes() { Clear(); }

ProtoTypes::~ProtoTypes() {
    factory_.reset();
    pool_.reset();
}

void ProtoTypes::Clear() {
    // The factory goes first because its prototypes point into the pool that the next line
    // destroys.
    factory_.reset();
    pool_ = std::make_unique<gp::DescriptorPool>();
    factory_ = std::make_unique<gp::DynamicMessageFactory>(pool_.get());
    files_.clear();
    names_.clear();
}

bool ProtoTypes::Load(std::string_view bytes, std::string& error, size_t* added) {
    if (added) *added = 0;
    if (bytes.size() > kMaxSetBytes) {
        error = "descriptor set of " + std::to_string(bytes.size()) + " bytes is above the limit of " +
                std::to_string(kMaxSetBytes);
        return false;
    }
    gp::FileDescriptorSet set;
    // The size check above also keeps this cast in range: 64 MiB is far below the largest int.
    if (!set.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        error = "not a serialized FileDescriptorSet";
        return false;
    }

    // The files that are new, by name; a name given twice must carry the same file both times.
    std::map<std::string, const gp::FileDescriptorProto*> fresh;
    // The map sorts by name, so this list keeps the order of the set. Both hold pointers into
    // `set`, which has to stay unchanged until the files are copied at the end.
    std::vector<const gp::FileDescriptorProto*> setOrder;
    for (const auto& file : set.file()) {
        if (file.name().empty()) {
            error = "a file of the set has no name";
            return false;
        }
        // Only the name is compared here, so the content of an already loaded file is not looked
        // at.
        if (names_.count(file.name())) continue;
        auto [it, inserted] = fresh.emplace(file.name(), &file);
        if (!inserted) {
            if (it->second->SerializeAsString() != file.SerializeAsString()) {
                error = file.name() + ": the set holds two different files of this name";
                return false;
            }
            continue;
        }
        setOrder.push_back(&file);
    }
    if (fresh.empty()) return true;

    // Imports first: a file is ready once every file it imports is loaded or placed before it.
    std::map<std::string, size_t> waiting;                        // file -> imports not yet placed
    std::map<std::string, std::vector<std::string>> importedBy;  // file -> new files waiting for it
    std::deque<const gp::FileDescriptorProto*> ready;
    for (const auto* file : setOrder) {
        // Counts only imports that are new in this set; loaded ones are built earlier anyway. If a
        // imports b and both are new, a waits with 1 and b is ready with 0; placing b brings a to
        // 0, giving the order b, a.
        size_t pending = 0;
        for (const auto& dep : file->dependency()) {
            if (fresh.count(dep)) {
                ++pending;
                importedBy[dep].push_back(file->name());
            } else if (!names_.count(dep)) {
                error = file->name() + ": imports \"" + dep + "\", which is neither in the set nor loaded";
                return false;
            }
        }
        waiting[file->name()] = pending;
        if (pending == 0) ready.push_back(file);
    }
    std::vector<const gp::FileDescriptorProto*> order;
    while (!ready.empty()) {
        const auto* file = ready.front();
        ready.pop_front();
        order.push_back(file);
        for (const auto& next : importedBy[file->name()])
            if (--waiting[next] == 0) ready.push_back(fresh[next]);
    }
    // A file on an import cycle, or one that imports from it, never reaches 0 and is missing from
    // the order. The error names the first such file by name.
    if (order.size() != fresh.size()) {
        for (const auto& [name, count] : waiting)
            if (count != 0) {
                error = name + ": its imports form a cycle";
                return false;
            }
    }

    // The loaded files and the new ones, built into a pool of their own.
    auto pool = std::make_unique<gp::DescriptorPool>();
    FirstError collector;
    // files_ is already in build order, so one pass is enough.
    for (const auto& file : files_) {
        if (!pool->BuildFileCollectingErrors(file, &collector)) {
            error = "loaded types do not build again: " + collector.text;
            return false;
        }
    }
    for (const auto* file : order) {
        if (!pool->BuildFileCollectingErrors(*file, &collector)) {
            error = collector.text.empty() ? file->name() + ": does not build" : collector.text;
            return false;
        }
    }

    // From here on nothing returns false. The old factory must go before the assignment below
    // destroys the pool it points into.
    factory_.reset();
    pool_ = std::move(pool);
    factory_ = std::make_unique<gp::DynamicMessageFactory>(pool_.get());
    for (const auto* file : order) {
        files_.push_back(*file);
        // Kept only to build the next pool, which needs no source locations.
        files_.back().clear_source_code_info();
        names_.insert(file->name());
    }
    if (added) *added = order.size();
    return true;
}

const gp::Descriptor* ProtoTypes::FindMessage(std::string_view name) const {
    return pool_->FindMessageTypeByName(std::string(WithoutDot(name)));
}

const gp::EnumDescriptor* ProtoTypes::FindEnum(std::string_view name) const {
    return pool_->FindEnumTypeByName(std::string(WithoutDot(name)));
}

// Walks each file depth first with an explicit stack. Pushing in reverse makes types pop in
// declaration order: A with nested B and C, followed by D, comes out as A, B, C, D.
std::vector<const gp::Descriptor*> ProtoTypes::MessageTypes() const {
    std::vector<const gp::Descriptor*> out;
    std::vector<const gp::Descriptor*> stack;
    for (const auto& proto : files_) {
        const gp::FileDescriptor* file = pool_->FindFileByName(proto.name());
        if (!file) continue;
        for (int i = file->message_type_count() - 1; i >= 0; --i) stack.push_back(file->message_type(i));
        while (!stack.empty()) {
            const gp::Descriptor* type = stack.back();
            stack.pop_back();
            out.push_back(type);
            for (int i = type->nested_type_count() - 1; i >= 0; --i) stack.push_back(type->nested_type(i));
        }
    }
    return out;
}

// The factory keeps the prototype and the caller owns the new message. The message relies on the
// factory and the pool, so it must be destroyed before a successful Load or a Clear replaces them.
std::unique_ptr<gp::Message> ProtoTypes::NewMessage(const gp::Descriptor* type) {
    const gp::Message* prototype = factory_->GetPrototype(type);
    return std::unique_ptr<gp::Message>(prototype->New());
}

}  // namespace GameLogic::pb
