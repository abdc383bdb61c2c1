# SPDX-License-Identifier: MIT
# Every library target sees headers only through an include root of its own: a folder
# in the build tree that links to the source folders (or single headers) the target owns.
# A target reaches a header of another folder only by linking the target that owns it,
# so an include that runs up a layer, or sideways into a part the target does not use,
# fails to compile with "No such file or directory".
#
#   murivex_layer(<target> PATHS <path>...)   paths relative to the source root
function(murivex_layer target)
  cmake_parse_arguments(L "" "" "PATHS" ${ARGN})
  set(root ${PROJECT_BINARY_DIR}/include-roots/${target})
  # Made afresh at every configure: a root made by an earlier layout may hold a link to a
  # whole source folder where single headers are linked now, and a link created through
  # it would land in the source tree, replacing the header with a link to itself. The
  # removal takes the links, never what they point to.
  file(REMOVE_RECURSE ${root})
  foreach(path ${L_PATHS})
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${path})
      message(FATAL_ERROR "murivex_layer(${target}): ${path} does not exist")
    endif()
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
