# Builds the front end into OUT. Installs the locked packages first when
# node_modules is missing or older than the lockfile (the setup script
# normally has done this already).
set(ENV{PATH} "${NODE_BIN}:$ENV{PATH}")
set(marker ${SOURCE}/node_modules/.package-lock.json)
if(NOT EXISTS ${marker} OR ${SOURCE}/package-lock.json IS_NEWER_THAN ${marker})
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund WORKING_DIRECTORY ${SOURCE}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${SOURCE}")
  endif()
endif()
execute_process(COMMAND ${NPM} run build -- --outDir ${OUT} --emptyOutDir
                WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the front-end build failed")
endif()
