# Cross build for AArch64 Linux with the distribution's cross compiler; test programs run
# under qemu-user with the cross C library as their root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_NM aarch64-linux-gnu-nm)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;/usr/aarch64-linux-gnu)

# Header-only packages are the same for every architecture: take the build machine's
# (the root path above would hide them).
if(EXISTS /usr/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake)
    set(nlohmann_json_DIR /usr/share/cmake/nlohmann_json CACHE PATH "header-only package")
endif()
if(EXISTS /usr/share/cmake/CLI11/CLI11Config.cmake)
    set(CLI11_DIR /usr/share/cmake/CLI11 CACHE PATH "header-only package")
endif()
