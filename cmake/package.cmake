# Installing and packaging: `cmake --install` lays out a desktop program under a
# prefix (bin/, lib/brindlewax/, share/...), and `cpack -G DEB` turns that layout
# into brindlewax_<version>_<arch>.deb with the bundle marker set to DEB.
set(BRINDLEWAX_ID com.kestrune.brindlewax)
set(linux_resources ${PROJECT_SOURCE_DIR}/resources/linux)
set(packaging_out ${PROJECT_BINARY_DIR}/packaging)

# The icon theme's sizes, drawn by the program's own icon code.
set(icon_sizes 16 24 32 48 64 128 256)
add_executable(write_icons ${PROJECT_SOURCE_DIR}/app/tools/write_icons.cpp)
target_link_libraries(write_icons PRIVATE bw_app_core ZLIB::ZLIB)
set(icon_files "")
foreach(size IN LISTS icon_sizes)
  list(APPEND icon_files ${packaging_out}/icons/${size}x${size}/apps/${BRINDLEWAX_ID}.png)
endforeach()
add_custom_command(OUTPUT ${icon_files}
  COMMAND write_icons ${packaging_out}/icons ${icon_sizes}
  DEPENDS write_icons VERBATIM)

# The catalogues of the shell's texts (po/), one .mo per language of
# po/LINGUAS, in the build folder's locale/ where the program finds them when it
# runs from there (base/i18n_linux.cpp), and in share/locale when installed.
# The desktop entry and the metainfo get their translations merged in from the
# same catalogues.
find_program(MSGFMT_TOOL msgfmt REQUIRED)
set(po_dir ${PROJECT_SOURCE_DIR}/po)
file(STRINGS ${po_dir}/LINGUAS bw_languages REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${po_dir}/LINGUAS)
set(bw_po_files "")
set(bw_mo_files "")
foreach(lang IN LISTS bw_languages)
  set(mo ${PROJECT_BINARY_DIR}/locale/${lang}/LC_MESSAGES/brindlewax.mo)
  add_custom_command(OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/locale/${lang}/LC_MESSAGES
    COMMAND ${MSGFMT_TOOL} --check -o ${mo} ${po_dir}/${lang}.po
    DEPENDS ${po_dir}/${lang}.po VERBATIM)
  list(APPEND bw_po_files ${po_dir}/${lang}.po)
  list(APPEND bw_mo_files ${mo})
  install(FILES ${mo} DESTINATION share/locale/${lang}/LC_MESSAGES)
endforeach()
add_custom_command(OUTPUT ${packaging_out}/${BRINDLEWAX_ID}.desktop
  COMMAND ${MSGFMT_TOOL} --desktop -d ${po_dir} --template=${linux_resources}/${BRINDLEWAX_ID}.desktop
          -o ${packaging_out}/${BRINDLEWAX_ID}.desktop
  DEPENDS ${linux_resources}/${BRINDLEWAX_ID}.desktop ${bw_po_files} ${po_dir}/LINGUAS VERBATIM)
configure_file(${linux_resources}/${BRINDLEWAX_ID}.metainfo.xml ${packaging_out}/template/${BRINDLEWAX_ID}.metainfo.xml @ONLY)
add_custom_command(OUTPUT ${packaging_out}/${BRINDLEWAX_ID}.metainfo.xml
  COMMAND ${MSGFMT_TOOL} --xml -d ${po_dir} --template=${packaging_out}/template/${BRINDLEWAX_ID}.metainfo.xml
          -o ${packaging_out}/${BRINDLEWAX_ID}.metainfo.xml
  DEPENDS ${packaging_out}/template/${BRINDLEWAX_ID}.metainfo.xml ${bw_po_files} ${po_dir}/LINGUAS VERBATIM)
# `cmake --build BUILD --target update-po`: the template made again from the
# sources and merged into every translation (po/update).
add_custom_target(update-po COMMAND bash ${po_dir}/update WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} VERBATIM)
configure_file(${linux_resources}/brindlewax.1 ${packaging_out}/brindlewax.1 @ONLY)
configure_file(${linux_resources}/changelog ${packaging_out}/changelog @ONLY)
find_program(GZIP_TOOL gzip REQUIRED)
# The manual page in each language of po/man/ (po4a); a line that has no
# translation (the version's) stays as the English page has it.
find_program(PO4A_TRANSLATE_TOOL po4a-translate REQUIRED)
set(man_pages brindlewax.1)
foreach(lang IN LISTS bw_languages)
  add_custom_command(OUTPUT ${packaging_out}/man/${lang}/brindlewax.1
    COMMAND ${PO4A_TRANSLATE_TOOL} --format man --master ${packaging_out}/brindlewax.1 --master-charset UTF-8
            --po ${po_dir}/man/${lang}.po --localized ${packaging_out}/man/${lang}/brindlewax.1
            --localized-charset UTF-8 --keep 0
    DEPENDS ${packaging_out}/brindlewax.1 ${po_dir}/man/${lang}.po VERBATIM)
  list(APPEND man_pages man/${lang}/brindlewax.1)
  install(FILES ${packaging_out}/man/${lang}/brindlewax.1.gz DESTINATION share/man/${lang}/man1)
endforeach()
set(man_archives "")
foreach(f ${man_pages} changelog)
  # -n: no name or time stamp, so the same sources give the same bytes.
  add_custom_command(OUTPUT ${packaging_out}/${f}.gz
    COMMAND ${GZIP_TOOL} -9nkf ${packaging_out}/${f}
    DEPENDS ${packaging_out}/${f} VERBATIM)
  list(APPEND man_archives ${packaging_out}/${f}.gz)
endforeach()
add_custom_target(desktop_files ALL DEPENDS ${icon_files} ${man_archives} ${bw_mo_files}
                                            ${packaging_out}/${BRINDLEWAX_ID}.desktop
                                            ${packaging_out}/${BRINDLEWAX_ID}.metainfo.xml)

# The company's package repository, which the package adds to apt's sources
# (resources/linux/debian/postinst.in). The project ships no key: a build
# without BRINDLEWAX_APT_KEY makes a package that sets up no repository.
set(BRINDLEWAX_APT_URL "https://packages.brindlewax.com/apt" CACHE STRING
    "The address of the package repository that the Debian package adds to apt's sources")
set(BRINDLEWAX_APT_SUITE stable CACHE STRING "The package repository's suite")
set(BRINDLEWAX_APT_COMPONENT main CACHE STRING "The package repository's component")
set(BRINDLEWAX_APT_KEY "" CACHE FILEPATH
    "The package repository's public signing key (OpenPGP, binary or ASCII-armored)")
foreach(setting BRINDLEWAX_APT_URL BRINDLEWAX_APT_SUITE BRINDLEWAX_APT_COMPONENT)
  # They end up inside single quotes and in a deb822 field.
  if(${setting} MATCHES "['\n\\\\ ]")
    message(FATAL_ERROR "${setting} may not hold quotes, spaces, backslashes or line breaks")
  endif()
endforeach()
set(debian_control ${packaging_out}/debian)
configure_file(${linux_resources}/debian/postinst.in ${debian_control}/postinst @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
foreach(f config postrm templates)
  configure_file(${linux_resources}/debian/${f} ${debian_control}/${f} COPYONLY)
endforeach()
if(BRINDLEWAX_APT_KEY)
  # The keyring that the scripts copy to apt's .gpg name: a binary one.
  file(READ ${BRINDLEWAX_APT_KEY} key_start LIMIT 10)
  if(key_start MATCHES "^-----BEGIN")
    find_program(GPG_TOOL gpg REQUIRED)
    execute_process(COMMAND ${GPG_TOOL} --batch --yes --dearmor -o ${packaging_out}/archive-keyring.pgp
                            ${BRINDLEWAX_APT_KEY} COMMAND_ERROR_IS_FATAL ANY)
  else()
    configure_file(${BRINDLEWAX_APT_KEY} ${packaging_out}/archive-keyring.pgp COPYONLY)
  endif()
  install(FILES ${packaging_out}/archive-keyring.pgp DESTINATION share/brindlewax)
endif()

install(TARGETS brindlewax RUNTIME DESTINATION bin)
# The web-process extension, found relative to the executable. WebKit loads every
# module of its folder, so the folder holds nothing else.
install(TARGETS brindlewax_webext LIBRARY DESTINATION lib/brindlewax/web-extensions
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${packaging_out}/${BRINDLEWAX_ID}.desktop DESTINATION share/applications)
install(DIRECTORY ${packaging_out}/icons/ DESTINATION share/icons/hicolor)
install(FILES ${packaging_out}/${BRINDLEWAX_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${packaging_out}/brindlewax.1.gz DESTINATION share/man/man1)
install(FILES ${linux_resources}/copyright ${packaging_out}/changelog.gz DESTINATION share/doc/brindlewax)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brindlewax)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Kestrune)
set(CPACK_PACKAGE_CONTACT "Kestrune <brindlewax@kestrune.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "hosted Brindlewax application in its own window")
set(CPACK_PACKAGE_DESCRIPTION
    "Opens the hosted Brindlewax application in a window of its own, without the\ncontrols of a web browser. When the application cannot be reached, the window\nsays why and tries again by itself.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://app.brindlewax.com")
# Libraries from the binaries; the session bus that keeps one window per profile;
# a dictionary for the spelling checker in editable fields (any language's); and
# the media plugins that give a page the codecs every page of the platform web
# view has. The web view library brings GStreamer's base (Opus) and good (VP9,
# the MP4 and WebM containers) plugins, and only recommends libav (H.264, AAC)
# and bad (H.264's parser, AV1), so a system installed without recommendations
# would play none of H.264, AAC or AV1, and the page would not learn why.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "default-dbus-session-bus | dbus-session-bus, hunspell-en-us | hunspell-dictionary, gstreamer1.0-libav, gstreamer1.0-plugins-bad, debconf (>= 0.5) | debconf-2.0")
# The maintainer scripts that set up the package repository, and their question.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${debian_control}/config ${debian_control}/templates ${debian_control}/postinst ${debian_control}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# After the staged install and before the archive: the packaged executable says
# it came from a Debian package.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/mark_bundle.cmake)
set(CPACK_BRINDLEWAX_BUNDLE_CODE DEB)
include(CPack)
