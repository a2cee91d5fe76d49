#pragma once
// A role's battle attributes as named numbers, filled and read by scripts for battle records.
// Names come from the fixed table ERoleProperty (id n is entry n, from 1); the sheet keeps the
// order in which names were first added. An id outside the table is refused with a log line.
// On creation the battle record directory ("BattleRecord" in the writable data directory) is made.
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/singleton.h"
#include "engine/scene/component.h"

class RoleProperty : public engine::Component {
public:
    static constexpr int kNameCount = 26;
    static const std::array<const char*, kNameCount> ERoleProperty;
    // The directory battle records are written to: <persistent data>/BattleRecord.
    static std::string BattleRecordDir();

    std::string TypeName() const override { return "RoleProperty"; }
    long long uid = 0;

    // Sets or adds the entry named by `id`; false (and a log line) for an id outside 1..26.
    bool AddProperty(int id, float value);
    // Changes the entry named by `id` only when it is present.
    bool SetValue(int id, float value);
    // The value stored under a name; none when the name is not on the sheet.
    std::optional<float> GetValue(const std::string& name) const;
    // The names present, in the order they were first added.
    std::vector<std::string> GetNames() const;

    void Awake() override;

private:
    static const char* NameOf(int id, const char* what);
    std::vector<std::pair<std::string, float>> _dic;
};
