# VarnowCPackExternal: the script that CPack's External generator runs (set
# by VarnowCPack.cmake) once it has installed the project into
# CPACK_TEMPORARY_DIRECTORY. It runs `varnow pack` over that tree, writes the
# distributable into CPACK_TOPLEVEL_DIRECTORY (CPack's scratch folder, emptied
# on every run) and names it in CPACK_EXTERNAL_BUILT_PACKAGES, from where CPack
# copies it into its output folder (with a checksum when
# CPACK_PACKAGE_CHECKSUM asks for one). A failure of varnow stops cpack with
# varnow's own message. Every option goes to varnow as one argument, whatever
# characters its text holds (semicolons and brackets included).

function(_VarnowStop text)
  message(FATAL_ERROR "VarnowCPack: ${text}")
endfunction()

# _VarnowArgument(<text>): appends <text> to the command in _varnow_call as
# one bracket argument, with enough '=' that no ']=...]' inside it (or at its
# end) closes it early. No list is involved, so nothing is split or joined.
function(_VarnowArgument text)
  set(eq "")
  string(LENGTH "${text}" length)
  while(TRUE)
    string(FIND "${text}]${eq}]" "]${eq}]" at)
    if(at EQUAL length)
      break()
    endif()
    string(APPEND eq "=")
  endwhile()
  set(_varnow_call "${_varnow_call} [${eq}[${text}]${eq}]" PARENT_SCOPE)
endfunction()

if(NOT CPACK_VARNOW_EXECUTABLE OR NOT EXISTS "${CPACK_VARNOW_EXECUTABLE}")
  _VarnowStop("no varnow program at CPACK_VARNOW_EXECUTABLE (install varnow, or set the \
variable to it):\n  ${CPACK_VARNOW_EXECUTABLE}")
endif()
if(CPACK_EXTERNAL_COMPONENT_INSTALL)
  _VarnowStop("a distributable holds one tree: leave CPACK_EXTERNAL_COMPONENT_INSTALL off, \
and every component is installed into it")
endif()
# cpack may run in any folder, and gives a script no folder to resolve a
# relative name against.
foreach(_varnow_name CORE COMMENT_FILE PASSWORD_FILE)
  set(_varnow_file "${CPACK_VARNOW_${_varnow_name}}")
  if(NOT _varnow_file STREQUAL "" AND NOT IS_ABSOLUTE "${_varnow_file}")
    _VarnowStop("CPACK_VARNOW_${_varnow_name} must be an absolute path:\n  ${_varnow_file}")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}")
  _VarnowStop("CPack staged nothing: CPACK_EXTERNAL_ENABLE_STAGING must be on")
endif()

set(_varnow_call "execute_process(COMMAND")
_VarnowArgument("${CPACK_VARNOW_EXECUTABLE}")
_VarnowArgument(pack)
_VarnowArgument(-q)
_VarnowArgument(-f)

# The core: its kind names the file, .exe for Windows and .run for Linux.
if(NOT "${CPACK_VARNOW_CORE}" STREQUAL "")
  if(NOT "${CPACK_VARNOW_TARGET}" STREQUAL "")
    _VarnowStop("set CPACK_VARNOW_TARGET or CPACK_VARNOW_CORE, not both")
  endif()
  if(NOT EXISTS "${CPACK_VARNOW_CORE}" OR IS_DIRECTORY "${CPACK_VARNOW_CORE}")
    _VarnowStop("CPACK_VARNOW_CORE names no file:\n  ${CPACK_VARNOW_CORE}")
  endif()
  file(READ "${CPACK_VARNOW_CORE}" _varnow_magic LIMIT 2 HEX)
  if(_varnow_magic STREQUAL "4d5a")
    set(_varnow_suffix .exe)
  else()
    set(_varnow_suffix .run)
  endif()
  _VarnowArgument("--core=${CPACK_VARNOW_CORE}")
else()
  set(_varnow_target "${CPACK_VARNOW_TARGET}")
  if(_varnow_target STREQUAL "")
    set(_varnow_target windows)
  endif()
  if(_varnow_target STREQUAL "windows")
    set(_varnow_suffix .exe)
  elseif(_varnow_target STREQUAL "linux")
    set(_varnow_suffix .run)
  else()
    _VarnowStop("CPACK_VARNOW_TARGET is '${_varnow_target}': windows or linux")
  endif()
  _VarnowArgument("--target=${_varnow_target}")
endif()

foreach(_varnow_pair COMMENT:comment COMMENT_FILE:comment-file RUN_AFTER:run-after LEVEL:level
                     CODEPAGE:codepage PASSWORD_FILE:password-file)
  string(REPLACE ":" ";" _varnow_pair "${_varnow_pair}")
  list(GET _varnow_pair 0 _varnow_name)
  list(GET _varnow_pair 1 _varnow_option)
  if(NOT "${CPACK_VARNOW_${_varnow_name}}" STREQUAL "")
    _VarnowArgument("--${_varnow_option}=${CPACK_VARNOW_${_varnow_name}}")
  endif()
endforeach()

# The staged install prefix: its contents, or itself under its own name
# (${CPACK_PACKAGE_FILE_NAME}) when the project asks for a top folder.
if(CPACK_INCLUDE_TOPLEVEL_DIRECTORY)
  set(_varnow_source "${CPACK_TEMPORARY_DIRECTORY}")
else()
  set(_varnow_source "${CPACK_TEMPORARY_DIRECTORY}/.")
endif()
set(_varnow_output "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}${_varnow_suffix}")

_VarnowArgument(--)
_VarnowArgument("${_varnow_output}")
_VarnowArgument("${_varnow_source}")
# SOURCE_DATE_EPOCH, when set, reaches varnow in its environment.
string(APPEND _varnow_call " RESULT_VARIABLE _varnow_result ERROR_VARIABLE _varnow_errors)")
cmake_language(EVAL CODE "${_varnow_call}")

# varnow's lines indented, so that CMake shows them as they are, unwrapped.
string(REGEX REPLACE "\n$" "" _varnow_errors "${_varnow_errors}")
if(NOT _varnow_errors STREQUAL "")
  string(REPLACE "\n" "\n  " _varnow_errors "\n  ${_varnow_errors}")
endif()
if(_varnow_result MATCHES "^[0-9]+$")
  set(_varnow_result "exit ${_varnow_result}")
endif()
if(NOT _varnow_result STREQUAL "exit 0")
  _VarnowStop("varnow pack failed (${_varnow_result}):${_varnow_errors}")
endif()
if(NOT _varnow_errors STREQUAL "")
  message(WARNING "VarnowCPack: varnow pack says:${_varnow_errors}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${_varnow_output}")
