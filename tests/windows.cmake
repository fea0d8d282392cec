# The Windows build's unit programs find ICU's data archive beside themselves,
# as the program does (base/unicode_data_win32.cpp).
file(COPY "${BW_ICU_DATA_FILE}" DESTINATION "${CMAKE_CURRENT_BINARY_DIR}")

# The window tests check the window class's icon: the program's icon group.
target_sources(unit_platform_win32 PRIVATE $<TARGET_OBJECTS:bw_windows_resources>)

# The Windows program itself: its resources read by a PE reader, and its start
# under Wine up to the missing web view runtime's dialog (Debian's Python, with
# pytest and pefile).
add_test(NAME windows_program
         COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider ${CMAKE_CURRENT_SOURCE_DIR}/windows_program)
# Alone: it types into the dialog, and another test's window must not take the
# keyboard meanwhile.
set_tests_properties(windows_program PROPERTIES
  ENVIRONMENT "BRINDLEWAX_WINDOWS_BUILD=${PROJECT_BINARY_DIR}" TIMEOUT 300 RUN_SERIAL TRUE)
