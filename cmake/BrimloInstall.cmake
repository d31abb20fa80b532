# Linux installation and the .deb package: brimlo-cli and the decoding
# library live together in lib/brimlo (the program loads the library from its
# own folder), bin/brimlo-cli links to the program, and a udev rule gives the
# logged-in user the maker's hidraw nodes.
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
file(RELATIVE_PATH brimlo_link_target /${CMAKE_INSTALL_BINDIR} /${brimlo_program_dir}/brimlo-cli)
install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK \"${brimlo_link_target}\"
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/brimlo-cli\" SYMBOLIC)
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brimlo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware updater for USB touch-screen controllers")
set(CPACK_PACKAGE_CONTACT "Brimlo maintainers <maintainers@brimlo.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/linux/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
