# The embedded-file table, shared by the GTK and Windows builds.
# qv_asset_table(NAME DIR [KEY=FILE ...]): an object library holding the
# embedded-file table made from every file under DIR (keys are paths relative
# to it), plus the extra entries given. Without DIR, the placeholder main page.
# The embedding tool is QV_EMBED_ASSETS_COMMAND, built by the target
# QV_EMBED_ASSETS_TARGET: natively in this build, or in a native sub-build
# when cross-compiling.
function(qv_asset_table name dir)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${dir}/*")
  list(SORT files)
  set(lines "")
  set(deps "")
  foreach(f ${files})
    file(RELATIVE_PATH rel "${dir}" "${f}")
    string(APPEND lines "/${rel}\t${f}\n")
    list(APPEND deps "${f}")
  endforeach()
  # Until the pages are built, the placeholder main page keeps the host whole.
  if(NOT EXISTS "${dir}/index.html")
    string(APPEND lines "/index.html\t${CMAKE_SOURCE_DIR}/pages/index.html\n")
    list(APPEND deps "${CMAKE_SOURCE_DIR}/pages/index.html")
  endif()
  foreach(extra ${ARGN})
    string(FIND "${extra}" "=" eq)
    string(SUBSTRING "${extra}" 0 ${eq} key)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${extra}" ${from} -1 path)
    string(APPEND lines "${key}\t${path}\n")
    list(APPEND deps "${path}")
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  file(CONFIGURE OUTPUT ${out}/assets.list CONTENT "${lines}")
  add_custom_command(
    OUTPUT ${out}/asset_data.cpp
    COMMAND ${QV_EMBED_ASSETS_COMMAND} ${out}/assets.list ${out}/asset_data.cpp ${out}/blobs ${QV_PAGE_API_SOURCE}
    DEPENDS ${QV_EMBED_ASSETS_TARGET} ${out}/assets.list ${deps} ${QV_PAGE_API_SOURCE}
    COMMENT "Compressing the embedded files (${name})")
  add_library(${name} OBJECT ${out}/asset_data.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()
