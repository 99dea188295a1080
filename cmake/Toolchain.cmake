# Compiler launcher and sanitizer switches shared by every target.

find_program (ONYX_CCACHE ccache)
if (ONYX_CCACHE)
    set (CMAKE_C_COMPILER_LAUNCHER "${ONYX_CCACHE}")
    set (CMAKE_CXX_COMPILER_LAUNCHER "${ONYX_CCACHE}")
endif ()

set (ONYX_SANITIZE "" CACHE STRING "Sanitizers for the whole build: empty, 'address;undefined' or 'thread'")

if (ONYX_SANITIZE)
    list (JOIN ONYX_SANITIZE "," _onyx_sanitizers)
    add_compile_options (-fsanitize=${_onyx_sanitizers} -fno-omit-frame-pointer)
    add_link_options (-fsanitize=${_onyx_sanitizers})
    if ("thread" IN_LIST ONYX_SANITIZE)
        # GCC warns that it cannot instrument fences; the registry pairs its atomics without them.
        add_compile_options (-Wno-tsan)
    endif ()
endif ()

# The bit-exact neutral paths and the NaN checks depend on IEEE arithmetic.
if (CMAKE_CXX_FLAGS MATCHES "ffast-math|Ofast")
    message (FATAL_ERROR "-ffast-math and -Ofast are not allowed in this project")
endif ()
