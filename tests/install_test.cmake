# Installs the build into a fresh prefix and runs the installed program
# there: it must find its plug-in, its host libraries and its data by itself.
# -DBUILD_DIR=... -DPREFIX=...
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()
execute_process(COMMAND "${PREFIX}/bin/pipesim" --steps 3 --quiet
                WORKING_DIRECTORY "${PREFIX}"
                RESULT_VARIABLE ran OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "installed pipesim failed (${ran}): ${err}")
endif()
string(FIND "${out}" "initialisation pipeModel ${PREFIX}/" uses_installed_params)
string(FIND "${out}" " age = 3\n" reached_step_3)
if(uses_installed_params EQUAL -1 OR reached_step_3 EQUAL -1)
  message(FATAL_ERROR "unexpected output of the installed pipesim:\n${out}")
endif()
