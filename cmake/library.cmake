# library.cmake — libtorulux, shared and static: the engine, the scenes and the C interface of
# platform/torulux.h, and what installs them for other programs: the headers (the engine's own
# under include/torulux/engine), torulux.pc, the CMake package, the reference page.
set(TORULUX_SOVERSION 1)

# One set of position-independent objects for both libraries; the program's own libraries stay
# as they are. -fno-semantic-interposition keeps the calls inside the library as direct as in the
# program (nothing outside it may replace its functions: the version script hides them all).
set(PLATFORM_FILES_SOURCES ${CMAKE_SOURCE_DIR}/platform/infile.cpp
  ${CMAKE_SOURCE_DIR}/platform/outfile.cpp ${CMAKE_SOURCE_DIR}/platform/paths.cpp ${CMAKE_SOURCE_DIR}/platform/text.cpp)
add_library(torulux_objects OBJECT ${CMAKE_SOURCE_DIR}/demo/library.cpp ${CMAKE_SOURCE_DIR}/demo/objfile.cpp
  ${ENGINE_SOURCES} ${SCENE_SOURCES} ${PLATFORM_FILES_SOURCES} ${CMAKE_SOURCE_DIR}/platform/device.cpp
  ${CMAKE_SOURCE_DIR}/platform/keyscript.cpp)
set_target_properties(torulux_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(torulux_objects PRIVATE -fno-semantic-interposition)
target_include_directories(torulux_objects PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(torulux_objects PRIVATE tinyobjloader::tinyobjloader Threads::Threads)

set(torulux_public_includes $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/platform> $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/torulux>)

# The shared library exports the C interface alone, under a version node of its major version.
add_library(torulux SHARED $<TARGET_OBJECTS:torulux_objects>)
set_target_properties(torulux PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${TORULUX_SOVERSION}
  LINK_DEPENDS ${CMAKE_SOURCE_DIR}/platform/torulux.map)
target_link_options(torulux PRIVATE -Wl,--version-script=${CMAKE_SOURCE_DIR}/platform/torulux.map)
# Every symbol resolved at link time, except under the sanitizers, whose runtime the program brings.
if(NOT SANITIZE)
  target_link_options(torulux PRIVATE -Wl,--no-undefined)
endif()
target_link_libraries(torulux PRIVATE tinyobjloader::tinyobjloader Threads::Threads)
target_include_directories(torulux INTERFACE ${torulux_public_includes})

# The static library holds everything: the C interface, and the engine's C++ functions for
# programs that call the fills themselves (include/torulux/engine).
add_library(torulux_static STATIC $<TARGET_OBJECTS:torulux_objects>)
set_target_properties(torulux_static PROPERTIES OUTPUT_NAME torulux)
target_link_libraries(torulux_static PRIVATE tinyobjloader::tinyobjloader Threads::Threads)
target_include_directories(torulux_static INTERFACE ${torulux_public_includes})

add_dependencies(programs torulux torulux_static)

# ---- Install ---------------------------------------------------------------------------------
# In components of their own, left out of a plain `cmake --install` and of the program's .deb:
# `cmake --install build --component library` (the shared library), `development` (headers,
# static library, torulux.pc, the CMake package, the reference page) and `python` (the module).
# Each component is a Debian package of its own (cmake/packages.cmake), under the name its
# documentation directory carries, with the source's copyright and changelog; shared objects are
# 0644, as Debian has them.
set(TORULUX_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/torulux)
set(TORULUX_LIBRARY_PACKAGE libtorulux${TORULUX_SOVERSION})
set(TORULUX_DEV_PACKAGE libtorulux-dev)
set(TORULUX_PYTHON_PACKAGE python3-torulux)
set(TORULUX_DEV_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${TORULUX_DEV_PACKAGE})
set(SHARED_OBJECT_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(GLOB engine_header_dirs LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/engine/*)
list(TRANSFORM engine_header_dirs PREPEND ${CMAKE_INSTALL_INCLUDEDIR}/torulux/)
function(install_package_docs component package)
  install(FILES ${CMAKE_SOURCE_DIR}/data/copyright ${CMAKE_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endfunction()

install_new_directories_first(library ${CMAKE_INSTALL_LIBDIR} ${CMAKE_INSTALL_DATADIR}/doc/${TORULUX_LIBRARY_PACKAGE})
install_new_directories_first(development ${CMAKE_INSTALL_LIBDIR}/pkgconfig ${TORULUX_CMAKEDIR}
  ${engine_header_dirs} ${TORULUX_DEV_DOCDIR})
install(TARGETS torulux EXPORT toruluxTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_SKIP EXCLUDE_FROM_ALL
  PERMISSIONS ${SHARED_OBJECT_PERMISSIONS})
install_package_docs(library ${TORULUX_LIBRARY_PACKAGE})
install(TARGETS torulux EXPORT toruluxTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development NAMELINK_ONLY EXCLUDE_FROM_ALL)
install(TARGETS torulux_static EXPORT toruluxTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development EXCLUDE_FROM_ALL)
# A stripped install (cpack's) keeps the static library's symbols and drops its debugging
# information, as Debian's -dev packages have it.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment --remove-section=.note
      --enable-deterministic-archives \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:torulux_static>\"
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"cannot strip $<TARGET_FILE_NAME:torulux_static>\")
    endif()
  endif()" COMPONENT development EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/platform/torulux.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development EXCLUDE_FROM_ALL)
# The engine's headers, as its sources include them (engine/poly/poly.h), without the internal ones.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/engine/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/torulux/engine
  COMPONENT development EXCLUDE_FROM_ALL FILES_MATCHING PATTERN "*.h" PATTERN "*_internal.h" EXCLUDE)
install(EXPORT toruluxTargets NAMESPACE torulux:: DESTINATION ${TORULUX_CMAKEDIR} COMPONENT development EXCLUDE_FROM_ALL)
include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_SOURCE_DIR}/data/toruluxConfig.cmake.in
  ${CMAKE_BINARY_DIR}/toruluxConfig.cmake INSTALL_DESTINATION ${TORULUX_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/toruluxConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/toruluxConfig.cmake ${CMAKE_BINARY_DIR}/toruluxConfigVersion.cmake
  DESTINATION ${TORULUX_CMAKEDIR} COMPONENT development EXCLUDE_FROM_ALL)
# torulux.pc finds the prefix from where it lies, so the tree can move as the program's can.
file(RELATIVE_PATH PC_PREFIX_FROM_PCDIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" PC_PREFIX_FROM_PCDIR "${PC_PREFIX_FROM_PCDIR}")
configure_file(${CMAKE_SOURCE_DIR}/data/torulux.pc.in ${CMAKE_BINARY_DIR}/torulux.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/torulux.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/docs/library.md DESTINATION ${TORULUX_DEV_DOCDIR} COMPONENT development EXCLUDE_FROM_ALL)
install_package_docs(development ${TORULUX_DEV_PACKAGE})
install_new_directories_last(library)
install_new_directories_last(development)

# ---- The Python module -------------------------------------------------------------------------
# Built for Debian's python3 (/usr/bin/python3, where python3-numpy and python3-pybind11 install)
# rather than whatever python3 comes first on PATH; when pybind11 or the interpreter's headers
# are missing it is left out with a line saying so.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 COMPONENTS Interpreter Development.Module QUIET)
set(PYBIND11_FINDPYTHON ON)
find_package(pybind11 CONFIG QUIET)
set(TORULUX_PYTHON_DIR lib/python3/dist-packages CACHE STRING "Where the Python module installs, under the prefix")
# A sanitized module would need the sanitizer's runtime loaded before the interpreter: not built.
if(Python3_FOUND AND pybind11_FOUND AND NOT SANITIZE)
  pybind11_add_module(torulux_python MODULE ${CMAKE_SOURCE_DIR}/platform/python/torulux_module.cpp)
  set_target_properties(torulux_python PROPERTIES OUTPUT_NAME torulux LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/python
    INSTALL_RPATH "")
  target_include_directories(torulux_python PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(torulux_python PRIVATE torulux)
  add_dependencies(programs torulux_python)
  install_new_directories_first(python ${TORULUX_PYTHON_DIR} ${CMAKE_INSTALL_DATADIR}/doc/${TORULUX_PYTHON_PACKAGE})
  install(TARGETS torulux_python LIBRARY DESTINATION ${TORULUX_PYTHON_DIR} COMPONENT python EXCLUDE_FROM_ALL
    PERMISSIONS ${SHARED_OBJECT_PERMISSIONS})
  install_package_docs(python ${TORULUX_PYTHON_PACKAGE})
  install_new_directories_last(python)
else()
  message(STATUS "The Python module is left out: it needs pybind11 and the headers of ${Python3_EXECUTABLE}"
    " (apt-get install python3-pybind11 python3-dev python3-numpy)")
endif()
