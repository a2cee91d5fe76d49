#pragma once

namespace GameLogic {
// Registers the shell's components by name so prefab descriptions can use them.
void RegisterShellComponents();
}
