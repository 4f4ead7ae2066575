# Succeeds when the program FILE defines no symbol matching SYMBOL:
#   cmake -DNM=<nm> -DFILE=<program> -DSYMBOL=<regex> -P expect_no_symbol.cmake
execute_process(COMMAND ${NM} -C ${FILE} RESULT_VARIABLE result OUTPUT_VARIABLE symbols)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${FILE}")
endif()
string(REGEX MATCH "[^\n]*${SYMBOL}[^\n]*" found "${symbols}")
if(found)
  message(FATAL_ERROR "${FILE} holds ${found}")
endif()
message("${FILE} holds nothing matching ${SYMBOL}")
