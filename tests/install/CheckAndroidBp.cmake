# The device build follows the CMake one: the same library sources; the public headers in
# its exported folders; every flag of the numeric policy, or a comment in its flags that
# names each one left to the compiler's default; and each of its flags compiles with the
# device's compiler under -Werror.
#   cmake -DANDROID_BP=... -DSOURCE_DIR=... "-DSOURCES=a;b;c" "-DHEADERS=h1;h2"
#         "-DNUMERIC_POLICY=f1;f2" -DCLANGXX=... -DWORK_DIR=... -P CheckAndroidBp.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${ANDROID_BP} bp)
set(failures "")

# The quoted strings of a list property ("name: [ ... ]"), and its comment lines.
function(bp_list name out_values out_comments)
    if(NOT bp MATCHES "\n    ${name}: \\[([^]]*)\\]")
        message(FATAL_ERROR "Android.bp has no ${name} list")
    endif()
    set(body "${CMAKE_MATCH_1}")
    string(REGEX MATCHALL "//[^\n]*" comments "${body}")
    string(REGEX REPLACE "//[^\n]*" "" body "${body}")
    string(REGEX MATCHALL "\"[^\"]+\"" quoted "${body}")
    string(REPLACE "\"" "" values "${quoted}")
    set(${out_values} "${values}" PARENT_SCOPE)
    set(${out_comments} "${comments}" PARENT_SCOPE)
endfunction()

bp_list(srcs bp_sources _)
set(cmake_sources "")
foreach(s ${SOURCES})
    file(RELATIVE_PATH rel ${SOURCE_DIR} ${s})
    list(APPEND cmake_sources ${rel})
endforeach()
list(SORT bp_sources)
list(SORT cmake_sources)
if(NOT bp_sources STREQUAL cmake_sources)
    string(APPEND failures "srcs differ from the CMake sources\n"
                           "Android.bp: ${bp_sources}\nCMake:      ${cmake_sources}\n")
endif()

bp_list(export_include_dirs exported _)
foreach(header ${HEADERS})
    set(found FALSE)
    foreach(dir ${exported})
        if(EXISTS ${SOURCE_DIR}/${dir}/${header})
            set(found TRUE)
        endif()
    endforeach()
    if(NOT found)
        string(APPEND failures "${header} is in no folder of export_include_dirs\n")
    endif()
endforeach()

bp_list(cflags cflags cflag_comments)
bp_list(cppflags cppflags _)
foreach(flag ${NUMERIC_POLICY})
    if(NOT flag IN_LIST cflags)
        string(FIND "${cflag_comments}" "// ${flag} " at)
        if(at EQUAL -1)
            string(APPEND failures "cflags lack ${flag} and no comment says why\n")
        endif()
    endif()
endforeach()

# Each flag alone, then all of them together, on a unit with floating-point work.
if(NOT CLANGXX)
    if(NOT failures STREQUAL "")
        message(FATAL_ERROR "Android.bp and the CMake build disagree:\n${failures}")
    endif()
    message(STATUS "clang++ not found: Android.bp's flags not compiled")
    return()
endif()
file(MAKE_DIRECTORY ${WORK_DIR})
set(probe ${WORK_DIR}/device_flags.cpp)
file(WRITE ${probe} "float muladd(float a, float b, float c) { return a * b + c; }\n"
                    "double ratio(double a, double b) { return b != 0.0 ? a / b : 0.0; }\n")
set(all_flags ${cflags} ${cppflags})
foreach(flags IN LISTS all_flags ITEMS "${all_flags}")
    execute_process(COMMAND ${CLANGXX} --target=aarch64-linux-gnu -Werror ${flags} -c ${probe}
                            -o ${WORK_DIR}/device_flags.o
                    RESULT_VARIABLE status ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        string(APPEND failures "clang++ --target=aarch64-linux-gnu -Werror ${flags}:\n${err}\n")
    endif()
endforeach()

if(NOT failures STREQUAL "")
    message(FATAL_ERROR "Android.bp and the CMake build disagree:\n${failures}")
endif()
