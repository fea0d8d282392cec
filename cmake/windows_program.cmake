# The Windows program: brindlewax.exe, a GUI program (no console window), with
# its resources. Included from app/CMakeLists.txt in Windows builds.

# The composition root: the application core over the Windows backend.
add_library(bw_app_run STATIC ${CMAKE_CURRENT_SOURCE_DIR}/run.cpp)
target_link_libraries(bw_app_run PUBLIC bw_app_core bw_platform_win32)

# The icon and the version record's values, written from the configuration
# record by a program of this build (run through the emulator, Wine, when the
# build is a cross build; under Wine the build machine's root is the drive Z:).
set(bw_resources_out ${CMAKE_CURRENT_BINARY_DIR}/windows-resources)
set(bw_resources_drive "")
if(CMAKE_CROSSCOMPILING)
  set(bw_resources_drive "Z:")
endif()
add_executable(write_windows_resources ${PROJECT_SOURCE_DIR}/app/tools/write_windows_resources.cpp)
target_link_libraries(write_windows_resources PRIVATE bw_app_core)
add_custom_command(
  OUTPUT ${bw_resources_out}/brindlewax.ico ${bw_resources_out}/resource_values.h
  COMMAND write_windows_resources ${bw_resources_drive}${bw_resources_out}
  DEPENDS write_windows_resources VERBATIM)

set(bw_resource_script ${PROJECT_SOURCE_DIR}/resources/windows/brindlewax.rc)
set_source_files_properties(${bw_resource_script} PROPERTIES
  OBJECT_DEPENDS "${bw_resources_out}/brindlewax.ico;${bw_resources_out}/resource_values.h;${PROJECT_SOURCE_DIR}/resources/windows/brindlewax.manifest")

# Compiled once for the program and for the window's unit tests, which check
# the window class's icon.
add_library(bw_windows_resources OBJECT ${bw_resource_script})
# The resource compiler finds the written files and the manifest here.
target_include_directories(bw_windows_resources PRIVATE ${bw_resources_out} ${PROJECT_SOURCE_DIR}/resources/windows)

add_executable(brindlewax WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp $<TARGET_OBJECTS:bw_windows_resources>)
target_link_libraries(brindlewax PRIVATE bw_app_run)
set_target_properties(brindlewax PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
# ICU's data archive lies beside the program (base/unicode_data_win32.cpp).
file(COPY "${BW_ICU_DATA_FILE}" DESTINATION "${PROJECT_BINARY_DIR}")
