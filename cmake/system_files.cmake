# Sources that differ between systems sit side by side, named by system:
# "x_linux.cpp" and "x_win32.cpp" (tests: "x_linux_test.cpp", "x_win32_test.cpp").
# bw_system_files(VAR) drops the other system's files from the list VAR.
if(WIN32)
  set(BW_SYSTEM win32)
  set(bw_other_system linux)
else()
  set(BW_SYSTEM linux)
  set(bw_other_system win32)
endif()

function(bw_system_files var)
  set(files ${${var}})
  list(FILTER files EXCLUDE REGEX "_${bw_other_system}(_test)?\\.cpp$")
  set(${var} ${files} PARENT_SCOPE)
endfunction()

# The library of the system's services that need no toolkit (platform/).
set(BW_PLATFORM_SYSTEM bw_platform_${BW_SYSTEM})
