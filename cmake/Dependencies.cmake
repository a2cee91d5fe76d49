# Every outside library comes from a Debian package (see scripts/setup.sh).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(CLI11 REQUIRED)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)
pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(PROTOBUF REQUIRED IMPORTED_TARGET protobuf)
# lua-cjson ships a static archive built for the Lua 5.1 ABI, which LuaJIT speaks.
find_library(LUA_CJSON_LIB NAMES liblua5.1-cjson.a lua5.1-cjson REQUIRED)
# libprotoc: kvbpack compiles .proto sources into descriptor sets in-process.
find_library(PROTOC_LIB NAMES protoc REQUIRED)
# elfutils' libdw: names functions and source lines in the engine log's stack traces.
pkg_check_modules(LIBDW REQUIRED IMPORTED_TARGET libdw)
# FreeType: which characters a font file can draw (its character map).
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
# HarfBuzz: shapes text runs (kerning, ligatures, marks) for layout and drawing.
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)

add_library(kvb_deps_engine INTERFACE)
target_link_libraries(kvb_deps_engine INTERFACE
  Threads::Threads ZLIB::ZLIB OpenSSL::Crypto OpenSSL::SSL CURL::libcurl SQLite::SQLite3
  nlohmann_json::nlohmann_json fmt::fmt PkgConfig::LZ4 PkgConfig::LZMA PkgConfig::LIBDW PkgConfig::FREETYPE PkgConfig::HARFBUZZ ${CMAKE_DL_LIBS})
target_include_directories(kvb_deps_engine INTERFACE /usr/include/stb)
add_library(kvb::deps_engine ALIAS kvb_deps_engine)

# The window and the OpenGL back end (platform layer): SDL2 for windows and input, EGL for
# off-screen drawing without a display, OpenGL through the vendor-neutral dispatch library.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(OPENGL REQUIRED IMPORTED_TARGET opengl)
add_library(kvb_deps_platform INTERFACE)
target_link_libraries(kvb_deps_platform INTERFACE PkgConfig::SDL2 PkgConfig::EGL PkgConfig::OPENGL)
add_library(kvb::deps_platform ALIAS kvb_deps_platform)

add_library(kvb_deps_shell INTERFACE)
target_link_libraries(kvb_deps_shell INTERFACE PkgConfig::LUAJIT PkgConfig::PROTOBUF ${LUA_CJSON_LIB})
# asio is used standalone (header-only, no Boost).
target_compile_definitions(kvb_deps_shell INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
add_library(kvb::deps_shell ALIAS kvb_deps_shell)

# cpp-httplib: Debian ships its code compiled (libcpp-httplib.so, built with OpenSSL); the dev servers
# and the tests use it.
add_library(kvb_httplib INTERFACE)
target_compile_definitions(kvb_httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
target_link_libraries(kvb_httplib INTERFACE cpp-httplib OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
add_library(kvb::httplib ALIAS kvb_httplib)

# Sound: libvorbisfile decodes Ogg Vorbis clips in the engine; libvorbisenc writes Ogg files for the
# tests and benchmarks only; SDL2 plays the mix on a windowed run (src/platform/audio).
pkg_check_modules(KVB_VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(KVB_VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
pkg_check_modules(KVB_SDL2 REQUIRED IMPORTED_TARGET sdl2)
target_link_libraries(kvb_deps_engine INTERFACE PkgConfig::KVB_VORBISFILE)
