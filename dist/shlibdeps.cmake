# Run by CPack once the package's files are staged: the packages of the shared
# libraries the staged programs link, found by dpkg-shlibdeps, follow the
# Depends listed in CMakeLists.txt. The same as CPACK_DEBIAN_PACKAGE_SHLIBDEPS,
# which starts `file` (through `cmake -E env`) once for every staged file, a
# thousand processes for the data alone: here the ELF files are told by their
# first four bytes, and `file` runs once, on those, for the dynamically linked.
set(staged "${CPACK_TEMPORARY_DIRECTORY}")
if(NOT IS_DIRECTORY "${staged}")
  message(FATAL_ERROR "shlibdeps: no staged package at ${staged}")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${staged}" "${staged}/*")
set(elf)
foreach(f IN LISTS files)
  if(NOT IS_SYMLINK "${staged}/${f}")
    file(READ "${staged}/${f}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND elf "./${f}")
    endif()
  endif()
endforeach()
set(linked)
if(elf)
  find_program(FILE_PROGRAM file REQUIRED)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${FILE_PROGRAM} ${elf}
    WORKING_DIRECTORY "${staged}" OUTPUT_VARIABLE types COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" types "${types}")
  foreach(line IN LISTS types)
    if(line MATCHES "^(.*): +ELF.*dynamically linked")
      list(APPEND linked "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()
if(linked)
  find_program(SHLIBDEPS_PROGRAM dpkg-shlibdeps REQUIRED)
  # dpkg-shlibdeps looks for the package's debian/control, and for DEBIAN/ to
  # resolve $ORIGIN, in the folder it runs in.
  file(WRITE "${staged}/debian/control" "")
  file(MAKE_DIRECTORY "${staged}/DEBIAN")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${SHLIBDEPS_PROGRAM} --ignore-missing-info -O ${linked}
    WORKING_DIRECTORY "${staged}" OUTPUT_VARIABLE found ERROR_VARIABLE warnings RESULT_VARIABLE rc
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(REMOVE_RECURSE "${staged}/debian" "${staged}/DEBIAN")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "shlibdeps: dpkg-shlibdeps ${linked} failed: ${warnings}")
  endif()
  string(REGEX REPLACE "^.*Depends=" "" found "${found}")
  if(found)
    if(CPACK_DEBIAN_PACKAGE_DEPENDS)
      set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, ${found}")
    else()
      set(CPACK_DEBIAN_PACKAGE_DEPENDS "${found}")
    endif()
  endif()
endif()
