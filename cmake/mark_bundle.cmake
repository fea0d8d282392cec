# Run by CPack before it archives the staged install: overwrites the last three
# bytes of the bundle marker in the staged executable with the package kind. The
# length does not change, so no offsets move; the marker must occur exactly once.
file(GLOB_RECURSE executables "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/brindlewax")
list(LENGTH executables count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "mark_bundle: expected one staged bin/brindlewax, found ${count}")
endif()
execute_process(
  COMMAND perl -0777 -i -pe
          "$n = s/_BRINDLEWAX_BUNDLE_TYPE_UNK/_BRINDLEWAX_BUNDLE_TYPE_${CPACK_BRINDLEWAX_BUNDLE_CODE}/g; END { exit($n == 1 ? 0 : 3) }"
          ${executables}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "mark_bundle: the bundle marker does not occur exactly once in ${executables}")
endif()
