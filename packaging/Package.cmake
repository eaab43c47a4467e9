# A Debian package of the installed tree (scripts/package.sh). Its
# dependencies are the runtime libraries the programs link, found by
# dpkg-shlibdeps, plus what Qt loads at run time.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME k7memloader)
set(CPACK_PACKAGE_VENDOR Vandrel)
set(CPACK_PACKAGE_CONTACT "${K7_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Program loader for the K7 radio telephone")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Loads SK7 programs into the RAM of the K7 radio telephone (firmware SK7BOS)\nthrough the QBP server, shows them as a hex dump, starts them, resets or\nswitches off the telephone, and computes synthesizer dividers. Includes\nqbp-server with a simulated K7 telephone.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window needs a platform plugin (xcb and the others are a package of
# their own); German texts of Qt's own dialogs come from the translations.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
include(CPack)
