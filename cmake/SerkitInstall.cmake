# Installing the kit's programs. Each program's own CMakeLists says
#     serkit_install_program(NAME)
# which installs the program into bin/ and its manual page into share/man/man1/.
# The page is made by help2man: the synopsis and the options from the
# program's --help, the version from --version (both through
# cmake/help_for_man.sh), and everything else from the hand-written sections
# of docs/man/NAME.h2m (the description, tables, exit statuses and the like).
# build/man/NAME.1.gz is the page; the test ManualPages checks how it reads.
include(GNUInstallDirs)

find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  message(WARNING "help2man not found: manual pages are not built (scripts/setup.sh installs it)")
endif()
add_custom_target(man ALL)

function(serkit_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(NOT HELP2MAN)
    return()
  endif()
  set(include_file ${PROJECT_SOURCE_DIR}/docs/man/${target}.h2m)
  set(page ${PROJECT_BINARY_DIR}/man/${target}.1)
  set(include_args)
  set(include_dep)
  if(EXISTS ${include_file})
    set(include_args --include=${include_file})
    set(include_dep ${include_file})
  endif()
  set(reader ${PROJECT_SOURCE_DIR}/cmake/help_for_man.sh)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env SERKIT_MAN_PROGRAM=$<TARGET_FILE:${target}>
            ${HELP2MAN} --no-info --section=1 --source=serkit ${include_args} --output=${page} ${reader}
    COMMAND gzip -9nf ${page}
    DEPENDS ${target} ${include_dep} ${reader}
    COMMENT "Manual page for ${target}"
    VERBATIM)
  add_custom_target(man_${target} DEPENDS ${page}.gz)
  add_dependencies(man man_${target})
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
