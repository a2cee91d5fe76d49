// Headers most test sources include, precompiled once for every test target (see
// cmake/Precompiled.cmake and tests/CMakeLists.txt). Only outside headers belong here.
#pragma once

#include "common.h"

#include <gtest/gtest.h>
