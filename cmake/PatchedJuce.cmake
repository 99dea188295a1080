# Loads Debian's JUCE 7.0.5 with one mend to its VST3 wrapper, made at configure time in the build
# folder; the installed framework is never changed and no copy of it is kept in the repository.
#
# The mend: on Linux the wrapper keeps the run loops the host hands to the plug-in's windows in a
# std::multiset, and when one window goes, EventHandler::unregisterHandlerForFrame erased every
# entry of that run loop. A host that gives every window the same run loop (some DAWs do, and so
# does JUCE's own VST3 hosting) was then left with none attached, and every other open window of
# the plug-in stopped drawing and taking input. Erasing the one entry of the closing window keeps
# them running; later JUCE versions do the same.
#
# How: the juce_audio_plugin_client module is copied to <build>/juce/modules with the wrapper
# mended, and every other module is linked in there from Debian's folder, so that folder is one
# complete, mended module folder. A copy of Debian's JUCEConfig.cmake made beside it adds every
# module from there, so Debian's folder is on no include path: a translation unit that reached
# both (the wrapper includes its own headers by relative path and the module's by <...>) would
# read the plug-in client's headers twice, which gcc's #pragma once forgives for identical files
# and clang's does not. Configure stops when Debian's files no longer read as expected, rather
# than build unmended.

set (ONYX_JUCE_DEBIAN_CONFIG "" CACHE FILEPATH "Debian's JUCEConfig.cmake (JUCE 7.0.5); found when empty")

if (NOT ONYX_JUCE_DEBIAN_CONFIG)
    find_file (_onyx_juce_config JUCEConfig.cmake
        PATHS "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/JUCE-7.0.5" "/usr/lib/cmake/JUCE-7.0.5"
        NO_DEFAULT_PATH NO_CACHE)

    if (NOT _onyx_juce_config)
        message (FATAL_ERROR "JUCE 7.0.5 not found: Debian's package installs /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/JUCE-7.0.5/JUCEConfig.cmake "
                             "(run scripts/setup-debian.sh), or set ONYX_JUCE_DEBIAN_CONFIG to that file")
    endif ()

    set (ONYX_JUCE_DEBIAN_CONFIG "${_onyx_juce_config}" CACHE FILEPATH "Debian's JUCEConfig.cmake (JUCE 7.0.5); found when empty" FORCE)
endif ()

get_filename_component (_onyx_juce_config_dir "${ONYX_JUCE_DEBIAN_CONFIG}" DIRECTORY)
set (_onyx_juce_patched_config_dir "${CMAKE_BINARY_DIR}/juce/cmake")
set (_onyx_juce_patched_modules "${CMAKE_BINARY_DIR}/juce/modules")

# Writes content to a file only when its bytes differ, so that configuring again rebuilds nothing.
function (_onyx_write_if_changed path content)
    file (WRITE "${path}.new" "${content}")
    file (COPY_FILE "${path}.new" "${path}" ONLY_IF_DIFFERENT)
    file (REMOVE "${path}.new")
endfunction ()

# Replaces the one occurrence of `expected` in the variable named `text`; stops configure when it
# occurs anywhere but exactly once in the file `what` names.
function (_onyx_replace_once text expected replacement what)
    string (FIND "${${text}}" "${expected}" first)
    string (FIND "${${text}}" "${expected}" last REVERSE)

    if (first EQUAL -1 OR NOT first EQUAL last)
        message (FATAL_ERROR "Cannot mend JUCE: ${what} does not hold this line exactly once:\n"
                             "    ${expected}\n"
                             "The build expects Debian 12's JUCE 7.0.5; see cmake/PatchedJuce.cmake.")
    endif ()

    string (REPLACE "${expected}" "${replacement}" result "${${text}}")
    set (${text} "${result}" PARENT_SCOPE)
endfunction ()

#===================================================================================================
# Debian's config, read for the module folder it names.
file (READ "${ONYX_JUCE_DEBIAN_CONFIG}" _onyx_config)

if (NOT _onyx_config MATCHES "set\\(JUCE_MODULES_DIR \"([^\"]+)\" CACHE INTERNAL")
    message (FATAL_ERROR "Cannot mend JUCE: ${ONYX_JUCE_DEBIAN_CONFIG} sets no JUCE_MODULES_DIR cache entry; see cmake/PatchedJuce.cmake.")
endif ()

set (_onyx_juce_modules "${CMAKE_MATCH_1}")
set (_onyx_wrapper_source "${_onyx_juce_modules}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")

# A newer package re-runs configure, which then mends it again or stops.
set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ONYX_JUCE_DEBIAN_CONFIG}" "${_onyx_wrapper_source}")

#===================================================================================================
# The mended module: the wrapper is written from Debian's with the one line changed, everything
# else copied as it is (file (COPY) keeps time stamps and skips files already copied).
file (READ "${_onyx_wrapper_source}" _onyx_wrapper)
_onyx_replace_once (_onyx_wrapper
    "refreshAttachedEventLoop ([this, runLoop] { hostRunLoops.erase (runLoop); });"
    "refreshAttachedEventLoop ([this, runLoop] { if (const auto it = hostRunLoops.find (runLoop); it != hostRunLoops.end()) hostRunLoops.erase (it); });"
    "${_onyx_wrapper_source}")

# file (READ) drops the carriage return of each line end; Debian's wrapper has CRLF line ends,
# which the mended copy keeps.
file (READ "${_onyx_wrapper_source}" _onyx_wrapper_head LIMIT 4096 HEX)

if (_onyx_wrapper_head MATCHES "^(..)*0d0a")
    string (REPLACE "\n" "\r\n" _onyx_wrapper "${_onyx_wrapper}")
endif ()

file (COPY "${_onyx_juce_modules}/juce_audio_plugin_client" DESTINATION "${_onyx_juce_patched_modules}"
      REGEX "/VST3/juce_VST3_Wrapper\\.cpp$" EXCLUDE)
_onyx_write_if_changed ("${_onyx_juce_patched_modules}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp" "${_onyx_wrapper}")

file (GLOB _onyx_debian_modules LIST_DIRECTORIES TRUE RELATIVE "${_onyx_juce_modules}" "${_onyx_juce_modules}/*")

foreach (module IN LISTS _onyx_debian_modules)
    if (IS_DIRECTORY "${_onyx_juce_modules}/${module}" AND NOT module STREQUAL "juce_audio_plugin_client"
        AND NOT EXISTS "${_onyx_juce_patched_modules}/${module}")
        file (CREATE_LINK "${_onyx_juce_modules}/${module}" "${_onyx_juce_patched_modules}/${module}" SYMBOLIC)
    endif ()
endforeach ()

#===================================================================================================
# The config: Debian's, reading its helper files from Debian's folder, with the module folder
# written in twice, both times as the mended folder: the cache entry, and where each module is
# added from.
_onyx_replace_once (_onyx_config
    "set(JUCE_MODULES_DIR \"${_onyx_juce_modules}\" CACHE INTERNAL"
    "set(JUCE_MODULES_DIR \"${_onyx_juce_patched_modules}\" CACHE INTERNAL"
    "${ONYX_JUCE_DEBIAN_CONFIG}")
_onyx_replace_once (_onyx_config
    "    juce_add_module(\"${_onyx_juce_modules}/\${_juce_module}\" ALIAS_NAMESPACE juce)"
    "    juce_add_module(\"${_onyx_juce_patched_modules}/\${_juce_module}\" ALIAS_NAMESPACE juce)"
    "${ONYX_JUCE_DEBIAN_CONFIG}")
string (REPLACE "\${CMAKE_CURRENT_LIST_DIR}" "${_onyx_juce_config_dir}" _onyx_config "${_onyx_config}")

_onyx_write_if_changed ("${_onyx_juce_patched_config_dir}/JUCEConfig.cmake"
    "# Made by cmake/PatchedJuce.cmake from ${ONYX_JUCE_DEBIAN_CONFIG}; do not edit.\n${_onyx_config}")
file (READ "${_onyx_juce_config_dir}/JUCEConfigVersion.cmake" _onyx_config_version)
_onyx_write_if_changed ("${_onyx_juce_patched_config_dir}/JUCEConfigVersion.cmake" "${_onyx_config_version}")

# Only the made config: a JUCE_DIR cached by an earlier configure would otherwise load Debian's.
unset (JUCE_DIR CACHE)
find_package (JUCE 7.0.5 EXACT CONFIG REQUIRED PATHS "${_onyx_juce_patched_config_dir}" NO_DEFAULT_PATH)
