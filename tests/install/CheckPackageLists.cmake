cmake_minimum_required(VERSION 3.25)
# The package lists agree: the README's table of what each feature needs names the packages
# of debian-packages.txt (plus the optional ones it lists beside them), and every package
# the fresh-machine job removes is one the scripts install again.
#   cmake -DSOURCE_DIR=... -P CheckPackageLists.cmake
file(STRINGS ${SOURCE_DIR}/debian-packages.txt lines REGEX "^[a-z0-9-]+:")
set(listed "")
foreach(line ${lines})
    string(REGEX REPLACE "^[^:]*:" "" names "${line}")
    separate_arguments(names UNIX_COMMAND "${names}")
    list(APPEND listed ${names})
endforeach()
list(SORT listed)

file(STRINGS ${SOURCE_DIR}/README.md rows REGEX "^\\| .* \\| `[a-z0-9+. -]+`")
set(documented "")
foreach(row ${rows})
    # The second column holds the packages.
    string(REGEX REPLACE "^\\|[^|]*\\|([^|]*)\\|.*$" "\\1" column "${row}")
    string(REGEX MATCHALL "`[a-z0-9+. -]+`" cells "${column}")
    foreach(cell ${cells})
        string(REPLACE "`" "" cell "${cell}")
        separate_arguments(cell UNIX_COMMAND "${cell}")
        list(APPEND documented ${cell})
    endforeach()
endforeach()
list(FILTER documented INCLUDE REGEX "^[a-z0-9][a-z0-9+.-]+$")
list(REMOVE_ITEM documented libopencv-dev liblensfun-data-v1)
list(SORT documented)
if(NOT documented STREQUAL listed)
    message(FATAL_ERROR "README.md's package table: ${documented}\n"
                        "debian-packages.txt: ${listed}")
endif()

file(STRINGS ${SOURCE_DIR}/.ci/packages-beyond-image.txt removed REGEX "^[^#]")
foreach(package ${removed})
    if(NOT package IN_LIST listed)
        message(FATAL_ERROR ".ci/packages-beyond-image.txt: ${package} is in no group of "
                            "debian-packages.txt, so nothing would install it again")
    endif()
endforeach()
message(STATUS "package lists agree: ${listed}")
