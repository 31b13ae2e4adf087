# Configures (once) and builds the Windows build a test runs under Wine: cmake -DSOURCE=... -DBUILD=...
# -DTOOLCHAIN=... -DWERROR=ON|OFF -DTARGETS="a;b" -P windows_build.cmake. CMAKE_BUILD_PARALLEL_LEVEL, when set, bounds
# the jobs; else one per processor.
if(NOT EXISTS ${BUILD}/CMakeCache.txt)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
                          -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMO_WERROR=${WERROR}
                  RESULT_VARIABLE configured)
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "configuring ${BUILD} failed")
  endif()
endif()
if(DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL})
  set(jobs $ENV{CMAKE_BUILD_PARALLEL_LEVEL})
else()
  include(ProcessorCount)
  ProcessorCount(jobs)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --parallel ${jobs} --target ${TARGETS} RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building ${TARGETS} in ${BUILD} failed")
endif()
