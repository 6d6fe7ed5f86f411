# What each feature needs, looked for before anything is built. A missing requirement stops
# configure with the Debian package to install and the option that turns the feature off;
# an optional feature that is off says so in one line, with the reason. The package names
# are the ones debian-packages.txt lists for quickstart.sh.

function(zaniq_require_missing what package option)
    message(FATAL_ERROR
            "${what} not found: install Debian's ${package} (apt-get install ${package}), "
            "or configure with -D${option}=OFF to build without it")
endfunction()

function(zaniq_feature_off what reason)
    message(STATUS "zaniq: ${what}: off (${reason})")
endfunction()

# True when the user turned a package's search off with CMake's own switch.
macro(zaniq_search_disabled package result)
    if(CMAKE_DISABLE_FIND_PACKAGE_${package})
        set(${result} TRUE)
    else()
        set(${result} FALSE)
    endif()
endmacro()

# ---- Required by the features that are on --------------------------------------------------

# A requirement whose search is turned off with CMake's own switch
# (-DCMAKE_DISABLE_FIND_PACKAGE_<name>=ON) turns its feature off instead of failing.
macro(zaniq_turn_off_when_disabled package option what)
    if(${option} AND CMAKE_DISABLE_FIND_PACKAGE_${package})
        zaniq_feature_off("${what}" "CMAKE_DISABLE_FIND_PACKAGE_${package} is set")
        set(${option} OFF)
    endif()
endmacro()

zaniq_turn_off_when_disabled(nlohmann_json ZANIQ_BUILD_TOOLS "the zaniq tool")
zaniq_turn_off_when_disabled(CLI11 ZANIQ_BUILD_TOOLS "the zaniq tool")
if(ZANIQ_BUILD_TOOLS)
    find_package(nlohmann_json 3 QUIET)
    if(NOT nlohmann_json_FOUND)
        zaniq_require_missing("nlohmann-json (the zaniq tool's JSON warp descriptions)"
                              nlohmann-json3-dev ZANIQ_BUILD_TOOLS)
    endif()
    find_package(CLI11 2 QUIET)
    if(NOT CLI11_FOUND)
        zaniq_require_missing("CLI11 (the zaniq tool's command line)" libcli11-dev
                              ZANIQ_BUILD_TOOLS)
    endif()
endif()

if(NOT CMAKE_CROSSCOMPILING)
    zaniq_turn_off_when_disabled(GTest ZANIQ_BUILD_TESTS "the test suite")
endif()
if(ZANIQ_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
    find_package(GTest QUIET)
    if(NOT GTest_FOUND)
        zaniq_require_missing("GoogleTest (the unit tests)" libgtest-dev ZANIQ_BUILD_TESTS)
    endif()
elseif(ZANIQ_BUILD_TESTS AND NOT EXISTS /usr/src/googletest/CMakeLists.txt)
    zaniq_require_missing("GoogleTest's source (the unit tests of a cross build)" googletest
                          ZANIQ_BUILD_TESTS)
endif()

zaniq_turn_off_when_disabled(benchmark ZANIQ_BUILD_BENCH "the benchmark programs")
if(ZANIQ_BUILD_BENCH)
    find_package(benchmark QUIET)
    if(NOT benchmark_FOUND)
        zaniq_require_missing("Google Benchmark (the benchmark programs)" libbenchmark-dev
                              ZANIQ_BUILD_BENCH)
    endif()
endif()

# The tool's end-to-end tests are Python scripts (standard library only).
set(ZANIQ_TOOL_TESTS OFF)
if(ZANIQ_BUILD_TESTS AND ZANIQ_BUILD_TOOLS AND NOT CMAKE_CROSSCOMPILING)
    zaniq_search_disabled(Python3 python3_disabled)
    if(python3_disabled)
        zaniq_feature_off("end-to-end tests of the zaniq tool"
                          "CMAKE_DISABLE_FIND_PACKAGE_Python3 is set")
    else()
        if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
            set(Python3_EXECUTABLE /usr/bin/python3)
        endif()
        find_package(Python3 COMPONENTS Interpreter QUIET)
        if(Python3_Interpreter_FOUND)
            set(ZANIQ_TOOL_TESTS ON)
        else()
            zaniq_require_missing("Python 3 (the zaniq tool's end-to-end tests)" python3
                                  ZANIQ_BUILD_TESTS)
        endif()
    endif()
endif()

# ---- Optional features ---------------------------------------------------------------------

# The Python module, when pybind11 and NumPy are there. The system interpreter is preferred:
# that is where the distribution's NumPy lives (another python3 may come first on PATH).
set(ZANIQ_PYTHON_DEFAULT OFF)
set(ZANIQ_PYTHON_REASON "")
zaniq_search_disabled(Python python_disabled)
zaniq_search_disabled(pybind11 pybind11_disabled)
if(NOT ZANIQ_BUILD_TOOLS)
    set(ZANIQ_PYTHON_REASON "ZANIQ_BUILD_TOOLS is off")
elseif(CMAKE_CROSSCOMPILING)
    set(ZANIQ_PYTHON_REASON "cross build")
elseif(ZANIQ_SANITIZE)
    set(ZANIQ_PYTHON_REASON "sanitizer build")
elseif(python_disabled OR pybind11_disabled)
    set(ZANIQ_PYTHON_REASON "CMAKE_DISABLE_FIND_PACKAGE_Python or _pybind11 is set")
else()
    if(NOT DEFINED Python_EXECUTABLE AND EXISTS /usr/bin/python3)
        set(Python_EXECUTABLE /usr/bin/python3)
    endif()
    find_package(Python 3 COMPONENTS Interpreter Development.Module QUIET)
    if(NOT Python_Interpreter_FOUND)
        set(ZANIQ_PYTHON_REASON "no Python 3 interpreter: Debian python3")
    elseif(NOT Python_Development.Module_FOUND)
        set(ZANIQ_PYTHON_REASON "no Python headers for ${Python_EXECUTABLE}: Debian python3-dev")
    else()
        find_package(pybind11 CONFIG QUIET)
        if(NOT pybind11_FOUND)
            set(ZANIQ_PYTHON_REASON "pybind11 not found: Debian pybind11-dev")
        else()
            execute_process(COMMAND ${Python_EXECUTABLE} -c "import numpy"
                            RESULT_VARIABLE numpy_status OUTPUT_QUIET ERROR_QUIET)
            if(numpy_status EQUAL 0)
                set(ZANIQ_PYTHON_DEFAULT ON)
            else()
                set(ZANIQ_PYTHON_REASON
                    "NumPy not importable by ${Python_EXECUTABLE}: Debian python3-numpy")
            endif()
        endif()
    endif()
endif()
# Not cached: installing a package and configuring again turns the module on by itself.
if(DEFINED ZANIQ_PYTHON)
    if(NOT ZANIQ_PYTHON)
        set(ZANIQ_PYTHON_REASON "ZANIQ_PYTHON is OFF")
    elseif(NOT ZANIQ_PYTHON_DEFAULT)
        zaniq_require_missing("What the Python module needs (${ZANIQ_PYTHON_REASON})"
                              "python3-dev pybind11-dev python3-numpy" ZANIQ_PYTHON)
    endif()
else()
    set(ZANIQ_PYTHON ${ZANIQ_PYTHON_DEFAULT})
endif()
if(ZANIQ_PYTHON)
    message(STATUS "zaniq: Python module: on, for ${Python_EXECUTABLE} "
                   "(PYTHONPATH=${CMAKE_BINARY_DIR}/python ${Python_EXECUTABLE} -m zaniq demo)")
    execute_process(COMMAND ${Python_EXECUTABLE} -c "import matplotlib"
                    RESULT_VARIABLE matplotlib_status OUTPUT_QUIET ERROR_QUIET)
    if(NOT matplotlib_status EQUAL 0)
        zaniq_feature_off("the quiver example's test"
                          "matplotlib not importable by ${Python_EXECUTABLE}: "
                          "Debian python3-matplotlib")
    endif()
else()
    zaniq_feature_off("Python module" "${ZANIQ_PYTHON_REASON}")
endif()

# Checks of the tool's pictures: well-formed XML, and drawn by a browser.
if(ZANIQ_TOOL_TESTS)
    find_program(ZANIQ_XMLLINT xmllint)
    if(NOT ZANIQ_XMLLINT)
        zaniq_feature_off("XML check of the pictures" "xmllint not found: Debian libxml2-utils")
    endif()
    find_program(ZANIQ_CHROMIUM NAMES chromium chromium-browser)
    if(NOT ZANIQ_CHROMIUM)
        zaniq_feature_off("browser check of the pictures" "chromium not found: Debian chromium")
    endif()
endif()

# Calibration files at the desk: OpenCV's YAML form through yaml-cpp, its XML form and the
# lens database's profiles through libxml2. Without them the desk library still builds, and
# its readers refuse those files naming the package to install.
zaniq_search_disabled(yaml-cpp yaml_cpp_disabled)
if(yaml_cpp_disabled)
    zaniq_feature_off("OpenCV calibration files in YAML"
                      "CMAKE_DISABLE_FIND_PACKAGE_yaml-cpp is set")
else()
    find_package(yaml-cpp QUIET)
    if(NOT yaml-cpp_FOUND)
        zaniq_feature_off("OpenCV calibration files in YAML"
                          "yaml-cpp not found: Debian libyaml-cpp-dev")
    endif()
endif()
zaniq_search_disabled(LibXml2 libxml2_disabled)
if(libxml2_disabled)
    zaniq_feature_off("OpenCV calibration files in XML and lens database profiles"
                      "CMAKE_DISABLE_FIND_PACKAGE_LibXml2 is set")
else()
    find_package(LibXml2 QUIET)
    if(NOT LibXml2_FOUND)
        zaniq_feature_off("OpenCV calibration files in XML and lens database profiles"
                          "libxml2 not found: Debian libxml2-dev")
    endif()
endif()

# Checks against OpenCV itself when its calib3d is there (Debian libopencv-calib3d-dev,
# which installs no CMake package: its headers and libraries are looked for directly): the
# calibration records against its camera models, the calibration file reader against files
# it writes. Host builds without sanitizers only: OpenCV is not built with them. Without it
# the records are checked against the models' formulas alone.
set(ZANIQ_OPENCV_CHECK OFF)
if(ZANIQ_BUILD_TESTS)
    zaniq_search_disabled(OpenCV opencv_disabled)
    if(CMAKE_CROSSCOMPILING)
        set(opencv_reason "cross build")
    elseif(ZANIQ_SANITIZE)
        set(opencv_reason "sanitizer build")
    elseif(opencv_disabled)
        set(opencv_reason "CMAKE_DISABLE_FIND_PACKAGE_OpenCV is set")
    else()
        find_path(ZANIQ_OPENCV_INCLUDE_DIR opencv2/calib3d.hpp PATH_SUFFIXES opencv4)
        find_library(ZANIQ_OPENCV_CORE_LIBRARY opencv_core)
        find_library(ZANIQ_OPENCV_CALIB3D_LIBRARY opencv_calib3d)
        if(ZANIQ_OPENCV_INCLUDE_DIR AND ZANIQ_OPENCV_CORE_LIBRARY AND ZANIQ_OPENCV_CALIB3D_LIBRARY)
            set(ZANIQ_OPENCV_CHECK ON)
            add_library(zaniq_opencv_calib3d INTERFACE IMPORTED)
            target_include_directories(zaniq_opencv_calib3d SYSTEM
                                       INTERFACE ${ZANIQ_OPENCV_INCLUDE_DIR})
            target_link_libraries(zaniq_opencv_calib3d INTERFACE ${ZANIQ_OPENCV_CALIB3D_LIBRARY}
                                                                 ${ZANIQ_OPENCV_CORE_LIBRARY})
        else()
            set(opencv_reason "OpenCV's calib3d not found: Debian libopencv-calib3d-dev")
        endif()
    endif()
    if(NOT ZANIQ_OPENCV_CHECK)
        zaniq_feature_off("checks against OpenCV (its camera models, the files it writes)"
                          "${opencv_reason}")
    endif()
endif()
