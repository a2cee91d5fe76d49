#pragma once
// Package and data directories in a temp folder, a host for the start-up routines, and the
// process-wide state of the configuration classes put back around each test.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/app_const.h"
#include "config/env_override.h"
#include "config/system_language.h"
#include "engine/assets/resources.h"
#include "engine/routine/routine.h"
#include "engine/scene/component.h"
#include "engine/scene/game_object.h"
#include "support/built_tools.h"
#include "support/shell_fixture.h"

namespace configtest {

inline const std::string kBom = "\xEF\xBB\xBF";

class RoutineHost : public engine::Component {};

// A built tool (kvbpack, ...): in KVB_BINARY_DIR when set, else one level above this test binary;
// empty when it is not built.
inline std::string BuiltTool(const std::string& name) {
    const std::string tool = testsupport::BuiltTool(name);
    return std::filesystem::exists(tool) ? tool : std::string();
}

// Runs `tool args`, its output to `outFile`; the exit code, -1 when it did not exit.
inline int RunTool(const std::string& tool, const std::string& args, const std::string& outFile) {
    int status = std::system((tool + " " + args + " > " + outFile + " 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string SourceDir() {
    const char* env = std::getenv("KVB_SOURCE_DIR");
    return env && *env ? env : KVB_TEST_SOURCE_DIR;
}

class ConfigTest : public testsupport::ShellTest {
protected:
    ConfigTest() : savedResourcesRoot_(engine::Resources::root()) {
        GameLogic::EnvOverride::ResetForTesting();
        GameLogic::SetSystemLanguageOverride(std::nullopt);
        host_ = engine::GameObject::Create("host")->AddComponent<RoutineHost>();
    }
    // Runs before the base fixture's destructor, and also after a failed assertion, so that no
    // override or resource root leaks into the next test.
    ~ConfigTest() override {
        GameLogic::EnvOverride::ResetForTesting();
        GameLogic::SetSystemLanguageOverride(std::nullopt);
        engine::Resources::SetRoot(savedResourcesRoot_);
    }

    // Runs a start-up routine to its end on the stepped clock; returns the frames it took.
    int Run(engine::Routine routine) {
        auto state = host_->StartCoroutine(std::move(routine));
        int frames = 0;
        // 200 frames at 1/60 s are about 3.3 s of stepped time; the cap turns a routine that never
        // ends into a failed test, not a hang.
        while (!state->done && frames < 200) {
            engine->Step(1.0 / 60);
            ++frames;
        }
        EXPECT_TRUE(state->done) << "the routine never ended";
        return frames;
    }

    static std::string Package(const std::string& file) { return GameLogic::AppConst::StreamPath + file; }
    static std::string Data(const std::string& file) { return GameLogic::AppConst::PersistentDataPath + file; }
    static void Write(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // anything reads it; binary mode keeps byte counts exact.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    static std::optional<std::string> Read(const std::string& path) {
        if (!std::filesystem::exists(path)) return std::nullopt;
        return testsupport::ReadFile(path);
    }

    std::vector<std::string> Lines(engine::LogType type) const { return log->texts(type); }
    bool Logged(engine::LogType type, const std::string& exact) const {
        for (const auto& line : log->texts(type))
            if (line == exact) return true;
        return false;
    }
    int CountContaining(const std::string& fragment) const {
        int n = 0;
        // Looks at lines of every type; a line that holds the fragment twice counts once.
        for (const auto& l : log->lines())
            if (l.text.find(fragment) != std::string::npos) ++n;
        return n;
    }

private:
    std::string savedResourcesRoot_;
    RoutineHost* host_ = nullptr;
};

}  // namespace configtest
