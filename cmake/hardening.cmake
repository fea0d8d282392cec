# Debian's hardening flags, for every target of a Linux build: the program, the
# web-process extension (which runs beside remote pages in the web process), the
# unit programs and their helpers. CMake reads CFLAGS and CXXFLAGS from the
# environment only on its first run, and CPPFLAGS never, so the flags are set
# here and not left to the caller.
#
# The flags come from dpkg-buildflags at configure time: what
# DEB_BUILD_MAINT_OPTIONS=hardening=+all adds to hardening=-all (stack
# protector, _FORTIFY_SOURCE, format checks, full RELRO with immediate binding).
# Taking the difference keeps the build type's own -O and -g, and follows
# Debian when a release adds a hardening flag. Without dpkg-buildflags, the
# same flags as Debian 12's are used. PIE is the compiler's default on Debian
# (and what hardening=-all turns off); CMake leaves it alone.
#
# Beside them, where dpkg-buildflags does not give them already and the compiler
# takes them: -fstack-clash-protection (a large stack allocation cannot step
# over the guard page) and -fcf-protection (x86's control-flow enforcement).
# Debian 12's C library is built without the latter: its start files (Scrt1.o,
# crti.o, crtn.o), linked into every program and library, carry no IBT or
# SHSTK marking, so the linker marks nothing on this system as enforcing it.
# The build's own code has the instructions for when the start files do.
#
# The sanitizer and fuzz builds keep their own flags (_FORTIFY_SOURCE's checks
# get in the way of the sanitizers' own), and so does the Windows build, whose
# mingw-w64 needs libssp for the stack protector and _FORTIFY_SOURCE.

# BW_HARDENED tells the rest of the build whether these flags are on.
set(BW_HARDENED OFF)
if(WIN32 OR BRINDLEWAX_ASAN OR BRINDLEWAX_TSAN OR BRINDLEWAX_FUZZ)
  return()
endif()
set(BW_HARDENED ON)

find_program(DPKG_BUILDFLAGS dpkg-buildflags)

# bw_buildflags(OUT NAME OPTIONS): dpkg-buildflags --get NAME with
# DEB_BUILD_MAINT_OPTIONS=OPTIONS, as a list.
function(bw_buildflags out name options)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=${options} ${DPKG_BUILDFLAGS} --get ${name}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

# bw_hardening_flags(OUT NAME): the flags of NAME that hardening=+all adds.
function(bw_hardening_flags out name)
  bw_buildflags(hardened ${name} hardening=+all)
  bw_buildflags(plain ${name} hardening=-all)
  if(plain)
    list(REMOVE_ITEM hardened ${plain})
  endif()
  set(${out} ${hardened} PARENT_SCOPE)
endfunction()

if(DPKG_BUILDFLAGS)
  foreach(name CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    bw_hardening_flags(bw_hardening_${name} ${name})
  endforeach()
else()
  set(bw_hardening_CPPFLAGS -D_FORTIFY_SOURCE=2)
  set(bw_hardening_CFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
  set(bw_hardening_CXXFLAGS ${bw_hardening_CFLAGS})
  set(bw_hardening_LDFLAGS -Wl,-z,relro -Wl,-z,now)
endif()

include(CheckCompilerFlag)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "bw_has${flag}" has_flag)
  foreach(lang C CXX)
    if(NOT bw_hardening_${lang}FLAGS MATCHES "(^|;)${flag}(=|;|$)")
      check_compiler_flag(${lang} ${flag} ${has_flag}_${lang})
      if(${has_flag}_${lang})
        list(APPEND bw_hardening_${lang}FLAGS ${flag})
      endif()
    endif()
  endforeach()
endforeach()

# _FORTIFY_SOURCE works only when the compiler optimises: a Debug build (-O0)
# would get a warning from every file instead.
set(bw_cppflags "")
foreach(flag IN LISTS bw_hardening_CPPFLAGS)
  if(flag MATCHES "^-D_FORTIFY_SOURCE")
    list(APPEND bw_cppflags "$<$<NOT:$<CONFIG:Debug>>:${flag}>")
  else()
    list(APPEND bw_cppflags ${flag})
  endif()
endforeach()

foreach(lang C CXX)
  foreach(flag IN LISTS bw_cppflags bw_hardening_${lang}FLAGS)
    add_compile_options("$<$<COMPILE_LANGUAGE:${lang}>:${flag}>")
  endforeach()
endforeach()
add_link_options(${bw_hardening_LDFLAGS})

list(JOIN bw_hardening_CPPFLAGS " " bw_shown_cpp)
list(JOIN bw_hardening_CXXFLAGS " " bw_shown_cxx)
list(JOIN bw_hardening_LDFLAGS " " bw_shown_ld)
message(STATUS "Hardening: ${bw_shown_cpp} ${bw_shown_cxx}; linking ${bw_shown_ld}")
