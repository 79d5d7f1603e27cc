# A handler that reads an operand its command's schema does not have does not
# compile: the box schema is taken down from 7 operands to 6 (the character
# dropped) in a copy of common/binary_commands.h placed ahead of the sources,
# and the box handler, which reads operand 6, must then fail to build. The
# same compile with the schema as it is must succeed, so the failure is the
# schema's and nothing else's.
#     cmake -DCXX=compiler -DSOURCE_DIR=dir -DWORK_DIR=dir -P wrong_operand_index.cmake
set(ipp ${SOURCE_DIR}/dos/condrv/engine/binary_commands.ipp)
file(READ ${SOURCE_DIR}/common/binary_commands.h schema)
set(seven "op::left, op::top, op::width, op::height, op::fg, op::bg, op::character);")
set(six "op::left, op::top, op::width, op::height, op::fg, op::bg);")
string(FIND "${schema}" "${seven}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the box schema's operands are not where this check looks for them")
endif()

function(compile name text result output)
  file(WRITE ${WORK_DIR}/${name}/common/binary_commands.h "${text}")
  execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -x c++ -I${WORK_DIR}/${name} -I${SOURCE_DIR} ${ipp}
                  RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_QUIET)
  set(${result} ${status} PARENT_SCOPE)
  set(${output} "${errors}" PARENT_SCOPE)
endfunction()

compile(as_it_is "${schema}" status errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the box handler does not compile with the schema as it is:\n${errors}")
endif()
string(REPLACE "${seven}" "${six}" six_operands "${schema}")
compile(six_operands "${six_operands}" status errors)
if(status EQUAL 0)
  message(FATAL_ERROR "the box handler compiled against a 6-operand box schema")
endif()
if(NOT errors MATCHES "cmd_box" OR NOT errors MATCHES "get<6>")
  message(FATAL_ERROR "the 6-operand box schema failed to compile, but not at the handler's read of operand 6:\n${errors}")
endif()
message(STATUS "a 6-operand box schema fails to build at the handler's read of operand 6")
