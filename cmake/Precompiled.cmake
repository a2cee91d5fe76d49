# Precompiled headers: the standard library and nlohmann::json headers most sources include (and
# GoogleTest's in the tests) are compiled once per family of targets instead of once per source.
# clang builds only: there they take about a quarter off a test source's compile time. g++ 12 gains
# less and reports -Warray-bounds inside the standard library's string code when those headers come
# precompiled (the system-header exemption is lost), so a g++ build compiles without them; it also
# keeps checking that every source includes what it uses.
#
# KVB_PCH defaults to ON with clang, and to OFF in a build that compiles through ccache: ccache
# caches sources compiled with a precompiled header only with relaxed checks.
if(NOT DEFINED KVB_PCH)
  set(kvb_pch_default ON)
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set(kvb_pch_default OFF)
  endif()
  option(KVB_PCH "Precompile the common headers with clang (off by default under ccache)" ${kvb_pch_default})
endif()
set(KVB_PCH_IN_USE OFF)
if(KVB_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(KVB_PCH_IN_USE ON)
endif()

# kvb_precompile(<target> <header>): <target> compiles <header> once and its sources use it.
function(kvb_precompile target header)
  if(KVB_PCH_IN_USE)
    target_precompile_headers(${target} PRIVATE ${header})
  endif()
endfunction()

# kvb_precompile_reuse(<target> <from>): <target> uses the header <from> compiled. Both must compile
# with the same definitions and options: clang refuses a header compiled with other definitions.
function(kvb_precompile_reuse target from)
  if(KVB_PCH_IN_USE)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()
