# The libraries of a Windows build, under the names the Linux build gives them.
# PCRE2, Brotli, ICU's common library, fmt and googletest are cross-built into
# BRINDLEWAX_WINDOWS_PREFIX (tests/windows does it); nlohmann's JSON and Asio
# are header-only and come from the Debian packages of the build machine.

set(BRINDLEWAX_WINDOWS_PREFIX "$ENV{BRINDLEWAX_WINDOWS_PREFIX}" CACHE PATH
    "The folder that the Windows builds of PCRE2, Brotli, ICU, fmt and googletest are installed into")
if(NOT EXISTS "${BRINDLEWAX_WINDOWS_PREFIX}/include/unicode/uidna.h")
  message(FATAL_ERROR "No Windows libraries in BRINDLEWAX_WINDOWS_PREFIX "
                      "('${BRINDLEWAX_WINDOWS_PREFIX}'); tests/windows builds them")
endif()
set(bw_win_include "${BRINDLEWAX_WINDOWS_PREFIX}/include")
set(bw_win_lib "${BRINDLEWAX_WINDOWS_PREFIX}/lib")

# /usr/include itself would bring the build machine's system headers in, so the
# header-only libraries are reached through a folder of links to them alone.
set(bw_host_headers "${PROJECT_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${bw_host_headers}")
foreach(name nlohmann asio asio.hpp)
  if(NOT EXISTS "/usr/include/${name}")
    message(FATAL_ERROR "/usr/include/${name} is missing (nlohmann-json3-dev, libasio-dev)")
  endif()
  file(CREATE_LINK "/usr/include/${name}" "${bw_host_headers}/${name}" SYMBOLIC)
endforeach()

# Compiled once into the library, not in every file that formats.
add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE "${bw_win_include}")
target_link_libraries(fmt::fmt INTERFACE "${bw_win_lib}/libfmt.a")

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${bw_host_headers}")

# Asio's headers (base/workers) need Winsock.
add_library(bw_asio INTERFACE IMPORTED)
target_compile_definitions(bw_asio INTERFACE ASIO_STANDALONE)
target_link_libraries(bw_asio INTERFACE ws2_32 mswsock)

add_library(PkgConfig::PCRE2 INTERFACE IMPORTED)
target_include_directories(PkgConfig::PCRE2 SYSTEM INTERFACE "${bw_win_include}")
target_compile_definitions(PkgConfig::PCRE2 INTERFACE PCRE2_STATIC)
target_link_libraries(PkgConfig::PCRE2 INTERFACE "${bw_win_lib}/libpcre2-8.a")

add_library(PkgConfig::BROTLI INTERFACE IMPORTED)
target_include_directories(PkgConfig::BROTLI SYSTEM INTERFACE "${bw_win_include}")
target_link_libraries(PkgConfig::BROTLI INTERFACE "${bw_win_lib}/libbrotlidec-static.a"
                      "${bw_win_lib}/libbrotlicommon-static.a")

# ICU's data is not in the library: base/unicode_data_win32.cpp loads the archive
# installed beside the program (see BW_ICU_DATA_FILE).
add_library(PkgConfig::ICU INTERFACE IMPORTED)
target_include_directories(PkgConfig::ICU SYSTEM INTERFACE "${bw_win_include}")
target_compile_definitions(PkgConfig::ICU INTERFACE U_STATIC_IMPLEMENTATION)
target_link_libraries(PkgConfig::ICU INTERFACE "${bw_win_lib}/libicuuc.a")
file(GLOB BW_ICU_DATA_FILE "${BRINDLEWAX_WINDOWS_PREFIX}/share/icu/icudt*l.dat")
if(NOT BW_ICU_DATA_FILE)
  message(FATAL_ERROR "No ICU data archive in ${BRINDLEWAX_WINDOWS_PREFIX}/share/icu")
endif()
get_filename_component(BW_ICU_DATA_NAME "${BW_ICU_DATA_FILE}" NAME)
