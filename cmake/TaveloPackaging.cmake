# The Debian package (cpack -G DEB in the build folder): the window program, the
# batch tool, the help document, the desktop entry and the icon under /usr, with
# the manual pages, the copyright file and the changelog that a Debian package
# carries. The shared-library dependencies (Qt 6 runtime, C++ runtime) are read
# off the programs by dpkg-shlibdeps; what the programs load at run time is
# named here: Qt's X11 platform plugin, the Chinese fonts and Qt's Chinese texts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavelo-calc)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavelo Calc team")
set(CPACK_PACKAGE_CONTACT "Tavelo Calc team <team@tavelo-calc.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "standard curve calculator for immunoassays")
# Lines shorter than 80 characters; an empty line separates paragraphs.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tavelo Calc fits the standard curve of an enzyme immunoassay and converts\n"
    "sample responses to concentrations and concentrations to responses. Its\n"
    "models are the straight line, the quadratic and cubic polynomials, the\n"
    "logit-log line, the logistic curve, the four- and five-parameter logistic\n"
    "curves, the Hill curve, the increasing exponential and the natural cubic\n"
    "spline.\n"
    "\n"
    "The window program TaveloCalc draws the curve over the standards, writes a\n"
    "report with the parameters, r-squared, replicate means and CVs, and copies\n"
    "tables, report and curve to the clipboard; its user interface is Chinese.\n"
    "The batch tool tavelo-fit fits the same models from the command line, with\n"
    "text or JSON output, curve pictures and the working range of the assay.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-wqy-zenhei, qt6-translations-l10n")
# xdg-open opens the help document in the desktop's browser (without it the
# program shows the document in a window of its own).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
# Stripping keeps the compiler's .comment section; Debian packages drop it.
set(CPACK_TAVELO_OBJCOPY "${CMAKE_OBJCOPY}")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/remove-comment-sections.cmake)

# Manual pages and changelog go in compressed with gzip -9n (no name or time
# stamp, so the package is the same from build to build).
find_program(TAVELO_GZIP gzip REQUIRED)
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_out ${PROJECT_BINARY_DIR}/packaging)
set(compressed_docs)
foreach(source TaveloCalc.1 tavelo-fit.1 changelog)
    set(output ${packaging_out}/${source}.gz)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_out}
        COMMAND ${CMAKE_COMMAND} -E copy ${packaging_dir}/${source} ${packaging_out}/${source}
        COMMAND ${TAVELO_GZIP} -9nf ${packaging_out}/${source}
        DEPENDS ${packaging_dir}/${source}
        COMMENT "Compressing ${source}"
        VERBATIM)
    list(APPEND compressed_docs ${output})
endforeach()
add_custom_target(tavelo_package_docs ALL DEPENDS ${compressed_docs})

# The changelog's newest entry names the version the package is built as.
file(STRINGS ${packaging_dir}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^tavelo-calc \\(${PROJECT_VERSION}\\) ")
    message(WARNING "packaging/changelog has no entry for version ${PROJECT_VERSION}")
endif()

install(FILES ${packaging_out}/TaveloCalc.1.gz ${packaging_out}/tavelo-fit.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# A native package: the changelog is changelog.gz, beside the copyright file.
install(FILES ${packaging_dir}/copyright ${packaging_out}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavelo-calc)
install(FILES ${packaging_dir}/tavelo-calc.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME tavelo-calc)

include(CPack)
