# Linux installation and the .deb package: brimlo-cli and the decoding
# library live together in lib/brimlo (the program loads the library from its
# own folder), bin/brimlo-cli links to the program, a udev rule gives the
# logged-in user and group plugdev the controllers' hidraw nodes, and
# share/doc/brimlo holds the README, the copyright and the changelog in
# Debian's formats.
include(GNUInstallDirs)

set(BRIMLO_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
    "Where the udev rule is installed, relative to the install prefix")

# The rule names the vendor id as udev shows it: four lower-case hex digits.
math(EXPR brimlo_vendor_number "${BRIMLO_MAKER_VENDOR_ID}" OUTPUT_FORMAT HEXADECIMAL)
string(REGEX REPLACE "^0x" "" brimlo_vendor_hex "${brimlo_vendor_number}")
string(TOLOWER "${brimlo_vendor_hex}" brimlo_vendor_hex)
string(LENGTH "${brimlo_vendor_hex}" brimlo_vendor_length)
while(brimlo_vendor_length LESS 4)
    set(brimlo_vendor_hex "0${brimlo_vendor_hex}")
    string(LENGTH "${brimlo_vendor_hex}" brimlo_vendor_length)
endwhile()
set(BRIMLO_UDEV_VENDOR_ID ${brimlo_vendor_hex})
configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/60-brimlo.rules.in ${CMAKE_BINARY_DIR}/60-brimlo.rules @ONLY)

set(brimlo_program_dir ${CMAKE_INSTALL_LIBDIR}/brimlo)
install(TARGETS brimlo-cli RUNTIME DESTINATION ${brimlo_program_dir})
install(TARGETS HIDTavik LIBRARY DESTINATION ${brimlo_program_dir})
install(FILES ${CMAKE_BINARY_DIR}/60-brimlo.rules DESTINATION ${BRIMLO_UDEV_RULES_DIR})
# brimlo-cli's manual page and bash completion, written by the program from
# its command definitions (src/cli/CMakeLists.txt).
install(FILES ${CMAKE_BINARY_DIR}/doc/brimlo-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/doc/brimlo-cli.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME brimlo-cli)
file(RELATIVE_PATH brimlo_link_target /${CMAKE_INSTALL_BINDIR} /${brimlo_program_dir}/brimlo-cli)
install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK \"${brimlo_link_target}\"
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/brimlo-cli\" SYMBOLIC)
")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/copyright ${PROJECT_SOURCE_DIR}/packaging/linux/changelog
    ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/simulator.md
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/brimlo)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME brimlo)

# The date of the changelog's latest entry, for reproducible packages
# (packaging/linux/cpack_project.cmake.in).
find_program(brimlo_parsechangelog dpkg-parsechangelog)
set(BRIMLO_SOURCE_DATE_EPOCH "")
if(brimlo_parsechangelog)
    execute_process(COMMAND ${brimlo_parsechangelog} -l ${PROJECT_SOURCE_DIR}/packaging/linux/changelog -S Timestamp
        OUTPUT_VARIABLE BRIMLO_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT BRIMLO_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "No date in packaging/linux/changelog (dpkg-parsechangelog, from dpkg-dev, reads it)")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/linux/changelog)
configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/cpack_project.cmake.in ${CMAKE_BINARY_DIR}/packaging/cpack_project.cmake @ONLY)

# The maintainer scripts share one udev step, written once.
file(READ ${PROJECT_SOURCE_DIR}/packaging/linux/reload_udev.sh BRIMLO_RELOAD_UDEV)
foreach(script postinst postrm)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/${script}.in ${CMAKE_BINARY_DIR}/packaging/${script} @ONLY)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brimlo)
set(CPACK_PACKAGE_VERSION ${BRIMLO_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware updater for USB touch-screen controllers")
# One paragraph a line would be too long for Debian's tools: the lines are
# broken here.
set(CPACK_PACKAGE_DESCRIPTION "brimlo-cli finds a USB touch-screen controller, shows its maker, product and
firmware version, and updates its firmware from a .tfw file or from the
maker's firmware server: it switches the controller into its bootloader,
erases, programs, reads back, compares and restarts it, and takes up an update
that was cut off. It also runs the device manager that other tools on the
machine reach through named shared memory, and a simulated controller for
trying all of it without hardware.

A udev rule lets the user at the machine's seat update a controller without
root.")
set(CPACK_PACKAGE_CONTACT "Brimlo maintainers <maintainers@brimlo.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/postinst ${CMAKE_BINARY_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The binaries go in stripped; their debug information goes into
# brimlo-dbgsym_*.ddeb beside the package, as files named by build id under
# /usr/lib/debug/.build-id, which gdb finds by itself.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Manual pages and the changelog compressed as Debian keeps them; the
# debug package's file list and documents put right.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/linux/compress_docs.cmake
    ${PROJECT_SOURCE_DIR}/packaging/linux/drop_comments.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/packaging/cpack_project.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/linux/finish_dbgsym.cmake)
include(CPack)
