#pragma once
// The message and enum types the pb module knows: every file of the descriptor sets loaded so far,
// built into one descriptor pool, with one dynamic-message factory over it.
//
// A set is added whole or not at all: it is built, together with the files already loaded, into a
// fresh pool that replaces the current one only when every new file built cleanly. Descriptors
// handed out are valid until the next successful Load or Clear.
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>

namespace GameLogic::pb {

class ProtoTypes {
public:
    // A descriptor set is a build artefact of a few hundred KiB at most; far above this it is
    // something else.
    static constexpr size_t kMaxSetBytes = 64u << 20;

    ProtoTypes();
    ~ProtoTypes();
    ProtoTypes(const ProtoTypes&) = delete;
    ProtoTypes& operator=(const ProtoTypes&) = delete;

    // Adds the files of a serialized FileDescriptorSet. Files whose name is already loaded are
    // skipped; the others may come in any order (imports are built first) and may import loaded
    // files. False with `error` set (naming the file and the element) when the bytes are no set or
    // a file does not build; nothing of that set is then loaded. `added` receives the number of
    // files that were new.
    bool Load(std::string_view bytes, std::string& error, size_t* added = nullptr);
    // Drops every loaded file.
    void Clear();

    // By full name, with or without the leading "."; null when unknown.
    const google::protobuf::Descriptor* FindMessage(std::string_view name) const;
    const google::protobuf::EnumDescriptor* FindEnum(std::string_view name) const;
    // A fresh, empty message of a type of this pool.
    std::unique_ptr<google::protobuf::Message> NewMessage(const google::protobuf::Descriptor* type);
    google::protobuf::MessageFactory* factory() { return factory_.get(); }

    size_t fileCount() const { return files_.size(); }
    // Every message type of the loaded files, nested ones included, in file order.
    std::vector<const google::protobuf::Descriptor*> MessageTypes() const;

private:
    // In build order: every file after the files it imports.
    std::vector<google::protobuf::FileDescriptorProto> files_;
    std::set<std::string, std::less<>> names_;
    std::unique_ptr<google::protobuf::DescriptorPool> pool_;
    // Holds prototypes that point into pool_: made after it, dropped before it.
    std::unique_ptr<google::protobuf::DynamicMessageFactory> factory_;
};

}  // namespace GameLogic::pb
