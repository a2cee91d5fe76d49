# Precompiled headers: the standard library and nlohmann::json headers most sources include (and
# GoogleTest's in the tests) are compiled once per family of targets instead of once per source.
# They take a quarter to a third off a test source's compile time.
#
# g++ 12 reports -Warray-bounds inside the standard library's string code at -O1 and above when those
# headers come precompiled (the system-header exemption is lost), so with g++ only unoptimised code
# uses them: the test code of a quick build (KVB_QUICK_BUILD) or of a Debug build. The shell's own
# code compiled by g++ keeps parsing every header, which also keeps checking that each source
# includes what it uses.
#
# KVB_PCH defaults to ON, and to OFF in a build that compiles through ccache: ccache caches sources
# compiled with a precompiled header only with relaxed checks.
if(NOT DEFINED KVB_PCH)
  set(kvb_pch_default ON)
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set(kvb_pch_default OFF)
  endif()
  option(KVB_PCH "Precompile the common headers (off by default under ccache)" ${kvb_pch_default})
endif()

# Test code of a quick release build compiles at -O0 (see tests/CMakeLists.txt).
set(KVB_TEST_CODE_UNOPTIMISED OFF)
if(CMAKE_BUILD_TYPE STREQUAL "Debug" OR (KVB_QUICK_BUILD AND CMAKE_BUILD_TYPE MATCHES "^Rel"))
  set(KVB_TEST_CODE_UNOPTIMISED ON)
endif()

set(KVB_PCH_CODE OFF)
set(KVB_PCH_TEST OFF)
if(KVB_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(KVB_PCH_CODE ON)
  set(KVB_PCH_TEST ON)
elseif(KVB_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND KVB_TEST_CODE_UNOPTIMISED)
  set(KVB_PCH_TEST ON)
endif()

# kvb_precompile(CODE|TEST <target> <header>): <target> compiles <header> once and its sources use
# it. CODE: the shell, its tools, the benchmarks and fuzz targets; TEST: the test suites.
function(kvb_precompile kind target header)
  if(KVB_PCH_${kind})
    target_precompile_headers(${target} PRIVATE ${header})
  endif()
endfunction()

# kvb_precompile_reuse(CODE|TEST <target> <from>): <target> uses the header <from> compiled. Both
# must compile with the same definitions and options: a compiler refuses or ignores a header
# compiled otherwise (-Winvalid-pch with -Werror makes that an error).
function(kvb_precompile_reuse kind target from)
  if(KVB_PCH_${kind})
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()
