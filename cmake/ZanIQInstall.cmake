# Installs the shared library, the platform stand-in beside it, their headers, a CMake
# package (find_package(ZanIQUtils) -> ZanIQUtils::zaniqutils) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZANIQ_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZanIQUtils)

# The stand-in library is installed beside the interface library.
set_target_properties(zaniqutils PROPERTIES EXPORT_NAME zaniqutils INSTALL_RPATH "$ORIGIN")
set_target_properties(vexaplatform PROPERTIES EXPORT_NAME vexaplatform)
install(TARGETS zaniqutils vexaplatform EXPORT ZanIQUtilsTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zaniqutils)
install(FILES ${PROJECT_SOURCE_DIR}/zaniqutils/include/ZanIQUtils.h
              ${PROJECT_SOURCE_DIR}/zaniqutils/point/ZanPointF.h
              ${PROJECT_SOURCE_DIR}/platform/include/VexaHostControl.h
              ${PROJECT_SOURCE_DIR}/platform/include/VexaPlatform.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zaniqutils)
install(EXPORT ZanIQUtilsTargets NAMESPACE ZanIQUtils:: DESTINATION ${ZANIQ_INSTALL_CMAKEDIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ZanIQUtilsConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/ZanIQUtilsConfig.cmake
                              INSTALL_DESTINATION ${ZANIQ_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZanIQUtilsConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZanIQUtilsConfig.cmake
              ${PROJECT_BINARY_DIR}/ZanIQUtilsConfigVersion.cmake
        DESTINATION ${ZANIQ_INSTALL_CMAKEDIR})

# The pkg-config file names its prefix relative to its own folder (pkg-config's pcfiledir),
# so `cmake --install --prefix <dir>` gives a file that works from <dir>.
set(ZANIQ_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE ${ZANIQ_PC_DIR})
    set(ZANIQ_PC_PREFIX_FROM_PCDIR "")
    set(ZANIQ_PC_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR})
    set(ZANIQ_PC_INCLUDEDIR ${CMAKE_INSTALL_FULL_INCLUDEDIR}/zaniqutils)
else()
    file(RELATIVE_PATH ZANIQ_PC_PREFIX_FROM_PCDIR /root/${ZANIQ_PC_DIR} /root)
    string(REGEX REPLACE "/$" "" ZANIQ_PC_PREFIX_FROM_PCDIR "${ZANIQ_PC_PREFIX_FROM_PCDIR}")
    foreach(kind LIBDIR INCLUDEDIR)
        if(IS_ABSOLUTE ${CMAKE_INSTALL_${kind}})
            set(ZANIQ_PC_${kind} ${CMAKE_INSTALL_${kind}})
        else()
            set(ZANIQ_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
        endif()
    endforeach()
    string(APPEND ZANIQ_PC_INCLUDEDIR /zaniqutils)
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zaniqutils.pc.in ${PROJECT_BINARY_DIR}/zaniqutils.pc
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zaniqutils.pc DESTINATION ${ZANIQ_PC_DIR})
