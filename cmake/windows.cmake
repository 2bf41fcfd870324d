# The Windows x86-64 build (cross-compiled with cmake/mingw-w64-x86_64.cmake):
# the portable core and its tests, and later the host over Win32 + WebView2.
# Build-time tools run on the build machine and come from a native sub-build.

# GoogleTest from Debian's sources, compiled with the same toolchain.
set(QV_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
if(QV_BUILD_TESTS)
  enable_testing()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${QV_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()

# ---------------------------------------------------------------------------
# The desktop host over Win32 + WebView2.
if(NOT QV_BUILD_HOST)
  return()
endif()
include(ExternalProject)

# Brotli from Debian's source package (scripts/setup.sh fetches it): the
# decoder for the program, the encoder for the host tests' fixtures.
set(QV_BROTLI_SOURCE "${CMAKE_SOURCE_DIR}/build/third_party/brotli" CACHE PATH "Brotli sources")
if(NOT EXISTS "${QV_BROTLI_SOURCE}/c/include/brotli/decode.h")
  message(FATAL_ERROR "Brotli sources not found in ${QV_BROTLI_SOURCE}: run scripts/setup.sh")
endif()
file(GLOB QV_BROTLI_COMMON ${QV_BROTLI_SOURCE}/c/common/*.c)
file(GLOB QV_BROTLI_DEC ${QV_BROTLI_SOURCE}/c/dec/*.c)
file(GLOB QV_BROTLI_ENC ${QV_BROTLI_SOURCE}/c/enc/*.c)
add_library(qv_brotlidec STATIC ${QV_BROTLI_COMMON} ${QV_BROTLI_DEC})
target_include_directories(qv_brotlidec PUBLIC ${QV_BROTLI_SOURCE}/c/include)
target_compile_options(qv_brotlidec PRIVATE -w)
add_library(qv_brotlienc STATIC ${QV_BROTLI_ENC})
target_link_libraries(qv_brotlienc PUBLIC qv_brotlidec)
target_compile_options(qv_brotlienc PRIVATE -w)

# nlohmann/json is header-only: an include folder of its own holding just it.
set(QV_JSON_INCLUDE ${CMAKE_BINARY_DIR}/include-json)
file(MAKE_DIRECTORY ${QV_JSON_INCLUDE})
if(NOT EXISTS ${QV_JSON_INCLUDE}/nlohmann)
  file(CREATE_LINK /usr/include/nlohmann ${QV_JSON_INCLUDE}/nlohmann SYMBOLIC)
endif()

# Build-time tools, compiled for this machine in a sub-build.
set(QV_TOOLS_DIR ${CMAKE_BINARY_DIR}/host-tools)
ExternalProject_Add(qv_host_tools
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/cmake/host-tools
  BINARY_DIR ${QV_TOOLS_DIR}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${QV_TOOLS_DIR}/qv_make_icons ${QV_TOOLS_DIR}/qv_embed_assets)
set(QV_MAKE_ICONS ${QV_TOOLS_DIR}/qv_make_icons)
set(QV_EMBED_ASSETS ${QV_TOOLS_DIR}/qv_embed_assets)

set(QV_ASSET_DIR "${CMAKE_SOURCE_DIR}/dist/pages" CACHE PATH "Built pages to embed")
set(QV_CONFIG_DIR ${CMAKE_SOURCE_DIR}/config)
set(QV_GEN_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${QV_GEN_DIR}/frame ${QV_GEN_DIR}/icons ${QV_GEN_DIR}/windows)

set(QV_ICON_FILES ${QV_GEN_DIR}/icons/icon.png ${QV_GEN_DIR}/icons/icon.ico)
foreach(size 32 16 24 48 64 256)
  list(APPEND QV_ICON_FILES ${QV_GEN_DIR}/icons/icon-${size}.png)
endforeach()
add_custom_command(
  OUTPUT ${QV_GEN_DIR}/icon_data.cpp ${QV_ICON_FILES}
  COMMAND ${QV_MAKE_ICONS} ${QV_GEN_DIR}/icons ${QV_GEN_DIR}/icon_data.cpp
  DEPENDS qv_host_tools
  COMMENT "Drawing the application icons")

set(QV_PAGE_API_SOURCE ${CMAKE_SOURCE_DIR}/src/frame/page_api.js)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QV_PAGE_API_SOURCE})
file(READ ${QV_PAGE_API_SOURCE} QV_PAGE_API_JS)
configure_file(${CMAKE_SOURCE_DIR}/src/frame/page_api_js.h.in ${QV_GEN_DIR}/frame/page_api_js.h @ONLY)

add_library(quorvane_config STATIC
  ${QV_CONFIG_DIR}/asset_table.cpp
  ${QV_CONFIG_DIR}/capability.cpp
  ${QV_CONFIG_DIR}/app_config.cpp
  ${QV_GEN_DIR}/icon_data.cpp)
target_include_directories(quorvane_config PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(quorvane_config PUBLIC qv_brotlidec)

set(QV_SRC ${CMAKE_SOURCE_DIR}/src)
add_library(quorvane_host STATIC
  ${QV_SRC}/lib/host_commands.cpp
  ${QV_SRC}/lib/file_write_win32.cpp
  ${QV_SRC}/lib/startup_thread_win32.cpp
  ${QV_SRC}/lib/fit_main_window.cpp
  ${QV_SRC}/lib/run_host.cpp
  ${QV_SRC}/frame/bridge_message.cpp
  ${QV_SRC}/frame/upload_store.cpp
  ${QV_SRC}/frame/command_call.cpp
  ${QV_SRC}/frame/uri_rules.cpp
  ${QV_SRC}/frame/bridge.cpp
  ${QV_SRC}/frame/win32/win32_app.cpp
  ${QV_SRC}/frame/win32/runtime.cpp)
target_include_directories(quorvane_host PUBLIC ${QV_SRC} ${QV_GEN_DIR} ${QV_JSON_INCLUDE})
target_compile_definitions(quorvane_host PUBLIC _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)
target_link_libraries(quorvane_host PUBLIC quorvane_config
  ole32 oleaut32 uuid shell32 shlwapi shcore user32 gdi32 comdlg32 advapi32)

set(QV_EMBED_ASSETS_COMMAND ${QV_EMBED_ASSETS})
set(QV_EMBED_ASSETS_TARGET qv_host_tools)
include(${CMAKE_SOURCE_DIR}/cmake/asset_table.cmake)
qv_asset_table(quorvane_assets "${QV_ASSET_DIR}")

# Executable resources: version block, icon group and manifest.
set(QV_WINDRES ${CMAKE_RC_COMPILER})
configure_file(${QV_CONFIG_DIR}/windows/quorvane.rc.in ${QV_GEN_DIR}/windows/quorvane.rc @ONLY)
configure_file(${QV_CONFIG_DIR}/windows/quorvane.manifest ${QV_GEN_DIR}/windows/quorvane.manifest COPYONLY)
set(QV_WINDOWS_RES ${QV_GEN_DIR}/windows/quorvane_res.o)
add_custom_command(
  OUTPUT ${QV_WINDOWS_RES}
  COMMAND ${QV_WINDRES} --preprocessor=cpp --preprocessor-arg=-xc-header --preprocessor-arg=-DRC_INVOKED
          -I ${QV_GEN_DIR}/icons -I ${QV_GEN_DIR}/windows
          -i ${QV_GEN_DIR}/windows/quorvane.rc -O coff -o ${QV_WINDOWS_RES}
  DEPENDS ${QV_GEN_DIR}/windows/quorvane.rc ${QV_GEN_DIR}/windows/quorvane.manifest ${QV_ICON_FILES}
  COMMENT "Compiling the Windows resources")

# The program: GUI subsystem, everything static.
add_executable(quorvane WIN32 ${QV_SRC}/main.cpp $<TARGET_OBJECTS:quorvane_assets> ${QV_WINDOWS_RES})
target_link_libraries(quorvane PRIVATE quorvane_host)

# The Windows download: the program alone in a zip archive.
set(QV_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/quorvane-windows-x64.zip)
add_custom_command(
  OUTPUT ${QV_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${QV_WINDOWS_ZIP}
  COMMAND zip -j -X -q ${QV_WINDOWS_ZIP} $<TARGET_FILE:quorvane>
  DEPENDS quorvane
  COMMENT "Packing quorvane-windows-x64.zip")
add_custom_target(quorvane_windows_zip ALL DEPENDS ${QV_WINDOWS_ZIP})

if(QV_BUILD_TESTS)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/win32 ${CMAKE_BINARY_DIR}/tests/win32)
endif()
