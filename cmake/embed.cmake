# embed_files(TARGET <lib> NAME <symbol> FILES <f>... [BASE <dir>] [BROTLI])
# Generates a C++ source that holds each file as a byte array, in a table
# `bw::embedded::<symbol>` of {path relative to BASE with a leading "/", bytes}.
# With BROTLI the bytes are stored compressed (the brotli tool at quality 11).
function(embed_files)
  cmake_parse_arguments(E "BROTLI" "TARGET;NAME;BASE" "FILES" ${ARGN})
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_${E_NAME}.cpp")
  set(inputs "")
  foreach(f IN LISTS E_FILES)
    if(E_BROTLI)
      file(RELATIVE_PATH rel "${E_BASE}" "${f}")
      string(MAKE_C_IDENTIFIER "${rel}" id)
      set(br "${CMAKE_CURRENT_BINARY_DIR}/embedded_${E_NAME}_${id}.br")
      add_custom_command(OUTPUT "${br}"
        COMMAND ${BROTLI_TOOL} -f -q 11 -o "${br}" "${f}"
        DEPENDS "${f}" VERBATIM)
      list(APPEND inputs "${br}")
    else()
      list(APPEND inputs "${f}")
    endif()
  endforeach()
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} "-DOUT=${out}" "-DNAME=${E_NAME}" "-DBASE=${E_BASE}"
            "-DFILES=${E_FILES}" "-DINPUTS=${inputs}"
            -P "${PROJECT_SOURCE_DIR}/cmake/embed_gen.cmake"
    DEPENDS ${inputs} ${E_FILES} "${PROJECT_SOURCE_DIR}/cmake/embed_gen.cmake"
    VERBATIM)
  target_sources(${E_TARGET} PRIVATE "${out}")
endfunction()
