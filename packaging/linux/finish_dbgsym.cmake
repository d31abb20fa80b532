# Run by CPack once it has built the packages: rebuilds the debug package
# (brimlo-dbgsym_*.ddeb) with what CPack 3.25 leaves out or gets wrong there.
# - md5sums: CPack writes the files' absolute paths in the build tree, so
#   `dpkg --verify` and debsums would check files that do not exist; it is
#   written anew from the package's own files, by their paths in the package.
# - The .debug files are data, mode 0644, not executables.
# - usr/share/doc/brimlo-dbgsym is a link to brimlo's folder (the package
#   depends on that exact version), as Debian's own debug packages do, so that
#   the copyright and changelog come with it.
find_program(brimlo_dpkg_deb dpkg-deb REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "/([^/_]+)-dbgsym_[^/]*\\.ddeb$")
        continue()
    endif()
    set(main_name ${CMAKE_MATCH_1})
    set(tree "${package}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND "${brimlo_dpkg_deb}" --raw-extract "${package}" "${tree}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-deb --raw-extract ${package} failed (${status})")
    endif()

    file(GLOB_RECURSE debug_files LIST_DIRECTORIES false RELATIVE "${tree}" "${tree}/usr/*")
    list(SORT debug_files)
    set(md5sums "")
    foreach(file IN LISTS debug_files)
        file(CHMOD "${tree}/${file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        file(MD5 "${tree}/${file}" sum)
        string(APPEND md5sums "${sum}  ${file}\n")
    endforeach()
    file(WRITE "${tree}/DEBIAN/md5sums" "${md5sums}")
    file(MAKE_DIRECTORY "${tree}/usr/share/doc")
    file(CREATE_LINK ${main_name} "${tree}/usr/share/doc/${main_name}-dbgsym" SYMBOLIC)

    execute_process(COMMAND "${brimlo_dpkg_deb}" --root-owner-group -Zxz --build "${tree}" "${package}"
        OUTPUT_QUIET RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-deb --build ${tree} failed (${status})")
    endif()
    file(REMOVE_RECURSE "${tree}")
endforeach()
