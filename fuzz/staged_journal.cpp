// Fuzzes the reader of the staged-update journal: the file lies in the writable data directory,
// where a damaged disk, another program or a tester can change any byte. A journal that reads
// must hold only safe names and write back to exactly the text it was read from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "res/path/path_helper.h"
#include "update/staged_update.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto journal = ResUpdate::StagedUpdate::Parse(text, error);
    if (!journal) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    for (const auto* names : {&journal->moves, &journal->deletes})
        for (const auto& n : *names)
            if (!ResMgr::PathHelper::IsSafeKey(n)) std::abort();
    std::string again;
    if (!ResUpdate::StagedUpdate::Format(*journal, again, error) || again != text) std::abort();
    return 0;
}
