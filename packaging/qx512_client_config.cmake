# The CMake package of the client library, installed and in the build tree:
#   find_package(qx512_client)
#   target_link_libraries(app qx512_client::qx512_client)
include(CMakePackageConfigHelpers)

set(QX_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qx512_client)
set(qx_config_build_dir ${CMAKE_BINARY_DIR}/qx512_client)

configure_file(${CMAKE_CURRENT_LIST_DIR}/qx512_clientConfig.cmake.in
  ${qx_config_build_dir}/qx512_clientConfig.cmake COPYONLY)
write_basic_package_version_file(${qx_config_build_dir}/qx512_clientConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)

# A static library that the shared one hands on to its users has to come
# along into the export set (and the development package).
get_target_property(qx_client_links qx512_client_shared INTERFACE_LINK_LIBRARIES)
if(TARGET qx_base AND qx_client_links MATCHES "(^|;|:)qx_base(>|;|$)")
  install(TARGETS qx_base EXPORT qx512_client_targets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT qx_development)
endif()

# Build tree: find_package(qx512_client PATHS <build>/qx512_client).
export(EXPORT qx512_client_targets NAMESPACE qx512_client::
  FILE ${qx_config_build_dir}/qx512_clientTargets.cmake)

install(EXPORT qx512_client_targets NAMESPACE qx512_client::
  FILE qx512_clientTargets.cmake
  DESTINATION ${QX_CMAKE_PACKAGE_DIR} COMPONENT qx_development)
install(FILES ${qx_config_build_dir}/qx512_clientConfig.cmake
              ${qx_config_build_dir}/qx512_clientConfigVersion.cmake
  DESTINATION ${QX_CMAKE_PACKAGE_DIR} COMPONENT qx_development)
