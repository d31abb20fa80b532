# Common settings for Brimlo's own targets.

# brimlo_target_defaults(TARGET): warnings, and on Windows the static runtime
# so that the programs run under Wine and on a bare Windows without extra DLLs.
function(brimlo_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
    if(WIN32)
        target_compile_definitions(${target} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
        target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
    endif()
endfunction()
