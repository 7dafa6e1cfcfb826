# install.cmake — what `cmake --install` puts where, the icon made from one of the program's own
# frames; cmake/packages.cmake makes the .debs from the same rules. The demo is installed as torulux.
# On Debian, libraries go under lib/<multiarch triplet> whatever the prefix (/usr/local's too),
# where its loader, pkg-config and CMake look; GNUInstallDirs chooses that for /usr alone.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)

set(PROGRAM_NAME torulux)
set(METAINFO_ID org.example.torulux)
set(PROGRAM_DATADIR ${CMAKE_INSTALL_DATADIR}/${PROGRAM_NAME})
set(PROGRAM_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${PROGRAM_NAME})
# The program finds its data directory from its own, so that an install under any prefix runs.
file(RELATIVE_PATH DATA_DIR_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/${PROGRAM_NAME})
set(ICON_DIR ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
file(RELATIVE_PATH ICON_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${ICON_DIR}/${PROGRAM_NAME}.png)
target_compile_definitions(demo PRIVATE DATA_DIR_FROM_BIN="${DATA_DIR_FROM_BIN}" ICON_FROM_BIN="${ICON_FROM_BIN}")

# Directories the install makes are 0755 whatever the umask of whoever runs it, the .deb's tree
# the same (files get 0644 and programs 0755 from install() itself). The default permissions
# alone pass through the umask, so the first rule notes the install's directories that are new
# (and their parents), and the last gives those 0755. Without DESTDIR a directory that was there
# already is left as it is; a tree staged under DESTDIR (cpack's included) is the package's
# below DESTDIR, every directory of it.
set(INSTALL_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${INSTALL_DIRECTORY_PERMISSIONS})
# An install rule of a component; every component but the program's (Unspecified) is left out
# of a plain install.
function(install_component_code component code)
  if(component STREQUAL Unspecified)
    install(CODE "${code}")
  else()
    install(CODE "${code}" COMPONENT ${component} EXCLUDE_FROM_ALL)
  endif()
endfunction()
# The first and the last install rule of a component, around its others: the directories the
# component's destinations make.
function(install_new_directories_first component)
  install_component_code(${component} "
  set(install_new_dirs_${component})
  string(REGEX REPLACE \"/+$\" \"\" stage \"\$ENV{DESTDIR}\")
  foreach(d ${ARGN})
    if(IS_ABSOLUTE \"\${d}\")
      set(p \"\${stage}\${d}\")
    else()
      set(p \"\${stage}\${CMAKE_INSTALL_PREFIX}/\${d}\")
    endif()
    while(NOT p STREQUAL \"\" AND NOT p STREQUAL \"/\" AND
          ((stage AND NOT p STREQUAL stage) OR (NOT stage AND NOT EXISTS \"\${p}\")))
      list(APPEND install_new_dirs_${component} \"\${p}\")
      get_filename_component(p \"\${p}\" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES install_new_dirs_${component})")
endfunction()
function(install_new_directories_last component)
  install_component_code(${component} "
  if(install_new_dirs_${component})
    execute_process(COMMAND chmod 0755 \${install_new_dirs_${component}} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"cannot give the installed directories mode 0755\")
    endif()
  endif()")
endfunction()

install_new_directories_first(Unspecified ${CMAKE_INSTALL_BINDIR} ${PROGRAM_DATADIR}/attract ${CMAKE_INSTALL_MANDIR}/man1
  ${CMAKE_INSTALL_MANDIR}/man6 ${CMAKE_INSTALL_DATADIR}/applications ${CMAKE_INSTALL_DATADIR}/metainfo
  ${ICON_DIR} ${PROGRAM_DOCDIR} ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  ${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)

# Tools for users; mkmeshes regenerates this tree's sources and mkicon serves the build.
set(INSTALLED_TOOLS iff2png gifcat mkheight)

# The icon: the lit-model scene in Gouraud mode with the light turned a little, a headless dump
# of the program cut to a square. A cross compile cannot run the program, so it has none.
if(NOT CMAKE_CROSSCOMPILING)
  set(icon ${CMAKE_BINARY_DIR}/${PROGRAM_NAME}.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E remove_directory icon-frames
    COMMAND ${RUN_WITH_TIME_LIMIT} -- $<TARGET_FILE:demo> --height ${CMAKE_BINARY_DIR}/height.raw
      --headless --frames 80 --keys kpplus@10,right@0-13,up@0-7 --dump icon-frames
    COMMAND ${RUN_WITH_TIME_LIMIT} -- $<TARGET_FILE:mkicon> icon-frames/frame-00079.png ${icon}
    COMMAND ${CMAKE_COMMAND} -E remove_directory icon-frames
    DEPENDS demo mkicon height_raw ${CMAKE_BINARY_DIR}/height.raw
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "Making the icon from a frame of the lit-model scene"
    VERBATIM)
  add_custom_target(icon ALL DEPENDS ${icon})
  add_dependencies(programs icon)
  install(FILES ${icon} DESTINATION ${ICON_DIR})
endif()

# Manual pages, compressed as installed systems keep them.
find_program(GZIP gzip)
require_dependency(GZIP "gzip" gzip)
set(man_pages ${PROGRAM_NAME}.6 iff2png.1 gifcat.1 mkheight.1)
set(man_outputs)
foreach(page ${man_pages})
  set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/${page}.in ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  add_custom_command(OUTPUT ${out}
    COMMAND ${GZIP} -9nc ${CMAKE_BINARY_DIR}/man/${page} > ${out}
    DEPENDS ${CMAKE_BINARY_DIR}/man/${page})
  list(APPEND man_outputs ${out})
  string(REGEX MATCH "[0-9]$" section ${page})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

# The package's changelog, under the version.
configure_file(${CMAKE_SOURCE_DIR}/data/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND ${GZIP} -9nc ${CMAKE_BINARY_DIR}/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/changelog)
add_custom_target(manpages ALL DEPENDS ${man_outputs} ${CMAKE_BINARY_DIR}/changelog.gz)
add_dependencies(programs manpages)

# Bash completion of the program and the tools, each made from its own option table.
set(COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
set(completion_outputs)
foreach(program demo ${INSTALLED_TOOLS})
  set(name ${program})
  if(program STREQUAL demo)
    set(name ${PROGRAM_NAME})
  endif()
  set(out ${CMAKE_BINARY_DIR}/${name}.bash)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DLIMIT=${BUILD_STEP_TIME_LIMIT} -DOUTPUT=${out} -P ${CMAKE_SOURCE_DIR}/cmake/time_limit.cmake
      -- $<TARGET_FILE:${program}> --completion bash
    DEPENDS ${program}
    COMMENT "Making the bash completion of ${name}")
  list(APPEND completion_outputs ${out})
  install(FILES ${out} DESTINATION ${COMPLETION_DIR} RENAME ${name})
endforeach()
add_custom_target(completions ALL DEPENDS ${completion_outputs})
add_dependencies(programs completions)

# The demo under its installed name; install(TARGETS) cannot rename, so the stripping that it
# would do for a stripped install (cpack, --strip) is done here.
install(PROGRAMS $<TARGET_FILE:demo> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${PROGRAM_NAME})
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${PROGRAM_NAME}\")
  endif()")
install(TARGETS ${INSTALLED_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/height.raw DESTINATION ${PROGRAM_DATADIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/attract DESTINATION ${PROGRAM_DATADIR} FILES_MATCHING PATTERN "*.keys")
install(FILES ${CMAKE_SOURCE_DIR}/data/${PROGRAM_NAME}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/${METAINFO_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/data/copyright ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${PROGRAM_DOCDIR})
# The screensaver: its settings file where the screensaver program reads them, and the program
# under the name the file gives, in the folder Debian's screensaver program runs them from.
set(SAVER_DIR ${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver)
file(RELATIVE_PATH saver_to_program ${CMAKE_INSTALL_PREFIX}/${SAVER_DIR} ${CMAKE_INSTALL_FULL_BINDIR}/${PROGRAM_NAME})
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/saver)
file(CREATE_LINK ${saver_to_program} ${CMAKE_BINARY_DIR}/saver/${PROGRAM_NAME} SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/saver/${PROGRAM_NAME} DESTINATION ${SAVER_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/${PROGRAM_NAME}.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)
# The last rule: the directories this install made, 0755.
install_new_directories_last(Unspecified)
