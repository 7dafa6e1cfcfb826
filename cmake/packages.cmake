# packages.cmake — the .debs that `cpack -G DEB` makes in the build directory, one per install
# component: torulux (the program, the plain install), libtorulux1 (the shared library),
# libtorulux-dev (what building against it takes) and python3-torulux (the module).
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified library development)
if(TARGET torulux_python)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
set(CPACK_PACKAGE_NAME ${PROGRAM_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Torulux developers <torulux@example.org>")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${INSTALL_DIRECTORY_PERMISSIONS})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
# The packages of one version depend on each other exactly.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# Each package's description is its summary line and then the long text, which CPack indents,
# marking the empty line; with no summary for all, CPack puts none in front of them.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)

# The program, as the plain install has it.
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME ${PROGRAM_NAME})
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_SECTION graphics)
# The window opens SDL2 at run time, so the program does not link it and dpkg-shlibdeps cannot
# see it: the package names it, at the version the build was made with.
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_DEPENDS "libsdl2-2.0-0 (>= ${SDL2_VERSION})")
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION "real-time 3D demo on a small 256-colour software renderer
A torus turns in front of the viewer, lit by a light source turned with the
arrow keys, in seven fill modes: flat, Gouraud, highlight, texture,
environment and two bump-lit modes. Three more scenes: a bump-mapped
picture, a room drawn through a BSP tree and a view frustum. Everything is
drawn at 320x200 in 256 colours with integer arithmetic only. It runs in a
window, or headless to record frames.

With it come iff2png (IFF ILBM/PBM pictures to PNG), gifcat (joins
animated GIFs) and mkheight (writes the height page).")

# The library packages come from the same source as the program's.
set(library_text "libtorulux holds the renderer of torulux (320x200 pixels, 256 colours,
integer arithmetic only), its fill modes and its four scenes behind a small
C interface: open a run, drive it pass by pass with keys held, read its
frames, palette and pixels, or render a model into a buffer of your own.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${TORULUX_LIBRARY_PACKAGE})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SOURCE ${PROGRAM_NAME})
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "256-colour software renderer as a library
${library_text}

This package holds the shared library.")
# A shlibs file and the symbols file of the interface, each symbol with the version that brought
# it, for the programs that link the library; the trigger that runs ldconfig once the library is
# installed or removed. (CPack also writes a postinst and a postrm that call ldconfig for a
# library under /usr/lib, and has no way to leave them out: lintian warns of those.)
set(deb_library_control ${CMAKE_BINARY_DIR}/deb-library)
file(WRITE ${deb_library_control}/shlibs
  "libtorulux ${TORULUX_SOVERSION} ${TORULUX_LIBRARY_PACKAGE} (>= ${PROJECT_VERSION})\n")
configure_file(${CMAKE_SOURCE_DIR}/data/${TORULUX_LIBRARY_PACKAGE}.symbols ${deb_library_control}/symbols COPYONLY)
file(WRITE ${deb_library_control}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${deb_library_control}/shlibs ${deb_library_control}/symbols
  ${deb_library_control}/triggers)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${TORULUX_DEV_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SOURCE ${PROGRAM_NAME})
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
# torulux.pc and the CMake package name tinyobjloader for the static library's links.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS libtinyobjloader-dev)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "256-colour software renderer as a library - development files
${library_text}

This package holds the header torulux.h, the engine's C++ headers, the
static library, the pkg-config file torulux.pc, the CMake package
(find_package(torulux)) and the library's reference page.")

# The module links the shared library, which is not installed where dpkg-shlibdeps looks: it
# finds it in the build directory, and the component's dependency names its package.
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${TORULUX_PYTHON_PACKAGE})
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SOURCE ${PROGRAM_NAME})
set(CPACK_COMPONENT_PYTHON_DEPENDS library)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
if(TARGET torulux_python)
  math(EXPR python_next_minor "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${python_next_minor}), python3-numpy")
endif()
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "256-colour software renderer as a library - Python 3 module
${library_text}

This package holds the Python 3 module torulux: runs as objects usable in
a with statement, passes as an iterator, frames, palettes and pixels as
NumPy arrays.")

include(CPack)
