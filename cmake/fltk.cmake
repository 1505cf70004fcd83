# FLTK 1.3 as imported targets: FLTK::fltk, and FLTK::images for the PNG reader. Debian's CMake package for FLTK
# names the fluid program among its targets, which libfltk1.3-dev only
# recommends; the header and the library are all the viewer needs.
find_path(FLTK_INCLUDE_DIR FL/Fl.H REQUIRED)
find_library(FLTK_LIBRARY fltk REQUIRED)
if(NOT TARGET FLTK::fltk)
  add_library(FLTK::fltk UNKNOWN IMPORTED)
  set_target_properties(FLTK::fltk PROPERTIES
    IMPORTED_LOCATION "${FLTK_LIBRARY}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${FLTK_INCLUDE_DIR}")
endif()
find_library(FLTK_IMAGES_LIBRARY fltk_images REQUIRED)
if(NOT TARGET FLTK::images)
  add_library(FLTK::images UNKNOWN IMPORTED)
  set_target_properties(FLTK::images PROPERTIES
    IMPORTED_LOCATION "${FLTK_IMAGES_LIBRARY}"
    INTERFACE_LINK_LIBRARIES FLTK::fltk)
endif()
