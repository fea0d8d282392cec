# The Windows build's unit programs find ICU's data archive beside themselves,
# as the program does (base/unicode_data_win32.cpp).
file(COPY "${BW_ICU_DATA_FILE}" DESTINATION "${CMAKE_CURRENT_BINARY_DIR}")
