# Installs the build into a scratch prefix, then builds the example consumer and the zaniq
# tool against the installed package alone, and runs both.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCXX=... -P InstallConsumer.cmake
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                    ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
    endif()
    set(last_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(project consumer tool)
    if(project STREQUAL consumer)
        set(source ${SOURCE_DIR}/examples/consumer)
    else()
        set(source ${SOURCE_DIR}/tools)
    endif()
    run(${CMAKE_COMMAND} -S ${source} -B ${WORK_DIR}/${project} -G Ninja
        -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
    run(${CMAKE_COMMAND} --build ${WORK_DIR}/${project})
endforeach()

run(${WORK_DIR}/consumer/consumer)
message(STATUS "consumer: ${last_output}")
run(${WORK_DIR}/tool/zaniq demo --svg ${WORK_DIR}/demo.svg)
# To-sensor mapping and the inspector run the desk library's own build of the warp library.
file(WRITE ${WORK_DIR}/points.txt "2000 1500\n10 10\n")
run(${WORK_DIR}/tool/zaniq points --warp default --reverse --in ${WORK_DIR}/points.txt)
run(${WORK_DIR}/tool/zaniq inspect --warp default --svg ${WORK_DIR}/inspect.svg)
if(NOT last_output MATCHES "round_trip_max_px")
    message(FATAL_ERROR "zaniq inspect gave: ${last_output}")
endif()
run(${prefix}/bin/zaniq --help)

# The same consumer built with nothing but what pkg-config says (no --define-prefix: the
# file must find its own prefix), run with the library folder on LD_LIBRARY_PATH.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(${PKG_CONFIG} --cflags --libs zaniqutils)
string(STRIP "${last_output}" pkg_flags)
separate_arguments(pkg_flags UNIX_COMMAND "${pkg_flags}")
if(NOT pkg_flags MATCHES "-lzaniqutils" OR pkg_flags MATCHES "/usr/local")
    message(FATAL_ERROR "pkg-config gave: ${last_output}")
endif()
run(${CXX} -std=c++17 -o ${WORK_DIR}/pkg_consumer
    ${SOURCE_DIR}/examples/consumer/consumer.cpp ${pkg_flags})
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib ${WORK_DIR}/pkg_consumer)
message(STATUS "pkg-config consumer: ${last_output}")
