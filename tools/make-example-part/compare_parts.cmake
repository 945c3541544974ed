# Makes the example's parts into OUT and compares each with the committed one in EXPECTED.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${PROGRAM} ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "make-example-part failed: ${result}")
endif()
foreach(name KL27.010.stp 3404579D35.stp 3004787D50.stp)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${name} ${EXPECTED}/${name} RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${name}: made again, it differs from examples/parts/${name} "
                        "(run make-example-part examples/parts when the change is meant)")
  endif()
endforeach()
