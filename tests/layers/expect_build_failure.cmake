# Builds TARGET in BUILD_DIR and succeeds only when the build fails with a
# message matching EXPECT: a proof that the build refuses what TARGET does.
#   cmake -DBUILD_DIR=<build> -DTARGET=<target> -DEXPECT=<regex> -P expect_build_failure.cmake
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "${TARGET} was built, but the build must refuse it")
endif()
if(NOT output MATCHES "${EXPECT}")
  message(FATAL_ERROR "${TARGET} failed for another reason than \"${EXPECT}\":\n${output}")
endif()
message("refused as expected: ${EXPECT}")
