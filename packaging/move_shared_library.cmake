# CPack pre-build script. The client installs its whole library (shared
# object, archive, headers) as one component, which lands in the
# development tree. The shared object's real files
# (libqx512_client.so.<major>...) move to the runtime tree; the development
# package keeps the unversioned link that points at them, so the two
# packages own disjoint files.
set(qx_dev_tree ${CPACK_TEMPORARY_DIRECTORY}/development)
set(qx_run_tree ${CPACK_TEMPORARY_DIRECTORY}/runtime)
# Generators that make one package from one tree have nothing to split.
if(NOT IS_DIRECTORY ${qx_dev_tree} OR NOT IS_DIRECTORY ${qx_run_tree})
  return()
endif()
file(GLOB_RECURSE qx_shared_files LIST_DIRECTORIES false RELATIVE ${qx_dev_tree}
     ${qx_dev_tree}/*libqx512_client.so.*)
if(NOT qx_shared_files)
  message(FATAL_ERROR "the shared client library is missing from the development tree")
endif()
foreach(f ${qx_shared_files})
  get_filename_component(dir ${f} DIRECTORY)
  file(MAKE_DIRECTORY ${qx_run_tree}/${dir})
  file(RENAME ${qx_dev_tree}/${f} ${qx_run_tree}/${f})
endforeach()
