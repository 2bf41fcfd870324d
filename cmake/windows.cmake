# The Windows x86-64 build (cross-compiled with cmake/mingw-w64-x86_64.cmake):
# the portable core and its tests, and later the host over Win32 + WebView2.
# Build-time tools run on the build machine and come from a native sub-build.

# GoogleTest from Debian's sources, compiled with the same toolchain.
set(QV_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
if(QV_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${QV_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()
