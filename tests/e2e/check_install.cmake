# Installs the build into PREFIX and checks that every file is where its users look for it,
# and that the installed qen-devserver finds its sample data.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

foreach(file
    bin/qen
    bin/qen-devserver
    share/bash-completion/completions/qen
    share/zsh/site-functions/_qen
    share/fish/vendor_completions.d/qen.fish
    share/qen/devserver-data/account.yaml
    share/qen/devserver-data/tenants/acme/tenant.yaml)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

file(READ "${PREFIX}/share/bash-completion/completions/qen" bash_script)
if(NOT bash_script MATCHES "complete -F")
  message(FATAL_ERROR "the bash completion script does not register a function")
endif()

set(ENV{HOME} "${PREFIX}")
# The server runs until stopped; its banner names the data directory it found.
execute_process(COMMAND "${PREFIX}/bin/qen-devserver" --port 0 OUTPUT_VARIABLE banner TIMEOUT 3)
if(NOT banner MATCHES "Data directory: ${PREFIX}/share/qen/devserver-data")
  message(FATAL_ERROR "the installed qen-devserver does not use the installed data:\n${banner}")
endif()
execute_process(COMMAND "${PREFIX}/bin/qen" --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT help MATCHES "Manage AGENTS.md instructions")
  message(FATAL_ERROR "the installed qen does not run: ${rc}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
