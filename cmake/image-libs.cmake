# libjpeg-turbo, libpng, libtiff, libdeflate and zlib, one target each (wakusen_libjpeg,
# wakusen_libpng, wakusen_libtiff, wakusen_libdeflate, wakusen_zlib) so that a format links its own codec only, and all of them as
# wakusen_image_libs. The cross build takes the static libraries that scripts/image-libs.sh built
# from Debian's sources; the native build takes the system's own (the same versions, from
# Debian's -dev packages).
add_library(wakusen_zlib INTERFACE)
add_library(wakusen_libjpeg INTERFACE)
add_library(wakusen_libpng INTERFACE)
add_library(wakusen_libtiff INTERFACE)
add_library(wakusen_libdeflate INTERFACE)
if(WIN32)
  set(WAKUSEN_IMAGE_LIBS "${CMAKE_SOURCE_DIR}/build/image-libs/mingw" CACHE PATH
      "Where scripts/image-libs.sh installed the mingw-w64 image libraries")
  foreach(lib tiff png16 jpeg deflate)
    if(NOT EXISTS "${WAKUSEN_IMAGE_LIBS}/lib/lib${lib}.a")
      message(FATAL_ERROR "${WAKUSEN_IMAGE_LIBS}/lib/lib${lib}.a is missing: run scripts/image-libs.sh")
    endif()
  endforeach()
  # The host links -static: zlib's static archive, never its import library.
  find_library(WAKUSEN_ZLIB_STATIC NAMES libz.a REQUIRED)
  find_path(WAKUSEN_ZLIB_INCLUDE zlib.h REQUIRED)
  # SYSTEM: the libraries' headers are not held to this project's warnings.
  target_include_directories(wakusen_zlib SYSTEM INTERFACE ${WAKUSEN_ZLIB_INCLUDE})
  target_link_libraries(wakusen_zlib INTERFACE ${WAKUSEN_ZLIB_STATIC})
  # Each archive before the ones it calls into (libtiff into libjpeg, libdeflate and zlib, libpng
  # into zlib).
  foreach(codec jpeg png tiff deflate)
    target_include_directories(wakusen_lib${codec} SYSTEM INTERFACE "${WAKUSEN_IMAGE_LIBS}/include")
  endforeach()
  target_link_libraries(wakusen_libjpeg INTERFACE "${WAKUSEN_IMAGE_LIBS}/lib/libjpeg.a")
  target_link_libraries(wakusen_libpng INTERFACE "${WAKUSEN_IMAGE_LIBS}/lib/libpng16.a" wakusen_zlib)
  target_link_libraries(wakusen_libdeflate INTERFACE "${WAKUSEN_IMAGE_LIBS}/lib/libdeflate.a")
  # An imported archive, so that its dependencies follow it on the link line wherever another
  # library (the PNG writer's libdeflate) already put them.
  add_library(wakusen_libtiff_archive STATIC IMPORTED)
  set_target_properties(wakusen_libtiff_archive PROPERTIES IMPORTED_LOCATION "${WAKUSEN_IMAGE_LIBS}/lib/libtiff.a"
                        INTERFACE_LINK_LIBRARIES "wakusen_libjpeg;wakusen_libdeflate;wakusen_zlib")
  target_link_libraries(wakusen_libtiff INTERFACE wakusen_libtiff_archive)
else()
  find_package(TIFF REQUIRED)
  find_package(PNG REQUIRED)
  find_package(JPEG REQUIRED)
  find_package(ZLIB REQUIRED)
  target_link_libraries(wakusen_zlib INTERFACE ZLIB::ZLIB)
  target_link_libraries(wakusen_libjpeg INTERFACE JPEG::JPEG)
  target_link_libraries(wakusen_libpng INTERFACE PNG::PNG wakusen_zlib)
  target_link_libraries(wakusen_libtiff INTERFACE TIFF::TIFF)
  # Debian ships no CMake package for libdeflate 1.14: its header and library found as they are.
  find_path(WAKUSEN_LIBDEFLATE_INCLUDE libdeflate.h REQUIRED)
  find_library(WAKUSEN_LIBDEFLATE NAMES deflate REQUIRED)
  target_include_directories(wakusen_libdeflate SYSTEM INTERFACE ${WAKUSEN_LIBDEFLATE_INCLUDE})
  target_link_libraries(wakusen_libdeflate INTERFACE ${WAKUSEN_LIBDEFLATE})
endif()
add_library(wakusen_image_libs INTERFACE)
target_link_libraries(wakusen_image_libs INTERFACE wakusen_libtiff wakusen_libpng wakusen_libjpeg wakusen_libdeflate
                      wakusen_zlib)
