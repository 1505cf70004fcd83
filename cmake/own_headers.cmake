# viewer_own_headers(<target> <folder>...): gives <target> an include folder
# of its own that holds only the named source folders, so that
# "platform/com.h" reaches viewer_platform's header only from targets that link
# viewer_platform. Includes are still written from the tree's root. Each folder
# is a symbolic link into the source tree (nothing is copied), under
# include/<target> in the build folder.
function(viewer_own_headers target)
  set(root "${PROJECT_BINARY_DIR}/include/${target}")
  foreach(folder IN LISTS ARGN)
    set(link "${root}/${folder}")
    get_filename_component(parent "${link}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    if(NOT IS_SYMLINK "${link}")
      file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${link}" SYMBOLIC)
    endif()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${root}")
  else()
    target_include_directories(${target} PUBLIC "${root}")
  endif()
endfunction()
