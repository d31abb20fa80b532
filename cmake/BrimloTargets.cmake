# Common settings for Brimlo's own targets.

# brimlo_target_defaults(TARGET): warnings, and on Windows the static runtime
# so that the programs run under Wine and on a bare Windows without extra DLLs.
function(brimlo_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
    # GCC 12 warns wrongly about std::string's operator+ in optimised builds
    # (its bug 105329).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    # Source and build folders are named by relative paths in the debug
    # information and in __FILE__, so that a build in another folder gives
    # the same bytes (and the same build ids).
    target_compile_options(${target} PRIVATE
        -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
        -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
    # Linux builds are hardened as Debian hardens its own: relocations
    # read-only and bound at start, and, except in the sanitizer and fuzz
    # builds, which keep their own instrumentation, fortified libc calls
    # (glibc needs the optimiser for them) and the stack protector.
    if(NOT WIN32)
        target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
    endif()
    if(NOT WIN32 AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
        target_compile_options(${target} PRIVATE
            $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2> -fstack-protector-strong -fstack-clash-protection)
    endif()
    if(WIN32)
        target_compile_definitions(${target} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
        target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
    endif()
endfunction()
