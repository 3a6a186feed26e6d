# Debian packages, built with `cpack -G DEB` in the build tree:
#   qx-gateway      programs, shared client library, manual pages, the
#                   service unit, the Python module, example rc-files
#   qx-gateway-dev  headers, static library, pkg-config file, CMake package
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

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qx-gateway)
set(CPACK_PACKAGE_VENDOR "qx gateway")
set(CPACK_PACKAGE_CONTACT "qx gateway maintainers <root@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
# The client library's component and the CMake files make the development
# package; every other component (the programs' rules mostly carry none:
# "Unspecified") goes into the runtime package.
get_cmake_property(CPACK_COMPONENTS_ALL COMPONENTS)
foreach(component ${CPACK_COMPONENTS_ALL})
  string(TOUPPER ${component} upper)
  if(component STREQUAL "qx512_client" OR component STREQUAL "qx_development")
    set(CPACK_COMPONENT_${upper}_GROUP development)
  else()
    set(CPACK_COMPONENT_${upper}_GROUP runtime)
  endif()
endforeach()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME qx-gateway)
# Each description's first line is the package's summary.
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
"Gateway between application programs and S5/S7 PLCs
Servers that carry fetch and write jobs of client programs to PLCs over
TCP/IP or serial lines (and a simulator), the monitor qx512_sermon, the
data-block editor DATPAD, the scriptable client qxcli, the shared client
library, its Python module qx512 and the systemd unit qx-server@.service.")
# The libraries' packages from dpkg-shlibdeps where dpkg-dev is there.
find_program(QX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libncursesw6, libtinfo6")
endif()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS python3)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME qx-gateway-dev)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
"Development files of the qx gateway client library
Headers qx512_client.h and qx7_client.h, the static library, the
pkg-config file qx512_client.pc and the CMake package qx512_client.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "qx-gateway (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)

# The client's install rules put the whole library into one component; the
# shared object itself belongs to the runtime package (see the script).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/move_shared_library.cmake)

include(CPack)
