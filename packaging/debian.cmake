# The Debian package (scripts/package): what the installation puts in place,
# below /usr, with the dependencies dpkg-shlibdeps finds, and the documents
# Debian asks of every package in /usr/share/doc/kestocfg: the copyright in
# the machine-readable format, the package's changelog, the README.
set(KESTO_MAINTAINER "Kestrovar developers <kestocfg@kestrovar.org>" CACHE STRING
  "Maintainer named in the Debian package and its changelog")
# The package's own revision of the program's version.
set(KESTO_DEB_REVISION 1)
set(KESTO_DEB_VERSION ${PROJECT_VERSION}-${KESTO_DEB_REVISION})

set(kesto_doc ${CMAKE_BINARY_DIR}/doc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog ${kesto_doc}/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${kesto_doc}/changelog.Debian.gz ${kesto_doc}/README.md.gz
  COMMAND sh -c "gzip -9nc changelog.Debian >changelog.Debian.gz"
  COMMAND sh -c "gzip -9nc '${CMAKE_SOURCE_DIR}/README.md' >README.md.gz"
  DEPENDS ${kesto_doc}/changelog.Debian ${CMAKE_SOURCE_DIR}/README.md
  WORKING_DIRECTORY ${kesto_doc} VERBATIM)
add_custom_target(docs ALL DEPENDS ${kesto_doc}/changelog.Debian.gz
                                   ${kesto_doc}/README.md.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${kesto_doc}/changelog.Debian.gz
              ${kesto_doc}/README.md.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# What lintian is told to pass over, each with its reason.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kestocfg)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestocfg)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KESTO_DEB_REVISION})
set(CPACK_PACKAGE_CONTACT ${KESTO_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# unix2dos (dos2unix) mends a registry saved with Unix line ends; the DOS
# emulators are what LORD runs in.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "dos2unix, dosbox | dosemu2")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "set-up program of the Kestrovar module for the door game LORD
kestocfg installs Kestrovar, an add-on module of the BBS door game LORD,
into a LORD game and uninstalls it again: the entry in the game's module
registry 3RDPARTY.DAT, the install record KESTO.CFG and the news in
lognow.txt. It writes the DOS paths a DOS emulator (DOSBox, dosemu2)
running LORD on the same host will see, from its menu in the terminal or
from scripts (--install, --uninstall, --check).")
include(CPack)
