# Configure tells what is missing and never aborts when a search is switched off: each case
# configures the project afresh with some packages hidden or switched off and checks the
# outcome and the line that explains it.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DCXX=... -P CheckConfigure.cmake
cmake_minimum_required(VERSION 3.25)

# name | configure arguments (,-separated) | 0 configures, 1 stops | text the output must hold
set(cases
    "python switched off|-DCMAKE_DISABLE_FIND_PACKAGE_Python=ON|0|Python module: off .CMAKE_DISABLE_FIND_PACKAGE_Python"
    "python3 switched off|-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON,-DCMAKE_DISABLE_FIND_PACKAGE_Python=ON|0|end-to-end tests of the zaniq tool: off"
    "pybind11 switched off|-DCMAKE_DISABLE_FIND_PACKAGE_pybind11=ON|0|Python module: off"
    "json switched off|-DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON|0|the zaniq tool: off .CMAKE_DISABLE_FIND_PACKAGE_nlohmann_json"
    "cli11 switched off|-DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON|0|the zaniq tool: off .CMAKE_DISABLE_FIND_PACKAGE_CLI11"
    "calibration file libraries switched off|-DCMAKE_DISABLE_FIND_PACKAGE_yaml-cpp=ON,-DCMAKE_DISABLE_FIND_PACKAGE_LibXml2=ON|0|OpenCV calibration files in YAML: off .CMAKE_DISABLE_FIND_PACKAGE_yaml-cpp is set.* OpenCV calibration files in XML and lens database profiles: off .CMAKE_DISABLE_FIND_PACKAGE_LibXml2 is set"
    "gtest switched off|-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON,-DZANIQ_BUILD_TOOLS=OFF|0|the test suite: off"
    "json missing|-DCMAKE_IGNORE_PREFIX_PATH=/usr\;/|1|install Debian's nlohmann-json3-dev .*-DZANIQ_BUILD_TOOLS=OFF"
    "gtest missing|-DCMAKE_IGNORE_PREFIX_PATH=/usr\;/,-DZANIQ_BUILD_TOOLS=OFF|1|install Debian's libgtest-dev .*-DZANIQ_BUILD_TESTS=OFF"
    "benchmark missing|-DCMAKE_IGNORE_PREFIX_PATH=/usr\;/,-DZANIQ_BUILD_TOOLS=OFF,-DZANIQ_BUILD_TESTS=OFF,-DZANIQ_BUILD_BENCH=ON|1|install Debian's libbenchmark-dev .*-DZANIQ_BUILD_BENCH=OFF"
    "opencv switched off|-DCMAKE_DISABLE_FIND_PACKAGE_OpenCV=ON|0|checks against OpenCV .its camera models, the files it writes.: off .CMAKE_DISABLE_FIND_PACKAGE_OpenCV"
    "python forced on|-DZANIQ_PYTHON=ON,-DCMAKE_DISABLE_FIND_PACKAGE_pybind11=ON|1|python3-dev pybind11-dev python3-numpy .*-DZANIQ_PYTHON=OFF")

set(index 0)
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 arguments)
    list(GET fields 2 want_failure)
    list(GET fields 3 want_text)
    string(REPLACE "," ";" arguments "${arguments}")
    set(dir ${WORK_DIR}/configure_${index})
    math(EXPR index "${index} + 1")
    file(REMOVE_RECURSE ${dir})
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${dir} -G Ninja
                            -DCMAKE_CXX_COMPILER=${CXX} ${arguments}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(all "${out}${err}")
    string(REGEX REPLACE "[ \n]+" " " flat "${all}")
    if(want_failure AND status EQUAL 0)
        message(FATAL_ERROR "${name}: configure succeeded, wanted it to stop\n${all}")
    elseif(NOT want_failure AND NOT status EQUAL 0)
        message(FATAL_ERROR "${name}: configure stopped\n${all}")
    endif()
    if(NOT flat MATCHES "${want_text}")
        message(FATAL_ERROR "${name}: no '${want_text}' in\n${all}")
    endif()
    message(STATUS "${name}: as expected")
    file(REMOVE_RECURSE ${dir})
endforeach()
