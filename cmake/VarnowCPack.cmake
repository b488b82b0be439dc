# VarnowCPack: makes `cpack -G External` write a distributable of what the
# project installs. Include it after find_package(Varnow) and before
# include(CPack):
#
#   find_package(Varnow REQUIRED)
#   set(CPACK_VARNOW_TARGET windows)
#   include(VarnowCPack)
#   include(CPack)
#
# CPack installs the project into a staging folder, and varnow packs that
# folder's contents: the recipient who runs the distributable gets the files
# and folders of the install prefix (bin/, share/, ...) directly in the
# folder they run it in (below CPACK_PACKAGING_INSTALL_PREFIX when the
# project sets one). With CPACK_INCLUDE_TOPLEVEL_DIRECTORY set to true,
# everything lies in one folder named ${CPACK_PACKAGE_FILE_NAME} instead.
# The distributable is ${CPACK_PACKAGE_FILE_NAME}.exe for a Windows core and
# ${CPACK_PACKAGE_FILE_NAME}.run for a Linux one, in CPack's output folder,
# beside the ${CPACK_PACKAGE_FILE_NAME}.json that the External generator
# always writes. Components installed one by one
# (CPACK_EXTERNAL_COMPONENT_INSTALL) are refused: a distributable is one tree.
#
# The options of `varnow pack`, read when cpack runs (set them before
# include(CPack), or give them to cpack with -D):
#   CPACK_VARNOW_TARGET        windows (the default) or linux
#   CPACK_VARNOW_CORE          a core file instead of a target
#   CPACK_VARNOW_COMMENT       --comment
#   CPACK_VARNOW_COMMENT_FILE  --comment-file
#   CPACK_VARNOW_RUN_AFTER     --run-after
#   CPACK_VARNOW_LEVEL         --level (1 to 9)
#   CPACK_VARNOW_CODEPAGE      --codepage
#   CPACK_VARNOW_PASSWORD_FILE --password-file
#   CPACK_VARNOW_EXECUTABLE    the varnow program (by default the one
#                              installed beside this module, else the first
#                              varnow on the search path)
# File names must be absolute, as cpack may run in any folder. Texts with
# quotes, backslashes or dollar signs reach varnow as written only with
# CPACK_VERBATIM_VARIABLES on (CPack's own setting).
# When SOURCE_DATE_EPOCH is set, varnow stores no time later than it, so
# the same sources give the same bytes.
#
# This module sets CPACK_EXTERNAL_ENABLE_STAGING, CPACK_EXTERNAL_PACKAGE_SCRIPT
# and, when the project has chosen no generator, CPACK_GENERATOR to External
# (so that a plain `cpack` makes the distributable); a project that lists its
# own generators adds External to them or runs `cpack -G External`.

if(CMAKE_VERSION VERSION_LESS 3.19)
  message(FATAL_ERROR "VarnowCPack needs CMake 3.19 or later (CPACK_EXTERNAL_BUILT_PACKAGES)")
endif()

set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/VarnowCPackExternal.cmake")
if(NOT DEFINED CPACK_GENERATOR)
  set(CPACK_GENERATOR External)
endif()

# varnow runs on the build machine, whatever the project is built for.
# VARNOW_EXECUTABLE comes from VarnowConfig.cmake, beside this file.
if(NOT CPACK_VARNOW_EXECUTABLE)
  if(VARNOW_EXECUTABLE)
    # FORCE: what is cached here is empty or a varnow not found.
    set(CPACK_VARNOW_EXECUTABLE "${VARNOW_EXECUTABLE}" CACHE FILEPATH
        "The varnow program that cpack -G External runs" FORCE)
  else()
    find_program(CPACK_VARNOW_EXECUTABLE NAMES varnow NO_CMAKE_FIND_ROOT_PATH
                 DOC "The varnow program that cpack -G External runs")
  endif()
endif()
