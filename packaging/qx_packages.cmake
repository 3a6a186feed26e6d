# What the Debian packages (debian/, scripts/build_packages.sh) take from
# `cmake --install` beside the programs' own rules: the service unit, the
# CMake package, the example rc-files and the README.
# Included at the end of the top CMakeLists.txt, when every target exists.
set(QX_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
    "Where the service unit goes, relative to the prefix")
set(QX_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/qx-gateway")

include(${CMAKE_CURRENT_LIST_DIR}/qx512_client_config.cmake)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/qx-server@.service
  DESTINATION ${QX_SYSTEMD_UNIT_DIR} COMPONENT qx_runtime)
file(GLOB qx_example_files ${PROJECT_SOURCE_DIR}/examples/*.rc ${PROJECT_SOURCE_DIR}/examples/*.c)
install(FILES ${qx_example_files} DESTINATION ${QX_DOC_DIR}/examples COMPONENT qx_runtime)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${QX_DOC_DIR} COMPONENT qx_runtime)
# The service's own rc-file and environment file, with the group qx.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/service/sim.rc ${CMAKE_CURRENT_LIST_DIR}/service/sim.env
  DESTINATION ${QX_DOC_DIR}/examples/service COMPONENT qx_runtime)
