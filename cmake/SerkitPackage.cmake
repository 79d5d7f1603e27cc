# The Debian package of the kit: `cpack -G DEB` in the build folder (or
# `cmake --build build --target package`) makes serkit_VERSION_ARCH.deb from
# what `cmake --install` puts under the prefix.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME serkit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DOS serial-terminal kit on a modeled PC: console driver, terminal, setup")
set(CPACK_PACKAGE_DESCRIPTION
    "The console driver of a DOS serial-terminal kit, with its ANSI-style escape language and extended \
command set, running on a software model of an IBM PC. condrv shows what byte streams draw on the \
screen as text, coloured text or PNG pictures.")
set(CPACK_PACKAGE_CONTACT "serkit developers <serkit@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The font PNG pictures are drawn with.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS console-data)
set(CPACK_STRIP_FILES ON)
include(CPack)
