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
              ${PROJECT_SOURCE_DIR}/zaniqutils/include/ZanPointF.h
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

configure_file(${PROJECT_SOURCE_DIR}/cmake/zaniqutils.pc.in ${PROJECT_BINARY_DIR}/zaniqutils.pc
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zaniqutils.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
