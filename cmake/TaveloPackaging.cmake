# The Debian package (cpack -G DEB in the build folder): the window program, the
# batch tool, the help document, the desktop entry and the icon under /usr. The
# shared-library dependencies (Qt 6 runtime, C++ runtime) are read off the
# programs by dpkg-shlibdeps; what the programs load at run time is named here:
# Qt's X11 platform plugin, the Chinese fonts and Qt's Chinese texts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavelo-calc)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavelo Calc developers")
set(CPACK_PACKAGE_CONTACT "Tavelo Calc developers <tavelo-calc@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "standard curve calculator for immunoassays")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Fits the standard curve of an enzyme immunoassay (straight line, polynomials, "
    "logit-log, logistic, four- and five-parameter logistic, Hill, exponential, cubic "
    "spline) and converts sample responses to concentrations. Chinese user interface.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-wqy-zenhei, qt6-translations-l10n")
# xdg-open opens the help document in the desktop's browser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
