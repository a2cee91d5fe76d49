#pragma once
// A C++ type's full name as scripts write it: namespaces joined with "." ("GameLogic.GameManager").
#include <string>
#include <typeinfo>

namespace engine {

std::string ScriptTypeName(const std::type_info& type);

}  // namespace engine
