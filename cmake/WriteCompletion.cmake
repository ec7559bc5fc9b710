# Runs `QEN completion SHELL_NAME` and writes its output to OUTPUT. The program needs a home
# directory to start, so it gets the build directory as one: nothing is written there.
set(ENV{HOME} "${HOME_DIR}")
get_filename_component(dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
execute_process(COMMAND "${QEN}" completion "${SHELL_NAME}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "qen completion ${SHELL_NAME} failed: ${rc}")
endif()
