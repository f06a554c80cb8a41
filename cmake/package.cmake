# Install layouts and release packages (`make package`).
#
# The programs read singletons.dat.txt, templates/ and vantrel.settings.txt
# from their own folder, so every layout keeps those files beside them. Three
# install components:
#   portable  one folder: the programs and their data, the guide, the manual
#             page, the example site, the sample settings, README.txt and the
#             licence. The Windows install; the zip and the Linux tarball.
#   system    (not on Windows) the programs and their data in lib/vantrel/,
#             links to the programs in bin/, the manual page, the docs in
#             share/doc/vantrel/: what `cmake --install` does on Linux, and
#             the Debian package's files.
#   debian    what only the Debian package adds: copyright, changelog and the
#             settings file as a link into /etc.

# Every program is installed and packaged the same way.
set(VANTREL_PROGRAMS vantrel)
set(VANTREL_DESCRIPTION_vantrel "Vantrel static HTML page generator")
if(TARGET vantrel-dev)
  list(APPEND VANTREL_PROGRAMS vantrel-dev)
  set(VANTREL_DESCRIPTION_vantrel-dev "Vantrel development tools")
endif()

set(VANTREL_CONTACT "The Vantrel developers <vantrel@example.org>")
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# --- Windows version resource --------------------------------------------------
# File version, product name and description, as Explorer shows them.
if(WIN32)
  enable_language(RC)
  foreach(program ${VANTREL_PROGRAMS})
    set(VANTREL_RC_NAME ${program})
    set(VANTREL_RC_DESCRIPTION "${VANTREL_DESCRIPTION_${program}}")
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${PROJECT_BINARY_DIR}/${program}.rc @ONLY)
    target_sources(${program} PRIVATE ${PROJECT_BINARY_DIR}/${program}.rc)
  endforeach()
endif()

# --- the guide as a page ---------------------------------------------------------
find_program(VANTREL_CMARK cmark-gfm)
find_package(Python3 COMPONENTS Interpreter)
set(VANTREL_GUIDE docs/guide.md)
if(VANTREL_CMARK AND Python3_Interpreter_FOUND)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/guide.html
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/htmlpage.py ${VANTREL_CMARK}
            ${PROJECT_SOURCE_DIR}/docs/guide.md ${PROJECT_BINARY_DIR}/guide.html
    DEPENDS docs/guide.md cmake/htmlpage.py VERBATIM)
  add_custom_target(guidehtml ALL DEPENDS ${PROJECT_BINARY_DIR}/guide.html)
  list(APPEND VANTREL_GUIDE ${PROJECT_BINARY_DIR}/guide.html)
else()
  message(STATUS "cmark-gfm or python3 not found: the guide is installed as Markdown only")
endif()

# The manual pages: docs/<program>.1 for each program that has one.
set(VANTREL_MANPAGES)
foreach(program ${VANTREL_PROGRAMS})
  if(EXISTS ${PROJECT_SOURCE_DIR}/docs/${program}.1)
    list(APPEND VANTREL_MANPAGES ${program}.1)
  endif()
endforeach()

# Files beside the guide in every layout.
set(VANTREL_DOCS ${VANTREL_GUIDE} packaging/README.txt packaging/vantrel.settings.sample.txt)
# The example site without the pages a run writes into it.
set(VANTREL_EXAMPLE_EXCLUDE
    REGEX "examples/site/public/[^/]+\\.(html|BAK)$" EXCLUDE
    REGEX "examples/site/public/js$" EXCLUDE)

# The starters of `vantrel-dev new` beside the programs; htmx and Alpine.js with their
# licences, as the build fetched them, beside the programs (webscripts/, which `new` copies
# from) and in the example site's public/js/. Without them (no npm at build time) the
# packages hold the rest.
macro(vantrel_install_webdata programdir exampledir)
  install(DIRECTORY data/starters DESTINATION ${programdir} ${ARGN})
  if(VANTREL_WEBSCRIPTS_DIR)
    foreach(file htmx.min.js htmx.org-LICENSE.txt alpine.min.js alpinejs-LICENSE.txt)
      install(FILES ${VANTREL_WEBSCRIPTS_DIR}/${file} DESTINATION ${programdir}/webscripts
              ${ARGN} OPTIONAL)
      install(FILES ${VANTREL_WEBSCRIPTS_DIR}/${file} DESTINATION ${exampledir}/public/js
              ${ARGN} OPTIONAL)
    endforeach()
  endif()
endmacro()

# --- portable: one folder ------------------------------------------------------------
if(WIN32)
  set(portable COMPONENT portable)
else()
  set(portable COMPONENT portable EXCLUDE_FROM_ALL)
endif()
install(TARGETS ${VANTREL_PROGRAMS} RUNTIME DESTINATION . ${portable})
# Manual pages are of no use on Windows: the zip and the installer carry none.
if(WIN32)
  set(manpages)
else()
  list(TRANSFORM VANTREL_MANPAGES PREPEND docs/ OUTPUT_VARIABLE manpages)
endif()
install(FILES data/singletons.dat.txt ${VANTREL_DOCS} ${manpages} LICENSE
        DESTINATION . ${portable})
install(DIRECTORY data/templates DESTINATION . ${portable})
install(DIRECTORY examples/site DESTINATION examples ${portable} ${VANTREL_EXAMPLE_EXCLUDE})
vantrel_install_webdata(. examples/site ${portable})

# --- system and debian: lib/vantrel with links in bin ----------------------------------
if(NOT WIN32)
  set(libdir lib/vantrel)
  set(docdir share/doc/vantrel)
  install(TARGETS ${VANTREL_PROGRAMS} RUNTIME DESTINATION ${libdir} COMPONENT system)
  install(FILES data/singletons.dat.txt DESTINATION ${libdir} COMPONENT system)
  install(DIRECTORY data/templates DESTINATION ${libdir} COMPONENT system)
  # Relative links, so the tree works under any prefix; the programs resolve
  # them to their real folder.
  foreach(program ${VANTREL_PROGRAMS})
    install(CODE "
      set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${program}\")
      message(STATUS \"Installing: \${link} -> ../${libdir}/${program}\")
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
      file(CREATE_LINK \"../${libdir}/${program}\" \"\${link}\" SYMBOLIC)"
      COMPONENT system)
  endforeach()

  # Debian wants manual pages and changelogs compressed at the highest level,
  # without a time stamp.
  macro(vantrel_gzip source output)
    add_custom_command(OUTPUT ${output}
      COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${PROJECT_SOURCE_DIR}/${source} ${output}
      DEPENDS ${source} VERBATIM)
  endmacro()
  set(gzipped ${PROJECT_BINARY_DIR}/debian/changelog.gz)
  vantrel_gzip(packaging/changelog ${PROJECT_BINARY_DIR}/debian/changelog.gz)
  foreach(page ${VANTREL_MANPAGES})
    vantrel_gzip(docs/${page} ${PROJECT_BINARY_DIR}/debian/${page}.gz)
    install(FILES ${PROJECT_BINARY_DIR}/debian/${page}.gz DESTINATION share/man/man1 COMPONENT system)
    list(APPEND gzipped ${PROJECT_BINARY_DIR}/debian/${page}.gz)
  endforeach()
  add_custom_target(debianfiles ALL DEPENDS ${gzipped})

  install(FILES ${VANTREL_DOCS} DESTINATION ${docdir} COMPONENT system)
  install(DIRECTORY examples/site DESTINATION ${docdir}/examples COMPONENT system
          ${VANTREL_EXAMPLE_EXCLUDE})
  vantrel_install_webdata(${libdir} ${docdir}/examples/site COMPONENT system)

  # The licence in Debian's copyright format, from LICENSE.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${licence}")
  set(VANTREL_COPYRIGHT "${CMAKE_MATCH_1}")
  string(FIND "${licence}" "Permission" start)
  string(SUBSTRING "${licence}" ${start} -1 licence)
  string(STRIP "${licence}" licence)
  string(REPLACE "\n\n" "\n.\n" licence "${licence}")
  string(REPLACE "\n" "\n " VANTREL_LICENCE_TEXT "${licence}")
  configure_file(packaging/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
          DESTINATION ${docdir} COMPONENT debian EXCLUDE_FROM_ALL)
  # Settings belong in /etc: the program's settings file is a link there. A
  # missing file leaves the defaults, as always.
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${libdir}/vantrel.settings.txt\")
    message(STATUS \"Installing: \${link} -> /etc/vantrel/vantrel.settings.txt\")
    file(CREATE_LINK /etc/vantrel/vantrel.settings.txt \"\${link}\" SYMBOLIC)"
    COMPONENT debian EXCLUDE_FROM_ALL)
endif()

# --- CPack ------------------------------------------------------------------------------
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(VANTREL_ARCH x64)
else()
  string(TOLOWER ${CMAKE_SYSTEM_PROCESSOR} VANTREL_ARCH)
endif()
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vantrel-${PROJECT_VERSION}-windows-${VANTREL_ARCH})
else()
  set(CPACK_GENERATOR TGZ DEB)
  string(TOLOWER ${CMAKE_SYSTEM_NAME} system)
  set(CPACK_PACKAGE_FILE_NAME vantrel-${PROJECT_VERSION}-${system}-${VANTREL_ARCH})
endif()
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VENDOR "the Vantrel developers")
set(CPACK_PACKAGE_CONTACT "${VANTREL_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "static HTML page generator for small declarative text files")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Vantrel generates static HTML pages from small declarative text files. A
build file lists the pages; each page is a tree of fragments, an elements
file of tags, attributes, text nodes and include files, and two binding files
whose HTMX and Alpine.js attributes are injected into the start tags of the
elements they name. It writes exact, indented pages and keeps the previous
version of every page as a backup.")

# The archives hold the portable folder, the Debian package the system layout
# under /usr with the Debian files.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/CPackLayout.cmake CONTENT [[
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "@PROJECT_BINARY_DIR@;vantrel;system;/" "@PROJECT_BINARY_DIR@;vantrel;debian;/")
else()
  set(CPACK_INSTALL_CMAKE_PROJECTS "@PROJECT_BINARY_DIR@;vantrel;portable;/")
endif()
]] @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackLayout.cmake)
include(CPack)
